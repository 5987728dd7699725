// Takes the text of the first file of a feature package (the licence): the
// bytes of that file are collected and turned into text once it ends; any
// later file is refused, which ends the reading after the first file.
#pragma once

#include <cstdint>
#include <vector>

#include "instlogic/package/PackageItemSink.h"

namespace instlogic {

class PackageTextCollector : public PackageItemSink {
 public:
  explicit PackageTextCollector(zelutils::CowString& text) : text_(text) {}

  bool createFolder(core::FolderNode&, const zelutils::CowString&) override { return true; }
  // True until the first file has ended.
  bool beginFile(core::FileNode&, const zelutils::CowString&) override { return !done_; }
  bool writeFile(std::uint32_t count, const std::uint8_t* bytes) override;
  // Converts the collected bytes once: UTF-16 behind a mark of either byte
  // order, otherwise UTF-8 (a UTF-8 mark is dropped). No bytes, or bytes
  // that are not UTF-8, leave the text as it was.
  bool endFile() override;

 private:
  bool done_ = false;
  std::vector<std::uint8_t> bytes_;
  zelutils::CowString& text_;
};

}  // namespace instlogic

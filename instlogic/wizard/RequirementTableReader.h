// Reads the requirements' package ("ExtraData/ReqInfo") as the feature
// package reader walks it, into a table of requirements by name. Every folder
// is one requirement, named after the folder; in it, "Check.lua" (any case of
// the name) is the requirement's check script, UTF-16LE with or without a
// byte-order mark, and every other file is its description (UTF-8 XML, see
// core::parseRequirementXml):
//
//   NetCF/Check.lua
//   NetCF/req.xml     <Requirement FullName=".NET Compact Framework">
//                      <Parameter>3.5</Parameter></Requirement>
//
// The requirement is made when the first file of its folder ends and later
// files of that folder complete it. Files outside any folder, or in a folder
// with an empty name, are passed over. A refused description or a file above
// the size bound fails the reading; the caller then drops the whole table.
// Nothing is written anywhere: the names are table keys only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "instlogic/package/PackageItemSink.h"
#include "instlogic/wizard/InstallerController.h"

namespace instlogic {

class RequirementTableReader final : public PackageItemSink {
 public:
  // A file larger than this is refused like a damaged package.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

  // Requirements go into the table, which outlives the reader.
  explicit RequirementTableReader(RequirementTable& table) : table_(table) {}

  bool createFolder(core::FolderNode& node, const zelutils::CowString& targetPath) override;
  bool beginFile(core::FileNode& node, const zelutils::CowString& targetPath) override;
  bool writeFile(std::uint32_t count, const std::uint8_t* bytes) override;
  bool endFile() override;

 private:
  RequirementTable& table_;
  // The folder being read and its requirement, null until its first file
  // ends.
  zelutils::CowString folderName_;
  std::shared_ptr<core::Requirement> current_;
  bool checkScript_ = false;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace instlogic

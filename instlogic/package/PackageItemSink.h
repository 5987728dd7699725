// The receiver of a feature package's folders and files, as the feature
// package reader walks the package's directory: a folder is created, a file
// begins, its bytes arrive in chunks, the file ends. False from any operation
// makes the reader fail.
#pragma once

#include <cstdint>

#include "core/model/ContentTree.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class PackageItemSink {
 public:
  virtual ~PackageItemSink() = default;
  virtual bool createFolder(core::FolderNode& node, const zelutils::CowString& targetPath) = 0;
  virtual bool beginFile(core::FileNode& node, const zelutils::CowString& targetPath) = 0;
  virtual bool writeFile(std::uint32_t count, const std::uint8_t* bytes) = 0;
  virtual bool endFile() = 0;
};

}  // namespace instlogic

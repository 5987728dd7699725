// The receiver of a feature package's folders and files, as the feature
// package reader walks the package's directory: a folder is created, a file
// begins, its bytes arrive in chunks, the file ends. False from any operation
// makes the reader fail.
#pragma once

#include <cstdint>
#include <vector>

#include "core/model/ContentTree.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class PackageItemSink {
 public:
  // A folder or file of the package, by its target path.
  struct PlannedItem {
    bool isFolder = false;
    zelutils::CowString path;
  };

  virtual ~PackageItemSink() = default;
  // Every folder and file of the package still to come, in order, before the
  // first of them: a sink that writes down what it will change does it
  // here, once for all of them. False makes the reader fail.
  virtual bool plan(const std::vector<PlannedItem>& items) {
    (void)items;
    return true;
  }
  virtual bool createFolder(core::FolderNode& node, const zelutils::CowString& targetPath) = 0;
  virtual bool beginFile(core::FileNode& node, const zelutils::CowString& targetPath) = 0;
  virtual bool writeFile(std::uint32_t count, const std::uint8_t* bytes) = 0;
  virtual bool endFile() = 0;
};

}  // namespace instlogic

// How the removal of a feature's folder tree gets rid of one file: the
// deleter deletes it; a remover that keeps files for a rollback (the rollback
// store hands one out for the features it plans to bring back) moves it
// aside. Nodes are those of a recorded tree (InstalledContentRecorder.h):
// each is named with its whole target path.
//
// Used by the installation worker only.
#pragma once

#include <memory>

#include "core/model/ContentTree.h"
#include "instlogic/engine/EngineLog.h"
#include "platform/PlatformAccess.h"

namespace instlogic {

class FileRemover {
 public:
  virtual ~FileRemover() = default;
  // A folder of the tree is entered, before its children.
  virtual void folder(core::FolderNode& node) = 0;
  // Removes the node's file; false when it stays.
  virtual bool file(core::FileNode& node) = 0;
};

// Deletes each file through the target side.
class FileDeleter final : public FileRemover {
 public:
  explicit FileDeleter(std::shared_ptr<platform::PlatformAccess> target)
      : target_(std::move(target)) {}

  void folder(core::FolderNode&) override {}
  // A file that stays (read-only, held open) is named in an error line.
  bool file(core::FileNode& node) override {
    if (target_->deleteFile(node.name())) return true;
    logError(u"The file " + node.name() + u" could not be removed");
    return false;
  }

 private:
  std::shared_ptr<platform::PlatformAccess> target_;
};

}  // namespace instlogic

// The one object through which the installation process lets someone watch
// and veto its work on single content nodes: the package content writer tells
// it of each folder and file it handles (the rollback of each one it puts
// back), and the process asks it before it registers a file (flag 0) or
// removes an installed file with its feature's folder tree (flag 1). The
// process owns one for its lifetime; AcceptAllContentHooks is the one this
// installer uses.
#pragma once

#include <cstdint>

#include "core/model/ContentTree.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class ContentHooks {
 public:
  virtual ~ContentHooks() = default;
  virtual void folderHandled(core::FolderNode& folder) = 0;
  virtual void fileHandled(core::FileNode& file, const zelutils::CowString& targetPath) = 0;
  // False leaves that file alone.
  virtual bool acceptFile(core::FileNode& file, const zelutils::CowString& path,
                          std::int32_t flag) = 0;
};

// Watches nothing and accepts everything.
class AcceptAllContentHooks final : public ContentHooks {
 public:
  void folderHandled(core::FolderNode&) override {}
  void fileHandled(core::FileNode&, const zelutils::CowString&) override {}
  bool acceptFile(core::FileNode&, const zelutils::CowString&, std::int32_t) override {
    return true;
  }
};

}  // namespace instlogic

// Keeps, for every feature installed in this run, what was really written:
// a copy of the feature whose content tree holds the target paths actually
// created, the install items actually made and the bytes written. After a
// successful installation commit puts those features into the installed log;
// a rollback collects them to remove them again.
//
// The recorded tree names each node with its whole target path: "\" becomes
// "/", a trailing "/" goes, and every "/" ends one node. "\Program
// Files\X\a.dll" gives the top-level folder "" holding "/Program Files",
// holding "/Program Files/X", holding the file "/Program Files/X/a.dll".
// Folders made for the components above an item get the item's Flags. The
// top level holds folders only: a path without "/" records nothing.
//
// Lives as long as the installation process; used by its worker only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "core/model/ContentTree.h"
#include "core/model/Feature.h"
#include "core/model/InstallItems.h"
#include "core/model/RegistryModel.h"
#include "instlogic/installed/InstalledLog.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class InstalledContentRecorder {
 public:
  // The log the features go into on commit; it outlives the recorder.
  explicit InstalledContentRecorder(InstalledLog& log) : log_(log) {}
  InstalledContentRecorder(const InstalledContentRecorder&) = delete;
  InstalledContentRecorder& operator=(const InstalledContentRecorder&) = delete;

  // Makes the feature's record current, creating it when the feature's full
  // name has none yet: a copy of the feature with its attributes, named with
  // the full name, without content, shortcuts, environment variables, file
  // associations and feature scripts, and 0 bytes.
  void beginFeature(const std::shared_ptr<core::Feature>& feature);
  // Tells, for a folder the records meet for the first time, whether it was
  // there before the product (its node then gets ContentFlagExistedBefore).
  // Without it no folder counts as having been there.
  void setExistingFolderProbe(std::function<bool(const zelutils::CowString&)> probe) {
    existingFolder_ = std::move(probe);
  }
  // Record a folder or a file in the current record's tree (nothing without
  // a current record).
  void addFolder(const core::FolderNode& node, const zelutils::CowString& path);
  void addFile(const zelutils::CowString& path, std::uint32_t flags);
  void addBytes(std::uint64_t bytes);
  // The current feature is marked failed and its bytes set to 0.
  void markFailed();
  // Install items as they are created.
  void setRegistry(const core::RegistryRoots& registry);
  void addShortcut(const core::Shortcut& shortcut, const zelutils::CowString& target);
  void addFileAssociation(const core::FileAssociation& association);
  void addFeatureScript(const core::FeatureScript& script);

  // For every record in name order: ReqSpace = its bytes, then the feature
  // goes into the installed log.
  void commit();
  // Inserts every record's feature.
  void collectFeatures(std::set<std::shared_ptr<core::Feature>>& features) const;

  // The current record's feature and bytes; null and 0 without one.
  std::shared_ptr<core::Feature> currentFeature() const;
  std::uint64_t currentBytes() const;

 private:
  struct Record {
    std::shared_ptr<core::Feature> feature;
    std::uint64_t bytes = 0;
    // Every node of the record's tree by its name, the whole path up to it:
    // a product of thousands of files in one folder is recorded without
    // searching the folder's children for each one. Only this recorder adds
    // to the tree, and it never removes.
    std::unordered_map<std::u16string, std::shared_ptr<core::ContentNode>> nodes;
  };

  // Finds or creates the node of the whole path; null when the path has no
  // "/" or ends on a node of the other kind.
  std::shared_ptr<core::ContentNode> resolve(const zelutils::CowString& path, bool isFile,
                                             std::uint32_t flags);

  InstalledLog& log_;
  std::function<bool(const zelutils::CowString&)> existingFolder_;
  Record* current_ = nullptr;
  std::map<zelutils::CowString, Record> records_;
};

}  // namespace instlogic

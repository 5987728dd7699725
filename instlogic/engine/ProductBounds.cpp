/*
 * Collects the folders, files, registry keys and single values that an installation may touch into
 * a RecoveryBounds. A builder fills the lists of the result feature by feature and drops repeated
 * paths and keys on the way. productBounds reads both the installed log, whose content is named by
 * whole target paths, and the offered features, whose top folders must first be resolved;
 * featureBounds adds what the given features carry, without folders. Both finish with the policy
 * value. associationKeysOf derives the key names of a file association for the builder.
 */
#include "instlogic/engine/ProductBounds.h"

#include <cstdint>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/model/RegistryModel.h"
#include "core/model/RegistryRootHandles.h"
#include "core/values/Platforms.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/package/PathResolver.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/DeviceShortcuts.h"
#include "platform/PathText.h"
#include "zelutils/fs/FileFunctions.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// Collects each text once, compared as device paths.
class PathSet {
 public:
  // The set writes straight into the caller's vector, which must outlive it.
  explicit PathSet(std::vector<CowString>& out) : out_(out) {}
  void add(const CowString& path) {
    if (path.isEmpty()) return;
    // The folded key serves only for the comparison; the list gets the path in its first spelling,
    // in order of first arrival.
    if (seen_.insert(platform::foldedPathKey(path)).second) out_.push_back(path);
  }

 private:
  std::vector<CowString>& out_;
  std::unordered_set<std::u16string> seen_;
};

// Every feature below the root, depth first.
template <class Visit>
void forEachFeature(const std::shared_ptr<core::Feature>& root, Visit visit) {
  // The root itself is visited too. Taking from the back of the stack means that the last
  // sub-feature of a feature comes first, which affects only the order of the result lists.
  std::vector<std::shared_ptr<core::Feature>> pending{root};
  while (!pending.empty()) {
    const std::shared_ptr<core::Feature> feature = pending.back();
    pending.pop_back();
    if (!feature) continue;
    visit(*feature);
    for (unsigned i = 0; i < feature->subFeatureCount(); ++i) {
      pending.push_back(feature->subFeature(i));
    }
  }
}

class BoundsBuilder {
 public:
  // Both path sets refer to the vectors inside bounds, so bounds must stay in place for as long as
  // the builder is used.
  BoundsBuilder(InstallerController& controller, RecoveryBounds& bounds)
      : controller_(controller),
        side_(*controller.getHalOut()),
        bounds_(bounds),
        folders_(bounds.folders),
        files_(bounds.files) {
    std::int32_t kind = 0;
    side_.getDeviceType(kind, false);
    wm6_ = core::platformFromDeviceKind(kind) == core::PlatformWm6;
  }

  void addFolder(const CowString& folder) { folders_.add(folder); }

  // Each file's folder of a recorded tree (named by whole target paths).
  void addFileFolders(const core::ContentNode& node) {
    std::vector<const core::ContentNode*> pending{&node};
    while (!pending.empty()) {
      const core::ContentNode* current = pending.back();
      pending.pop_back();
      for (unsigned i = 0; i < current->childCount(); ++i) {
        const core::ContentNode& child = *current->child(i);
        if (child.isFile()) {
          // A recorded name is a whole target path, so its directory can be taken without the
          // resolver. A folder with no file directly in it is not added.
          folders_.add(zelutils::directoryOf(child.name()));
        } else {
          pending.push_back(&child);
        }
      }
    }
  }

  // The resolved top folders of an offered feature's content.
  void addTopFolders(const core::Feature& feature) {
    const PathResolver* resolver = controller_.getPathResolver();
    if (resolver == nullptr) return;
    const core::FolderNode& root = *feature.contentRoot();
    for (unsigned i = 0; i < root.childCount(); ++i) {
      const core::ContentNode& top = *root.child(i);
      // Files directly under the root add nothing here; productBounds gives the resolver's base
      // folder separately.
      if (!top.isFile()) folders_.add(resolver->resolve(top.name(), CowString()));
    }
  }

  void addItems(const core::Feature& feature) {
    // Link files and icon keys are collected for device targets only; the registry and association
    // parts below serve both kinds of target.
    if (!controller_.isDesktopTarget()) {
      for (unsigned i = 0; i < feature.shortcutCount(); ++i) {
        const core::Shortcut& shortcut = *feature.shortcut(i);
        for (const CowString& file :
             platform::deviceShortcutFiles(side_, platform::shortcutSpecOf(shortcut))) {
          files_.add(file);
        }
        if (wm6_ && !shortcut.iconPath().isEmpty()) {
          addKey(HKEY_LOCAL_MACHINE, CowString(kStartMenuIconKey) + shortcut.name() + u".lnk");
        }
      }
    }
    addRegistry(*feature.registry());
    for (unsigned i = 0; i < feature.fileAssociationCount(); ++i) {
      const core::FileAssociation& association = *feature.fileAssociation(i);
      for (unsigned j = 0; j < association.extensionCount(); ++j) {
        const core::FileExtension& extension = *association.extension(j);
        const AssociationKeys keys = associationKeysOf(controller_, association, extension);
        if (keys.extension.isEmpty()) continue;
        addKey(keys.root, keys.extensionKey);
        if (!association.progId().isEmpty()) addKey(keys.root, keys.classKey);
        // The per-user choice is listed only for an extension with a reset setting, and under
        // HKEY_CURRENT_USER even when the association's own keys lie in HKEY_LOCAL_MACHINE.
        if (extension.expAssReset() != core::FileExtensionResetNone &&
            controller_.isDesktopTarget()) {
          addKey(HKEY_CURRENT_USER, CowString(kExplorerChoiceKey) + keys.extension);
        }
      }
    }
  }

  // The keys that hold the product's values (or nothing at all): the keys
  // above them (such as "Software") are shared with others.
  void addRegistry(const core::RegistryRoots& registry) {
    const bool allUsers = controller_.getForAllUsers();
    for (std::int32_t index = 0; index < core::kRegistryRootCount; ++index) {
      if (!registry.rootHasContent(index)) continue;
      const HKEY root = core::registryRootHandle(index, allUsers);
      std::vector<const core::RegistryKey*> pending{registry.root(index).get()};
      while (!pending.empty()) {
        const core::RegistryKey& key = *pending.back();
        pending.pop_back();
        bool holdsValues = key.defaultValue() != nullptr;
        std::vector<const core::RegistryKey*> subKeys;
        for (unsigned i = 0; i < key.childCount(); ++i) {
          const std::shared_ptr<core::RegistryNode> child = key.child(i);
          if (child->isValue()) {
            holdsValues = true;
          } else {
            subKeys.push_back(static_cast<const core::RegistryKey*>(child.get()));
          }
        }
        CowString path;
        // The descent stops at the first key that has a value or no sub-keys, since that key
        // covers everything below it. With Software > Vendor > App and a value only in App, the
        // list gets Software\Vendor\App and neither key above it. A key whose variables cannot be
        // expanded is not added, and its sub-keys are tried instead.
        if (!key.path().isEmpty() && (holdsValues || subKeys.empty()) &&
            controller_.expandVariables(key.path(), side_, path)) {
          addKey(root, path);
          continue;
        }
        pending.insert(pending.end(), subKeys.begin(), subKeys.end());
      }
    }
  }

  void addKey(HKEY root, const CowString& path) {
    if (root == nullptr || path.isEmpty()) return;
    // The root is part of the set's key, cast to an integer for ordering, so the same path under
    // two roots gives two entries.
    if (keys_.emplace(reinterpret_cast<std::uintptr_t>(root), platform::foldedPathKey(path)).second) {
      bounds_.keys.push_back({root, path});
    }
  }

  void addPolicy() {
    if (controller_.getTargetPlatform() == core::PlatformWm6) {
      // This goes into the values and not the keys, so the bounds name this one value and not the
      // whole key around it.
      bounds_.values.push_back({HKEY_LOCAL_MACHINE, kSecurityPolicyKey, kSecurityPolicyValue});
    }
  }

 private:
  InstallerController& controller_;
  platform::PlatformAccess& side_;
  RecoveryBounds& bounds_;
  PathSet folders_;
  PathSet files_;
  std::set<std::pair<std::uintptr_t, std::u16string>> keys_;
  bool wm6_ = false;
};

}  // namespace

AssociationKeys associationKeysOf(const InstallerController& controller,
                                  const core::FileAssociation& association,
                                  const core::FileExtension& extension) {
  // On a desktop target with administrator rights, ProgId "App" and extension "txt" give the root
  // HKEY_LOCAL_MACHINE, the extension ".txt", its key "Software\Classes\.txt", the class "App.txt"
  // and the class key "Software\Classes\App.txt". A device target gets HKEY_CLASSES_ROOT and no
  // prefix.
  AssociationKeys keys;
  const bool desktop = controller.isDesktopTarget();
  keys.root = HKEY_CLASSES_ROOT;
  if (desktop) keys.root = controller.isAdministrator() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  keys.extension = extension.name();
  if (keys.extension.isEmpty()) return keys;
  if (keys.extension[0] != u'.') keys.extension = u"." + keys.extension;
  const CowString prefix = desktop ? CowString(u"Software\\Classes\\") : CowString();
  keys.extensionKey = prefix + keys.extension;
  keys.className = association.progId() + keys.extension;
  keys.classKey = prefix + keys.className;
  return keys;
}

RecoveryBounds productBounds(InstallerController& controller) {
  RecoveryBounds bounds;
  BoundsBuilder builder(controller, bounds);
  // Without a resolver or an installed log, their parts are left out and the rest is still
  // collected.
  if (const PathResolver* resolver = controller.getPathResolver()) {
    builder.addFolder(resolver->baseFolder());
  }
  builder.addFolder(controller.getInstallerDataFolder());
  if (const std::shared_ptr<InstalledLog> log = controller.getInstalledLog()) {
    builder.addFolder(log->getTargetDir());
    builder.addRegistry(*log->getRegistry());
    for (unsigned i = 0; i < log->getFeatureCount(); ++i) {
      const core::Feature& feature = *log->getFeature(i);
      builder.addFileFolders(*feature.contentRoot());
      builder.addItems(feature);
    }
  }
  forEachFeature(controller.getInstallData().root(), [&](const core::Feature& feature) {
    builder.addTopFolders(feature);
    builder.addItems(feature);
  });
  builder.addPolicy();
  return bounds;
}

RecoveryBounds featureBounds(InstallerController& controller,
                             const std::vector<std::shared_ptr<core::Feature>>& features) {
  RecoveryBounds bounds;
  BoundsBuilder builder(controller, bounds);
  for (const std::shared_ptr<core::Feature>& feature : features) {
    if (feature) builder.addItems(*feature);
  }
  builder.addPolicy();
  return bounds;
}

}  // namespace instlogic

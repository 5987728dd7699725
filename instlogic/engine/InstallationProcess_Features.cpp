// The installation of one feature (package sources, the retry, skip and
// resume questions after a failure, kept packages, the extra feature
// scripts) and the removal of the features of featuresToRemove (uninstall
// scripts, unregistration, shortcuts, files and folders, registry entries
// and file associations, the installed log's entries).
//
// The rollback store hands out each feature's file remover: the files of a
// feature it plans to bring back from themselves are saved, the others
// deleted.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/model/InstallItems.h"
#include "core/model/RegistryModel.h"
#include "core/model/RegistryRootHandles.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/InstallationObserver.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/engine/InstalledContentRecorder.h"
#include "instlogic/engine/PackageContentWriter.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/engine/ProductBounds.h"
#include "instlogic/engine/RegistrationWalk.h"
#include "instlogic/engine/RollbackStore.h"
#include "instlogic/engine/TargetFileWriter.h"
#include "instlogic/engine/WorkingFolders.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/package/FeaturePackageReader.h"
#include "instlogic/package/PathResolver.h"
#include "instlogic/payload/EntryDecoders.h"
#include "instlogic/payload/FileSink.h"
#include "instlogic/payload/PayloadArchive.h"
#include "instlogic/script/CustomActionRunner.h"
#include "instlogic/script/InstallerScriptHost.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/DeviceShortcuts.h"
#include "platform/FolderTrees.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/SystemInfo.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// What keepPackage can keep of the package a feature came from.
enum PackageSourceKind : std::int32_t {
  SourceKindNone = 0,
  SourceKindPayloadEntry = 1,
  SourceKindPackageFile = 2,
};

// The content hooks' flag of a file removed with its feature's folder tree.
constexpr std::int32_t kAcceptRemoval = 1;
// Feature scripts that run when their feature is removed.
constexpr std::int32_t kUninstallScriptTime = 1;
// The script entry point of the extra feature scripts.
constexpr const char16_t* kExtraScriptFunction = u"exec";
// Registry views of the removal.
constexpr std::int32_t kValueView = platform::RegistryViewForce64;
constexpr std::int32_t kAssociationView = platform::RegistryViewDefault;

bool hasSelfRegisteringFile(const core::ContentNode& node) {
  if (node.isFile()) return (node.flags() & core::ContentFlagSelfRegister) != 0;
  for (unsigned i = 0; i < node.childCount(); ++i) {
    if (hasSelfRegisteringFile(*node.child(i))) return true;
  }
  return false;
}

// Something the post-installation registrations must make for the feature.
bool hasInstallItems(const core::Feature& feature) {
  return feature.hasRegistryContent() || feature.shortcutCount() != 0 ||
         feature.environmentVarCount() != 0 || feature.fileAssociationCount() != 0 ||
         feature.featureScriptCount() != 0 || hasSelfRegisteringFile(*feature.contentRoot()) ||
         feature.iisContent().hasIisContent();
}

// Every folder and every file of the tree below the node.
void collectPaths(const core::ContentNode& node, std::vector<CowString>& paths) {
  for (unsigned i = 0; i < node.childCount(); ++i) {
    const std::shared_ptr<core::ContentNode> child = node.child(i);
    paths.push_back(child->name());
    if (!child->isFile()) collectPaths(*child, paths);
  }
}

}  // namespace

// How many installed features have each folder and each file in their
// recorded tree. Entries are named by target path, so "\Program Files\X"
// and "/program files/x" are one entry.
class InstallationProcess::UseCounts {
 public:
  void addFeature(const core::Feature& feature) {
    std::vector<CowString> paths;
    collectPaths(*feature.contentRoot(), paths);
    ++features_;
    counts_.reserve(counts_.size() + paths.size());
    for (const CowString& path : paths) {
      // A path the feature names twice is one use.
      Use& use = counts_[platform::foldedPathKey(path)];
      if (use.lastFeature == features_) continue;
      use.lastFeature = features_;
      ++use.count;
    }
  }
  // One user less; true when nobody uses the entry any more (an entry
  // without a count included). Never drops below 0.
  bool release(const CowString& path) {
    const auto found = counts_.find(platform::foldedPathKey(path));
    if (found == counts_.end() || found->second.count == 0) return true;
    return --found->second.count == 0;
  }

 private:
  struct Use {
    std::uint32_t count = 0;
    std::uint32_t lastFeature = 0;  // the number of the last feature counted
  };
  std::unordered_map<std::u16string, Use> counts_;
  std::uint32_t features_ = 0;  // features added so far; the first is 1
};

namespace {

CowString pathKey(const CowString& path) {
  CowString key = zelutils::toBackslashes(path);
  while (!key.isEmpty() && key[key.length() - 1] == u'\\') key = key.left(key.length() - 1);
  return key;
}

// Folders: each path with whether it was on the device before the product.
template <class Folders>
void addRecordedFolders(const core::ContentNode& node, Folders& folders) {
  for (unsigned i = 0; i < node.childCount(); ++i) {
    const std::shared_ptr<core::ContentNode> child = node.child(i);
    if (child->isFile()) continue;
    const bool existed = (child->flags() & core::ContentFlagExistedBefore) != 0;
    // Made by the product when any feature's record says so.
    const auto [entry, added] = folders.emplace(child->name(), existed);
    if (!added) entry->second = entry->second && existed;
    addRecordedFolders(*child, folders);
  }
}

}  // namespace

bool InstallationProcess::PathLess::operator()(const CowString& a, const CowString& b) const {
  // Called for every step of every lookup: compared in place.
  const std::u16string_view x = platform::comparedPath(a);
  const std::u16string_view y = platform::comparedPath(b);
  const std::size_t common = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < common; ++i) {
    const char16_t u = platform::foldedPathChar(x[i]);
    const char16_t v = platform::foldedPathChar(y[i]);
    if (u != v) return u < v;
  }
  return x.size() < y.size();
}

void InstallationProcess::addLogFolders(const InstalledLog& log,
                                        std::map<CowString, bool, PathLess>& folders) {
  for (unsigned i = 0; i < log.getFeatureCount(); ++i) {
    addRecordedFolders(*log.getFeature(i)->contentRoot(), folders);
  }
  // Made by the product, outside its features.
  for (const CowString& folder : log.getMadeFolders()) folders[folder] = false;
}

void InstallationProcess::collectRecordedFolders() {
  recordedFolders_.clear();
  if (const std::shared_ptr<InstalledLog> log = controller_->getInstalledLog()) {
    addLogFolders(*log, recordedFolders_);
  }
  foldersMet_.clear();
  std::vector<CowString> chain;
  platform::pathPrefixes(pathKey(controller_->getPathResolver()->baseFolder()), chain);
  for (const CowString& folder : chain) {
    bool isFolder = false;
    foldersMet_[folder] = halOut_->exists(folder, &isFolder) && isFolder;
  }
}

bool InstallationProcess::folderExistedBefore(const CowString& folder) {
  if (pathKey(folder).isEmpty()) return false;
  const auto found = recordedFolders_.find(folder);
  if (found != recordedFolders_.end()) return found->second;
  const auto met = foldersMet_.find(folder);
  if (met != foldersMet_.end()) return met->second;
  // The first answer holds for the whole run: a folder one feature made is
  // made by the product for the others too, and so is one the run made
  // before (the installer data's path).
  bool isFolder = false;
  const bool held = !(journal_ && journal_->isMadeFolder(folder)) &&
                    halOut_->exists(folder, &isFolder) && isFolder;
  foldersMet_.emplace(folder, held);
  return held;
}

void InstallationProcess::recordMadeFolders(InstalledLog& log) {
  std::map<CowString, bool, PathLess> recorded;
  addLogFolders(log, recorded);
  std::vector<CowString> made;
  if (journal_) made = journal_->madeFolders();
  made.insert(made.end(), stayedFolders_.begin(), stayedFolders_.end());
  for (const CowString& folder : made) {
    bool isFolder = false;
    if (!recorded.contains(folder) && halOut_->exists(folder, &isFolder) && isFolder) {
      log.addMadeFolder(folder);
      recorded.emplace(folder, false);
    }
  }
}

void InstallationProcess::removeEmptiedProductFolders() {
  std::vector<CowString> folders;
  for (const auto& [folder, existed] : recordedFolders_) {
    if (!existed) folders.push_back(folder);
  }
  std::sort(folders.begin(), folders.end(), [](const CowString& a, const CowString& b) {
    return pathKey(a).length() > pathKey(b).length();
  });
  for (const CowString& folder : folders) {
    bool isFolder = false;
    // One that is not empty stays.
    if (isProtectedFolder(folder, true) || !halOut_->exists(folder, &isFolder) || !isFolder) {
      continue;
    }
    std::unique_ptr<platform::FileFinder> finder;
    if (!halOut_->findFiles(folder, finder)) {
      removeProductFolder(folder);
    } else if (journal_) {
      // Written down all the same: one that holds only what the run's
      // finish deletes (the installer data's saved copies) goes then.
      journal_->addRemovedFolder(folder);
    }
  }
  if (journal_) journal_->flush();
}

bool InstallationProcess::removeProductFile(const CowString& path, bool saved) {
  if (!journal_) return deleteFileAnyway(*halOut_, path);
  if (saved) return !journal_->moveAside(path).isEmpty();
  journal_->addGone(path);
  return journal_->flush() && deleteFileAnyway(*halOut_, path);
}

void InstallationProcess::removeProductFolder(const CowString& folder) {
  if (journal_) {
    journal_->addRemovedFolder(folder);
    if (!journal_->flush()) return;
  }
  removeFolderOnce(folder);
}

// ---- installation

bool InstallationProcess::installFeature(const std::shared_ptr<core::Feature>& feature,
                                         bool fromFile, const CowString& packagePath) {
  TargetFileWriter target(halOut_, journal_.get());
  PackageContentWriter writer(target, *this, *contentRecorder_, *contentHooks_, *controller_,
                              feature, fromFile);
  FeaturePackageReader reader(controller_->getPathResolver(), writer, *halOut_);
  timeEstimator_->beginFeature();
  bool skippable = false;
  for (;;) {
    logFeatureStart(*feature);
    if (feature->isFailed()) {
      contentRecorder_->beginFeature(feature);
      contentRecorder_->markFailed();
      logFeatureSkipped(*feature);
      return true;
    }
    std::int32_t sourceKind = SourceKindNone;
    const bool ok = installPackage(feature, reader, writer, fromFile, packagePath, sourceKind);
    logFeatureResult(*feature, ok);
    if (ok) {
      anyFeatureInstalled_ = true;
      runExtraFeatureScript(feature, true);
      timeEstimator_->endFeature();
      keepPackage(feature, sourceKind, packagePath);
      const std::shared_ptr<core::Feature> built = reader.getFeature();
      if (built && hasInstallItems(*built)) {
        const std::shared_ptr<core::Feature> installed = built->clone(false);
        installed->setName(feature->fullName());
        installedFeatures_.push_back(installed);
      }
      controller_->setMadeChanges(true);
      return true;
    }
    target.discardFile();

    if (waitWhilePaused() || !observer_) return false;
    // Asks until the user chose: skip, or resume on a connection that is
    // back.
    for (;;) {
      if (writer.userChoseExit()) return false;
      if (!writer.isTargetWritable()) {
        if (const std::shared_ptr<UserQuestions> questions = controller_->getMessageSink()) {
          questions->noWriteRights();
        }
        return false;
      }
      if (skippable) {
        controller_->setSkipFailedFeatures(observer_->askSkipFailedFeature(feature->name()));
      }
      if (controller_->getSkipFailedFeatures() && feature->isSkippable()) break;
      if (!observer_->askResumeInstallation()) return false;
      if (halOut_->reconnect()) break;
      skippable = false;
    }

    std::uint64_t bytesBack = 0;
    if (controller_->getSkipFailedFeatures() && feature->isSkippable()) {
      // The progress moves as if the feature had been installed.
      reader.discard(bytesBack);
      giveBackBytes(bytesBack);
      bytesDone_ += static_cast<std::uint64_t>(std::max<std::int64_t>(feature->reqSpace(), 0));
      feature->setFailed(true);
      continue;
    }
    observer_->retryPreparing();
    reader.resume(bytesBack);
    giveBackBytes(bytesBack);
    observer_->retryPrepared(bytesDone_);
    skippable = feature->isSkippable();
  }
}

void InstallationProcess::giveBackBytes(std::uint64_t bytes) {
  bytesDone_ = bytes > bytesDone_ ? 0 : bytesDone_ - bytes;
  bytesReported_ = std::min(bytesReported_, bytesDone_);
}

void InstallationProcess::decodePackageEarly(std::size_t index, std::size_t aheadBytes) {
  if (payload_ == nullptr || index >= featuresToInstall_.size()) return;
  // On a single processor the decoding would only take turns with the steps
  // it is meant to overlap, and hold its bytes for nothing.
  if (!decodingAheadPays()) return;
  const core::Feature& feature = *featuresToInstall_[index];
  std::vector<PackageSource> sources;
  if (feature.isFailed() || !controller_->getPackageRegistry()->getSources(feature, sources) ||
      sources.front().priority != PackageSourcePayloadEntry || sources.front().size == 0) {
    return;
  }
  payload_->decodeEarly(feature.fullName(), aheadBytes);
}

bool InstallationProcess::installPackage(const std::shared_ptr<core::Feature>& feature,
                                         FeaturePackageReader& reader, PackageItemSink& sink,
                                         bool fromFile, const CowString& path,
                                         std::int32_t& sourceKind) {
  PackageSource source;
  if (fromFile) {
    // A package file that is not there is no empty package.
    if (!halIn_->getFileSize(path, source.size)) {
      logError(u"The package file " + path + u" cannot be read");
      return false;
    }
    source.priority = PackageSourceFile;
    source.location = path;
    sourceKind = SourceKindPackageFile;
  } else {
    std::vector<PackageSource> sources;
    if (!controller_->getPackageRegistry()->getSources(*feature, sources)) {
      logError(u"No package source for feature " + feature->fullName());
      return false;
    }
    source = sources.front();
  }
  if (source.size == 0) return true;

  switch (source.priority) {
    case PackageSourceFile:
      if (decodeLzmaPackageFile(*halIn_, source.location, reader)) return true;
      logError(u"The package file " + source.location + u" cannot be read");
      return false;
    case PackageSourcePayloadEntry:
      sourceKind = SourceKindPayloadEntry;
      return payload_->extract(feature->fullName(), reader);
    case PackageSourceLooseFolder: {
      const core::FolderNode& root = *feature->contentRoot();
      for (unsigned i = 0; i < root.childCount(); ++i) {
        if (!copyFromFolder(*controller_->getPathResolver(), sink, *root.child(i))) return false;
      }
      return true;
    }
    default:
      logError(u"The package source of feature " + feature->fullName() + u" has priority " +
               zelutils::formatInt(source.priority) + u", which cannot be installed");
      return false;
  }
}

bool InstallationProcess::copyFromFolder(const PathResolver& resolver, PackageItemSink& sink,
                                         core::ContentNode& node) {
  const CowString path = resolver.resolveNode(node);
  if (node.isFile()) {
    const bool created = sink.beginFile(static_cast<core::FileNode&>(node), path);
    logFileCreated(path, created);
    if (!created) return false;
    if (!sink.endFile()) {
      logCloseFailed();
      return false;
    }
    return true;
  }
  if (!sink.createFolder(static_cast<core::FolderNode&>(node), path)) return false;
  for (unsigned i = 0; i < node.childCount(); ++i) {
    if (!copyFromFolder(resolver, sink, *node.child(i))) return false;
  }
  return true;
}

void InstallationProcess::keepPackage(const std::shared_ptr<core::Feature>& feature,
                                      std::int32_t sourceKind, const CowString& path) {
  if (!keepPackages_ || sourceKind == SourceKindNone) return;
  const CowString target =
      feature->archiveEntryPath(controller_->getPackagesFolder(), true, platform::joinPath);
  if (target.isEmpty()) {
    logError(u"The package of feature " + feature->fullName() + u" is not kept: its name leaves " +
             u"the packages folder");
    return;
  }
  bool kept = false;
  if (sourceKind == SourceKindPayloadEntry) {
    FileSink sink;
    std::uint64_t size = 0;
    std::uint32_t compressionKind = 0;
    kept = sink.open(halIn_, target) &&
           payload_->extractRaw(feature->fullName(), sink, size, compressionKind) && sink.finish();
  } else {
    kept = platform::copyFileBetweenPlatforms(halIn_, path, halIn_, target);
  }
  if (!kept) logError(u"The package of feature " + feature->fullName() + u" was not kept");
}

bool InstallationProcess::runExtraFeatureScript(const std::shared_ptr<core::Feature>& feature,
                                                bool installing) {
  std::shared_ptr<core::LanguageTemplate> languageTemplate = controller_->findExtraFeature(feature);
  if (!languageTemplate && feature->parent() != nullptr) {
    languageTemplate = controller_->findExtraFeature(feature->parent()->shared_from_this());
  }
  if (!languageTemplate || languageTemplate->iniGen() == core::LanguageIniGenLikeKorvan) {
    return true;
  }
  const CowString& script =
      installing ? languageTemplate->installScript() : languageTemplate->uninstallScript();
  if (script.isEmpty()) return true;
  InstallerScriptHost host(*controller_);
  if (host.loadScript(script) && host.callFunction(kExtraScriptFunction)) return true;
  logError(u"The script of feature " + feature->fullName() + u" failed: " + host.errorText());
  return false;
}

// ---- removal

bool InstallationProcess::removeFeatures(bool rollbackMode) {
  UseCounts useCounts;
  const std::shared_ptr<InstalledLog> log = controller_->getInstalledLog();
  for (unsigned i = 0; i < log->getFeatureCount(); ++i) useCounts.addFeature(*log->getFeature(i));

  if (observer_) {
    std::uint64_t files = 0;
    for (const std::shared_ptr<core::Feature>& feature : featuresToRemove_) {
      files += feature->fileCount();
    }
    observer_->begin(files);
  }
  // A rollback removes what the failed run wrote without its scripts.
  CustomActionRunner* actions = rollbackMode ? nullptr : controller_->getCustomActionRunner();
  for (const std::shared_ptr<core::Feature>& feature : featuresToRemove_) {
    for (unsigned i = 0; i < feature->featureScriptCount(); ++i) {
      const std::shared_ptr<core::FeatureScript> script = feature->featureScript(i);
      if (actions && script->executionTime() == kUninstallScriptTime)
        actions->run(script->script());
    }
  }
  for (const std::shared_ptr<core::Feature>& feature : featuresToRemove_) {
    walkRegistrations(*feature->contentRoot(), RegistrationWalkForm::Removing, *contentHooks_,
                      *controller_->getPathResolver());
  }

  std::uint64_t filesDone = 0;
  // A removal that may be rolled back moves the files to saved copies.
  const bool save = rollbackStore_->isEnabled();
  for (const std::shared_ptr<core::Feature>& feature : featuresToRemove_) {
    // A change whose entry cannot be written is not made.
    if (journal_ && journal_->hasFailed()) break;
    removeShortcuts(feature);
    const core::FolderNode& root = *feature->contentRoot();
    for (unsigned i = 0; i < root.childCount(); ++i) {
      const std::shared_ptr<core::ContentNode> top = root.child(i);
      if (top->isFile()) continue;
      removeFolderTree(feature, static_cast<core::FolderNode&>(*top), save, useCounts, filesDone);
    }
    if (!rollbackMode) runExtraFeatureScript(feature, false);
    removeRegistryEntries(*feature->registry());
    removeFileAssociations(*feature);
    if (!rollbackMode) log->removeFeature(feature);
    controller_->setMadeChanges(true);
    processStopper_->endSession();
  }
  if (observer_) observer_->end();
  return !featuresToRemove_.empty();
}

void InstallationProcess::removeShortcuts(const std::shared_ptr<core::Feature>& feature) {
  const std::int32_t mode = controller_->getPageSequence().getMode();
  const bool repair = mode == WizardModeRepairBroken || mode == WizardModeRepair;
  const bool allUsers = controller_->getForAllUsers();
  bool offeredKept = false;
  if (!repair) {
    const std::shared_ptr<core::Feature> offered = controller_->findOfferedFeature(feature);
    offeredKept = offered && controller_->isFeatureSelected(offered);
  }
  for (unsigned i = 0; i < feature->shortcutCount(); ++i) {
    const core::Shortcut& shortcut = *feature->shortcut(i);
    if (!repair && !offeredKept) {
      halOut_->shortcutRemovalStep1(shortcut, allUsers);
      halOut_->shortcutRemovalStep2(shortcut, allUsers);
    }
    // The link files go as the feature's files do (saved as they are when
    // the run may be rolled back, so that it puts back the very bytes).
    bool removed = true;
    if (!controller_->isDesktopTarget()) {
      for (const CowString& file :
           platform::deviceShortcutFiles(*halOut_, platform::shortcutSpecOf(shortcut))) {
        bool isFolder = false;
        if (halOut_->exists(file, &isFolder) && !isFolder &&
            !removeProductFile(file, rollbackStore_->isEnabled())) {
          removed = false;
        }
      }
    }
    if (removed) halOut_->removeShortcut(shortcut, allUsers);
  }
}

void InstallationProcess::removeFolderTree(const std::shared_ptr<core::Feature>& feature,
                                           core::FolderNode& top, bool save, UseCounts& useCounts,
                                           std::uint64_t& filesDone) {
  // What goes, in order: each file, and each folder after what is below it.
  // When the removal saves, a folder that goes with all it holds (and holds
  // nothing else) is moved aside in one move in place of what is below it.
  constexpr std::size_t kNotWhole = static_cast<std::size_t>(-1);
  struct Removal {
    core::FileNode* file = nullptr;
    CowString path;
    CowString saved;
    // A folder that goes whole: the first removal below it.
    std::size_t wholeFrom = kNotWhole;
  };
  std::vector<Removal> removals;
  const bool wholeFolders = save && journal_ != nullptr;
  // True when everything the folder holds on the device goes.
  const auto collect = [&](auto& self, core::FolderNode& folder) -> bool {
    contentHooks_->folderHandled(folder);
    const std::u16string folderKey = platform::foldedPathKey(folder.name());
    // The folded names of what goes, each with whether it is a folder.
    std::unordered_map<std::u16string, bool> going;
    bool allGo = wholeFolders;
    // A child that goes whole is one of the folder's own.
    const auto goes = [&](const CowString& path, bool isFolder) {
      if (!allGo) return;
      if (platform::foldedPathKey(zelutils::directoryOf(path)) != folderKey) {
        allGo = false;
        return;
      }
      going.emplace(platform::foldedPathKey(zelutils::fileNameOf(path)), isFolder);
    };
    for (unsigned i = 0; i < folder.childCount(); ++i) {
      const std::shared_ptr<core::ContentNode> node = folder.child(i);
      if (node->isFile()) {
        auto& file = static_cast<core::FileNode&>(*node);
        // A file another installed feature carries stays with it.
        if (useCounts.release(file.name()) &&
            contentHooks_->acceptFile(file, file.name(), kAcceptRemoval)) {
          removals.push_back({&file, file.name(), CowString()});
          goes(file.name(), false);
        } else {
          removals.push_back({&file, CowString(), CowString()});
          allGo = false;
        }
        continue;
      }
      const std::size_t below = removals.size();
      const bool contentGoes = self(self, static_cast<core::FolderNode&>(*node));
      // A folder that is not empty stays, and so do the device's own folders
      // and those that were there before the product.
      if (useCounts.release(node->name()) &&
          (node->flags() & core::ContentFlagExistedBefore) == 0 &&
          !isProtectedFolder(node->name(), true)) {
        Removal removal{nullptr, node->name(), CowString()};
        if (contentGoes) {
          removal.wholeFrom = below;
          goes(node->name(), true);
        } else {
          allGo = false;
        }
        removals.push_back(std::move(removal));
      } else {
        allGo = false;
      }
    }
    if (!allGo) return false;
    for (const platform::FolderEntry& entry : platform::listFolder(*halOut_, folder.name())) {
      const auto found = going.find(platform::foldedPathKey(entry.name));
      if (found == going.end() || found->second != entry.isFolder) return false;
    }
    return true;
  };
  collect(collect, top);

  // Each removal below a folder that goes whole names the outermost one.
  std::vector<std::size_t> coveredBy(removals.size(), kNotWhole);
  for (std::size_t i = 0; i < removals.size(); ++i) {
    if (removals[i].wholeFrom == kNotWhole) continue;
    for (std::size_t j = removals[i].wholeFrom; j < i; ++j) coveredBy[j] = i;
  }

  // Written down before the first goes; what is not there is not written
  // down (the undo of a folder would make it, that of a file would miss it).
  const auto writeDown = [&](Removal& removal) {
    if (removal.path.isEmpty()) return;
    bool isFolder = false;
    const bool there = halOut_->exists(removal.path, &isFolder);
    if (removal.file == nullptr) {
      if (!there || !isFolder) {
        if (removal.wholeFrom != kNotWhole) removal.path = CowString();
      } else if (removal.wholeFrom != kNotWhole) {
        removal.saved = journal_->addAsideFolder(removal.path);
      } else {
        journal_->addRemovedFolder(removal.path);
      }
    } else if (!there || isFolder) {
      removal.path = CowString();
    } else if (save) {
      removal.saved = journal_->addAside(removal.path);
    } else {
      journal_->addGone(removal.path);
    }
  };
  const auto removeOne = [&](const Removal& removal) {
    if (removal.file == nullptr) {
      if (!removal.path.isEmpty()) removeFolderOnce(removal.path);
      return;
    }
    const CowString& path = removal.file->name();
    if (!removal.path.isEmpty()) {
      const bool removed = !removal.saved.isEmpty()
                               ? halOut_->moveFile(path, removal.saved)
                               : (!save || !journal_) && deleteFileAnyway(*halOut_, path);
      bool isFolder = false;
      if (!removed && halOut_->exists(path, &isFolder) && !isFolder) {
        logError(u"The file " + path +
                 (save ? u" could not be saved for a rollback" : u" could not be removed"));
        stayedFiles_.push_back(StayedFile{feature, path, removal.file->flags()});
      }
    }
    if (observer_) observer_->onFile(path, ++filesDone);
  };

  // What is below a folder that cannot go whole goes one by one: written
  // down so; the first of them.
  const auto oneByOne = [&](std::size_t folder) {
    const std::size_t from = removals[folder].wholeFrom;
    for (std::size_t j = from; j <= folder; ++j) {
      removals[j].wholeFrom = kNotWhole;
      coveredBy[j] = kNotWhole;
      writeDown(removals[j]);
    }
    return from;
  };
  if (journal_) {
    for (std::size_t i = 0; i < removals.size(); ++i) {
      if (coveredBy[i] != kNotWhole) continue;
      writeDown(removals[i]);
      if (removals[i].wholeFrom != kNotWhole && !removals[i].path.isEmpty() &&
          removals[i].saved.isEmpty()) {
        oneByOne(i);
      }
    }
    if (!journal_->flush()) return;
  }
  for (std::size_t i = 0; i < removals.size(); ++i) {
    if (coveredBy[i] != kNotWhole) continue;
    Removal& removal = removals[i];
    if (removal.wholeFrom == kNotWhole) {
      removeOne(removal);
      continue;
    }
    if (!removal.path.isEmpty() && !halOut_->moveFile(removal.path, removal.saved)) {
      // Something in it is held.
      const std::size_t from = oneByOne(i);
      if (!journal_->flush()) return;
      for (std::size_t j = from; j <= i; ++j) removeOne(removals[j]);
      continue;
    }
    if (!observer_) continue;
    for (std::size_t j = removal.wholeFrom; j < i; ++j) {
      if (removals[j].file != nullptr) observer_->onFile(removals[j].file->name(), ++filesDone);
    }
  }
}

void InstallationProcess::removeFolderOnce(const CowString& folder) {
  if (halOut_->removeDirectory(folder)) return;
  std::unique_ptr<platform::FileFinder> finder;
  bool isFolder = false;
  // One that holds what is not the product's stays; an empty one is held.
  if (!halOut_->exists(folder, &isFolder) || !isFolder || halOut_->findFiles(folder, finder)) {
    return;
  }
  logError(u"The folder " + folder + u" could not be removed: the next run removes it");
  stayedFolders_.push_back(folder);
}

void InstallationProcess::removeRegistryEntries(const core::RegistryRoots& registry) {
  const bool allUsers = controller_->getForAllUsers();
  for (std::int32_t index = 0; index < core::kRegistryRootCount; ++index) {
    if (!registry.rootHasContent(index)) continue;
    const HKEY root = core::registryRootHandle(index, allUsers);
    if (root) removeRegistryKey(root, *registry.root(index));
  }
}

void InstallationProcess::removeRegistryKey(HKEY root, const core::RegistryKey& key) {
  CowString path;
  if (!controller_->expandVariables(key.path(), *halOut_, path)) {
    logError(u"The registry key " + key.path() + u" is not removed: its path cannot be expanded");
    return;
  }
  const auto deleteValue = [&](const CowString& name) {
    HKEY opened = nullptr;
    if (!halOut_->regCreateKey(root, path, kValueView, opened)) return;
    halOut_->regDeleteValue(opened, name);
    halOut_->regCloseKey(opened);
  };
  for (unsigned i = 0; i < key.childCount(); ++i) {
    const std::shared_ptr<core::RegistryNode> child = key.child(i);
    if (child->isValue()) {
      deleteValue(child->name());
    } else {
      removeRegistryKey(root, static_cast<const core::RegistryKey&>(*child));
    }
  }
  if (key.defaultValue()) deleteValue(CowString());
  // A root key itself is never deleted.
  if (path.isEmpty()) return;
  bool empty = false;
  if (halOut_->regKeyIsEmpty(root, path, kValueView, empty) && empty) {
    halOut_->regDeleteKey(root, path, kValueView);
  }
}

void InstallationProcess::removeFileAssociations(const core::Feature& feature) {
  for (unsigned i = 0; i < feature.fileAssociationCount(); ++i) {
    const core::FileAssociation& association = *feature.fileAssociation(i);
    for (unsigned j = 0; j < association.extensionCount(); ++j) {
      const AssociationKeys keys =
          associationKeysOf(*controller_, association, *association.extension(j));
      if (keys.extension.isEmpty()) continue;
      // Without a ProgId the class key would be the extension key itself.
      if (!association.progId().isEmpty()) {
        halOut_->deleteRegistryKeyTree(keys.root, keys.classKey, kAssociationView);
      }
      // The extension key may belong to the system or to another program:
      // only while it still names this class is its default value taken
      // away, and the key too when nothing else is left in it.
      CowString current;
      if (!halOut_->getRegistryString(keys.root, keys.extensionKey, kAssociationView, CowString(),
                                      current) ||
          zelutils::compareNoCase(current, keys.className) != 0) {
        continue;
      }
      HKEY opened = nullptr;
      if (halOut_->regOpenKey(keys.root, keys.extensionKey, kAssociationView,
                              platform::kRegistryAccessReadWrite, opened)) {
        halOut_->regDeleteValue(opened, CowString());
        halOut_->regCloseKey(opened);
      }
      bool empty = false;
      if (halOut_->regKeyIsEmpty(keys.root, keys.extensionKey, kAssociationView, empty) && empty) {
        halOut_->regDeleteKey(keys.root, keys.extensionKey, kAssociationView);
      }
    }
  }
}

}  // namespace instlogic

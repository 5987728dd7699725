// What an earlier run installed: reading "InstalledLog.xml", checking it
// against the files on the target, pairing installed with offered features,
// the broken and repairable state, the installed product's minimum-version
// rule, features set aside for other platforms, the kept update bulletin and
// the installation of another user.
#include <vector>

#include "core/documents/InstallItemsXml.h"
#include "core/model/Feature.h"
#include "core/model/InstallItems.h"
#include "core/model/RegistryModel.h"
#include "core/model/RegistryRootHandles.h"
#include "core/values/Platforms.h"
#include "instlogic/engine/AdministrativeData.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/engine/ProductBounds.h"
#include "instlogic/engine/ProductRecords.h"
#include "instlogic/update/UpdatePatcher.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/DeviceShortcuts.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Processes.h"
#include "shim/kernel/Waits.h"
#include "zelutils/Logger.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// The installer format this installer writes and understands; an installed
// log whose MinAuto is higher was made for a newer installer.
const core::VersionNumber& installerFormatVersion() {
  static const core::VersionNumber version(CowString(u"5.1"));
  return version;
}

// The installed product's own setup, asked whether this installer may update
// or remove it.
constexpr const char16_t* kInstalledSetupName = u"setup.exe";
constexpr const char16_t* kMinimumVersionQuery = u"query_min_ver_for_uninst 5.1";
constexpr DWORD kMinimumVersionWaitMilliseconds = 8000;

// The kept copy of the last update bulletin, in the installer data folder.
constexpr const char16_t* kLastBulletinFileName = u"last_bulletin.xml";

// The platform has no user names: the current user is the empty name.
const CowString& currentUserName() {
  static const CowString name;
  return name;
}

// The answers of the installed setup to the minimum-version query.
bool isMinimumVersionAnswer(DWORD code) { return code >= 1 && code <= 3; }

}  // namespace

bool InstallerController::readInstalledLog(platform::PlatformAccess& platform,
                                           InstalledLog& log) const {
  const core::ProjectSettings& settings = installData_->settings();
  const CowString folder =
      buildInstallerDataFolder(platform, settings.isMergeProject(), settings.programUuidText());
  if (folder.isEmpty()) return false;
  std::vector<std::uint8_t> bytes;
  if (!platform::readWholeFile(platform, bytes,
                               platform::joinPath(folder, kInstalledLogFileName))) {
    return false;
  }
  return log.parse(bytes);
}

bool InstallerController::loadInstalledState() {
  if (options_.configurationMode == ConfigurationModeMake) return false;

  // A fresh log takes what the file holds, so nothing of a document that
  // fails half-way and nothing of an earlier read stays in it.
  auto log = std::make_shared<InstalledLog>();
  if (!readInstalledLog(*halOut_, *log)) {
    installedLog_->reset();
    return false;
  }
  installedLog_ = log;
  checkMinimumVersion();
  if (installedLog_->getFeatureCount() == 0) {
    installedLog_->reset();
    return false;
  }

  const CowString& installedName = installedLog_->getProgramName();
  if (!installedName.isEmpty() && zelutils::compareNoCase(installedName, getProgramName()) != 0) {
    // Another product's installation: the run installs over it as a first
    // installation, and the decision of the wizard mode removes it first.
    foreignInstalledLog_ = installedLog_;
    installedLog_ = std::make_shared<InstalledLog>();
    return false;
  }

  pathResolver_->setBaseFolder(installedLog_->getTargetDir());
  forAllUsers_ = installedLog_->isForAllUsers();
  if (!options_.uninstallMode) checkInstalledFiles();
  buildFeatureIndex();
  if (!installedStateRead_) {
    installedStateRead_ = true;
    installedLog_->copyPersistentTo(installData_->installerVariables());
    applyInstalledLanguage();
  }
  return true;
}

bool InstallerController::readInstalledState() {
  if (!loadInstalledState()) return false;
  std::int32_t theme = 0;
  std::uint16_t languageId = 0;
  if (readSavedInstallerConfig(*halOut_, theme, languageId) &&
      installData_->settings().isBkGndThemeOverride()) {
    applySavedTheme(theme);
  }
  return true;
}

void InstallerController::checkMinimumVersion() {
  minimumVersionAnswer_ = 1;
  if (core::VersionNumber::compare(installerFormatVersion(), installedLog_->getMinAutoVersion()) >=
      0) {
    return;
  }
  minimumVersionAnswer_ = 3;
  const CowString setup = platform::joinPath(getInstallerDataFolder(), kInstalledSetupName);
  PROCESS_INFORMATION information{};
  if (!halOut_->createProcess(setup, kMinimumVersionQuery, 0, information)) {
    zelutils::logW(u"Cannot start %s for the minimum version (error %d)", setup,
                   halOut_->getLastError());
    return;
  }
  if (WaitForSingleObject(information.hProcess, kMinimumVersionWaitMilliseconds) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (GetExitCodeProcess(information.hProcess, &code) && isMinimumVersionAnswer(code)) {
      minimumVersionAnswer_ = static_cast<std::int32_t>(code);
    }
  } else {
    // Left running: it is the installed product's program, not ours to end.
    zelutils::logW(u"%s did not answer the minimum version within %u ms", setup,
                   kMinimumVersionWaitMilliseconds);
  }
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
}

void InstallerController::checkInstalledFiles() {
  missingFiles_.clear();
  for (unsigned i = 0; i < installedLog_->getFeatureCount(); ++i) {
    const std::shared_ptr<core::Feature> feature = installedLog_->getFeature(i);
    if (!feature || feature->isFailed()) continue;
    bool missing = false;
    std::vector<std::shared_ptr<core::ContentNode>> pending = {feature->contentRoot()};
    while (!pending.empty()) {
      const std::shared_ptr<core::ContentNode> node = pending.back();
      pending.pop_back();
      if (node->isFile()) {
        if ((node->flags() & core::ContentFlagSkipMissingCheck) == 0 &&
            !halOut_->exists(node->name(), nullptr)) {
          missingFiles_.push_back(node->name());
          missing = true;
        }
        continue;
      }
      // Reversed, so the files are listed in tree order.
      for (unsigned child = node->childCount(); child-- > 0;) pending.push_back(node->child(child));
    }
    // Its links and registrations count as much as its files: one that is
    // missing is written again by the repair.
    if (!hasAllRegistrations(*feature)) missing = true;
    feature->setMarked(missing);
  }
}

bool InstallerController::hasAllRegistrations(const core::Feature& feature) {
  platform::PlatformAccess& side = *halOut_;
  bool whole = true;
  const auto missing = [&](const CowString& what) {
    logInfo(u"The installed feature " + feature.name() + u" misses " + what);
    whole = false;
  };
  // A link cut while it was written is as good as missing.
  if (!isDesktopTarget()) {
    for (unsigned i = 0; i < feature.shortcutCount(); ++i) {
      for (const CowString& file :
           platform::deviceShortcutFiles(side, platform::shortcutSpecOf(*feature.shortcut(i)))) {
        std::uint64_t size = 0;
        if (!side.getFileSize(file, size) || size == 0) missing(u"the link " + file);
      }
    }
  }
  const core::RegistryRoots& registry = *feature.registry();
  for (std::int32_t index = 0; index < core::kRegistryRootCount; ++index) {
    if (!registry.rootHasContent(index)) continue;
    const HKEY root = core::registryRootHandle(index, forAllUsers_);
    std::vector<const core::RegistryKey*> pending{registry.root(index).get()};
    while (!pending.empty()) {
      const core::RegistryKey& key = *pending.back();
      pending.pop_back();
      CowString path;
      const bool expanded = expandVariables(key.path(), side, path);
      for (unsigned i = 0; i < key.childCount(); ++i) {
        const std::shared_ptr<core::RegistryNode> child = key.child(i);
        if (!child->isValue()) {
          pending.push_back(static_cast<const core::RegistryKey*>(child.get()));
          continue;
        }
        const auto& value = static_cast<const core::RegistryValue&>(*child);
        // A default value is written only with data.
        if (!expanded || key.path().isEmpty() ||
            (key.isDefaultValue(&value) && value.data().isEmpty())) {
          continue;
        }
        const CowString name = key.isDefaultValue(&value) ? CowString() : value.name();
        std::uint32_t type = 0;
        std::uint32_t size = 0;
        if (!side.queryRegistryValue(root, path, platform::RegistryViewForce64, name, type, nullptr,
                                     size)) {
          missing(u"the registry value " + path + u"\\" + name);
        }
      }
    }
  }
  for (unsigned i = 0; i < feature.fileAssociationCount(); ++i) {
    const core::FileAssociation& association = *feature.fileAssociation(i);
    for (unsigned j = 0; j < association.extensionCount(); ++j) {
      const core::FileExtension& extension = *association.extension(j);
      const AssociationKeys keys = associationKeysOf(*this, association, extension);
      if (keys.extension.isEmpty()) continue;
      HKEY opened = nullptr;
      if (!association.progId().isEmpty()) {
        if (!side.regOpenKey(keys.root, keys.classKey, platform::RegistryViewDefault, 0, opened)) {
          missing(u"the registry key " + keys.classKey);
        } else {
          side.regCloseKey(opened);
        }
      }
      CowString current;
      if (!association.progId().isEmpty() && !extension.command().isEmpty()) {
        // The command of each of its verbs, which opens the file.
        for (std::int32_t verb = 0; verb <= core::FileVerbFind; ++verb) {
          if (verb == core::FileVerbNone || extension.actionArguments(verb).isEmpty()) continue;
          const CowString commandKey = keys.classKey + u"\\shell\\" +
                                       CowString(core::kFileVerbWords.word(verb)) + u"\\command";
          if (!side.getRegistryString(keys.root, commandKey, platform::RegistryViewDefault,
                                      CowString(), current)) {
            missing(u"the registry key " + commandKey);
          }
        }
      }
      if (!extension.command().isEmpty() &&
          (!side.getRegistryString(keys.root, keys.extensionKey, platform::RegistryViewDefault,
                                   CowString(), current) ||
           zelutils::compareNoCase(current, keys.className) != 0)) {
        missing(u"the registry key " + keys.extensionKey);
      }
    }
  }
  return whole;
}

void InstallerController::buildFeatureIndex() {
  installedVersionRelation_ = core::VersionNumber::compare(
      installedLog_->getProgramVersion(), installData_->settings().programVersion());
  featureIndex_.clear();
  for (unsigned i = 0; i < installedLog_->getFeatureCount(); ++i) {
    const std::shared_ptr<core::Feature> installed = installedLog_->getFeature(i);
    if (!installed) continue;
    std::shared_ptr<core::Feature> offered = installData_->findElement(installed->name());
    if (!offered && installedVersionRelation_ == 0) {
      // The same version without this feature: the offer is rebuilt from
      // what was installed, so the feature can still be kept or removed.
      offered = findOrCreateFeature(installed->name());
      if (offered && !isCategoryOrRoot(*offered)) copyFeatureAttributes(*offered, *installed);
    }
    if (!offered) continue;
    if (isCategoryOrRoot(*offered)) {
      zelutils::logW(u"Installed feature %s names no feature of the offer", installed->name());
      continue;
    }
    featureIndex_.insert(FeaturePair{installed, offered});
  }
  rebuildSelectionFromIndex();
}

void InstallerController::computeRepairState() {
  broken_ = false;
  repairable_ = true;
  if (installedVersionRelation_ != 0) return;
  for (unsigned i = 0; i < installedLog_->getFeatureCount(); ++i) {
    const std::shared_ptr<core::Feature> installed = installedLog_->getFeature(i);
    if (!installed) continue;
    if (installed->isMarked()) broken_ = true;
    if (!packageRegistry_->hasSource(*installed)) repairable_ = false;
  }
}

void InstallerController::setAsideUnsupportedFeatures() {
  const std::shared_ptr<core::Feature> root = getFeatureRoot();
  if (!root) return;
  const std::int32_t targetMask = getTargetPlatformMask();
  // A work list in place of recursion: a deep tree cannot exhaust the stack.
  std::vector<std::shared_ptr<core::Feature>> pending = {root};
  while (!pending.empty()) {
    const std::shared_ptr<core::Feature> parent = pending.back();
    pending.pop_back();
    for (unsigned i = parent->subFeatureCount(); i-- > 0;) {
      const std::shared_ptr<core::Feature> feature = parent->subFeature(i);
      if (!feature) continue;
      if ((feature->platforms() & targetMask) != 0) {
        pending.push_back(feature);
        continue;
      }
      const CowString name = feature->fullName();
      parent->removeSubFeature(feature);
      setAsideFeatures_[name] = feature;
    }
  }
}

bool InstallerController::saveLastBulletin() {
  const CowString path = platform::joinPath(getInstallerDataFolder(), kLastBulletinFileName);
  return platform::writeWholeFile(*halOut_, lastBulletin_, path);
}

void InstallerController::deleteLastBulletin() {
  halOut_->deleteFile(platform::joinPath(getInstallerDataFolder(), kLastBulletinFileName));
}

void InstallerController::loadLastBulletin() {
  const CowString path = platform::joinPath(getInstallerDataFolder(), kLastBulletinFileName);
  std::uint64_t size = 0;
  // The size is checked before anything is read.
  if (!halOut_->getFileSize(path, size) || size > kMaxLastBulletinSize) return;
  std::vector<std::uint8_t> bytes;
  if (!platform::readWholeFile(*halOut_, bytes, path)) return;
  if (updateSource_ == nullptr || !updateSource_->parseBulletin(bytes)) return;
  applyBulletin(bytes);
}

std::int32_t InstallerController::checkInstalledForOtherUser(CowString& owner) {
  if (options_.configurationMode == ConfigurationModeMake) return 0;
  if (options_.createBackup && options_.updateMode != UpdateModeNewVersion) return 0;
  if (!isDesktopTarget()) {
    const std::int32_t desktopMask =
        core::platformMask(core::PlatformWin32) | core::platformMask(core::PlatformWin64);
    const std::int32_t installerTargets = installerInformation_->targetPlatformMask();
    const bool desktopOnly = installerTargets != 0 && (installerTargets & ~desktopMask) == 0;
    const bool unattendedOnDevice = options_.silent && !tethered_;
    if (!desktopOnly && !unattendedOnDevice) return 0;
  }
  InstalledLog log;
  if (!readInstalledLog(*halOut_, log)) return 0;
  if (log.isForAllUsers()) return 0;
  if (zelutils::compareNoCase(log.owner(), currentUserName()) == 0) return 0;
  owner = log.owner();
  return 1;
}

std::int32_t InstallerController::checkAdminRights(CowString& owner) {
  if (options_.configurationMode == ConfigurationModeMake) return 0;
  if (options_.createBackup && options_.updateMode != UpdateModeNewVersion) return 0;
  if (!administrator_) {
    // Without administrative rights the run stops where they are required:
    // by the project, for an installation for all users, and by the saved
    // IsForAnyone of a use_config run. The device has no privilege levels,
    // so this is never reached.
    bool required = installData_->settings().requireAdminRights();
    if (!required && options_.configurationMode == ConfigurationModeUse) {
      required = administrativeData_->getForAnyone();
    }
    InstalledLog log;
    if (!required && readInstalledLog(*halOut_, log)) required = log.isForAllUsers();
    if (required) return 2;
  }
  return checkInstalledForOtherUser(owner);
}

}  // namespace instlogic

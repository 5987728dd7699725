// What the installation process does once the features are in place: the
// registrations of the installed features (shortcuts, file associations,
// registry, the registered files and the feature scripts), the records later
// runs read ("InstalledLog.xml", "data.xml"), the steps of a first
// installation on the device (display settings, "_config.xml",
// "_install.xml", the installer's own CAB) and the removal of the installer
// data by the uninstall run. The installer copies are in InstallerCopies.cpp.
#include <algorithm>
#include <array>
#include <iterator>

#include "core/documents/InstallDataWriter.h"
#include "core/documents/InstallItemsXml.h"
#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/model/InstallItems.h"
#include "core/model/RegistryModel.h"
#include "core/model/RegistryRootHandles.h"
#include "core/values/Platforms.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/InstallationProcess.h"
#include "instlogic/engine/InstalledContentRecorder.h"
#include "instlogic/engine/ProductBounds.h"
#include "instlogic/engine/ProductRecords.h"
#include "instlogic/engine/RegistrationWalk.h"
#include "instlogic/engine/RollbackStore.h"
#include "instlogic/engine/WorkingFolders.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/package/PathResolver.h"
#include "instlogic/payload/PayloadArchive.h"
#include "instlogic/script/CustomActionRunner.h"
#include "instlogic/wizard/HookNames.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/SavedConfig.h"
#include "platform/DeviceKind.h"
#include "platform/DeviceShortcuts.h"
#include "platform/FileFinder.h"
#include "platform/FolderTrees.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/SystemInfo.h"
#include "zelutils/DbgChk.h"
#include "zelutils/Logger.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/formats/XmlWriter.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr const char16_t* kOwnCabFileName = u"KorvanInstaller.cab";
constexpr const char16_t* kCabInstaller = u"wceload.exe";
// The creation flag wceload.exe is started with.
constexpr std::uint32_t kCabInstallerFlags = 0x20000;

constexpr const char16_t* kDisplayKey = u"System\\GWE";
constexpr const char16_t* kVersionsKey = u"System\\Versions";
// The smallest scroll-bar width the display settings leave.
constexpr std::uint32_t kSmallestScrollBar = 20;
// A colour table shorter than this is not the device's own.
constexpr std::uint32_t kSmallestColourTable = 116;
constexpr std::uint32_t kColourTableBuffer = 256;

// The system colours the installation sets (index into "SysColor",
// 0x00BBGGRR).
struct SystemColour {
  std::uint32_t index;
  std::uint32_t colour;
};
constexpr std::uint32_t kGreyTextIndex = 17;
constexpr std::array<SystemColour, 6> kSystemColours = {{
    {0, 0x808080},   // scroll bar
    {15, 0x808080},  // button face
    {13, 0x0A92DF},  // highlight
    {14, 0xFFFFFF},  // highlight text
    {17, 0xC0C0C0},  // grey text
    {8, 0x515151},   // window text
}};
constexpr std::uint32_t kGreyTextOnRx9 = 0x808080;

// A link (or launcher entry) that is there and holds something: one cut
// while it was written is as good as missing.
bool isWholeLink(platform::PlatformAccess& side, const CowString& file) {
  std::uint64_t size = 0;
  return side.getFileSize(file, size) && size > 0;
}

// The platform of the device kind the platform access reports.
std::int32_t devicePlatform(platform::PlatformAccess& side, std::int32_t& kind) {
  kind = platform::DeviceKindNone;
  side.getDeviceType(kind, false);
  return core::platformFromDeviceKind(kind);
}

// Resolves a path of the form "<FOLDER>/rest" through the resolver (a text
// that cannot be split stays as it is) and spells it with "\", as programs
// reading the registry expect.
CowString resolveItemPath(const PathResolver& resolver, const CowString& path) {
  CowString top, rest;
  CowString resolved = path;
  if (PathResolver::splitPath(path, top, rest)) resolved = resolver.resolve(top, rest);
  resolved.replaceChar(u'/', u'\\');
  return resolved;
}

// The program a shortcut starts: its LinkedTo through the resolver; a target
// without a top folder (an absolute path) is expanded whole.
CowString shortcutTarget(const PathResolver& resolver, const core::Shortcut& shortcut) {
  CowString top = shortcut.linkedTo();
  CowString rest;
  PathResolver::splitPath(shortcut.linkedTo(), top, rest);
  return resolver.resolve(top, rest);
}

// An association's program path: the command as written, or what stands
// between its quotes when it is written quoted, since the writer quotes the
// path itself.
CowString associationProgram(const CowString& command) {
  const std::u16string_view text = command.view();
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"' &&
      text.find(u'"', 1) == text.size() - 1) {
    return CowString(text.data() + 1, static_cast<int>(text.size() - 2));
  }
  return command;
}

bool fileVerbWord(std::int32_t verb, CowString& word) {
  if (verb == core::FileVerbNone) return false;
  word = core::kFileVerbWords.word(verb);
  return true;
}

// The registry writer of one feature's roots.
class RegistryRootWriter {
 public:
  RegistryRootWriter(InstallerController& controller, platform::PlatformAccess& side, HKEY root)
      : controller_(controller), side_(side), root_(root) {}

  // False once a key or value could not be written.
  bool ok() const { return ok_; }

  void writeChildren(const core::RegistryKey& key) {
    for (unsigned i = 0; i < key.childCount(); ++i) {
      const std::shared_ptr<core::RegistryNode> node = key.child(i);
      if (node->isValue()) {
        writeValue(static_cast<const core::RegistryValue&>(*node), key);
      } else {
        writeKey(static_cast<const core::RegistryKey&>(*node));
      }
    }
  }

 private:
  void writeKey(const core::RegistryKey& key) {
    const CowString path = expand(key.path());
    HKEY created = nullptr;
    if (!side_.regCreateKey(root_, path, platform::RegistryViewForce64, created)) {
      logError(u"The registry key " + path + u" cannot be created");
      ok_ = false;
      return;
    }
    side_.regCloseKey(created);
    logInfo(u"Registry key " + path);
    const std::shared_ptr<core::RegistryValue>& defaultValue = key.defaultValue();
    if (defaultValue && !defaultValue->data().isEmpty()) writeValue(*defaultValue, key);
    writeChildren(key);
  }

  void writeValue(const core::RegistryValue& value, const core::RegistryKey& key) {
    const CowString keyPath = key.path();
    if (keyPath.isEmpty()) {
      // Values live in keys; the model never puts one under a root.
      DBGCHK("");
      return;
    }
    const CowString path = expand(keyPath);
    const CowString name = key.isDefaultValue(&value) ? CowString() : value.name();
    bool written = false;
    if (value.format() == core::RegistryFormatDword) {
      std::int64_t number = 0;
      zelutils::parseInt64(value.data().c_str(), number);
      written = side_.setRegistryDword(root_, path, platform::RegistryViewForce64, name,
                                       static_cast<std::uint32_t>(number));
    } else {
      written = side_.setRegistryString(root_, path, platform::RegistryViewForce64, name,
                                        expand(value.data()),
                                        value.format() == core::RegistryFormatExpand);
    }
    if (!written) {
      logError(u"The registry value " + path + u"\\" + name + u" cannot be written");
      ok_ = false;
    }
  }

  CowString expand(const CowString& text) {
    CowString out;
    if (!controller_.expandVariables(text, side_, out)) return text;
    return out;
  }

  InstallerController& controller_;
  platform::PlatformAccess& side_;
  HKEY root_;
  bool ok_ = true;
};

}  // namespace

// ---- the registrations

bool InstallationProcess::runRegistrations() {
  bool ok = true;
  const auto failed = [&ok](const CowString& text) {
    logError(text);
    ok = false;
  };
  platform::PlatformAccess& side = *halOut_;
  const PathResolver& resolver = *controller_->getPathResolver();
  const bool allUsers = controller_->getForAllUsers();
  const bool desktop = controller_->isDesktopTarget();
  std::int32_t deviceKind = 0;
  const std::int32_t targetDevicePlatform = devicePlatform(side, deviceKind);
  const auto begin = [&](const std::shared_ptr<core::Feature>& feature) {
    if (contentRecorder_) contentRecorder_->beginFeature(feature);
  };
  // What the features' packages carry is written down, as it stands, before
  // the first registration.
  if (journal_) {
    journal_->keep(featureBounds(*controller_, installedFeatures_));
    if (!journal_->flush()) return false;
  }

  for (const std::shared_ptr<core::Feature>& feature : installedFeatures_) {
    begin(feature);
    for (unsigned i = 0; i < feature->shortcutCount(); ++i) {
      const core::Shortcut& shortcut = *feature->shortcut(i);
      const CowString target = shortcutTarget(resolver, shortcut);
      const std::vector<CowString> files =
          desktop ? std::vector<CowString>()
                  : platform::deviceShortcutFiles(side, platform::shortcutSpecOf(shortcut));
      // A device without the folders of its links yet (the programs menu,
      // the desktop, the boot folder's copies) gets them from the product,
      // which records them first so that its uninstall takes them away again
      // once empty.
      for (const CowString& file : files) {
        const CowString folder = zelutils::directoryOf(file);
        if (contentRecorder_) contentRecorder_->addFolder(core::FolderNode(), folder);
      }
      if (!writeLinks(shortcut, files, target)) {
        failed(u"The shortcut " + shortcut.name() + u" cannot be created");
      }
      if (contentRecorder_) contentRecorder_->addShortcut(shortcut, target);
      if (shortcut.iconPath().isEmpty() || targetDevicePlatform != core::PlatformWm6) continue;
      const CowString icon = resolveItemPath(resolver, shortcut.iconPath());
      const CowString key = CowString(kStartMenuIconKey) + shortcut.name() + u".lnk";
      HKEY created = nullptr;
      const bool made =
          side.regCreateKey(HKEY_LOCAL_MACHINE, key, platform::RegistryViewDefault, created);
      if (made) side.regCloseKey(created);
      if (!made || !side.setRegistryString(HKEY_LOCAL_MACHINE, key, platform::RegistryViewDefault,
                                           u"Icon", icon, false)) {
        failed(u"The registry value " + key + u"\\Icon cannot be written");
      }
    }
  }

  for (const std::shared_ptr<core::Feature>& feature : installedFeatures_) {
    for (unsigned i = 0; i < feature->fileAssociationCount(); ++i) {
      const core::FileAssociation& association = *feature->fileAssociation(i);
      for (unsigned e = 0; e < association.extensionCount(); ++e) {
        const core::FileExtension& extension = *association.extension(e);
        const AssociationKeys keys = associationKeysOf(*controller_, association, extension);
        if (keys.extension.isEmpty()) {
          logError(u"The file association " + association.progId() + u" names no extension");
          continue;
        }
        const HKEY associationRoot = keys.root;
        const CowString& classKey = keys.classKey;
        const CowString& extensionKey = keys.extensionKey;
        HKEY created = nullptr;
        if (!side.regCreateKey(associationRoot, classKey, platform::RegistryViewDefault, created)) {
          failed(u"The file association key " + classKey + u" cannot be created");
          continue;
        }
        // Every write of the association, each failure with its own line.
        const auto check = [&](bool written, const CowString& key) {
          if (!written) failed(u"The file association key " + key + u" cannot be written");
        };
        if (!association.description().isEmpty()) {
          check(side.regSetValue(created, CowString(), REG_SZ, association.description().c_str(),
                                 static_cast<std::uint32_t>(
                                     (association.description().length() + 1) * sizeof(char16_t))),
                classKey);
        }
        side.regCloseKey(created);
        CowString icon = resolveItemPath(resolver, association.iconPath());
        if (association.iconIndex() >= 0) {
          icon += zelutils::formatString(u",%d", association.iconIndex());
        }
        check(side.setRegistryString(associationRoot, classKey + u"\\DefaultIcon",
                                     platform::RegistryViewDefault, CowString(), icon, false),
              classKey + u"\\DefaultIcon");
        if (!extension.command().isEmpty()) {
          const CowString command =
              resolveItemPath(resolver, associationProgram(extension.command()));
          const CowString shellKey = classKey + u"\\shell";
          const auto createKey = [&](const CowString& key) {
            if (side.regCreateKey(associationRoot, key, platform::RegistryViewDefault, created)) {
              side.regCloseKey(created);
            } else {
              failed(u"The file association key " + key + u" cannot be created");
            }
          };
          createKey(shellKey);
          for (std::int32_t verb = 0; verb <= core::FileVerbFind; ++verb) {
            const CowString arguments = extension.actionArguments(verb);
            CowString word;
            if (arguments.isEmpty() || !fileVerbWord(verb, word)) continue;
            const CowString verbKey = shellKey + u"\\" + word;
            createKey(verbKey);
            check(side.setRegistryString(associationRoot, verbKey + u"\\command",
                                         platform::RegistryViewDefault, CowString(),
                                         u"\"" + command + u"\" " + arguments, false),
                  verbKey + u"\\command");
          }
          check(side.setRegistryString(associationRoot, extensionKey, platform::RegistryViewDefault,
                                       CowString(), keys.className, false),
                extensionKey);
        }
        if (extension.expAssReset() != core::FileExtensionResetNone && desktop) {
          const CowString choice = CowString(kExplorerChoiceKey) + keys.extension;
          if (!allUsers) {
            side.deleteRegistryKeyTree(HKEY_CURRENT_USER, choice, platform::RegistryViewForce64);
          } else {
            HKEY users = nullptr;
            if (side.regOpenKey(HKEY_USERS, CowString(), platform::RegistryViewForce64, 0, users)) {
              CowString user, className;
              for (std::uint32_t index = 0; side.regEnumKey(users, index, user, className);
                   ++index) {
                side.deleteRegistryKeyTree(HKEY_USERS, user + u"\\" + choice,
                                           platform::RegistryViewForce64);
              }
              side.regCloseKey(users);
            }
          }
        }
      }
      begin(feature);
      if (contentRecorder_) contentRecorder_->addFileAssociation(association);
    }
  }

  for (const std::shared_ptr<core::Feature>& feature : installedFeatures_) {
    if (!feature->hasRegistryContent()) continue;
    begin(feature);
    const core::RegistryRoots& roots = *feature->registry();
    for (std::int32_t index = 0; index < core::kRegistryRootCount; ++index) {
      if (!roots.rootHasContent(index)) continue;
      RegistryRootWriter writer(*controller_, side, core::registryRootHandle(index, allUsers));
      writer.writeChildren(*roots.root(index));
      ok = ok && writer.ok();
    }
    if (contentRecorder_) contentRecorder_->setRegistry(roots);
  }
  controller_->runHook(hooks::kInstallRegistry);

  registerInstalledFiles();

  for (const std::shared_ptr<core::Feature>& feature : installedFeatures_) {
    if (feature->featureScriptCount() == 0) continue;
    begin(feature);
    for (unsigned i = 0; i < feature->featureScriptCount(); ++i) {
      const core::FeatureScript& script = *feature->featureScript(i);
      if (contentRecorder_) contentRecorder_->addFeatureScript(script);
      if (script.executionTime() != core::FeatureScriptOnInstall) continue;
      if (CustomActionRunner* runner = controller_->getCustomActionRunner()) {
        runner->run(script.script());
      }
    }
  }
  controller_->runHook(hooks::kInstallScript);
  controller_->runHook(hooks::kInstallIis);
  return ok;
}

bool InstallationProcess::writeLinks(const core::Shortcut& shortcut,
                                     const std::vector<CowString>& files, const CowString& target) {
  platform::PlatformAccess& side = *halOut_;
  // Written down first, with their folders; a link standing there goes to
  // its saved copy.
  if (journal_) {
    for (const CowString& file : files) {
      if (!journal_->makeFolders(zelutils::directoryOf(file))) return false;
      journal_->addNewFile(file, RunJournal::NewFileWay::InPlace);
    }
    if (!journal_->flush()) return false;
    for (const CowString& file : files) {
      if (!journal_->makeRoomFor(file)) return false;
    }
  } else {
    for (const CowString& file : files) {
      platform::createDirectories(side, zelutils::directoryOf(file));
    }
  }
  return side.createShortcut(shortcut, controller_->getForAllUsers(), target);
}

bool InstallationProcess::writeMissingLinks() {
  // A desktop target's shortcuts are the desktop's own entries: nothing
  // here tells whether one is missing.
  if (controller_->isDesktopTarget()) return true;
  platform::PlatformAccess& side = *halOut_;
  const InstalledLog& log = *controller_->getInstalledLog();
  bool ok = true;
  for (unsigned i = 0; i < log.getFeatureCount(); ++i) {
    const std::shared_ptr<core::Feature> feature = log.getFeature(i);
    if (!feature || feature->isFailed()) continue;
    for (unsigned j = 0; j < feature->shortcutCount(); ++j) {
      const core::Shortcut& shortcut = *feature->shortcut(j);
      const std::vector<CowString> files =
          platform::deviceShortcutFiles(side, platform::shortcutSpecOf(shortcut));
      if (std::all_of(files.begin(), files.end(),
                      [&](const CowString& file) { return isWholeLink(side, file); })) {
        continue;
      }
      if (writeLinks(shortcut, files, shortcutTarget(*controller_->getPathResolver(), shortcut))) {
        logInfo(u"The shortcut " + shortcut.name() + u", which was missing, was written again");
      } else {
        logError(u"The shortcut " + shortcut.name() + u" cannot be created");
        ok = false;
      }
    }
  }
  return ok;
}

void InstallationProcess::registerInstalledFiles() {
  for (const std::shared_ptr<core::Feature>& feature : installedFeatures_) {
    walkRegistrations(*feature->contentRoot(), RegistrationWalkForm::Installing, *contentHooks_,
                      *controller_->getPathResolver());
  }
}

// ---- the records

bool InstallationProcess::writeInstalledLog() {
  const std::int32_t mode = controller_->getPageSequence().getMode();
  // A repair installs what the log lists; only files it took out of the
  // log change it.
  if ((mode == WizardModeRepairBroken || mode == WizardModeRepair) && !stayedFilesRemoved_) {
    return true;
  }
  InstalledLog& log = *controller_->getInstalledLog();
  const core::ProjectSettings& settings = controller_->getInstallData().settings();
  log.setDefaultVersions();
  log.setDailyBuild(controller_->isDailyBuild());
  log.setRevisionNumber(controller_->getEffectiveVersion(true));
  log.setProgramName(settings.programName());
  log.setProgramVersion(settings.programVersion());
  log.setForAllUsers(controller_->getForAllUsers());
  log.setTargetDir(controller_->getPathResolver()->baseFolder());
  log.setLanguage(controller_->getLanguageId(), controller_->getLanguageName());
  if (const std::shared_ptr<core::Feature> licence = controller_->getLicense()) {
    auto record = std::make_shared<core::Feature>();
    record->setName(licence->fullName());
    record->setDigest(licence->digest());
    record->setLocaleId(licence->localeId());
    log.setEula(record);
  }
  controller_->getInstallData().installerVariables().copyPersistentTo(log);
  const CowString folder = controller_->getInstallerDataFolder();
  if (folder.isEmpty() || !makeFolders(folder)) {
    logError(u"The installer data folder " + folder + u" could not be created");
    return false;
  }
  recordMadeFolders(log);
  std::vector<std::uint8_t> bytes;
  return log.write(bytes) &&
         writeWholeFile(bytes, platform::joinPath(folder, kInstalledLogFileName));
}

bool InstallationProcess::makeFolders(const CowString& folder) {
  return journal_ ? journal_->makeFolders(folder) : platform::createDirectories(*halOut_, folder);
}

bool InstallationProcess::writeWholeFile(const std::vector<std::uint8_t>& bytes,
                                         const CowString& path) {
  return journal_ ? journal_->writeWholeFile(path, bytes)
                  : platform::writeWholeFile(*halOut_, bytes, path);
}

CowString InstallationProcess::dataXmlPath() const {
  return platform::joinPath(controller_->getInstallerDataFolder(), kDataXmlFileName);
}

bool InstallationProcess::writeDataXml() {
  core::InstallData& data = controller_->getInstallData();
  data.settings().setRevisionNumber(controller_->getEffectiveVersion(true));
  std::vector<std::uint8_t> bytes;
  const CowString folder = controller_->getInstallerDataFolder();
  const CowString path = dataXmlPath();
  if (core::writeInstallData(data, bytes, true, platform::relativePath)) {
    std::vector<std::uint8_t> existing;
    platform::readWholeFile(*halOut_, existing, path);
    if (existing == bytes) return true;
    // Written beside it and put in its place: the old one stays whole until
    // the new one is complete.
    if (makeFolders(folder) && writeWholeFile(bytes, path)) return true;
  }
  logError(u"The file " + path + u" could not be written");
  return false;
}

// ---- the steps of a first installation

void InstallationProcess::runPostSteps() {
  const std::int32_t mode = controller_->getPageSequence().getMode();
  if (mode != WizardModeInstall && mode != WizardModeChangePreviousGeneration) return;
  platform::PlatformAccess& side = *halOut_;
  std::int32_t deviceKind = 0;
  const std::int32_t targetDevicePlatform = devicePlatform(side, deviceKind);

  // The display settings the product's screens are made for.
  bool empty = true;
  const bool onboard = deviceKind == platform::DeviceKindTsOnboard ||
                       deviceKind == platform::DeviceKindTsKs300e ||
                       deviceKind == platform::DeviceKindTsMorwen;
  if (!onboard &&
      side.regKeyIsEmpty(HKEY_LOCAL_MACHINE, kDisplayKey, platform::RegistryViewDefault, empty) &&
      !empty) {
    if (deviceKind == platform::DeviceKindRx9) {
      std::uint32_t animate = 0;
      if (side.getRegistryDword(HKEY_LOCAL_MACHINE, kDisplayKey, platform::RegistryViewDefault,
                                u"Animate", animate) &&
          animate != 0) {
        side.setRegistryDword(HKEY_LOCAL_MACHINE, kDisplayKey, platform::RegistryViewDefault,
                              u"Animate", 0);
      }
    } else {
      std::uint32_t major = 0, minor = 0, build = 0;
      bool server = false;
      CowString aku;
      if (side.getOSVersion(major, minor, build, server) && major == 5 && minor == 2 &&
          side.getRegistryString(HKEY_LOCAL_MACHINE, kVersionsKey, platform::RegistryViewDefault,
                                 u"Aku", aku) &&
          aku.length() >= 2 && (aku[1] == u'1' || aku[1] == u'5')) {
        for (const char16_t* name : {u"cxVScr", u"cyHScr"}) {
          std::uint32_t width = 0;
          if (side.getRegistryDword(HKEY_LOCAL_MACHINE, kDisplayKey, platform::RegistryViewDefault,
                                    name, width) &&
              width < kSmallestScrollBar) {
            side.setRegistryDword(HKEY_LOCAL_MACHINE, kDisplayKey, platform::RegistryViewDefault,
                                  name, kSmallestScrollBar);
          }
        }
      }
    }
    HKEY key = nullptr;
    if (side.regOpenKey(HKEY_LOCAL_MACHINE, kDisplayKey, platform::RegistryViewDefault,
                        platform::kRegistryAccessReadWrite, key)) {
      std::array<std::uint8_t, kColourTableBuffer> table{};
      std::uint32_t type = 0;
      std::uint32_t size = kColourTableBuffer;
      if (side.regQueryValue(key, u"SysColor", type, table.data(), size) &&
          size >= kSmallestColourTable && size <= kColourTableBuffer) {
        bool changed = false;
        for (const SystemColour& entry : kSystemColours) {
          std::uint32_t colour = entry.colour;
          if (entry.index == kGreyTextIndex && deviceKind == platform::DeviceKindRx9) {
            colour = kGreyTextOnRx9;
          }
          std::uint8_t* at = table.data() + entry.index * 4;
          const std::array<std::uint8_t, 4> wanted = {
              static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
              static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 24)};
          if (!std::equal(wanted.begin(), wanted.end(), at)) {
            std::copy(wanted.begin(), wanted.end(), at);
            changed = true;
          }
        }
        if (changed) side.regSetValue(key, u"SysColor", type, table.data(), size);
      }
      side.regCloseKey(key);
    }
  }

  // The installer's own CAB for the device's CAB installer.
  if (controller_->isDesktopTarget()) return;
  const CowString dataFolder = controller_->getInstallerDataFolder();
  const CowString entry = targetDevicePlatform == core::PlatformWm6 ? u"SignedCabInstallationFile"
                                                                    : u"CabInstallationFile";
  std::vector<std::uint8_t> cab;
  if (payload_->findEntry(entry) < 0 || !payload_->extractToBuffer(entry, cab)) return;
  const CowString cabPath = platform::joinPath(dataFolder, kOwnCabFileName);
  if (!platform::createDirectories(side, dataFolder) ||
      !platform::writeWholeFile(side, cab, cabPath)) {
    logError(u"The file " + cabPath + u" could not be written");
    return;
  }
  CowString line = cabPath;
  line.replaceChar(u'/', u'\\');
  PROCESS_INFORMATION information{};
  if (side.createProcess(kCabInstaller, u"/noui " + line, kCabInstallerFlags, information)) {
    // Not waited for: the CAB installer finishes on its own.
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);
  } else {
    logError(CowString(u"Cannot start ") + kCabInstaller);
  }
}

std::array<CowString, 2> InstallationProcess::firstInstallationRecordPaths() const {
  const CowString target = controller_->getPathResolver()->baseFolder();
  return {platform::joinPath(target, kConfigRecordFileName),
          platform::joinPath(target, kAnswersRecordFileName)};
}

bool InstallationProcess::writeFirstInstallationRecords(bool onlyMissing) {
  // What later runs and the product read in the target folder.
  platform::PlatformAccess& side = *halOut_;
  const auto [configPath, answersPath] = firstInstallationRecordPaths();
  const auto wanted = [&](const CowString& path) {
    return !onlyMissing || !side.exists(path, nullptr);
  };
  bool written = true;
  if (wanted(configPath)) {
    LanguageThemeSettings settings;
    settings.languageId = controller_->getLanguageId();
    settings.themeId = controller_->getBkGndTheme();
    // Without a language (or a theme) there is nothing to keep.
    std::vector<std::uint8_t> config;
    if (writeSavedConfig(settings, config) && !writeWholeFile(config, configPath)) {
      logError(u"The file " + configPath + u" could not be written");
      written = false;
    }
  }
  if (wanted(answersPath)) {
    std::vector<std::uint8_t> answers;
    zelutils::MemoryByteStream stream(answers);
    zelutils::XmlWriter writer;
    writer.begin(stream, true);
    writer.startElement("data");
    writer.startElement("Path");
    writer.text(platform::joinPath(controller_->getInstallerDataFolder(), u"Setup.exe"));
    writer.endElement("Path");
    writer.endElement("data");
    if (!writer.finish() || !writeWholeFile(answers, answersPath)) {
      logError(u"The file " + answersPath + u" could not be written");
      written = false;
    }
  }
  return written;
}

// ---- the uninstall run

namespace {

// The file lies directly in the folder (device paths, either separator, any
// case).
bool liesDirectlyIn(const CowString& file, const CowString& folder) {
  if (file.isEmpty() || folder.isEmpty()) return false;
  return zelutils::compareNoCase(
             zelutils::toBackslashes(zelutils::directoryOf(file)),
             zelutils::toBackslashes(zelutils::withoutTrailingSeparator(folder))) == 0;
}

// The files directly in the folder, as paths.
std::vector<CowString> filesDirectlyIn(platform::PlatformAccess& side, const CowString& folder) {
  std::vector<CowString> files;
  std::unique_ptr<platform::FileFinder> finder;
  if (!side.findFiles(folder, finder)) return files;
  CowString name;
  do {
    finder->name(name);
    if (!finder->isFolder()) files.push_back(platform::joinPath(folder, name));
  } while (finder->next());
  return files;
}

}  // namespace

void InstallationProcess::releaseOwnFilesIn(const CowString& folder) {
  // A maintenance copy runs from the folder it removes: its payload
  // "setup.kires" and its log are open there and would keep the folder. The
  // run reads neither again; the log's later lines still reach the debugger
  // output.
  PayloadArchive& payload = controller_->getPayloadArchive();
  if (payload.isLoaded() && liesDirectlyIn(payload.path(), folder)) payload.close();
  zelutils::Logger& log = zelutils::Logger::instance();
  if (liesDirectlyIn(log.logPath(), folder)) log.closeFile();
}

CowString InstallationProcess::installerDataFolderToRemove() {
  // Without a product id the folder would be the installers' shared one.
  if (controller_->getInstallData().settings().programUuidText().isEmpty()) return {};
  const CowString folder = controller_->getOptions().forMobile
                               ? controller_->getPackagesBaseFolder()
                               : controller_->getInstallerDataFolder();
  return isProtectedFolder(folder) ? CowString() : folder;
}

void InstallationProcess::removeInstallerData() {
  if (controller_->getInstallData().settings().programUuidText().isEmpty()) {
    logError(u"The installer data is not removed: the product has no ProgramUuid");
    return;
  }
  platform::PlatformAccess& side = *halOut_;
  const bool saved = journal_ && rollbackStore_->isEnabled();
  // A file of the installer data that stays is named in an error line.
  const auto remove = [&](const CowString& file) {
    bool isFolder = false;
    if (!side.exists(file, &isFolder) || isFolder || removeProductFile(file, saved)) return;
    logError(u"The file " + file + u" could not be deleted");
    if (journal_) journal_->addLeft(file, false);
  };
  const CowString folder = installerDataFolderToRemove();
  const CowString log = platform::joinPath(folder, kInstalledLogFileName);
  std::vector<CowString> folders;
  if (!folder.isEmpty()) {
    releaseOwnFilesIn(folder);
    for (const CowString& file : filesDirectlyIn(side, folder)) {
      if (zelutils::compareNoCase(file, log) != 0) remove(file);
    }
    // "lng" and "Packages" with what is below them, deepest first.
    for (const char16_t* name : {u"lng", u"Packages"}) {
      std::vector<CowString> pending{platform::joinPath(folder, name)};
      std::vector<CowString> below;
      while (!pending.empty()) {
        const CowString current = pending.back();
        pending.pop_back();
        bool isFolder = false;
        if (!side.exists(current, &isFolder) || !isFolder) continue;
        below.push_back(current);
        for (const platform::FolderEntry& entry : platform::listFolder(side, current)) {
          const CowString path = platform::joinPath(current, entry.name);
          if (entry.isFolder) {
            pending.push_back(path);
          } else {
            remove(path);
          }
        }
      }
      for (auto sub = below.rbegin(); sub != below.rend(); ++sub) folders.push_back(*sub);
    }
    const CowString rollback = platform::joinPath(folder, RunJournal::kRollbackFolderName);
    // Saved copies of an earlier installer version may lie there, read-only
    // ones too (never in one this run made); the run's own go when it is
    // finished.
    if (!journal_) {
      removeWorkingFolder(side, rollback);
    } else if (!journal_->isMadeFolder(rollback)) {
      for (const platform::FolderEntry& entry : platform::listFolder(side, rollback)) {
        const CowString path = platform::joinPath(rollback, entry.name);
        if (!entry.isFolder && !journal_->isSavedCopy(path)) remove(path);
      }
    }
    folders.push_back(rollback);
    folders.push_back(folder);
    // The installers' folder goes too once this was its last product, and
    // the folders above it that the product made.
    const CowString parent = zelutils::directoryOf(folder);
    if (!parent.isEmpty()) folders.push_back(parent);
    std::vector<CowString> above;
    if (!parent.isEmpty()) platform::pathPrefixes(zelutils::directoryOf(parent), above);
    for (const CowString& made : above) {
      const auto recorded = recordedFolders_.find(made);
      if (made.isEmpty() || recorded == recordedFolders_.end() || recorded->second ||
          platform::isVolumeRoot(side, made)) {
        break;
      }
      folders.push_back(made);
    }
  } else {
    logError(u"The installer data folder is not removed: it is one of the device's folders");
  }
  const CowString target = controller_->getPathResolver()->baseFolder();
  remove(platform::joinPath(target, kAnswersRecordFileName));
  remove(platform::joinPath(target, kConfigRecordFileName));
  // The installed log last: once it is gone the product is.
  if (!folder.isEmpty()) remove(log);
  // The folders go once empty; the saved copies of the run keep the
  // installer data's until the run is finished.
  for (const CowString& empty : folders) {
    bool isFolder = false;
    if (!side.exists(empty, &isFolder) || !isFolder) continue;
    if (journal_ && journal_->isStarted() &&
        platform::foldedPathKey(empty) == platform::foldedPathKey(journal_->rollbackFolder())) {
      // It holds the run's saved copies until the run is finished, which
      // removes it then: written down without a try now (and without
      // looking through all the copies to see that it is not empty).
      journal_->addRemovedFolder(empty);
      continue;
    }
    removeProductFolder(empty);
  }
}

}  // namespace instlogic

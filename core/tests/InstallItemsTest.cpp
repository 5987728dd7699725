/*
 * Checks the in-memory install items without a document: the tables that turn words into values
 * and back, what the setters refuse, what clones and copies share, how banner image names are
 * built, and the defaults of a custom action. The table tests wrap each table in a std::function,
 * so rows for tables of different sizes fit in one case array and run through one loop. The copy
 * tests change the original after copying it, which shows whether the copy owns its data or shares
 * it. Each test builds its own objects, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/documents/InstallItemsXml.h"
#include "core/model/BannerElement.h"
#include "core/model/CustomAction.h"
#include "core/model/InstallItems.h"
#include "zelutils/tests/StringPrinters.h"

namespace {

using namespace core;
using zelutils::CowString;

using ReadWord = std::function<std::int32_t(const CowString&)>;
using WriteWord = std::function<CowString(std::int32_t)>;

// The table size N is part of the table's type, so std::function is used to give them all one
// type. The lambda holds only a reference: pass a table that outlives the returned function, never
// a temporary.
template <std::size_t N>
ReadWord reads(const WordTable<N>& table) {
  return [&table](const CowString& word) { return table.value(word); };
}

// The counterpart of reads(), with the same lifetime rule. Wrapping the word in a CowString lets
// the caller compare text with text.
template <std::size_t N>
WriteWord writes(const WordTable<N>& table) {
  return [&table](std::int32_t value) { return CowString(table.word(value)); };
}

// Whether case matters differs by table: "ONUNINSTALL" is still found among the script times,
// while "launchexecutable" is not found among the action types and falls back to RunScript. A word
// that is not found never fails; it gives the table's default.
TEST(InstallItemsTest, WordTablesReadWithTheirCaseRuleAndDefaults) {
  struct Case {
    // Only labels a failure message; the lookup goes through the function beside it.
    const char* table;
    ReadWord read;
    const char16_t* word;
    std::int32_t value;
  };
  // Several rows pair a known word with a near miss, so both the case rule and the default are
  // pinned. For example, "None" reads as FileExtensionResetNone, but "none" and the empty word
  // both give FileExtensionResetRemoveAll.
  const Case cases[] = {
      {"verb", fileVerbFromName, u"open", FileVerbOpen},
      {"verb", fileVerbFromName, u"Open", FileVerbNone},
      {"verb", fileVerbFromName, u"find", FileVerbFind},
      {"verb", fileVerbFromName, u"launch", FileVerbNone},
      {"script time", reads(kFeatureScriptTimeWords), u"ONUNINSTALL", FeatureScriptOnUninstall},
      {"script time", reads(kFeatureScriptTimeWords), u"later", FeatureScriptOnInstall},
      {"link position", reads(kShortcutPositionWords), u"menuprograms", ShortcutMenuPrograms},
      {"link position", reads(kShortcutPositionWords), u"StartMenu", ShortcutDesktop},
      {"reset", reads(kExpAssResetWords), u"None", FileExtensionResetNone},
      {"reset", reads(kExpAssResetWords), u"none", FileExtensionResetRemoveAll},
      {"reset", reads(kExpAssResetWords), u"", FileExtensionResetRemoveAll},
      {"env type", reads(kEnvironmentVarTypeWords), u"system", EnvironmentVarSystem},
      {"env type", reads(kEnvironmentVarTypeWords), u"USER", EnvironmentVarUser},
      {"env type", reads(kEnvironmentVarTypeWords), u"Machine", EnvironmentVarAuto},
      {"env add mode", reads(kEnvironmentVarAddModeWords), u"create", EnvironmentVarCreate},
      {"env add mode", reads(kEnvironmentVarAddModeWords), u"Add", EnvironmentVarSet},
      {"env placement", reads(kEnvironmentVarPlacementWords), u"PREFIX", EnvironmentVarPrefix},
      {"env placement", reads(kEnvironmentVarPlacementWords), u"", EnvironmentVarReplace},
      {"was present", reads(kEnvironmentVarWasPresentWords), u"no", EnvironmentVarWasPresentNo},
      {"was present", reads(kEnvironmentVarWasPresentWords), u"Maybe", EnvironmentVarWasPresentYes},
      {"managed mode", reads(kAppPoolManagedModeWords), u"classic", AppPoolClassic},
      {"managed mode", reads(kAppPoolManagedModeWords), u"Mixed", AppPoolIntegrated},
      {"identity", reads(kAppPoolIdentityWords), u"localsystem", AppPoolLocalSystem},
      {"identity", reads(kAppPoolIdentityWords), u"ApplicationPoolIdentity",
       AppPoolApplicationPoolIdentity},
      {"identity", reads(kAppPoolIdentityWords), u"Nobody", AppPoolNetworkService},
      {"action type", reads(kCustomActionTypeWords), u"LaunchExecutable",
       CustomActionLaunchExecutable},
      {"action type", reads(kCustomActionTypeWords), u"launchexecutable", CustomActionRunScript},
      {"action type", reads(kCustomActionTypeWords), u"FeatureScript", CustomActionFeatureScript},
      {"installer type", reads(kCustomActionInstallerTypeWords), u"ControllerOnly",
       CustomActionControllerOnly},
      {"installer type", reads(kCustomActionInstallerTypeWords), u"windowsonly",
       CustomActionBothInstallers},
      {"store location", reads(kCustomActionStoreLocationWords), u"InsideInstaller",
       CustomActionInsideInstaller},
      {"store location", reads(kCustomActionStoreLocationWords), u"Elsewhere",
       CustomActionInstalledWithTheProduct},
      {"post install", reads(kCustomActionPostInstallModeWords), u"DontShow", CustomActionDontShow},
      {"post install", reads(kCustomActionPostInstallModeWords), u"Hidden",
       CustomActionShowUnchecked},
      {"screen", reads(kBannerScreenWords), u"IC", ScreenPc},
      {"screen", reads(kBannerScreenWords), u"qvga", ScreenPpcLandscape},
      {"format", reads(kBannerFormatWords), u"Jpeg", BannerJpeg},
      {"format", reads(kBannerFormatWords), u"JPEG", BannerBmp},
  };
  // The word is converted to a CowString for the message so that the failing row shows its text.
  for (const Case& c : cases) {
    EXPECT_EQ(c.read(c.word), c.value)
        << c.table << " " << testing::PrintToString(CowString(c.word));
  }
}

// The word written for an unknown value need not be the one that matches the default for reading.
// Position 7 is written as "MenuPrograms", although an unknown position word reads as
// ShortcutDesktop; action type 3 is written as "LaunchExecutable", although an unknown type word
// reads as CustomActionRunScript. Changing one default therefore does not settle the other.
TEST(InstallItemsTest, WordTablesWriteValuesOutsideThemAsTheDefaultWord) {
  struct Case {
    const char* table;
    WriteWord write;
    std::int32_t value;
    const char16_t* word;
  };
  // Adapts the verb lookup to WriteWord by making its result a CowString. FileVerbNone has no word
  // of its own: it is written as "open", which reads back as FileVerbOpen, so it does not survive
  // a round trip.
  const auto verbName = [](std::int32_t verb) { return CowString(fileVerbName(verb)); };
  const Case cases[] = {
      {"verb", verbName, FileVerbNone, u"open"},
      {"verb", verbName, FileVerbOpen, u"open"},
      {"verb", verbName, FileVerbExplore, u"explore"},
      {"verb", verbName, 9, u"open"},
      {"script time", writes(kFeatureScriptTimeWords), 5, u"onInstall"},
      {"link position", writes(kShortcutPositionWords), ShortcutDesktop, u"Desktop"},
      {"link position", writes(kShortcutPositionWords), 7, u"MenuPrograms"},
      {"reset", writes(kExpAssResetWords), FileExtensionResetNone, u"None"},
      {"reset", writes(kExpAssResetWords), 3, u"RemoveAll"},
      {"env type", writes(kEnvironmentVarTypeWords), 3, u"Auto"},
      {"env add mode", writes(kEnvironmentVarAddModeWords), -1, u"Set"},
      {"env placement", writes(kEnvironmentVarPlacementWords), 9, u"Replace"},
      {"was present", writes(kEnvironmentVarWasPresentWords), EnvironmentVarWasPresentNo, u"No"},
      {"managed mode", writes(kAppPoolManagedModeWords), 2, u"Integrated"},
      {"identity", writes(kAppPoolIdentityWords), 4, u"NetworkService"},
      {"identity", writes(kAppPoolIdentityWords), AppPoolLocalService, u"LocalService"},
      {"action type", writes(kCustomActionTypeWords), 3, u"LaunchExecutable"},
      {"installer type", writes(kCustomActionInstallerTypeWords), 3, u"WindowsOnly"},
      {"store location", writes(kCustomActionStoreLocationWords), 2, u"InstalledWithTheProduct"},
      {"post install", writes(kCustomActionPostInstallModeWords), 3, u"DontShow"},
      {"format", writes(kBannerFormatWords), 2, u"Bmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.write(c.value), CowString(c.word)) << c.table << " " << c.value;
  }
}

TEST(InstallItemsTest, FileExtensionStoresOnlyRealVerbsWithArguments) {
  FileExtension extension;
  // setAction() reports a refusal through its result and leaves the actions untouched, both for
  // the verb None and for empty arguments.
  EXPECT_FALSE(extension.setAction(FileVerbNone, u"\"%1\""));
  EXPECT_FALSE(extension.setAction(FileVerbPlay, u""));
  EXPECT_TRUE(extension.actions().empty());

  // Setting a verb again replaces its arguments instead of adding a second entry, so these three
  // calls leave two actions, Play and Edit.
  EXPECT_TRUE(extension.setAction(FileVerbPlay, u"/play"));
  EXPECT_TRUE(extension.setAction(FileVerbPlay, u"/play \"%1\""));
  EXPECT_TRUE(extension.setAction(FileVerbEdit, u"/edit"));
  EXPECT_EQ(extension.actionArguments(FileVerbPlay), CowString(u"/play \"%1\""));
  // Asking for a verb that was never set gives an empty string, which cannot be mistaken for a
  // stored action because empty arguments are refused.
  EXPECT_EQ(extension.actionArguments(FileVerbFind), CowString());

  extension.setName(u".kfx");
  extension.setCommand(u"viewer.exe");
  extension.setExpAssReset(FileExtensionResetNone);
  const auto copy = extension.clone();
  EXPECT_EQ(copy->name(), CowString(u".kfx"));
  EXPECT_EQ(copy->command(), CowString(u"viewer.exe"));
  EXPECT_EQ(copy->expAssReset(), FileExtensionResetNone);
  EXPECT_EQ(copy->actions(), extension.actions());

  // Clearing the original after cloning shows that the clone has its own list: it still holds both
  // actions.
  extension.clearActions();
  EXPECT_TRUE(extension.actions().empty());
  EXPECT_EQ(copy->actions().size(), 2u);
}

TEST(InstallItemsTest, CopiesFollowEachItemsRule) {
  // A shortcut clone keeps every field; a rename in case only is not stored.
  Shortcut shortcut;
  // A shortcut starts at icon index 0, while an association further down starts at -1.
  EXPECT_EQ(shortcut.iconIndex(), 0);
  EXPECT_FALSE(shortcut.setName(u""));
  ASSERT_TRUE(shortcut.setName(u"Tool"));
  // The call still returns true, so success does not mean that the new spelling was taken: the
  // name stays "Tool".
  EXPECT_TRUE(shortcut.setName(u"TOOL"));
  EXPECT_EQ(shortcut.name(), CowString(u"Tool"));
  shortcut.setLinkPos(ShortcutMenuPrograms);
  shortcut.setLinkedTo(u"<TARGETDIR>\\tool.exe");
  shortcut.setFolderName(u"Korvan");
  shortcut.setIconPath(u"tool.ico");
  shortcut.setIconIndex(2);
  const auto shortcutCopy = shortcut.clone();
  EXPECT_EQ(shortcutCopy->name(), CowString(u"Tool"));
  EXPECT_EQ(shortcutCopy->linkPos(), ShortcutMenuPrograms);
  EXPECT_EQ(shortcutCopy->linkedTo(), shortcut.linkedTo());
  EXPECT_EQ(shortcutCopy->folderName(), CowString(u"Korvan"));
  EXPECT_EQ(shortcutCopy->iconPath(), CowString(u"tool.ico"));
  EXPECT_EQ(shortcutCopy->iconIndex(), 2);

  // An association clone owns copies of its extensions.
  FileAssociation association;
  EXPECT_EQ(association.iconIndex(), -1);
  EXPECT_FALSE(association.addExtension(nullptr));
  auto extension = std::make_shared<FileExtension>();
  extension->setName(u".kfx");
  ASSERT_TRUE(extension->setAction(FileVerbOpen, u"\"%1\""));
  ASSERT_TRUE(association.addExtension(extension));
  association.setProgId(u"Korvan.File");
  const auto associationCopy = association.clone();
  EXPECT_EQ(associationCopy->progId(), CowString(u"Korvan.File"));
  EXPECT_EQ(associationCopy->iconIndex(), -1);
  ASSERT_EQ(associationCopy->extensionCount(), 1u);
  // Compares pointers, not contents: the clone must hold a different extension object.
  EXPECT_NE(associationCopy->extension(0), extension);
  // Changing the original extension would show through in the clone if the two shared it. The
  // clone must keep ".kfx" and its open action.
  extension->setName(u".changed");
  extension->clearActions();
  EXPECT_EQ(associationCopy->extension(0)->name(), CowString(u".kfx"));
  EXPECT_EQ(associationCopy->extension(0)->actionArguments(FileVerbOpen), CowString(u"\"%1\""));
  // An index past the end gives a null pointer, so callers can probe without checking the count
  // first.
  EXPECT_EQ(associationCopy->extension(1), nullptr);

  // Environment variables and scripts are copied field by field.
  auto variable = std::make_shared<EnvironmentVar>();
  variable->setName(u"PATH");
  variable->setRemoveOnUninstall(false);
  variable->setWasPresent(EnvironmentVarWasPresentNo);
  variable->setRemoveTrailingSlash(true);
  const auto variableCopy = variable->clone();
  EXPECT_EQ(variableCopy->name(), CowString(u"PATH"));
  EXPECT_FALSE(variableCopy->removeOnUninstall());
  EXPECT_EQ(variableCopy->wasPresent(), EnvironmentVarWasPresentNo);
  EXPECT_TRUE(variableCopy->removeTrailingSlash());
  // Placement was never set, so this checks that a default passes through the clone as well.
  EXPECT_EQ(variableCopy->placement(), EnvironmentVarReplace);

  auto script = std::make_shared<FeatureScript>();
  script->setName(u"setup");
  script->setExecutionTime(FeatureScriptOnUninstall);
  const auto scriptCopy = std::make_shared<FeatureScript>(*script);
  EXPECT_EQ(scriptCopy->name(), CowString(u"setup"));
  EXPECT_EQ(scriptCopy->executionTime(), FeatureScriptOnUninstall);
  // The copy must refer to itself and not to the script it was copied from. Copying an object does
  // not copy its weak self reference; make_shared sets up a new one.
  EXPECT_EQ(scriptCopy->weak_from_this().lock(), scriptCopy);

  // IIS content copies share their pools and sites.
  IisContent iis;
  EXPECT_FALSE(iis.hasIisContent());
  EXPECT_FALSE(iis.addAppPool(nullptr));
  ASSERT_TRUE(iis.addAppPool(std::make_shared<AppPool>()));
  ASSERT_TRUE(iis.addWebSite(std::make_shared<WebSite>()));
  const IisContent iisCopy = iis;
  // The pool and the site are changed through the original after the copy was made, and the copy
  // must see both changes. Code that needs independent content cannot rely on plain copying here.
  iis.appPool(0)->setQueueLength(10);
  iis.webSite(0)->setPort(8080);
  EXPECT_TRUE(iisCopy.hasIisContent());
  EXPECT_EQ(iisCopy.appPool(0)->queueLength(), 10);
  EXPECT_EQ(iisCopy.webSite(0)->port(), 8080);
  EXPECT_EQ(iisCopy.appPool(1), nullptr);
}

// An image name is the base name, the suffix of the screen kind and, if asked for, the extension
// of that screen's format: "B" + "_qvga" + ".jpeg". The QVGA format is never set here, so ".jpeg"
// comes from the default.
TEST(InstallItemsTest, BannerImageFileNames) {
  BannerElement banner;
  banner.setBaseName(u"B");
  banner.setAvailable(ScreenQvga, true);
  banner.setAvailable(ScreenPc, true);
  banner.setFormat(ScreenPc, BannerBmp);
  banner.setAvailable(7, true);  // not a screen kind: ignored

  struct Case {
    std::int32_t kind;
    bool withExtension;
    const char16_t* name;
  };
  const Case cases[] = {
      {ScreenQvga, true, u"B_qvga.jpeg"},
      {ScreenQvga, false, u"B_qvga"},
      {ScreenPc, true, u"B_pc.bmp"},
      {ScreenPpcPortrait, true, u""},
      {ScreenPpcLandscape, false, u""},
      {7, true, u""},
      {-1, true, u""},
  };
  // A screen that is not available gives an empty name even without the extension, and so do the
  // kinds 7 and -1, which are out of range.
  for (const Case& c : cases) {
    EXPECT_EQ(banner.imageFileName(c.kind, c.withExtension), CowString(c.name)) << c.kind;
  }
  // The suffix does not depend on any banner, so it exists for screens that are not available
  // here. Kind 4 is already past the last screen and has none.
  EXPECT_EQ(CowString(screenKindSuffix(ScreenPpcPortrait)), CowString(u"_ppcV"));
  EXPECT_EQ(CowString(screenKindSuffix(ScreenPpcLandscape)), CowString(u"_ppcH"));
  EXPECT_EQ(CowString(screenKindSuffix(4)), CowString());

  banner.setLink(u"https://example.invalid");
  banner.setOrigPath(u"C:\\art\\b.jpg");
  const auto copy = banner.clone();
  // The name still comes from the base name and the format; the original path, which ends in
  // ".jpg", plays no part in it.
  EXPECT_EQ(copy->imageFileName(ScreenPc, true), CowString(u"B_pc.bmp"));
  EXPECT_EQ(copy->link(), banner.link());
  EXPECT_EQ(copy->origPath(), banner.origPath());
  EXPECT_FALSE(copy->isAvailable(ScreenPpcPortrait));
}

TEST(InstallItemsTest, CustomActionDefaults) {
  CustomAction action;
  EXPECT_EQ(action.kind(), ElementKindCustomAction);
  EXPECT_EQ(action.actionType(), CustomActionRunScript);
  EXPECT_EQ(action.installerType(), CustomActionBothInstallers);
  // This default differs from the table's fallback: an unknown store location word reads as
  // CustomActionInstalledWithTheProduct.
  EXPECT_EQ(action.storeLocation(), CustomActionInsideInstaller);
  // 15 is binary 1111, so the four lowest bits start out set.
  EXPECT_EQ(action.executionMask(), 15);
  EXPECT_EQ(action.postInstallMode(), CustomActionDontShow);
  // A new action already has one folder, so code that fills one in must not assume an empty list.
  EXPECT_EQ(action.folderCount(), 1u);
}

}  // namespace

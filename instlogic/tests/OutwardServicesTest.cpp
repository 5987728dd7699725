/*
 * Checks the controller services that reach beyond the install data: the theme and language saved
 * with an installation, language files beside the program, the licence to show and the program to
 * launch afterwards. Tests load settings, place files on the fixture's platform or entries in the
 * installed log, and then ask the controller for its answer. Lookups in the target folder depend
 * on the path resolver, so its base folder has to be known before they run. Where a test loops
 * over cases, it builds a new controller on each pass so that one case cannot feed the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/model/Feature.h"
#include "core/model/InstallItems.h"
#include "core/values/Themes.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/SavedConfig.h"
#include "instlogic/wizard/ToolkitHooks.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/TextConversion.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace instlogic {
namespace {

using testsupport::utf8;
using zelutils::CowString;
using FeaturePtr = std::shared_ptr<core::Feature>;

constexpr const char16_t* kTargetFolder = u"\\Program Files\\Test";

class OutwardServicesTest : public testsupport::ControllerTest {
 protected:
  // A test may install a callback that captures its own local variables by reference, so the
  // callback is dropped here, after the test body is gone. The translation is reached through a
  // free function and would otherwise change the texts seen by later tests.
  ~OutwardServicesTest() override {
    setImagesFolderTarget({});
    zelutils::unloadTranslation();
  }

  // ASSERT_TRUE returns from the enclosing function, which is why these helpers return void. A
  // failure ends the helper only; the calling test continues.
  void loadSettings(std::vector<std::pair<std::string, std::string>> settings) {
    testsupport::InstallDataSpec spec;
    spec.settings = std::move(settings);
    spec.features = {"Main"};
    ASSERT_TRUE(loadInstallData(spec));
  }

  // The content is copied by the string's length rather than up to a NUL, so UTF-16 text with its
  // zero bytes arrives on disk complete.
  void writeFile(const CowString& path, const std::string& content) {
    const std::vector<std::uint8_t> bytes(content.begin(), content.end());
    ASSERT_TRUE(platform::writeWholeFile(*platform(), bytes, path)) << utf8(path);
  }

  // Sets the three values that the licence comparison depends on. Tests that need just a named
  // feature leave the locale at 0 and the digest empty.
  static FeaturePtr feature(const char16_t* name, std::uint16_t localeId = 0,
                            const char16_t* digest = u"") {
    auto made = std::make_shared<core::Feature>();
    made->setName(name);
    made->setLocaleId(localeId);
    made->setDigest(digest);
    return made;
  }

  static void addShortcut(core::Feature& owner, const char16_t* name, std::int32_t position,
                          const char16_t* linkedTo) {
    auto shortcut = std::make_shared<core::Shortcut>();
    shortcut->setName(name);
    shortcut->setLinkPos(position);
    shortcut->setLinkedTo(linkedTo);
    ASSERT_TRUE(owner.addShortcut(shortcut));
  }

  // The licences "ExtraData/EULA/English" (1033) and ".../German" (1031).
  FeaturePtr addLicenses() {
    // The licences hang below this node, and that position gives them their full names. The German
    // one is returned so that callers can compare by pointer.
    const FeaturePtr licenses = controller().getInstallData().eulaFeature();
    // ASSERT_NE cannot be used in a function that returns a value, hence the expectation followed
    // by a plain return.
    EXPECT_NE(licenses, nullptr);
    if (!licenses) return nullptr;
    licenses->addSubFeature(feature(u"English", 1033, u"d-en"));
    const FeaturePtr german = feature(u"German", 1031, u"d-de");
    licenses->addSubFeature(german);
    return german;
  }
};

TEST_F(OutwardServicesTest, SavedThemeAppliesOnlyWithTheInstalledImages) {
  loadSettings({{"BkGndTheme", "Blue"}});
  std::vector<CowString> imageFolders;
  setImagesFolderTarget([&](const CowString& folder) { imageFolders.push_back(folder); });
  // The base folder is set while the folder itself does not exist yet, so the green theme below is
  // turned down for lack of images and not for lack of a path.
  controller().getPathResolver()->setBaseFolder(kTargetFolder);

  // The installation's own theme changes nothing.
  controller().applySavedTheme(core::ThemeBlue);
  // No installed images: the theme stays.
  controller().applySavedTheme(core::ThemeGreen);
  EXPECT_TRUE(imageFolders.empty());
  EXPECT_EQ(controller().getBkGndTheme(), core::ThemeBlue);

  ASSERT_TRUE(platform::createDirectories(*platform(), kTargetFolder));
  ASSERT_TRUE(platform::createDirectories(*platform(), u"\\Program Files\\Test\\zeldata"));
  ASSERT_TRUE(platform::createDirectories(*platform(), u"\\Program Files\\Test\\zeldata\\images"));
  controller().applySavedTheme(core::ThemeGreen);
  // Exactly one call: the two rejected attempts above must not have reached the callback.
  ASSERT_EQ(imageFolders.size(), 1u);
  // The comparison is textual, so the mixed separators count: the base folder, a "/" and then
  // "zeldata\images".
  EXPECT_EQ(utf8(imageFolders[0]), "\\Program Files\\Test/zeldata\\images");
  EXPECT_EQ(controller().getBkGndTheme(), core::ThemeGreen);
}

TEST_F(OutwardServicesTest, SavedConfigurationOfTheTargetFolder) {
  loadSettings({});
  // Both outputs start at a marker value, so that a failed read which still wrote to them would
  // show.
  std::int32_t theme = 11;
  std::uint16_t languageId = 11;
  // No target folder yet, then no file.
  EXPECT_FALSE(controller().readSavedInstallerConfig(*platform(), theme, languageId));
  controller().getPathResolver()->setBaseFolder(kTargetFolder);
  EXPECT_FALSE(controller().readSavedInstallerConfig(*platform(), theme, languageId));

  ASSERT_TRUE(platform::createDirectories(*platform(), kTargetFolder));
  // The document breaks off inside Theme, after a complete Lang element. A reader that stored
  // values while parsing would already have changed languageId by then.
  writeFile(u"\\Program Files\\Test\\_config.xml", "<data><Lang>de-CH</Lang><Theme>Dovrel");
  EXPECT_FALSE(controller().readSavedInstallerConfig(*platform(), theme, languageId));
  EXPECT_EQ(theme, 11);
  EXPECT_EQ(languageId, 11);

  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(writeSavedConfig({2055, core::ThemeDovrel}, bytes));
  ASSERT_TRUE(platform::writeWholeFile(*platform(), bytes, u"\\Program Files\\Test\\_config.xml"));
  ASSERT_TRUE(controller().readSavedInstallerConfig(*platform(), theme, languageId));
  EXPECT_EQ(theme, core::ThemeDovrel);
  EXPECT_EQ(languageId, 2055);
}

TEST_F(OutwardServicesTest, ReadingTheInstalledStateAppliesTheSavedThemeWhenAllowed) {
  for (const char* allowed : {"No", "Yes"}) {
    SCOPED_TRACE(allowed);
    // A new controller for each pass keeps the theme and log of the "No" pass out of the "Yes"
    // pass.
    makeController();
    loadSettings({{"BkGndTheme", "Blue"}, {"BkGndThemeOverride", allowed}});
    InstalledLog log;
    log.setProgramName(u"Test Program");
    // This test never sets the base folder itself. The log's target folder is what leads the
    // controller to _config.xml.
    log.setTargetDir(kTargetFolder);
    log.addFeature(feature(u"Feature/Main"));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(log.write(bytes));
    const CowString dataFolder = controller().getInstallerDataFolder();
    ASSERT_TRUE(platform::createDirectories(*platform(), dataFolder));
    ASSERT_TRUE(platform::writeWholeFile(*platform(), bytes,
                                         platform::joinPath(dataFolder, kInstalledLogFileName)));
    // The images folder has to exist, or the saved theme would be refused even where the override
    // is allowed.
    platform::createDirectories(*platform(), u"\\Program Files\\Test\\zeldata\\images");
    // The buffer is used again here, so the log must already be on disk.
    ASSERT_TRUE(writeSavedConfig({1031, core::ThemeYellow}, bytes));
    ASSERT_TRUE(
        platform::writeWholeFile(*platform(), bytes, u"\\Program Files\\Test\\_config.xml"));

    ASSERT_TRUE(controller().readInstalledState());
    EXPECT_EQ(controller().getBkGndTheme(),
              std::string(allowed) == "Yes" ? core::ThemeYellow : core::ThemeBlue);
  }
}

TEST_F(OutwardServicesTest, SideLanguageFilesBesideTheProgram) {
  zelutils::AppPaths& paths = zelutils::AppPaths::instance();
  // The paths object is a singleton, so the original folder is remembered and put back straight
  // after the search, before the results are checked.
  const CowString originalFolder = paths.programFolder();
  paths.setProgramFolder(u"\\Side");
  ASSERT_TRUE(platform::createDirectories(*platform(), u"\\Side"));
  std::string forced;  // "[Install][Installieren]" in UTF-16LE
  // Each ASCII character followed by a zero byte is its UTF-16LE form.
  for (const char c : std::string("[Install][Installieren]")) forced += {c, '\0'};
  for (const char16_t* name :
       {u"KORVAN_Installer-de-DE.lng", u"korvan_installer-FR-fr.LNG", u"KORVAN_Installer-custm.lng",
        u"KORVAN_Installer-German.lng", u"KORVAN_Installer-de-AT.txt", u"Other-it-IT.lng",
        u"KORVAN_Installer-.lng"}) {
    // The content is a dummy, because for these files the name alone decides. The forced file
    // below needs real content, since its table gets loaded.
    writeFile(platform::joinPath(u"\\Side", name), "x");
  }
  writeFile(u"\\Side\\KORVAN_Installer-FORCE.lng", forced);
  platform()->createDirectory(u"\\Side\\KORVAN_Installer-es-ES.lng");

  EXPECT_FALSE(controller().hasForcedLanguageFile());
  controller().findSideLanguageFiles();
  paths.setProgramFolder(originalFolder);

  // 1031 is de-DE and 1036 is fr-FR, the latter found although its file name differs in case. The
  // de-AT file has the wrong extension, the it-IT one another prefix, and es-ES is a directory, so
  // none of them adds an id.
  EXPECT_EQ(controller().getSideLanguageFiles(), (std::set<std::uint16_t>{972, 1031, 1036}));
  EXPECT_TRUE(controller().hasForcedLanguageFile());
  EXPECT_EQ(zelutils::translate(u"Install"), u"Installieren");
}

TEST_F(OutwardServicesTest, LicenceOfTheLanguage) {
  loadSettings({});
  const core::InstallData& data = controller().getInstallData();
  EXPECT_EQ(controller().findLicense(), nullptr);
  EXPECT_FALSE(controller().hasLicense());
  // 2055 is 0x0807 and 1031 is 0x0407: different regions of the same primary language, 0x07.
  const FeaturePtr german = addLicenses();

  // German (Switzerland) takes German over English.
  EXPECT_EQ(findLicenseForLanguage(data, 2055), german);
  // 1036 is French, which has no licence here, so the search falls back to English.
  EXPECT_EQ(findLicenseForLanguage(data, 1036)->name(), u"English");
  // No language chosen yet: English.
  EXPECT_EQ(controller().findLicense()->name(), u"English");
  EXPECT_TRUE(controller().hasLicense());
}

TEST_F(OutwardServicesTest, SameLicenceNeedsNameLocaleAndDigest) {
  loadSettings({});
  const FeaturePtr german = addLicenses();
  ASSERT_EQ(utf8(german->fullName()), "ExtraData/EULA/German");
  struct Case {
    const char16_t* name;
    std::uint16_t localeId;
    const char16_t* digest;
    bool same;
  };
  // The first row matches although the name differs in case. Each later row changes one value: the
  // name, the locale, and then just the case of the digest, which is compared exactly.
  const Case cases[] = {
      {u"extradata/eula/GERMAN", 1031, u"d-de", true},
      {u"ExtraData/EULA/English", 1031, u"d-de", false},
      {u"ExtraData/EULA/German", 1033, u"d-de", false},
      {u"ExtraData/EULA/German", 1031, u"D-DE", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isSameLicense(feature(c.name, c.localeId, c.digest), german), c.same)
        << utf8(c.name) << " " << c.localeId << " " << utf8(c.digest);
  }
  EXPECT_FALSE(isSameLicense(nullptr, german));
  EXPECT_FALSE(isSameLicense(feature(u"ExtraData/EULA/German", 1031, u"d-de"), nullptr));
}

TEST_F(OutwardServicesTest, KeepsTheInstalledLicenceOnlyWhenUnchanged) {
  loadSettings({});
  addLicenses();
  const FeaturePtr english = controller().findLicense();
  ASSERT_NE(english, nullptr);
  EXPECT_EQ(controller().getInstalledLicense(), nullptr);
  EXPECT_FALSE(controller().isLicenseUnchanged());

  // Name and locale match the English licence but the digest "old" does not match "d-en", so
  // keeping it has no effect and the chosen licence stays null.
  controller().getInstalledLog()->setEula(feature(u"ExtraData/EULA/English", 1033, u"old"));
  controller().keepInstalledLicense();
  EXPECT_EQ(controller().getLicense(), nullptr);
  EXPECT_FALSE(controller().isLicenseUnchanged());

  controller().getInstalledLog()->setEula(feature(u"ExtraData/EULA/English", 1033, u"d-en"));
  EXPECT_TRUE(controller().isLicenseUnchanged());
  controller().keepInstalledLicense();
  // The pointer comparison shows that the licence kept is the install data's own object, not the
  // one stored in the log.
  EXPECT_EQ(controller().getLicense(), english);
}

TEST_F(OutwardServicesTest, ProgramToLaunch) {
  const FeaturePtr tools = feature(u"Feature/Tools");
  // This shortcut comes first, but its target ends in ".EXE" in capitals, so the last check of
  // this test has to pass over it.
  addShortcut(*tools, u"Manual", core::ShortcutMenuPrograms, u"\\Program Files\\Test\\manual.EXE");
  addShortcut(*tools, u"Tools", core::ShortcutMenuPrograms, u"\\Program Files\\Test\\tools.exe");
  const FeaturePtr main = feature(u"Feature/Main");
  addShortcut(*main, u"Survey", core::ShortcutDesktop, u"\\Program Files\\Test\\survey.exe");

  struct Case {
    const char* launchApp;
    bool withShortcuts;
    const char16_t* expected;
  };
  // "<None>" switches launching off even when shortcuts exist. Otherwise an existing program from
  // the setting comes first, then the shortcuts, and with neither the path is empty.
  const Case cases[] = {
      {"<None>", true, u""},
      // Another case is a program name: it does not exist, the shortcuts answer.
      {"<none>", true, u"\\Program Files\\Test\\survey.exe"},
      {"<TARGETDIR>/run.exe", true, u"\\Program Files\\Test/run.exe"},
      {"<TARGETDIR>/missing.exe", false, u""},
      {"", true, u"\\Program Files\\Test\\survey.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launchApp);
    makeController();
    loadSettings({{"LaunchApp", c.launchApp}});
    controller().getPathResolver()->setBaseFolder(kTargetFolder);
    ASSERT_TRUE(platform::createDirectories(*platform(), kTargetFolder));
    // This is the one program created on disk. The targets survey.exe and tools.exe are returned
    // without existing, so shortcut targets are not checked.
    writeFile(u"\\Program Files\\Test\\run.exe", "MZ");
    if (c.withShortcuts) {
      // The desktop shortcut of the later feature wins over the earlier
      // feature's program shortcut.
      controller().getInstalledLog()->addFeature(tools);
      controller().getInstalledLog()->addFeature(main);
    }
    EXPECT_EQ(utf8(controller().getLaunchProgramPath()), utf8(c.expected));
  }

  // Without a desktop shortcut: the first shortcut whose target ends in
  // ".exe", in that case.
  makeController();
  loadSettings({});
  controller().getInstalledLog()->addFeature(tools);
  EXPECT_EQ(utf8(controller().getLaunchProgramPath()), "\\Program Files\\Test\\tools.exe");
}

}  // namespace
}  // namespace instlogic

// The controller's languages and the translation manager: the language a run
// starts in, switching languages in the selection, the language features
// the feature page checks, the additional languages, the language files of
// the lng folder and where the current translation comes from.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/bulletin/Bulletin.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/languages/TranslationManager.h"
#include "instlogic/payload/EntryDecoders.h"
#include "instlogic/web/DownloadBatch.h"
#include "instlogic/web/DownloadManager.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageFeatureSelectionLogic.h"
#include "instlogic/wizard/PageTetheringLogic.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/Device.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/DeviceProfiles.h"
#include "testsupport/TextConversion.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace instlogic {
namespace {

using testsupport::Bytes;
using zelutils::CowString;
using FeaturePtr = std::shared_ptr<core::Feature>;

// A translation file as the installer reads it: UTF-16LE with a byte-order
// mark.
Bytes translationFile(std::u16string_view next) {
  // The text pairs each English key with its translation in brackets, one pair per CRLF line. The
  // second pair is the same in every file, so a test can also check that an entry after the first
  // one was read.
  return testsupport::utf16Bytes(std::u16string(u"\uFEFF[Next][") + std::u16string(next) +
                                 u"]\r\n[Back][Zur\u00FCck]\r\n");
}

// Least significant byte first: 0x01020304 becomes 04 03 02 01.
Bytes le32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A "TranslationMap" entry.
Bytes translationMap(const std::vector<std::pair<std::uint16_t, std::u16string>>& records) {
  // The layout is a 32-bit record count, then for each record a 16-bit id, a 32-bit text length
  // and the text without a terminator. {1031, "AB"} alone gives 4 + 2 + 4 + 4 = 14 bytes, with
  // 1031 (0x0407) stored as 07 04.
  Bytes bytes = le32(static_cast<std::uint32_t>(records.size()));
  for (const auto& [id, name] : records) {
    bytes.push_back(static_cast<std::uint8_t>(id));
    bytes.push_back(static_cast<std::uint8_t>(id >> 8));
    // The length counts UTF-16 units, not bytes: "AB" stores 2 and is followed by 4 bytes.
    const Bytes count = le32(static_cast<std::uint32_t>(name.size()));
    bytes.insert(bytes.end(), count.begin(), count.end());
    const Bytes text = testsupport::utf16Bytes(name);
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  return bytes;
}

// Forty characters is the length of a SHA-1 digest in hex. Repeating one character makes it easy
// to see how the file names built from two digests sort.
std::u16string digestOf(char16_t digit) { return std::u16string(40, digit); }

// The sub-features' full names, sorted.
std::set<std::string> fullNames(const std::vector<FeaturePtr>& features) {
  // A set makes the comparisons independent of the order of selection. It also merges equal names,
  // so a feature listed twice would not show up here.
  std::set<std::string> names;
  for (const auto& feature : features) names.insert(testsupport::utf8(feature->fullName()));
  return names;
}

// Starts each test with the default install data and offers helpers that put languages straight
// into the data model. A test adds its templates first and then calls buildLanguageTemplateList(),
// and buildAdditionalLanguages() where it needs them, so that the controller works from the
// finished offer.
class LanguagesTest : public testsupport::ControllerTest {
 protected:
  // The loaded translation belongs to the process, not to the controller. Without unloading it,
  // the next test would start with this test's texts.
  ~LanguagesTest() override { zelutils::unloadTranslation(); }

  // A fatal failure in SetUp() keeps the test body from running, so the bodies can rely on the
  // data being loaded.
  void SetUp() override { ASSERT_TRUE(loadInstallData(testsupport::InstallDataSpec{})); }

  // Asks the controller on each call, so the helpers work on the current data after a test has
  // called makeController() again.
  core::InstallData& data() { return controller().getInstallData(); }

  // A feature below the "Feature" category with language sub-features
  // {name, id}, bound to a new language template of that mode.
  FeaturePtr addTemplate(const char16_t* name, std::int32_t mode,
                         const std::vector<std::pair<std::u16string, std::uint16_t>>& languages,
                         bool isMain = false) {
    // Reports failures with EXPECT because the ASSERT macros need a function that returns void. A
    // failed insertion is therefore reported, but the helper goes on and still returns the
    // feature.
    auto feature = std::make_shared<core::Feature>();
    feature->setName(name);
    EXPECT_TRUE(data().featureRoot()->addSubFeature(feature));
    for (const auto& [subName, id] : languages) addLanguage(*feature, subName, id);
    auto languageTemplate = std::make_shared<core::LanguageTemplate>();
    // The template refers to its feature by name, not by pointer, so this must be the same name
    // the feature was given above.
    languageTemplate->setFeature(name);
    languageTemplate->setMode(mode);
    languageTemplate->setMain(isMain);
    data().addLanguageTemplate(languageTemplate);
    return feature;
  }
  // Static because it needs only the parent. It also serves parents without a template, such as
  // the EULA feature. The locale id is what ties a sub-feature to a language; the name is free
  // text.
  static FeaturePtr addLanguage(core::Feature& parent, const std::u16string& name,
                                std::uint16_t id) {
    auto feature = std::make_shared<core::Feature>();
    feature->setName(CowString(name.c_str()));
    feature->setLocaleId(id);
    EXPECT_TRUE(parent.addSubFeature(feature));
    return feature;
  }
  FeaturePtr find(const char16_t* path) { return data().findElement(path); }
  std::vector<FeaturePtr> selected() {
    // Copies the selection, so the result stays as it was when later calls change the controller's
    // set.
    const auto& set = controller().getSelectedFeatures();
    return {set.begin(), set.end()};
  }

  // Writes the user's language into the device profile, for example LanguageId=1034. It has to run
  // before the default language is chosen, whether directly or by constructing the tethering page.
  void useUserLanguage(std::uint16_t id) {
    testsupport::writeDeviceProfile(deviceFolder(),
                                    "[System]\nLanguageId=" + std::to_string(id) + "\n");
  }
};

// The low ten bits of an id are the primary language. 2055 is 0x0807 and 1031 is 0x0407, both
// primary language 7, so Swiss German gets German even though English is on offer. 1046 (0x0416)
// and 2070 (0x0816) share 0x16 in the same way. In the Russian case "Espanol" sorts before
// "Zdeutsch", so 3082 wins over the smaller id that is listed first. With nothing offered the
// result is 0.
TEST_F(LanguagesTest, DefaultLanguageFollowsTheUserAndTheOffer) {
  const struct Case {
    std::uint16_t user;
    std::vector<std::pair<std::u16string, std::uint16_t>> offered;
    std::uint16_t expected;
  } cases[] = {
      // Traditional Spanish stands for the modern sort.
      {1034, {{u"Deutsch", 1031}, {u"English", 1033}, {u"Espanol", 3082}}, 3082},
      // Swiss German: the primary language's sub-language 1.
      {2055, {{u"Deutsch", 1031}, {u"English", 1033}, {u"Espanol", 3082}}, 1031},
      // Brazilian Portuguese: the smallest id of the primary language.
      {1046, {{u"Deutsch", 1031}, {u"Portugues", 2070}}, 2070},
      // Russian, no English: the first by Name.
      {1049, {{u"Zdeutsch", 1031}, {u"Espanol", 3082}}, 3082},
      // The custom language always wins.
      {1031, {{u"Deutsch", 1031}, {u"Custom", 972}}, 972},
      {1031, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    // Each case needs a new controller and new data, since they all add a feature named
    // "Languages" and would otherwise see the languages of the cases before.
    makeController();
    ASSERT_TRUE(loadInstallData(testsupport::InstallDataSpec{}));
    useUserLanguage(c.user);
    addTemplate(u"Languages", core::LanguageSelLanguageOnly, c.offered, true);
    EXPECT_EQ(controller().chooseDefaultLanguage(), c.expected);
  }
}

// Covers the three modes side by side. "Help" follows the run's language alone, "Packs" follows it
// and also keeps languages the user adds, and "Fonts" is selected in full whatever the language
// is.
TEST_F(LanguagesTest, SwitchingLanguageSwapsTheLanguageFeatures) {
  addTemplate(u"Help", core::LanguageSelLanguageOnly, {{u"HelpDe", 1031}, {u"HelpFr", 1036}}, true);
  addTemplate(u"Packs", core::LanguageUserSelectOthers,
              {{u"PackDe", 1031}, {u"PackFr", 1036}, {u"PackIt", 1040}});
  addTemplate(u"Fonts", core::LanguageInstallAll, {{u"FontA", 1031}, {u"FontB", 1036}});
  // The licence languages hang below the EULA feature in the "ExtraData" category and have no
  // template, so they do not appear in the expected selections below.
  const FeaturePtr eula = data().eulaFeature();
  ASSERT_TRUE(eula);
  addLanguage(*eula, u"EulaDe", 1031);
  addLanguage(*eula, u"EulaFr", 1036);
  // The template list comes first because the additional languages are gathered from the templates
  // of mode LanguageUserSelectOthers.
  controller().buildLanguageTemplateList();
  controller().buildAdditionalLanguages();
  EXPECT_EQ(controller().findExtraFeature(find(u"Feature/Packs"))->mode(),
            core::LanguageUserSelectOthers);

  // FontB is French, yet it is selected for a German run because its template installs all
  // languages. HelpFr, PackFr and PackIt stay out.
  controller().setLanguage(1031, u"Deutsch");
  EXPECT_EQ(fullNames(selected()),
            (std::set<std::string>{"Feature/Fonts/FontA", "Feature/Fonts/FontB",
                                   "Feature/Help/HelpDe", "Feature/Packs/PackDe"}));
  // findLicense() goes by the current language, so this stores EulaDe and must come after the
  // language is set.
  controller().setLicense(controller().findLicense());
  // The licence of the language stays when the language is set again.
  controller().setLanguage(1031, u"Deutsch");
  EXPECT_EQ(controller().getLicense(), find(u"ExtraData/EULA/EulaDe"));

  // The user adds Italian.
  const FeaturePtr additional = controller().getAdditionalLanguagesFeature();
  ASSERT_TRUE(additional);
  // Italian is offered by "Packs" alone. "Help" has no 1040, so selecting it can only add a pack.
  const FeaturePtr italian = additional->subFeatureByLocale(1040);
  ASSERT_TRUE(italian);
  controller().selectFeature(italian);

  controller().setLanguage(1036, u"Fran\u00E7ais");
  EXPECT_EQ(controller().getLanguageId(), 1036);
  EXPECT_EQ(controller().getLanguageName(), CowString(u"Fran\u00E7ais"));
  // HelpDe and PackDe give way to HelpFr and PackFr, and both fonts stay. PackIt comes in through
  // the Italian the user added, which survives the switch. The name of the Italian feature is read
  // from the object because the builder chose it.
  EXPECT_EQ(
      fullNames(selected()),
      (std::set<std::string>{"Feature/AdditionalLanguages/" + testsupport::utf8(italian->name()),
                             "Feature/Fonts/FontA", "Feature/Fonts/FontB", "Feature/Help/HelpFr",
                             "Feature/Packs/PackFr", "Feature/Packs/PackIt"}));
  // The German licence no longer belongs to the run.
  EXPECT_EQ(controller().getLicense(), nullptr);

  // 0 changes nothing in the selection.
  const auto before = fullNames(selected());
  controller().setLanguage(0, u"");
  EXPECT_EQ(fullNames(selected()), before);
  // The id 0 is not stored either, so the run keeps French.
  EXPECT_EQ(controller().getLanguageId(), 1036);
}

// The list is the union of the languages of both LanguageUserSelectOthers templates, each id once
// and in ascending order. The custom language 972 is left out, and so is 3082, which only a
// template of another mode offers.
TEST_F(LanguagesTest, AdditionalLanguagesSpanTheUserSelectOthersTemplates) {
  addTemplate(u"Help", core::LanguageUserSelectOthers, {{u"HelpDe", 1031}, {u"HelpFr", 1036}});
  addTemplate(u"Packs", core::LanguageUserSelectOthers,
              {{u"PackDe", 1031}, {u"PackIt", 1040}, {u"PackCustom", 972}});
  addTemplate(u"Docs", core::LanguageSelLanguageOnly, {{u"DocsEs", 3082}});
  controller().buildLanguageTemplateList();
  controller().buildAdditionalLanguages();

  const FeaturePtr additional = controller().getAdditionalLanguagesFeature();
  ASSERT_TRUE(additional);
  EXPECT_EQ(additional->prompt(), CowString(u"Additional Languages"));
  std::vector<std::uint16_t> ids;
  for (unsigned i = 0; i < additional->subFeatureCount(); ++i) {
    ids.push_back(additional->subFeature(i)->localeId());
  }
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{1031, 1036, 1040}));

  // Lists the component features of one additional language in their stored order. The language
  // must exist, since the pointer is used without a check.
  const auto components = [&](std::uint16_t id) {
    std::vector<std::string> names;
    const FeaturePtr language = additional->subFeatureByLocale(id);
    for (unsigned i = 0; i < language->componentFeatureCount(); ++i) {
      names.push_back(testsupport::utf8(language->componentFeature(i)));
    }
    return names;
  };
  EXPECT_EQ(components(1031),
            (std::vector<std::string>{"Feature/Help/HelpDe", "Feature/Packs/PackDe"}));
  // Each additional language has one component for each of the two templates. "Packs" has no
  // French, so the German pack fills its place.
  EXPECT_EQ(components(1036),
            (std::vector<std::string>{"Feature/Help/HelpFr", "Feature/Packs/PackDe"}));
  // The same the other way round: "Help" has no Italian, so HelpDe stands in beside PackIt.
  EXPECT_EQ(components(1040),
            (std::vector<std::string>{"Feature/Help/HelpDe", "Feature/Packs/PackIt"}));

  // An additional language has no files of its own, but it is still registered with a source: a
  // payload entry whose location is the feature's full name. The fatal size check guards the
  // access to sources[0].
  std::vector<PackageSource> sources;
  ASSERT_TRUE(controller().getPackageRegistry()->getSources(*additional->subFeatureByLocale(1036),
                                                            sources));
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].priority, PackageSourcePayloadEntry);
  EXPECT_EQ(sources[0].location, additional->subFeatureByLocale(1036)->fullName());

  // Building again changes nothing.
  controller().buildAdditionalLanguages();
  EXPECT_EQ(additional->subFeatureCount(), 3u);
}

// The custom language 972 does not count as a second language. That leaves German alone, so no
// feature is built and the getter returns null.
TEST_F(LanguagesTest, OneLanguageBuildsNoAdditionalLanguages) {
  addTemplate(u"Help", core::LanguageUserSelectOthers, {{u"HelpDe", 1031}, {u"HelpX", 972}});
  controller().buildLanguageTemplateList();
  controller().buildAdditionalLanguages();
  EXPECT_EQ(controller().getAdditionalLanguagesFeature(), nullptr);
}

// The feature-selection page of a first installation: among the features
// of a "SelLanguageOnly" template the run's language is checked, whatever
// the others' preselection; checking the template's feature does not spread
// to the other languages, and a language the user checks stays checked.
TEST_F(LanguagesTest, ASelLanguageOnlyTemplateChecksOnlyTheRunsLanguage) {
  const FeaturePtr help = addTemplate(u"Help", core::LanguageSelLanguageOnly,
                                      {{u"HelpDe", 1031}, {u"HelpFr", 1036}}, true);
  for (const FeaturePtr& feature :
       {help, find(u"Feature/Help/HelpDe"), find(u"Feature/Help/HelpFr")}) {
    // All three features get the same preselection and a payload source. HelpDe and HelpFr then
    // differ only in their language, so the language alone can explain which one is checked.
    feature->setPresel(core::FeaturePreselDefault);
    controller().getPackageRegistry()->addSource(*feature, PackageSourcePayloadEntry,
                                                 feature->fullName(), 10);
  }
  controller().buildLanguageTemplateList();
  // The mode and the language are set before the page is built and refreshed, because
  // refreshSelection() works out the selection from them.
  controller().getPageSequence().setMode(WizardModeInstall);
  controller().setLanguage(1036, u"Fran\u00E7ais");
  PageFeatureSelectionLogic page(controller());
  page.refreshSelection();
  const std::set<std::string> french = {"Feature/Help", "Feature/Help/HelpFr"};
  EXPECT_EQ(fullNames(selected()), french);

  // Unchecking the parent takes the checked language with it, leaving nothing selected.
  page.onFeatureChecked(help, false);
  EXPECT_EQ(fullNames(selected()), std::set<std::string>{});
  // Checking it again brings back HelpFr, the run's language, and not HelpDe.
  page.onFeatureChecked(help, true);
  EXPECT_EQ(fullNames(selected()), french);

  // The refresh after the click is the point here: it must not reduce the selection to the run's
  // language again.
  page.onFeatureChecked(find(u"Feature/Help/HelpDe"), true);
  page.refreshSelection();
  EXPECT_EQ(fullNames(selected()),
            (std::set<std::string>{"Feature/Help", "Feature/Help/HelpDe", "Feature/Help/HelpFr"}));
}

TEST_F(LanguagesTest, TheInstalledLanguageStaysSelectable) {
  const FeaturePtr help = addTemplate(u"Help", core::LanguageSelLanguageOnly,
                                      {{u"HelpDe", 1031}, {u"HelpFr", 1036}}, true);
  controller().buildLanguageTemplateList();
  auto log = std::make_shared<InstalledLog>();
  // The controller and the test share this log, so the later change of its language is seen
  // without setting the log again.
  controller().setInstalledLog(log);
  log->setLanguage(1031, u"Deutsch");
  controller().applyInstalledLanguage();
  // German is already offered, so no sub-feature is added.
  EXPECT_EQ(help->subFeatureCount(), 2u);
  EXPECT_EQ(fullNames(selected()), (std::set<std::string>{"Feature/Help/HelpDe"}));

  // A language the offer lacks joins it under the template's feature.
  log->setLanguage(1040, u"Italiano");
  // "Help" offers 1031 and 1036 only, so 1040 gets a new sub-feature named after the language name
  // in the log. It replaces German in the selection.
  controller().applyInstalledLanguage();
  EXPECT_EQ(controller().getLanguageId(), 1040);
  ASSERT_TRUE(find(u"Feature/Help/Italiano"));
  EXPECT_EQ(find(u"Feature/Help/Italiano")->localeId(), 1040);
  EXPECT_EQ(fullNames(selected()), (std::set<std::string>{"Feature/Help/Italiano"}));
}

// An accepted name is "lng_5.1_", an id from 1 to 65535, an underscore, a name that may be empty,
// and ".lng", all case-sensitive. Only the underscore after the id separates, so "A_B" stays
// whole. 70000 does not fit 16 bits, and "000001" is refused although its value would be 1.
TEST(LanguageFileNameTest, OnlyStrictNamesAreLanguageFiles) {
  const struct Case {
    const char16_t* fileName;
    bool parses;
    std::uint16_t id;
    const char16_t* name;
  } cases[] = {
      {u"lng_5.1_1031_ABC.lng", true, 1031, u"ABC"},
      {u"lng_5.1_65535_A_B.lng", true, 65535, u"A_B"},
      {u"lng_5.1_7_.lng", true, 7, u""},
      {u"lng_5.0_1031_ABC.lng", false, 0, u""},
      {u"lng_5.1_1031.lng", false, 0, u""},
      {u"lng_5.1_abc_X.lng", false, 0, u""},
      {u"lng_5.1_0_X.lng", false, 0, u""},
      {u"lng_5.1_70000_X.lng", false, 0, u""},
      {u"lng_5.1_000001_X.lng", false, 0, u""},
      {u"lng_5.1__X.lng", false, 0, u""},
      {u"lng_5.1_1031_X.LNG", false, 0, u""},
      {u"LNG_5.1_1031_X.lng", false, 0, u""},
      {u"lng_5.1_.lng", false, 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testsupport::utf8(c.fileName));
    // Both outputs start empty, and a refused name must leave them so: 0 and an empty text, even
    // where an id such as 1031 could be read from the name.
    std::uint16_t id = 0;
    CowString name;
    EXPECT_EQ(parseLanguageFileName(c.fileName, id, name), c.parses);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(name, CowString(c.name));
  }

  // The folder and the file name are joined with a forward slash, even when the folder itself is
  // written with a backslash.
  EXPECT_EQ(languageFilePath(u"\\lng", 1031, u"ABC"), CowString(u"\\lng/lng_5.1_1031_ABC.lng"));
  // A name holding a path separator, or consisting of dots, gives an empty path instead of a file
  // outside the folder. The name part can be a digest taken from a bulletin, so it is not under
  // the installer's control.
  for (const char16_t* name : {u"../../x", u"a\\b", u".", u".."}) {
    EXPECT_TRUE(languageFilePath(u"\\lng", 1031, name).isEmpty());
  }
  // An empty folder gives an empty path too, rather than a bare file name.
  EXPECT_TRUE(languageFilePath(u"", 1031, u"ABC").isEmpty());
}

// The whole map has 24 bytes: 4 for the count and 10 for each record. Cutting at 23 loses the last
// byte of "CD", and cutting at 15 leaves one byte of the second id. Both times the reader returns
// false but keeps the first record.
TEST(TranslationMapTest, DamagedMapsKeepTheRecordsBefore) {
  const Bytes whole = translationMap({{1031, u"AB"}, {1036, u"CD"}});
  std::vector<TranslationMapRecord> records;
  ASSERT_TRUE(readTranslationMap(whole, records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].languageId, 1036);
  EXPECT_EQ(records[1].name, CowString(u"CD"));

  // Cut inside the second record's text, and inside its id.
  for (const std::size_t cut : {whole.size() - 1, std::size_t{4 + 10 + 1}}) {
    SCOPED_TRACE(cut);
    records.clear();
    EXPECT_FALSE(readTranslationMap(Bytes(whole.begin(), whole.begin() + cut), records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, CowString(u"AB"));
  }
  records.clear();
  // The count announces over four billion records, but no bytes follow, so the reader fails with
  // nothing read.
  EXPECT_FALSE(readTranslationMap(le32(0xFFFFFFFF), records));
  EXPECT_TRUE(records.empty());
  // A huge text count fails before anything is allocated.
  const Bytes hugeText = {0x01, 0x00, 0x00, 0x00, 0x07, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};
  // The bytes announce one record with id 0x0407 (1031) and a text of 0xFFFFFFFF units, of which
  // none is present.
  EXPECT_FALSE(readTranslationMap(hugeText, records));
}

// A receiver of download batches that hears nothing of interest.
class NullReceiver : public DataSink {
 public:
  // DownloadBatch needs a receiver when it is built. The tests only look at the queued items and
  // never start the batch, so the callbacks can be empty.
  void onStart(const std::shared_ptr<DownloadJob>&, std::uint64_t) override {}
  void onBegin(const std::shared_ptr<DownloadJob>&) override {}
  bool onProgress(const std::shared_ptr<DownloadJob>&, std::uint64_t,
                  const std::uint8_t*) override {
    return true;
  }
  void onDone(const std::shared_ptr<DownloadJob>&, int, bool&) override {}
};

// Adds a program folder on the device and helpers that stage the possible sources of a
// translation: payload entries, bulletins, files of the lng folder and side files.
class TranslationManagerTest : public LanguagesTest {
 protected:
  void SetUp() override {
    LanguagesTest::SetUp();
    // AppPaths is shared by the whole process, so the folder set here lasts until the destructor
    // puts the old one back.
    zelutils::AppPaths::instance().setProgramFolder(u"\\Program");
    ASSERT_TRUE(platform()->createDirectory(u"\\Program"));
  }
  ~TranslationManagerTest() override {
    zelutils::AppPaths::instance().setProgramFolder(originalProgramFolder_);
  }

  // Loading the map right away gives the manager its sources. The payload has to be loaded before
  // this call, and files stored in the lng folder later are picked up only by another
  // loadTranslationMap().
  std::unique_ptr<TranslationManager> makeManager(bool allowBulletin = true) {
    auto manager = std::make_unique<TranslationManager>(controller(), platform(), allowBulletin);
    manager->loadTranslationMap();
    return manager;
  }
  // A file stored there by an earlier run, its folder made if need be.
  void writeDeviceFile(const CowString& path, const Bytes& bytes) {
    // A fatal failure leaves only this helper. The calling test goes on and then fails at its own
    // checks.
    ASSERT_TRUE(platform::createDirectories(*platform(), zelutils::directoryOf(path)));
    ASSERT_TRUE(platform::writeWholeFile(*platform(), bytes, path));
  }
  bool deviceFileExists(const CowString& path) { return platform()->exists(path, nullptr); }
  CowString currentLangPath() {
    return platform::joinPath(controller().getTempFolder(), u"CurrentLang.lng");
  }
  // The translation of "Next" after loading the language, and that
  // "CurrentLang.lng" is gone again.
  std::string nextAfterLoading(TranslationManager& manager, std::uint16_t id) {
    // Every load is checked for the leftover temporary file, not just a successful one. When no
    // translation is in force, translate() gives the key itself, so "Next" means the built-in
    // English.
    manager.loadCurrentTranslation(id);
    EXPECT_FALSE(deviceFileExists(currentLangPath()));
    return testsupport::utf8(zelutils::translate(u"Next"));
  }

  // Each tuple is {id, digest, url}. The default version is the one this installer accepts;
  // passing another makes a bulletin it has to ignore.
  std::shared_ptr<core::Bulletin> bulletin(
      const std::vector<std::tuple<std::uint16_t, std::u16string, std::u16string>>& languages,
      const char16_t* version = u"5.1") {
    auto result = std::make_shared<core::Bulletin>();
    result->setInstallerVersion(core::VersionNumber(CowString(version)));
    for (const auto& [id, digest, url] : languages) {
      auto language = std::make_shared<core::InstallerLanguage>();
      language->languageId = id;
      language->digest = CowString(digest.c_str());
      language->url = CowString(url.c_str());
      result->addInstallerLanguage(language);
    }
    return result;
  }

 private:
  // Initialised when the fixture is constructed, which is before SetUp() changes the folder, so it
  // holds the original value.
  CowString originalProgramFolder_ = zelutils::AppPaths::instance().programFolder();
};

// Walks down the order of sources for one language: the file the bulletin names, another installed
// file of the language, the payload entry and finally the built-in English.
TEST_F(TranslationManagerTest, TheTranslationComesFromTheBestSource) {
  testsupport::PayloadBuilder payload;
  payload.add(u"TranslationMap", translationMap({{1031, digestOf(u'1')}, {1036, digestOf(u'2')}}))
      .add(u"Translation_1031", translationFile(u"Weiter"), testsupport::Packing::Lzma);
  ASSERT_TRUE(loadPayload(payload));
  auto manager = makeManager();
  ASSERT_FALSE(manager->lngFolder().isEmpty());
  EXPECT_EQ(manager->sources().at(1031), TranslationFromPayload);

  EXPECT_EQ(nextAfterLoading(*manager, 1031), "Weiter");
  // The expected text is split in two because a hex escape takes in all hex digits that follow:
  // the "c" of "ck" would become part of \xBC.
  EXPECT_EQ(testsupport::utf8(zelutils::translate(u"Back")),
            "Zur\xC3\xBC"
            "ck");
  // English and languages without a source use the built-in texts.
  EXPECT_EQ(nextAfterLoading(*manager, 1033), "Next");
  // The German texts were loaded just before these checks, so "Next" also shows that loading
  // another language drops the old translation.
  EXPECT_EQ(nextAfterLoading(*manager, 1040), "Next");
  // A language of the map without its entry keeps English.
  EXPECT_EQ(nextAfterLoading(*manager, 1036), "Next");

  // A downloaded file of the bulletin's digest.
  const std::u16string downloaded = digestOf(u'D');
  // The bulletin's digest differs from the payload's '1' digest, so the source changes to the
  // bulletin even before a file is there.
  manager->adoptBulletinLanguages(*bulletin({{1031, downloaded, u"http://x/de"}}));
  EXPECT_EQ(manager->sources().at(1031), TranslationFromBulletin);
  const CowString downloadedPath = manager->languageFilePath(1031, downloaded.c_str());
  // Files in the lng folder are LZMA-compressed, unlike the side files next to the program, which
  // are plain text.
  writeDeviceFile(downloadedPath, testsupport::lzmaCompress(translationFile(u"Vorw\u00E4rts")));
  EXPECT_EQ(nextAfterLoading(*manager, 1031), "Vorw\xC3\xA4rts");

  // A damaged download falls back to another installed file of the
  // language, then to the payload; an installed file listed before the
  // download or after it.
  writeDeviceFile(downloadedPath, testsupport::bytesOf("damaged"));
  // The digest in the file name decides the sort order: the '0' file comes before the damaged 'D'
  // file and the 'F' file after it. The fallback must work from either side.
  for (const char16_t digit : {u'0', u'F'}) {
    const CowString other = manager->languageFilePath(1031, digestOf(digit).c_str());
    writeDeviceFile(other, testsupport::lzmaCompress(translationFile(u"N\u00E4chste")));
    EXPECT_EQ(nextAfterLoading(*manager, 1031),
              "N\xC3\xA4"
              "chste");
    // Removes the substitute, so the next round finds only its own. After the last round just the
    // damaged download is left, and the payload has to serve.
    ASSERT_TRUE(platform()->deleteFile(other));
  }
  EXPECT_EQ(nextAfterLoading(*manager, 1031), "Weiter");
}

// Both files lie where the bulletin's download is expected, so the manager tries them first and
// has to give each up for the payload entry.
TEST_F(TranslationManagerTest, HostileLanguageFilesFallBackToThePayload) {
  testsupport::PayloadBuilder payload;
  payload.add(u"Translation_1031", translationFile(u"Weiter"), testsupport::Packing::Lzma);
  ASSERT_TRUE(loadPayload(payload));
  auto manager = makeManager();
  const std::u16string digest = digestOf(u'A');
  manager->adoptBulletinLanguages(*bulletin({{1031, digest, u"http://x/de"}}));
  const CowString path = manager->languageFilePath(1031, digest.c_str());

  // A header that announces 4 GiB.
  Bytes huge = testsupport::lzmaCompress(translationFile(u"Riesig"));
  const std::uint64_t announced = std::uint64_t{4} << 30;
  // In an LZMA file the unpacked size is a 64-bit little-endian number at bytes 5 to 12. 4 GiB is
  // 0x100000000, so only byte 9 becomes 1. A reader that took just the lower 32 bits would see a
  // size of 0.
  for (int i = 0; i < 8; ++i) huge[5 + i] = static_cast<std::uint8_t>(announced >> (8 * i));
  // A stream with an end mark that decodes past 16 MiB.
  const Bytes past =
      testsupport::lzmaCompress(Bytes((std::size_t{16} << 20) + 2, 0x41), /*endMark=*/true);
  // The cast gives both list elements the same type. &huge is a pointer to non-const and &past a
  // pointer to const, and the list's type could not be deduced from the two.
  for (const Bytes* file : {static_cast<const Bytes*>(&huge), &past}) {
    writeDeviceFile(path, *file);
    EXPECT_EQ(nextAfterLoading(*manager, 1031), "Weiter");
  }
}

TEST_F(TranslationManagerTest, TheForcedSideFileWinsForEveryLanguage) {
  testsupport::PayloadBuilder payload;
  payload.add(u"Translation_1031", translationFile(u"Weiter"), testsupport::Packing::Lzma);
  ASSERT_TRUE(loadPayload(payload));
  writeDeviceFile(u"\\Program\\KORVAN_Installer-de-DE.lng", translationFile(u"Seitlich"));
  // The search looks at the folder when it is called, so the side file has to be written first.
  controller().findSideLanguageFiles();
  auto manager = makeManager();
  // The side file of the language comes before the payload.
  EXPECT_EQ(nextAfterLoading(*manager, 1031), "Seitlich");

  writeDeviceFile(u"\\Program\\KORVAN_Installer-Force.lng", translationFile(u"Erzwungen"));
  // Searching again is enough: the manager made earlier uses the new result without being rebuilt.
  controller().findSideLanguageFiles();
  // The three ids cover a language with its own side file and payload entry, English, which
  // otherwise uses the built-in texts, and a language without any source. The forced file wins in
  // all of them.
  for (const std::uint16_t id : {1031, 1033, 1040}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(nextAfterLoading(*manager, id), "Erzwungen");
  }
}

// When a bulletin names the digest for a language, the other files of that language are deleted.
// Only German is in the bulletin here.
TEST_F(TranslationManagerTest, PruningKeepsTheExpectedFileOfEachLanguage) {
  auto manager = makeManager();
  const std::u16string first = digestOf(u'A');
  const std::u16string second = digestOf(u'B');
  const CowString stranger = platform::joinPath(manager->lngFolder(), u"lng_5.1_abc_X.lng");
  // The expected file listed second, then first.
  for (const std::u16string& expected : {second, first}) {
    SCOPED_TRACE(testsupport::utf8(CowString(expected.c_str())));
    const CowString firstPath = manager->languageFilePath(1031, first.c_str());
    const CowString secondPath = manager->languageFilePath(1031, second.c_str());
    const CowString french = manager->languageFilePath(1036, first.c_str());
    // All four files are written again in each round, because the round before deleted one of
    // them. Their content does not matter, since the choice goes by the file names.
    for (const CowString& path : {firstPath, secondPath, french, stranger}) {
      writeDeviceFile(path, testsupport::bytesOf("x"));
    }
    // The manager was made before these files existed, so it has to read the folder again before
    // the bulletin is adopted.
    manager->loadTranslationMap();
    manager->adoptBulletinLanguages(*bulletin({{1031, expected, u"http://x/de"}}));
    EXPECT_EQ(deviceFileExists(firstPath), expected == first);
    EXPECT_EQ(deviceFileExists(secondPath), expected == second);
    // The bulletin says nothing about French, so its file stays.
    EXPECT_TRUE(deviceFileExists(french));
    // "abc" is no language id. The name does not parse as a language file, and such files are left
    // alone.
    EXPECT_TRUE(deviceFileExists(stranger));
  }
}

TEST_F(TranslationManagerTest, BulletinLanguagesAreQueuedWhenMissing) {
  testsupport::PayloadBuilder payload;
  payload.add(u"TranslationMap", translationMap({{1031, digestOf(u'1')}}));
  ASSERT_TRUE(loadPayload(payload));
  DownloadManager downloads;
  NullReceiver receiver;
  // Declared after the two objects it works with, so it is destroyed before them.
  DownloadBatch batch(downloads, receiver, platform());

  const std::u16string italian = digestOf(u'C');
  const std::u16string french = digestOf(u'D');
  const std::u16string spanish = digestOf(u'E');
  // Just one entry ends in a download. Italian is new; French will already be on the device;
  // Spanish has no address; German has the payload's digest. The last three have unusable digests:
  // one with path parts, one of 39 characters and one in lower case.
  const auto offer = bulletin({{1040, italian, u"http://x/it"},
                               {1036, french, u"http://x/fr"},
                               {3082, spanish, u""},
                               {1031, digestOf(u'1'), u"http://x/de"},
                               {1049, u"../../x", u"http://x/ru"},
                               {1053, digestOf(u'A').substr(1), u"http://x/sv"},
                               {1046, std::u16string(40, u'a'), u"http://x/pt"}});
  {
    auto manager = makeManager();
    manager->adoptBulletinLanguages(*offer);
    EXPECT_EQ(manager->names().at(1040), CowString(italian.c_str()));
    EXPECT_EQ(manager->sources().at(1040), TranslationFromBulletin);
    // The payload's own language with the same digest stays with the payload.
    EXPECT_EQ(manager->sources().at(1031), TranslationFromPayload);
    // An entry with a malformed digest is not adopted at all. The digest would become part of a
    // file name, so it is checked before it is stored.
    for (const std::uint16_t passedOver : {1049, 1053, 1046}) {
      EXPECT_FALSE(manager->names().contains(passedOver)) << passedOver;
    }
    // French is there already.
    writeDeviceFile(manager->languageFilePath(1036, french.c_str()), testsupport::bytesOf("x"));
    // The fatal check protects the access to item 0 below: without a queued item there would be
    // nothing to look at.
    ASSERT_EQ(manager->queueLanguageDownloads(batch, *offer), 1u);
    EXPECT_EQ(batch.item(0)->languageId(), 1040);
    EXPECT_EQ(batch.item(0)->target(), manager->languageFilePath(1040, italian.c_str()));
    EXPECT_EQ(batch.item(0)->digest(), CowString(italian.c_str()));
    EXPECT_EQ(batch.item(0)->url(), CowString(u"http://x/it"));
  }
  // Not allowed, or a bulletin of another installer version: nothing.
  for (const bool allowed : {false, true}) {
    // Each round has a single reason to refuse. In the first the bulletin fits but is not allowed;
    // in the second it is allowed but made for version 5.2.
    auto manager = makeManager(allowed);
    const auto other = allowed ? bulletin({{1040, italian, u"http://x/it"}}, u"5.2") : offer;
    manager->adoptBulletinLanguages(*other);
    EXPECT_FALSE(manager->names().contains(1040));
    // The result counts what this call queued. The batch still holds the Italian item from before,
    // and that is not counted again.
    EXPECT_EQ(manager->queueLanguageDownloads(batch, *other), 0u);
  }
  // Nothing was written outside the lng folder.
  EXPECT_FALSE(std::filesystem::exists(deviceFsRoot() / "x"));
}

// The language folder is made only for a file to store: a run that ends
// without installing leaves no installer data folder behind.
TEST_F(TranslationManagerTest, TheLanguageFolderIsMadeOnlyForADownload) {
  testsupport::PayloadBuilder payload;
  payload.add(u"TranslationMap", translationMap({{1031, digestOf(u'1')}}));
  ASSERT_TRUE(loadPayload(payload));
  auto manager = makeManager();
  const auto offer = bulletin({{1040, digestOf(u'C'), u"http://x/it"}});
  manager->adoptBulletinLanguages(*offer);
  // Loading the map and adopting the bulletin only decide on sources; neither creates the folder.
  EXPECT_FALSE(deviceFileExists(manager->lngFolder()));
  DownloadManager downloads;
  NullReceiver receiver;
  DownloadBatch batch(downloads, receiver, platform());
  ASSERT_EQ(manager->queueLanguageDownloads(batch, *offer), 1u);
  // Queueing is what creates the folder, before any download has started, so that the target path
  // can be written.
  EXPECT_TRUE(deviceFileExists(manager->lngFolder()));
}

// A stream packed by XZ Utils (end mark, unknown length) decodes to what xz
// itself prints, and its translation loads.
TEST_F(TranslationManagerTest, LanguageFilePackedByXzUtils) {
  // The test depends on a program of the host. Where it is missing the test is skipped instead of
  // failed.
  if (std::system("xz --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xz is not installed";
  const std::filesystem::path work = deviceFolder() / "xz";
  std::filesystem::create_directories(work);
  const Bytes text = translationFile(u"Weiter (xz)");
  // The stream is a temporary, destroyed at the end of this statement. The file is therefore
  // flushed and closed before xz reads it.
  std::ofstream(work / "de.lng", std::ios::binary)
      .write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size()));
  const std::string packed = (work / "de.lzma").string();
  // Packs the text, unpacks it with xz for comparison and takes the SHA-1 of the packed file,
  // turned to upper case because digests in lower case are not accepted. The && chain reports a
  // failure of xz. The last part is a pipe whose status is that of cut, so a failing sha1sum shows
  // only in the digest's length, checked next.
  ASSERT_EQ(std::system(("xz --format=lzma -c '" + (work / "de.lng").string() + "' > '" + packed +
                         "' && xz --format=lzma -dc '" + packed + "' > '" +
                         (work / "back.lng").string() + "' && sha1sum '" + packed +
                         "' | tr a-f A-F | cut -c1-40 > '" + (work / "digest").string() + "'")
                            .c_str()),
            0);
  std::string digest;
  // Formatted reading stops at white space, which drops the newline after the 40 characters.
  std::ifstream(work / "digest") >> digest;
  ASSERT_EQ(digest.size(), 40u);
  const auto readHost = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  };

  auto manager = makeManager();
  const CowString path = manager->languageFilePath(1031, testsupport::text(digest));
  writeDeviceFile(path, readHost(packed));
  // Reads the folder again, because the file was stored after makeManager() had looked. No
  // bulletin is involved, so the source is an installed file.
  manager->loadTranslationMap();
  EXPECT_EQ(manager->sources().at(1031), TranslationFromInstalledFile);
  const CowString out = u"\\decoded.lng";
  // The target comes first and the packed file second. The unpacked text goes to a path of its own
  // so that it can be compared byte for byte with the output of xz.
  ASSERT_TRUE(manager->installLanguageFile(out, path));
  Bytes decoded;
  ASSERT_TRUE(platform::readWholeFile(*platform(), decoded, out));
  EXPECT_EQ(decoded, readHost(work / "back.lng"));
  EXPECT_EQ(nextAfterLoading(*manager, 1031), "Weiter (xz)");
}

// The user's language is 1034 in every case, which would lead to 3082. The first case keeps 1031
// because it was set before. In the second the name is "Spanish", taken from the culture and not
// from the feature "Espanol". Id 1 has no culture, so the run stays without a language, just as
// with an empty offer.
TEST_F(LanguagesTest, TetheringPageChoosesALanguageOnlyWhenNoneIsSet) {
  const struct Case {
    const char* what;
    std::uint16_t preset;
    std::vector<std::pair<std::u16string, std::uint16_t>> offered;
    std::uint16_t expected;
    const char16_t* name;
  } cases[] = {
      {"already set", 1031, {{u"Deutsch", 1031}, {u"Espanol", 3082}}, 1031, u"Deutsch"},
      {"default taken", 0, {{u"Deutsch", 1031}, {u"Espanol", 3082}}, 3082, u"Spanish"},
      {"none offered", 0, {}, 0, u""},
      {"no culture for the default", 0, {{u"Unknown", 1}}, 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeController();
    ASSERT_TRUE(loadInstallData(testsupport::InstallDataSpec{}));
    useUserLanguage(1034);
    addTemplate(u"Languages", core::LanguageSelLanguageOnly, c.offered, true);
    // Has to come before the page is built, since its constructor is where the language is chosen.
    if (c.preset != 0) controller().setLanguage(c.preset, u"Deutsch");

    PageTetheringLogic logic(controller());
    EXPECT_EQ(controller().getLanguageId(), c.expected);
    EXPECT_EQ(controller().getLanguageName(), c.name);
    // The answers are the same in all cases: the page lets the user go on even when no language
    // could be chosen, and it does not allow going back.
    EXPECT_TRUE(logic.onNext());
    EXPECT_TRUE(logic.onAutoNext());
    EXPECT_FALSE(logic.onBack());
  }
}

}  // namespace
}  // namespace instlogic

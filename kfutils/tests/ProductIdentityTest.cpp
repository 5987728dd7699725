/*
 * Checks product names, version texts, folders, language choice and window lookup against fixed
 * expected values. The device tests write files through host paths and then ask the functions in
 * the device's path spelling; the window test registers a real window class. Kind, variant, title
 * bar provider and images folder are process-wide state behind free functions, so a test that
 * changes them puts them back to 0, null or empty before it ends.
 */
#include "kfutils/ProductIdentity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shim/kernel/Files.h"
#include "shim/user/Windows.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/UiTest.h"
#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"

namespace kfutils {
namespace {

TEST(ProductIdentity, DisplayNameByKindAndVariant) {
  // The rows show how the two numbers combine: variant 2 gives the same name for kinds 7 and 0,
  // while variant 1 changes the name of kind 0 but not that of kinds 7 and 2. Kind 5 with variant
  // 1 gets the plain field name.
  const struct Case {
    std::int32_t kind;
    std::int32_t variant;
    const char16_t* name;
  } cases[] = {
      {7, 0, u"KORVAN Installer"}, {7, 2, u"KORVAN Field Layout - Struva"},
      {0, 1, u"VALDRA Field"},     {2, 1, u"KORVAN Field Layout"},
      {0, 0, u"KORVAN Field"},     {2, 0, u"KORVAN Field Layout"},
      {7, 1, u"KORVAN Installer"}, {0, 2, u"KORVAN Field Layout - Struva"},
      {5, 1, u"KORVAN Field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << "/" << c.variant);
    EXPECT_EQ(getProductDisplayName(c.kind, c.variant), CowString(c.name));
  }
}

TEST(ProductIdentity, KindProviderAndVariantAreKept) {
  // Only the address of this provider is compared, so its answers can be null.
  class Provider : public AppResourceProvider {
   public:
    HBITMAP loadAppBitmap(std::int32_t) override { return nullptr; }
    HINSTANCE getTitleLogo(std::int32_t, std::array<UINT, 3>&) override { return nullptr; }
  } provider;
  setProductKind(7, &provider);
  setProductVariant(0);
  EXPECT_EQ(getProductKind(), 7);
  EXPECT_EQ(getTitleBarProvider(), &provider);
  EXPECT_EQ(getProductDisplayName(), CowString(u"KORVAN Installer"));
  setProductVariant(2);
  EXPECT_EQ(getProductVariant(), 2);
  // The provider is a local object and its pointer is kept process-wide, so it must be taken out
  // before the test returns.
  setProductKind(0, nullptr);
  setProductVariant(0);
}

TEST(ProductIdentity, VersionTexts) {
  setProductKind(7, nullptr);
  // The last text starts non-empty so that the check below proves the call cleared it.
  CowString name, version, date, extra(u"x");
  getAboutVersionInfo(&name, &version, &date, &extra);
  EXPECT_EQ(name, CowString(u"KORVAN Installer"));
  EXPECT_EQ(version, CowString(u"5.1 (build 168891)"));
  EXPECT_EQ(date, CowString(u"Dec 18, 2018"));
  EXPECT_TRUE(extra.isEmpty());
  // Null outputs are allowed: only the version is asked for here.
  getVersionInfo(nullptr, &version, nullptr, nullptr, false);
  EXPECT_EQ(version, CowString(u"5.1 (build 168891)"));
  EXPECT_TRUE(isReleaseBuild());

  // Without a build number and a build date the compiler's texts stand in.
  const BuildStamps bare{CowString(u"5.2"), CowString(), CowString(), CowString(u"Dec 18 2018"),
                         CowString(u"19:54:54")};
  getVersionInfo(bare, nullptr, &version, &date, nullptr, true);
  // The time text takes the build number's place in the brackets, and the date text gains a comma
  // after the day: Dec 18 2018 becomes Dec 18, 2018.
  EXPECT_EQ(version, CowString(u"5.2 (build 19:54:54)"));
  EXPECT_EQ(date, CowString(u"Dec 18, 2018"));
  setProductKind(0, nullptr);
}

TEST(ProductIdentity, ReleaseVersionTexts) {
  zelutils::tests::AssertionRecorder reports;
  EXPECT_TRUE(isReleaseVersionText(CowString(u"5.1")));
  EXPECT_FALSE(isReleaseVersionText(CowString(u"5.2 Beta")));
  EXPECT_FALSE(isReleaseVersionText(CowString(u"5.2ALPHA1")));
  EXPECT_FALSE(isReleaseVersionText(CowString(u"5.2-RC2")));
  EXPECT_EQ(reports.count(), 0);
  // An empty text is no release either, but it alone files a report, so the count goes from 0 to
  // 1.
  EXPECT_FALSE(isReleaseVersionText(CowString()));
  EXPECT_EQ(reports.count(), 1);
}

TEST(ProductIdentity, FindNoCase) {
  // The index counts UTF-16 units from 0, so the match after the eight units of "Deutsch " is 8.
  // An empty part is not found, unlike in many search functions, and case folding reaches beyond
  // ASCII: U+00C9 matches U+00E9.
  const struct Case {
    const char16_t* text;
    const char16_t* part;
    int index;
  } cases[] = {
      {u"Deutsch ja-jp", u"JA-JP", 8},  {u"abc", u"", -1}, {u"", u"a", -1}, {u"abc", u"abcd", -1},
      {u"\u00e9t\u00e9", u"\u00c9", 0}, {u"xyz", u"Z", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findNoCase(CowString(c.text), CowString(c.part)), c.index);
  }
}

TEST(ProductIdentity, FoldersUnderTheProgramFolder) {
  // Subfolders are joined with a forward slash even when the program folder is spelled with
  // backslashes.
  const CowString program(u"\\Program Files\\Korvan");
  EXPECT_EQ(getDataRoot(program), CowString(u"\\Program Files\\Korvan/zeldata"));
  EXPECT_EQ(getSoundsFolder(program), CowString(u"\\Program Files\\Korvan/zeldata/sounds"));
  // A folder that was set wins over the program folder until it is set to empty again.
  setImagesFolder(CowString(u"\\Temp\\theme"));
  EXPECT_EQ(getImagesFolder(program), CowString(u"\\Temp\\theme"));
  setImagesFolder(CowString());
  EXPECT_EQ(getImagesFolder(program), CowString(u"\\Program Files\\Korvan/zeldata/images"));
  EXPECT_EQ(getMapCacheFolder(CowString(u"\\data")), CowString(u"\\data/mapcache"));
  EXPECT_EQ(get3DWindowName(), CowString(u"3DWindow"));
}

TEST(ProductIdentity, DefaultInputFormats) {
  const InputFormatProvider& formats = getInputFormatProvider();
  EXPECT_EQ(formats.query1(), 1);
  EXPECT_EQ(formats.query2(), 5);
  EXPECT_EQ(formats.query3(), 5);
  EXPECT_EQ(formats.query4(), 0);
  EXPECT_EQ(formats.query5(), 0);
  EXPECT_EQ(formats.query6(), 0);
  EXPECT_EQ(formats.query7(), 0);
}

TEST(ProductIdentity, JapaneseUiByName) {
  // The app name is matched without regard to case and inside longer text, so JPN and "Lang ja-jp"
  // both hit. With an empty app name the system name decides, and there case matters: ja hits, JA
  // does not.
  const struct Case {
    const char16_t* app;
    const char16_t* system;
    bool japanese;
  } cases[] = {
      {u"ja-JP", u"en", true}, {u"JPN", u"en", true},     {u"Lang ja-jp", u"de", true},
      {u"", u"jpn", true},     {u"", u"ja", true},        {u"", u"ja-JP", true},
      {u"", u"JA", false},     {u"en-US", u"eng", false}, {u"", u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shim::toUtf8(c.app) + "/" + shim::toUtf8(c.system));
    EXPECT_EQ(isJapaneseUi(CowString(c.app), CowString(c.system)), c.japanese);
  }
}

class ProductIdentityDeviceTest : public testsupport::DeviceTest {};

TEST_F(ProductIdentityDeviceTest, LanguageOfTheDevice) {
  EXPECT_EQ(getSystemLanguageIsoName(), CowString(u"en"));
  EXPECT_FALSE(isJapaneseUi(emptyWideString()));
  // 1041 is the Windows language id of Japanese. The file is written between two calls, so the
  // test also fails if the first answer is cached.
  std::ofstream(deviceFolder() / "profile.ini") << "[System]\nLanguageId=1041\n";
  EXPECT_EQ(getSystemLanguageIsoName(), CowString(u"ja"));
  EXPECT_TRUE(isJapaneseUi(emptyWideString()));
}

TEST_F(ProductIdentityDeviceTest, FieldDataFolderIsCreatedHidden) {
  // A data folder without a trailing separator gets a forward slash; one that ends in a separator
  // keeps its own and gets no second one. The last column is the same folder seen from the host.
  const struct Case {
    const char16_t* dataFolder;
    const char16_t* field;
    const char* hostFolder;
  } cases[] = {
      {u"\\data\\one", u"\\data\\one/kvf_field", "data/one/kvf_field"},
      {u"\\data\\two\\", u"\\data\\two\\kvf_field", "data/two/kvf_field"},
      {u"/data/three/", u"/data/three/kvf_field", "data/three/kvf_field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostFolder);
    const CowString field = makeFieldDataFolder(CowString(c.dataFolder));
    EXPECT_EQ(field, CowString(c.field));
    EXPECT_TRUE(std::filesystem::is_directory(deviceFsRoot() / c.hostFolder));
    const DWORD attributes = GetFileAttributesW(field.c_str());
    // This must stop the test: INVALID_FILE_ATTRIBUTES has every bit set, so both flag checks
    // below would pass for a missing folder.
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
}

TEST_F(ProductIdentityDeviceTest, SecondBrandLibraryBesideTheProgram) {
  std::filesystem::create_directories(deviceFsRoot() / "prog");
  const CowString program(u"\\prog\\setup.exe");
  EXPECT_FALSE(hasSecondBrandLibrary(program));
  // One byte of content is enough, since the file only has to exist beside the program. The answer
  // turns true at once, so the earlier false was not kept.
  std::ofstream(deviceFsRoot() / "prog" / "ValDovrel.DLL") << "x";
  EXPECT_TRUE(hasSecondBrandLibrary(program));
  EXPECT_TRUE(hasSecondBrandLibrary(CowString(u"/prog/setup.exe")));
  // A bare file name has no folder part to look in, so the answer is false although the library
  // exists in prog.
  EXPECT_FALSE(hasSecondBrandLibrary(CowString(u"setup.exe")));
}

class ProductIdentityWindowTest : public testsupport::UiTest {};

TEST_F(ProductIdentityWindowTest, StatusAlarmServerIsFoundByItsClassAndTitle) {
  EXPECT_EQ(findStatusAlarmServerWindow(), nullptr);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.lpszClassName = u"AfxStatusAlarmServer";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  // Same class but another title: the lookup must not settle for the class alone.
  const HWND other = CreateWindowW(u"AfxStatusAlarmServer", u"Other", 0, 0, 0, 10, 10, nullptr,
                                   nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(findStatusAlarmServerWindow(), nullptr);
  const HWND server = CreateWindowW(u"AfxStatusAlarmServer", u"StatusAlarmServer", 0, 0, 0, 10, 10,
                                    nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(findStatusAlarmServerWindow(), server);
  // Both windows go before the class, because a class cannot be unregistered while windows of it
  // exist.
  DestroyWindow(server);
  DestroyWindow(other);
  EXPECT_EQ(findStatusAlarmServerWindow(), nullptr);
  UnregisterClassW(u"AfxStatusAlarmServer", nullptr);
}

}  // namespace
}  // namespace kfutils

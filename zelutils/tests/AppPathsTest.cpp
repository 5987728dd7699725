/*
 * Checks which folders AppPaths derives from the path of the running module and how later changes
 * spread to the others. The fixture creates the program folder on the test device first, because
 * the constructor tests whether it can write there and picks the data folder by the outcome. Most
 * tests then build their own object from a made-up module path, and the last one looks at the
 * shared instance.
 */
#include "zelutils/fs/AppPaths.h"

#include <gtest/gtest.h>

#include "shim/kernel/Files.h"
#include "testsupport/DeviceFixture.h"
#include "zelutils/fs/DirectoryEnumerator.h"
#include "zelutils/tests/StringPrinters.h"

namespace zelutils {
namespace {

class AppPathsTest : public testsupport::DeviceTest {
 protected:
  // CreateDirectoryW makes one level at a time, so the parent has to come first.
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryW(u"\\Program Files", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"\\Program Files\\App", nullptr));
  }
};

// The folder keeps the separators of the module path while file and subfolder names are attached
// with "/", so the expected paths mix both kinds.
TEST_F(AppPathsTest, FoldersDeriveFromTheModulePath) {
  AppPaths paths(u"\\Program Files\\App\\setup.exe");
  EXPECT_EQ(paths.programFolder(), u"\\Program Files\\App");
  EXPECT_EQ(paths.programPath(), u"\\Program Files\\App/setup.exe");
  EXPECT_EQ(paths.dataFolder(), u"\\Program Files\\App");
  EXPECT_EQ(paths.homeFolder(), u"\\Program Files\\App");
  EXPECT_EQ(paths.geoFolder(), u"\\Program Files\\App/geo");
  EXPECT_EQ(paths.geoidsFolder(), u"\\Program Files\\App/geoids");
  EXPECT_TRUE(paths.dataFolderNote().isEmpty());
  // The writability probe leaves nothing behind.
  DirectoryEnumerator listing(u"\\Program Files\\App", false, DirectoryEnumerator::kFiles);
  EXPECT_TRUE(listing.next().isEmpty());
}

// Program path, geo and geoids folders follow the new program folder. The data folder was settled
// at construction and stays.
TEST_F(AppPathsTest, SettingTheProgramFolderDerivesItsFoldersAgain) {
  AppPaths paths(u"/Program Files/App/setup.exe");
  paths.setProgramFolder(u"\\Storage Card\\Kit");
  EXPECT_EQ(paths.programFolder(), u"\\Storage Card\\Kit");
  EXPECT_EQ(paths.programPath(), u"\\Storage Card\\Kit/setup.exe");
  EXPECT_EQ(paths.geoFolder(), u"\\Storage Card\\Kit/geo");
  EXPECT_EQ(paths.geoidsFolder(), u"\\Storage Card\\Kit/geoids");
  EXPECT_EQ(paths.dataFolder(), u"/Program Files/App");  // unchanged

  paths.setGeoFolder(u"\\maps");
  paths.setGeoidsFolder(u"\\models");
  EXPECT_EQ(paths.geoFolder(), u"\\maps");
  EXPECT_EQ(paths.geoidsFolder(), u"\\models");
  // Changing the default program folder derives from the current one again.
  paths.setProgramFolder(u"\\Elsewhere", AppPaths::Copy::Default);
  EXPECT_EQ(paths.programFolder(), u"\\Storage Card\\Kit");
  // The derivation also replaces folders set by hand: "\maps" from above is gone, although the
  // current program folder did not change.
  EXPECT_EQ(paths.geoFolder(), u"\\Storage Card\\Kit/geo");
}

// Each folder has a current and a default copy. Setting the default leaves the current one alone
// until a reset copies it over, as "\Start" shows.
TEST_F(AppPathsTest, HomeAndDataFoldersHaveDefaults) {
  AppPaths paths(u"\\Program Files\\App\\setup.exe");
  paths.setHomeFolder(u"\\My Documents");
  EXPECT_EQ(paths.homeFolder(), u"\\My Documents");
  paths.resetHomeFolder();
  EXPECT_EQ(paths.homeFolder(), u"\\Program Files\\App");
  paths.setHomeFolder(u"\\Start", AppPaths::Copy::Default);
  EXPECT_EQ(paths.homeFolder(), u"\\Program Files\\App");
  paths.resetHomeFolder();
  EXPECT_EQ(paths.homeFolder(), u"\\Start");

  paths.setDataFolder(u"\\Data", AppPaths::Copy::Default);
  EXPECT_EQ(paths.dataFolder(), u"\\Program Files\\App");
  paths.setDataFolder(u"\\Data");
  EXPECT_EQ(paths.dataFolder(), u"\\Data");
}

// With the folder missing the write probe fails, and the data folder becomes one under "\Temp"
// named after the module without its last extension: "Setup.Tool.exe" gives "Setup.Tool".
TEST_F(AppPathsTest, UnwritableProgramFolderMovesDataToTemp) {
  AppPaths paths(u"\\ReadOnlyMedia\\Kit\\Setup.Tool.exe");  // the folder does not exist
  EXPECT_EQ(paths.programFolder(), u"\\ReadOnlyMedia\\Kit");
  EXPECT_EQ(paths.homeFolder(), u"\\ReadOnlyMedia\\Kit");
  EXPECT_EQ(paths.dataFolder(), u"\\Temp\\Setup.Tool");
  EXPECT_EQ(paths.dataFolderNote(),
            u"Program folder \\ReadOnlyMedia\\Kit is not writable, data folder is "
            u"\\Temp\\Setup.Tool");
  paths.setDataFolder(u"\\Chosen");
  EXPECT_TRUE(paths.dataFolderNote().isEmpty());
}

TEST_F(AppPathsTest, PathsWithoutSeparatorOrBeyondTheOldLimit) {
  AppPaths bare(u"setup.exe");
  EXPECT_TRUE(bare.programPath().isEmpty());
  EXPECT_TRUE(bare.programFolder().isEmpty());
  EXPECT_TRUE(bare.dataFolder().isEmpty());
  EXPECT_TRUE(bare.homeFolder().isEmpty());
  EXPECT_TRUE(bare.geoFolder().isEmpty());
  EXPECT_TRUE(bare.geoidsFolder().isEmpty());

  // The folder is 18 + 30 * 12 = 378 characters long, well above MAX_PATH (260), and must come
  // back uncut.
  CowString longFolder = u"\\Program Files\\App";
  for (int i = 0; i < 30; ++i) longFolder += u"\\folder-name";
  AppPaths deep(longFolder + u"\\setup.exe");
  EXPECT_EQ(deep.programFolder(), longFolder);
  EXPECT_EQ(deep.programPath(), longFolder + u"/setup.exe");
}

// The folder depends on where the test program was built, so the test checks how the paths relate
// and that both calls return the same object.
TEST_F(AppPathsTest, InstanceUsesTheRunningProgram) {
  const AppPaths& paths = AppPaths::instance();
  ASSERT_FALSE(paths.programFolder().isEmpty());
  EXPECT_EQ(paths.programPath(), paths.programFolder() + u"/zelutils_tests");
  EXPECT_EQ(&paths, &AppPaths::instance());
}

}  // namespace
}  // namespace zelutils

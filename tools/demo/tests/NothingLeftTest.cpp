// Whole runs of the real setup program that must leave nothing behind and
// lose nothing: after every run the device holds the state before the run
// or the state the run reports, and an uninstall leaves the device as it was
// before the first installation. Most cases run the QN6 product, whose
// folders (the desktop, "\HardDisk" with the installers' folder and the
// boot folder's copies) the device does not have before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tools/demo/tests/WholeRunFixture.h"

namespace {

using namespace wholerun;

// The product's desktop link goes to "\Windows\Desktop", which the device
// does not have: the installation makes it (and the boot folder's copies),
// and the uninstall takes everything away again.
TEST_F(Qn6WholeRunTest, InstallsWithoutADesktopFolderAndUninstallsToTheFirstState) {
  ASSERT_FALSE(fs::exists(deviceFsRoot() / "Windows" / "Desktop"));
  const Ending installed = runSetup(installer("v1"), silent());
  ASSERT_EQ(installed.status, 0) << installed.errors;
  EXPECT_TRUE(fs::is_regular_file(deviceFsRoot() / "Windows" / "Desktop" / "Korvan QN6.lnk"));
  EXPECT_TRUE(fs::is_regular_file(deviceFsRoot() / "HardDisk" / "Windows" / "BOOT" / "DESKTOP" /
                                  "Korvan QN6.lnk"));
  EXPECT_TRUE(fs::is_regular_file(deviceFsRoot() / "HardDisk" / "Windows" / "BOOT" / "Programs" /
                                  "Korvan" / "Korvan QN6.lnk"));
  EXPECT_TRUE(fs::is_regular_file(targetFolder() / product().program));

  const Ending removed = runMaintenanceCopy({"uninstall_mode", "silent_mode"});
  ASSERT_EQ(removed.status, 0) << removed.errors;
  ASSERT_EQ(removed.errors.find("no maintenance copy"), std::string::npos);
  EXPECT_FALSE(fs::exists(deviceFsRoot() / "Windows" / "Desktop"));
  EXPECT_FALSE(fs::exists(deviceFsRoot() / "HardDisk" / "Windows" / "BOOT" / "DESKTOP"));
  EXPECT_FALSE(fs::exists(targetFolder()));
}

}  // namespace

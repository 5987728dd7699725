/*
 * Checks that placeholders in a text expand to what suits the current device. A device profile
 * sets the kind, the environment reads it through the access object, and core's expansion combines
 * the environment's folders with a project variable defined per platform.
 */
#include "platform/PlatformExpansionEnvironment.h"

#include <gtest/gtest.h>

#include "core/settings/InstallerVariable.h"
#include "core/settings/ProjectSettings.h"
#include "core/values/Platforms.h"
#include "platform/DeviceDetection.h"
#include "platform/DeviceKind.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/DeviceProfiles.h"
#include "zelutils/tests/StringPrinters.h"

namespace platform {
namespace {

class PlatformExpansionEnvironmentTest : public testsupport::DeviceTest {};

TEST_F(PlatformExpansionEnvironmentTest, ExpandsWithTheDevicesKindAndFolders) {
  // The cache is one shared instance, so a kind probed by an earlier test could otherwise answer
  // instead of the profile written next.
  DeviceProbeCache::instance().resetForTesting();
  testsupport::useDeviceProfile(deviceFolder(), DeviceKindTsKs300e);
  testsupport::DevicePlatformAccess access;
  PlatformExpansionEnvironment environment(access);
  EXPECT_EQ(environment.deviceKind(), DeviceKindTsKs300e);
  EXPECT_TRUE(environment.isWindowsCe());

  core::ProjectSettings settings;
  core::InstallerVariableList variables;
  auto subFolder = std::make_shared<core::InstallerVariable>(u"SUBDIR");
  // Two definitions are on offer, and the one for the device's own platform is used: the result
  // ends in ks, not controller.
  subFolder->setDefinition(core::PlatformKs300e, 0, u"ks");
  subFolder->setDefinition(core::PlatformControllers, 0, u"controller");
  variables.add(subFolder);

  CowString expanded;
  EXPECT_TRUE(core::expandVariablesForDevice(u"<USERDEP_APPDATA>\\<SUBDIR>", settings, variables,
                                             false, environment, u"", expanded));
  EXPECT_EQ(expanded, u"\\Application Data\\ks");
  EXPECT_TRUE(core::expandVariablesForDevice(u"<SYSTEMDRIVE>x", settings, variables, true,
                                             environment, u"", expanded));
  EXPECT_EQ(expanded, u"\\x");
}

}  // namespace
}  // namespace platform

// The product's registry keys kept before a run and put back after it: every
// change a run can make to them (values changed, added and deleted, keys
// added and deleted, keys and their parents made) is taken back, and nothing
// outside them is touched.
#include "instlogic/engine/RegistrySnapshot.h"

#include <gtest/gtest.h>

#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/DeviceSnapshot.h"

namespace {

using platform::CowString;

constexpr std::int32_t kView = platform::RegistryViewForce64;
// The test program's own host folder, which the device shows as its card.
const std::vector<std::u16string> kSkip = {u"\\Storage Card"};

class RegistrySnapshotTest : public testsupport::DeviceTest {
 protected:
  void set(const CowString& key, const CowString& name, const CowString& text) {
    ASSERT_TRUE(device_.setRegistryString(HKEY_LOCAL_MACHINE, key, kView, name, text, false));
  }
  void deleteValue(const CowString& key, const CowString& name) {
    HKEY opened = nullptr;
    ASSERT_TRUE(device_.regOpenKey(HKEY_LOCAL_MACHINE, key, kView,
                                   platform::kRegistryAccessReadWrite, opened));
    device_.regDeleteValue(opened, name);
    device_.regCloseKey(opened);
  }

  testsupport::DevicePlatformAccess device_;
};

TEST_F(RegistrySnapshotTest, EveryChangeToTheKeptKeysIsTakenBack) {
  set(u"Software\\Other", u"Kept", u"other product");
  set(u"Software\\Tiny", u"Edition", u"First");
  set(u"Software\\Tiny", u"Stamp", u"installed 1.0");
  set(u"Software\\Tiny\\Options", u"Units", u"metric");
  const auto before = testsupport::DeviceSnapshot::take(device_, kSkip);

  instlogic::RegistrySnapshot snapshot;
  snapshot.capture(device_, HKEY_LOCAL_MACHINE, u"Software\\Tiny\\Options");
  snapshot.capture(device_, HKEY_LOCAL_MACHINE, u"Software\\Tiny");
  snapshot.capture(device_, HKEY_LOCAL_MACHINE, u"Software\\Maker\\Tiny Tools");

  // What a run and its hook actions might do.
  set(u"Software\\Tiny", u"Edition", u"Second");
  deleteValue(u"Software\\Tiny", u"Stamp");
  set(u"Software\\Tiny", u"Added", u"new");
  ASSERT_TRUE(device_.deleteRegistryKeyTree(HKEY_LOCAL_MACHINE, u"Software\\Tiny\\Options", kView));
  set(u"Software\\Tiny\\Cache", u"Size", u"12");
  set(u"Software\\Maker\\Tiny Tools", u"Path", u"\\Program Files\\Tools");
  // Outside the kept keys: stays as the run left it.
  set(u"Software\\Other", u"Seen", u"yes");
  ASSERT_FALSE(before.compare(testsupport::DeviceSnapshot::take(device_, kSkip)).empty());

  EXPECT_TRUE(snapshot.restore(device_));
  EXPECT_EQ(before.compare(testsupport::DeviceSnapshot::take(device_, kSkip),
                           {u"HKEY_LOCAL_MACHINE\\Software\\Other"}),
            std::vector<std::string>{});
  CowString seen;
  EXPECT_TRUE(
      device_.getRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Other", kView, u"Seen", seen));
}

}  // namespace

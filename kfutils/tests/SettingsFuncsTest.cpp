/*
 * Checks how ini text becomes typed values and how a debug_mode.ini fills DebugModeSettings. The
 * getter table works on an IniData in memory; the device tests write the file through the host
 * path and read it by its device path. Each recorder is created before the read it watches, so its
 * count tells a value refused with a report from a silent fall back to the default.
 */
#include "kfutils/SettingsFuncs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "testsupport/DeviceFixture.h"
#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"

namespace kfutils {
namespace {

// Writes the byte order mark FF FE and then each unit low byte first, so U+00E9 becomes E9 00.
// Binary mode keeps the line ends as given, and missing parent folders are created.
void writeUtf16File(const std::filesystem::path& path, std::u16string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.put(static_cast<char>(0xFF));
  out.put(static_cast<char>(0xFE));
  for (const char16_t unit : text) {
    out.put(static_cast<char>(unit & 0xFF));
    out.put(static_cast<char>(unit >> 8));
  }
}

TEST(IniGetters, ConvertOrFallBackToTheDefault) {
  IniData ini;
  const CowString section(u"S");
  // The getters differ in strictness. The unsigned one takes leading digits, so 12abc gives 12 and
  // 3,5 gives 3. The double one wants the whole text to be a number, but allows blanks around it
  // and a decimal comma: 3,5 gives 3.5, while 3.5x falls back to -1.5.
  const struct Case {
    const char16_t* value;  // nullptr: the key is missing
    std::uint32_t uintValue;
    double doubleValue;
    bool boolValue;
  } cases[] = {
      // defaults: 7, -1.5, and false / true in the two bool columns below
      {nullptr, 7, -1.5, false},    {u"", 7, -1.5, false},       {u"abc", 7, -1.5, false},
      {u"9600", 9600, 9600, false}, {u"12abc", 12, -1.5, false}, {u"3,5", 3, 3.5, false},
      {u"3.5x", 3, -1.5, false},    {u" 2.25 ", 2, 2.25, false}, {u" yes ", 7, -1.5, true},
      {u"TRUE", 7, -1.5, true},     {u"no", 7, -1.5, false},     {u"1", 1, 1, true},
      {u"0", 0, 0, false},          {u"2", 2, 2, false},         {u"on", 7, -1.5, false},
      {u"y", 7, -1.5, false},       {u"   ", 7, -1.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "missing" : std::string(shim::toUtf8(c.value)));
    // Every row uses the same key, so the value of the row before must go, or the missing key
    // would be found.
    ini.clear();
    const CowString key(u"K");
    if (c.value != nullptr) ini.set(section, key, CowString(c.value));
    EXPECT_EQ(iniGetUInt(ini, section, key, 7), c.uintValue);
    EXPECT_EQ(iniGetDouble(ini, section, key, -1.5), c.doubleValue);
    EXPECT_EQ(iniGetBool(ini, section, key, false), c.boolValue);
    // With the other default only the texts that convert keep their answer.
    const bool converts =
        c.value != nullptr && (c.boolValue || std::u16string_view(c.value) == u"no" ||
                               std::u16string_view(c.value) == u"0");
    // A false answer above could be the default or a converted text. Here "2" and "on" answer
    // true, which shows they do not convert, while "no" and "0" stay false.
    EXPECT_EQ(iniGetBool(ini, section, key, true), converts ? c.boolValue : true);
    // The text getter falls back only for a missing key; an empty or blank value comes back as
    // stored.
    EXPECT_EQ(iniGetString(ini, section, key, CowString(u"dflt")),
              c.value == nullptr ? CowString(u"dflt") : CowString(c.value));
  }
}

class DebugModeSettingsTest : public testsupport::DeviceTest {};

TEST_F(DebugModeSettingsTest, MissingFileGivesEveryDefault) {
  zelutils::tests::AssertionRecorder reports;
  DebugModeSettings settings;
  readDebugModeSettings(CowString(u"\\prog\\debug_mode.ini"), settings);
  EXPECT_FALSE(settings.fileFound);
  EXPECT_EQ(settings.Rtk3PDOP, 4.0);
  EXPECT_EQ(settings.DrapeModeDistance, 0.08);
  // 4294967295 is the largest 32-bit unsigned value, all bits set.
  EXPECT_EQ(settings.SuVoroWiFiASecurity, 4294967295u);
  EXPECT_TRUE(settings.SuVoroWiFiBDhcp);
  EXPECT_TRUE(settings.AdjustSystemTime);
  EXPECT_TRUE(settings.ShowVindraHR);
  EXPECT_TRUE(settings.pingGGA);
  EXPECT_FALSE(settings.SilentMode);
  EXPECT_FALSE(settings.zirconAccepted);
  EXPECT_EQ(settings.BaudRate, 0u);
  EXPECT_TRUE(settings.QVPlusClientIp.isEmpty());
  EXPECT_TRUE(settings.trelStartupLines.empty());
  // A missing file is a normal case and files no report.
  EXPECT_EQ(reports.count(), 0);
}

TEST_F(DebugModeSettingsTest, ReadsTheFixtureInUtf16) {
  // Mixes good and bad values to show that each key stands alone: the bad number and the
  // three-part address keep their defaults, while the keys around them are still read.
  writeUtf16File(deviceFsRoot() / "prog" / "debug_mode.ini",
                 u"[Settings]\r\n"
                 u"SilentMode= yes \r\n"
                 u"Rtk3PDOP=3,5\r\n"
                 u"BaudRate=abc\r\n"
                 u"QV+ClientIp=192.168.1\r\n"
                 u"Zircon=tanvel\r\n"
                 u"SuVoro.WiFi.B.dhcp=no\r\n"
                 u"[TrelStartup]\r\n"
                 u"0=first line \u00e9\r\n"
                 u"1=second\r\n"
                 u"3=never read\r\n");
  zelutils::tests::AssertionRecorder reports;
  DebugModeSettings settings;
  readDebugModeSettings(CowString(u"\\prog\\debug_mode.ini"), settings);
  EXPECT_TRUE(settings.fileFound);
  EXPECT_TRUE(settings.SilentMode);
  EXPECT_EQ(settings.Rtk3PDOP, 3.5);
  EXPECT_EQ(settings.BaudRate, 0u);
  EXPECT_TRUE(settings.QVPlusClientIp.isEmpty());
  // The one report comes from the address; the unreadable BaudRate falls back silently.
  EXPECT_EQ(reports.count(), 1);
  EXPECT_FALSE(settings.zirconAccepted);
  EXPECT_FALSE(settings.SuVoroWiFiBDhcp);
  // Startup lines are read from key 0 upwards until a number is missing. Key 2 is absent, so key 3
  // is not reached.
  ASSERT_EQ(settings.trelStartupLines.size(), 2u);
  // The lines are kept as narrow text, where U+00E9 is the single byte E9.
  EXPECT_EQ(settings.trelStartupLines[0], CowStringA("first line \xe9"));
  EXPECT_EQ(settings.trelStartupLines[1], CowStringA("second"));
}

TEST_F(DebugModeSettingsTest, AccessWordAndClientAddress) {
  const struct Case {
    const char16_t* ip;
    bool kept;
  } cases[] = {
      {u"192.168.1.10", true}, {u"999.999.999.999", true}, {u"1.2.3", false},
      {u"1.2.3.4.5", false},   {u"1234.1.1.1", false},     {u"1..2.3", false},
      {u"1.2.3.4 ", false},    {u"\u0661.2.3.4", false},   {u"1.2.3.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shim::toUtf8(c.ip));
    writeUtf16File(deviceFsRoot() / "debug_mode.ini",
                   std::u16string(u"[Settings]\r\nZircon=Tanvel\r\nQV+ClientIp=") + c.ip + u"\r\n");
    // A new recorder for each row keeps the expected count at 0 or 1.
    zelutils::tests::AssertionRecorder reports;
    DebugModeSettings settings;
    readDebugModeSettings(CowString(u"\\debug_mode.ini"), settings);
    EXPECT_TRUE(settings.zirconAccepted);
    EXPECT_EQ(settings.QVPlusClientIp, c.kept ? CowString(c.ip) : CowString());
    EXPECT_EQ(reports.count(), c.kept ? 0 : 1);
  }
}

TEST_F(DebugModeSettingsTest, FileThatDoesNotParseIsFoundButKeepsTheDefaults) {
  // The valid SilentMode line follows the bad one and must not take effect, so fileFound alone
  // does not mean that values were read.
  writeUtf16File(deviceFsRoot() / "debug_mode.ini", u"[Settings]\r\n bad line\r\nSilentMode=1\r\n");
  zelutils::tests::AssertionRecorder reports;
  DebugModeSettings settings;
  readDebugModeSettings(CowString(u"\\debug_mode.ini"), settings);
  EXPECT_TRUE(settings.fileFound);
  EXPECT_FALSE(settings.SilentMode);
}

}  // namespace
}  // namespace kfutils

/*
 * Checks what an application learns about its device: version, screen, language, processors,
 * folders and dates, and how power requests are logged. Most answers come from profile.ini, which
 * a test rewrites between calls and which must take effect within the running process; entries
 * left out fall back to defaults. The processor count instead follows the CPU affinity of the
 * caller. Failures are checked by return value and mostly by last error too, so GetLastError has
 * to follow directly after the call it belongs to.
 */
#include "shim/kernel/SystemInfo.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Power.h"
#include "testsupport/DeviceFixture.h"

namespace {

class SystemInfoTest : public testsupport::DeviceTest {
 protected:
  // Replaces the whole profile, so entries of an earlier one do not linger. The temporary stream
  // is closed at the end of the statement, before the next call can read the file.
  void writeProfile(const std::string& text) {
    std::ofstream(deviceFolder() / "profile.ini") << text;
  }

  std::u16string parameterText(UINT action) {
    char16_t buffer[256] = {};
    // The size is passed in bytes, 512 for these 256 units.
    EXPECT_TRUE(SystemParametersInfoW(action, sizeof(buffer), buffer, 0));
    return buffer;
  }

  DWORD osMajor() {
    OSVERSIONINFOW info{};
    // The caller states the size of the structure first; a size that is too small is refused, as a
    // later test shows.
    info.dwOSVersionInfoSize = sizeof(info);
    EXPECT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_CE);
    // Packs both parts into one number for the case table: 5.2 becomes 502 and 7.0 becomes 700.
    return info.dwMajorVersion * 100 + info.dwMinorVersion;
  }
};

TEST_F(SystemInfoTest, ProfileEntriesReachTheirCalls) {
  struct Case {
    std::string profile;
    DWORD version;
    std::u16string platformType;
    std::u16string oemInfo;
    int width;
    int height;
    LANGID language;
  };
  // The empty profile shows the defaults. Each further case changes a few entries and expects
  // those defaults for the rest, so a default that changes has to be edited in several rows.
  const Case cases[] = {
      {"", 502, u"PocketPC", u"Generic Device", 320, 240, 0x0409},
      {"[Version]\nMajor=7\nMinor=0\n", 700, u"PocketPC", u"Generic Device", 320, 240, 0x0409},
      {"[System]\nOemInfo=Altrune QN6\nPlatformType=CEDevice\n", 502, u"CEDevice", u"Altrune QN6",
       320, 240, 0x0409},
      {"[Screen]\nWidth=800\nHeight=480\n[System]\nLanguageId=1031\n", 502, u"PocketPC",
       u"Generic Device", 800, 480, 1031},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    writeProfile(c.profile);
    EXPECT_EQ(osMajor(), c.version);
    EXPECT_EQ(parameterText(SPI_GETPLATFORMTYPE), c.platformType);
    EXPECT_EQ(parameterText(SPI_GETOEMINFO), c.oemInfo);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.height);
    RECT area{};
    EXPECT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    // The work area reaches to the edges of the screen: no room is kept for a taskbar.
    EXPECT_EQ(area.right, c.width);
    EXPECT_EQ(area.bottom, c.height);
    // A locale id with the default sort order equals its language id, so one column serves both
    // calls.
    EXPECT_EQ(GetUserDefaultLCID(), c.language);
    EXPECT_EQ(GetUserDefaultUILanguage(), c.language);
  }
}

TEST_F(SystemInfoTest, ProcessorsAreThoseTheCallerMayRunOn) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  // Compared with the affinity mask and not with the processors of the machine, so the test also
  // holds in a container or under a CPU limit.
  EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(CPU_COUNT(&allowed)));
  EXPECT_GE(info.dwPageSize, 4096u);

  // Confined to one of them, as `taskset` does.
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  // Process id 0 means the calling thread. If this fails, the affinity is unchanged and there is
  // nothing to restore.
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  // Asked while confined; the full set is put back before the results are checked, so that later
  // tests do not stay on one processor.
  GetSystemInfo(&info);
  ::sched_setaffinity(0, sizeof allowed, &allowed);
  EXPECT_EQ(info.dwNumberOfProcessors, 1u);
  // The mask numbers the usable processors from zero and does not repeat the host's numbering:
  // confined to CPU 3, the answer is still 1 and not 8.
  EXPECT_EQ(info.dwActiveProcessorMask, 1u);
  // There is no result to check; the test passes if the call returns.
  GetSystemInfo(nullptr);
}

TEST_F(SystemInfoTest, RefusesShortBuffersAndUnknownRequests) {
  // Four units are 8 bytes, while the default PocketPC needs nine units with its terminator, or 18
  // bytes.
  char16_t small[4];
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof(small), small, 0));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(SystemParametersInfoW(1234, 0, small, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  OSVERSIONINFOW info{};
  // Enough for the five DWORD fields at the front of the structure but not for the text after
  // them.
  info.dwOSVersionInfoSize = 20;
  EXPECT_FALSE(GetVersionExW(&info));
  // Zero is the answer for an unknown index, so it cannot be told from a real metric of zero.
  EXPECT_EQ(GetSystemMetrics(99), 0);
  char16_t path[MAX_PATH];
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, 0x0003, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The lookup makes a missing folder only when asked to.
TEST_F(SystemInfoTest, SpecialFoldersAreTheCustomaryOnesAndExistWhenAskedFor) {
  // The path is what the application sees; host is the same folder relative to the device's root
  // on the host file system.
  struct Case {
    int id;
    std::u16string path;
    const char* host;
  };
  const Case cases[] = {
      {CSIDL_DESKTOP, u"\\Windows\\Desktop", "Windows/Desktop"},
      {CSIDL_STARTUP, u"\\Windows\\StartUp", "Windows/StartUp"},
      {CSIDL_STARTMENU, u"\\Windows\\Start Menu", "Windows/Start Menu"},
      {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs", "Windows/Start Menu/Programs"},
      {CSIDL_COMMON_PROGRAMS, u"\\Windows\\Start Menu\\Programs", "Windows/Start Menu/Programs"},
      {CSIDL_PERSONAL, u"\\My Documents", "My Documents"},
      {CSIDL_MYDOCUMENTS, u"\\My Documents", "My Documents"},
      {CSIDL_APPDATA, u"\\Application Data", "Application Data"},
      {CSIDL_WINDOWS, u"\\Windows", "Windows"},
      {CSIDL_SYSTEM, u"\\Windows", "Windows"},
      {CSIDL_PROGRAM_FILES, u"\\Program Files", "Program Files"},
      {CSIDL_PROGRAM_FILES_COMMON, u"\\Program Files\\Common Files", "Program Files/Common Files"},
  };
  // All lookups without creation come before the first one with it. Some cases share a folder or
  // contain one another: making Programs also makes Start Menu, and the check for absence would
  // then fail.
  for (const Case& c : cases) {
    char16_t path[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, c.id, FALSE)) << c.id;
    EXPECT_EQ(std::u16string(path), c.path);
    // Both ids stand for the Windows folder itself, whose absence is not required here.
    if (c.id != CSIDL_WINDOWS && c.id != CSIDL_SYSTEM) {
      EXPECT_FALSE(std::filesystem::exists(deviceFsRoot() / c.host)) << c.host;
    }
  }
  for (const Case& c : cases) {
    char16_t created[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, created, c.id, TRUE)) << c.id;
    EXPECT_EQ(std::u16string(created), c.path);
    EXPECT_TRUE(std::filesystem::is_directory(deviceFsRoot() / c.host)) << c.host;
  }
}

TEST_F(SystemInfoTest, SpecialFoldersAreNeverCreatedThroughALink) {
  const std::filesystem::path outside = deviceFolder() / "outside";
  std::filesystem::create_directories(outside);
  // Windows becomes a link that leads out of the device's file tree. This overload throws if the
  // name is already taken, so no Windows folder may exist at this point.
  std::filesystem::create_directory_symlink(outside, shim::deviceFsRoot() / "Windows");
  char16_t path[MAX_PATH] = {};
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PROGRAMS, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // Also rules out a partial result, such as Start Menu made in the link's target before the call
  // gave up.
  EXPECT_TRUE(std::filesystem::is_empty(outside));
}

TEST_F(SystemInfoTest, PowerRequestsAreOnlyRecorded) {
  // Both calls report success, and the test process keeps running; the log is the visible effect.
  EXPECT_EQ(SetSystemPowerState(nullptr, POWER_STATE_RESET, 0), ERROR_SUCCESS);
  EXPECT_EQ(SetSystemPowerState(u"off", POWER_STATE_OFF, POWER_FORCE), ERROR_SUCCESS);
  std::ifstream log(deviceFolder() / "requests.log");
  // The parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // The whole file is compared, so the order of the lines and the eight hex digits count. A null
  // name is written as a dash.
  EXPECT_EQ(text,
            "SetSystemPowerState name=- flags=0x00800000 options=0x00000000\n"
            "SetSystemPowerState name=off flags=0x00020000 options=0x00001000\n");
}

TEST_F(SystemInfoTest, LocaleLanguageNameComesFromTheProfileLanguage) {
  char16_t name[85] = {};
  // The count includes the terminator: two letters and the null make 3.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SISO639LANGNAME, name, 85), 3);
  EXPECT_EQ(std::u16string(name), u"en");

  writeProfile("[System]\nLanguageId=1041\n");
  // A size of 0 with no buffer asks only for the length needed.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, nullptr, 0), 3);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SISO639LANGNAME, name, 85), 3);
  EXPECT_EQ(std::u16string(name), u"ja");
  // An explicit locale answers for itself: 1031 gives de although the profile says 1041.
  EXPECT_EQ(GetLocaleInfoW(1031, LOCALE_SISO639LANGNAME, name, 85), 3);
  EXPECT_EQ(std::u16string(name), u"de");

  // Room for the two letters but not for the terminator, which is refused rather than cut off.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SISO639LANGNAME, name, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SISO639LANGNAME2, name, 85), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_EQ(GetLocaleInfoW(0x7777, LOCALE_SISO639LANGNAME, name, 85), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SystemInfoTest, DatesAreFormattedInOneEnglishRendering) {
  // 18 December 2018 was a Tuesday, so the weekday has to be worked out from the date; taking over
  // the 5 would print Friday.
  const SYSTEMTIME december18{2018, 12, 5 /* wrong weekday: not read */, 18, 9, 30, 0, 0};
  const SYSTEMTIME leapDay{2024, 2, 0, 29, 0, 0, 0, 0};
  const SYSTEMTIME noSuchDay{2018, 2, 0, 31, 0, 0, 0, 0};
  const SYSTEMTIME monthThirteen{2018, 13, 0, 1, 0, 0, 0, 0};
  // A Japanese profile, so that a rendering that followed the device language would not match the
  // English texts below.
  writeProfile("[System]\nLanguageId=1041\n");
  struct Case {
    const char* what;
    LCID locale;
    DWORD flags;
    const SYSTEMTIME* date;
    const char16_t* format;
    // Size and answer are in units with the terminator. The long December date has 26 characters
    // and so answers 27; the short one has 10, fits in 11 and fails with 10.
    int size;
    int answer;
    std::u16string text;  // when answered
    DWORD error;          // when not
  };
  const Case cases[] = {
      {"long", 1033, DATE_LONGDATE, &december18, nullptr, 128, 27, u"Tuesday, December 18, 2018",
       0},
      {"every known locale alike", 1031, DATE_LONGDATE, &december18, nullptr, 128, 27,
       u"Tuesday, December 18, 2018", 0},
      {"the defaults", LOCALE_USER_DEFAULT, DATE_LONGDATE, &leapDay, nullptr, 128, 28,
       u"Thursday, February 29, 2024", 0},
      {"short", LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &december18, nullptr, 128, 11, u"12/18/2018",
       0},
      {"measured", 1033, DATE_LONGDATE, &december18, nullptr, 0, 27, u"", 0},
      {"exactly fits", 1033, DATE_SHORTDATE, &december18, nullptr, 11, 11, u"12/18/2018", 0},
      {"short buffer", 1033, DATE_SHORTDATE, &december18, nullptr, 10, 0, u"",
       ERROR_INSUFFICIENT_BUFFER},
      {"unknown locale", 0x7777, DATE_LONGDATE, &december18, nullptr, 128, 0, u"",
       ERROR_INVALID_PARAMETER},
      {"no such day", 1033, DATE_LONGDATE, &noSuchDay, nullptr, 128, 0, u"",
       ERROR_INVALID_PARAMETER},
      {"no such month", 1033, DATE_LONGDATE, &monthThirteen, nullptr, 128, 0, u"",
       ERROR_INVALID_PARAMETER},
      {"no date", 1033, DATE_LONGDATE, nullptr, nullptr, 128, 0, u"", ERROR_INVALID_PARAMETER},
      {"a picture", 1033, 0, &december18, u"yyyy", 128, 0, u"", ERROR_INVALID_FLAGS},
      {"both flags", 1033, DATE_SHORTDATE | DATE_LONGDATE, &december18, nullptr, 128, 0, u"",
       ERROR_INVALID_FLAGS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char16_t buffer[128];
    // Without a null beforehand, text that was written without its terminator would not compare
    // equal.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // Cleared so that the code left by an earlier case cannot satisfy the check of this one.
    SetLastError(0);
    EXPECT_EQ(
        GetDateFormatW(c.locale, c.flags, c.date, c.format, c.size > 0 ? buffer : nullptr, c.size),
        c.answer);
    if (c.answer == 0) {
      EXPECT_EQ(GetLastError(), c.error);
    } else if (c.size > 0) {
      // When only measuring, no buffer was passed and there is no text to compare.
      EXPECT_EQ(std::u16string(buffer), c.text);
    }
  }
}

}  // namespace

/*
 * Answers Win32-style queries about the system from the current device profile, the host's
 * processor and page settings, and fixed tables. Failures found here go through fail, which sets
 * the last error, and the text answers share copyText or copyCounted. The screen size is the one
 * piece of shared state kept here: an override under screenMutex that goes before the profile's
 * size. The locale calls first replace the two default locale ids by the profile's language and
 * then require a row in kCultures.
 */
#include "shim/kernel/SystemInfo.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/DeviceProfile.h"
#include "shim/kernel/Errors.h"

namespace {

struct SpecialFolder {
  int id;
  std::u16string_view path;
};

// The customary folders of the device. The desktop-only ids (x86 and common
// variants) name the same folders as their plain forms.
constexpr SpecialFolder kSpecialFolders[] = {
    {CSIDL_DESKTOP, u"\\Windows\\Desktop"},
    {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
    {CSIDL_PERSONAL, u"\\My Documents"},
    {CSIDL_STARTUP, u"\\Windows\\StartUp"},
    {CSIDL_STARTMENU, u"\\Windows\\Start Menu"},
    {CSIDL_MYDOCUMENTS, u"\\My Documents"},
    {CSIDL_DESKTOPDIRECTORY, u"\\Windows\\Desktop"},
    {CSIDL_COMMON_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
    {CSIDL_COMMON_DESKTOPDIRECTORY, u"\\Windows\\Desktop"},
    {CSIDL_APPDATA, u"\\Application Data"},
    {CSIDL_LOCAL_APPDATA, u"\\Application Data"},
    {CSIDL_COMMON_APPDATA, u"\\Application Data"},
    {CSIDL_WINDOWS, u"\\Windows"},
    {CSIDL_SYSTEM, u"\\Windows"},
    {CSIDL_PROGRAM_FILES, u"\\Program Files"},
    {CSIDL_SYSTEMX86, u"\\Windows"},
    {CSIDL_PROGRAM_FILESX86, u"\\Program Files"},
    {CSIDL_PROGRAM_FILES_COMMON, u"\\Program Files\\Common Files"},
    {CSIDL_PROGRAM_FILES_COMMONX86, u"\\Program Files\\Common Files"},
    {CSIDL_COMMON_DOCUMENTS, u"\\My Documents"},
};

// The rows of the culture table that the foundation library's culture
// functions also read; here only the tag and the LCID matter.
struct Culture {
  std::u16string_view tag;
  LCID lcid;
  std::u16string_view englishName;
  std::u16string_view regionName;
  std::u16string_view nativeName;
};

constexpr Culture kCultures[] = {
#include "shim/kernel/CultureTableData.inc"
};

// The first row of the LCID wins; 1034 (traditional Spanish) has no row of its
// own and is answered as 3082.
const Culture* cultureOf(LCID lcid) {
  if (lcid == 1034) lcid = 3082;
  for (const Culture& culture : kCultures) {
    if (culture.lcid == lcid) return &culture;
  }
  return nullptr;
}

// FALSE is 0, so the functions that return a count use this as their failure result too.
BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The buffer size is in bytes here, unlike copyCounted, which takes characters. A text of 9
// characters needs (9 + 1) * 2 = 20 bytes; with 19 the call fails and nothing is written.
BOOL copyText(std::u16string_view text, UINT bufferBytes, PVOID buffer) {
  if (buffer == nullptr) return fail(ERROR_INVALID_PARAMETER);
  if ((text.size() + 1) * sizeof(char16_t) > bufferBytes) return fail(ERROR_INSUFFICIENT_BUFFER);
  auto* out = static_cast<char16_t*>(buffer);
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = u'\0';
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// The locale calls' answer: the text and its terminator into the buffer of
// `size` characters (0: only measured); the count, or 0 with
// ERROR_INSUFFICIENT_BUFFER when it does not fit.
int copyCounted(std::u16string_view text, LPWSTR buffer, int size) {
  // The terminator is part of the count: "ja" needs 3, so size 3 returns 3 and size 2 fails
  // without touching the buffer.
  const int needed = static_cast<int>(text.size()) + 1;
  if (size == 0) {
    SetLastError(ERROR_SUCCESS);
    return needed;
  }
  if (size < needed) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = u'\0';
  SetLastError(ERROR_SUCCESS);
  return needed;
}

}  // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  // A larger size is accepted, but only the fields of OSVERSIONINFOW are filled in.
  if (info == nullptr || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  // Fetched once, so the three version numbers come from the same profile.
  const auto profile = shim::currentDeviceProfile();
  info->dwMajorVersion = profile->osMajor;
  info->dwMinorVersion = profile->osMinor;
  info->dwBuildNumber = profile->osBuild;
  info->dwPlatformId = VER_PLATFORM_WIN32_CE;
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
  if (info == nullptr) return;
  *info = SYSTEM_INFO{};
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf returns -1 on failure, hence the fallback page size.
  info->dwPageSize = pageSize > 0 ? static_cast<DWORD>(pageSize) : 4096;
  // With 4096-byte pages this gives 65536; only pages larger than that raise it.
  info->dwAllocationGranularity = std::max<DWORD>(info->dwPageSize, 65536);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  DWORD count = 0;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
      if (!CPU_ISSET(processor, &allowed)) continue;
      // Bits are packed by position among the allowed processors, not by host number: with only
      // host processors 2 and 5 allowed, the mask is 3 and the count 2. The limit avoids shifting
      // a 32-bit value by 32 or more, while the count goes on past it.
      if (count < 32) info->dwActiveProcessorMask |= DWORD{1} << count;
      ++count;
    }
  }
  // Reached when the affinity query fails; callers can then still rely on at least one processor.
  if (count == 0) {
    count = 1;
    info->dwActiveProcessorMask = 1;
  }
  info->dwNumberOfProcessors = count;
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT) {
  const auto profile = shim::currentDeviceProfile();
  switch (action) {
    case SPI_GETPLATFORMTYPE:
      return copyText(profile->platformType, uiParam, pvParam);
    case SPI_GETOEMINFO:
      return copyText(profile->oemInfo, uiParam, pvParam);
    // Unlike the text actions, this one does not look at uiParam, so pvParam must point to a whole
    // RECT.
    case SPI_GETWORKAREA:
      if (pvParam == nullptr) return fail(ERROR_INVALID_PARAMETER);
      {
        const shim::ScreenSize screen = shim::currentScreenSize();
        *static_cast<RECT*>(pvParam) = RECT{0, 0, screen.width, screen.height};
      }
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    default:
      return fail(ERROR_INVALID_PARAMETER);
  }
}

namespace shim {

namespace {
// Guards screenOverride; an empty optional means the profile's screen is in force.
std::mutex screenMutex;
std::optional<ScreenSize> screenOverride;
}  // namespace

ScreenSize currentScreenSize() {
  {
    // The inner block releases the lock before the profile is fetched, so no profile code runs
    // while screenMutex is held.
    std::lock_guard lock(screenMutex);
    if (screenOverride) return *screenOverride;
  }
  const auto profile = currentDeviceProfile();
  return ScreenSize{profile->screenWidth, profile->screenHeight, profile->screenDpi};
}

void setScreenSize(const ScreenSize& size) {
  std::lock_guard lock(screenMutex);
  screenOverride = size;
}

void clearScreenSize() {
  std::lock_guard lock(screenMutex);
  screenOverride.reset();
}

}  // namespace shim

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
      // Width and height are separate calls, and setScreenSize may run between them. Code that
      // needs a matching pair should take one currentScreenSize result.
      return shim::currentScreenSize().width;
    case SM_CYSCREEN:
      return shim::currentScreenSize().height;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CXHSCROLL:
      return 13;
    case SM_CYCAPTION:
    case SM_CYMENU:
      return 24;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    default:
      return 0;
  }
}

// The call has no size parameter, so the caller must provide the room. The longest table entry,
// "\Windows\Start Menu\Programs", takes 28 characters and a terminator.
BOOL SHGetSpecialFolderPath(HWND, LPWSTR path, int folder, BOOL create) {
  if (path == nullptr) return fail(ERROR_INVALID_PARAMETER);
  const auto found = std::find_if(std::begin(kSpecialFolders), std::end(kSpecialFolders),
                                  [folder](const SpecialFolder& f) { return f.id == folder; });
  if (found == std::end(kSpecialFolders)) return fail(ERROR_INVALID_PARAMETER);
  // Folders are created before anything is copied, so on failure path is untouched and no last
  // error is set here.
  if (create && !shim::createDeviceFolders(found->path)) return FALSE;
  const std::u16string_view text = found->path;
  std::copy(text.begin(), text.end(), path);
  path[text.size()] = u'\0';
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// A language id serves directly as an LCID, because the default sort order adds only zero bits
// above it.
LCID GetUserDefaultLCID() { return shim::currentDeviceProfile()->languageId; }

LANGID GetUserDefaultUILanguage() { return shim::currentDeviceProfile()->languageId; }

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size) {
  if (size < 0 || (data == nullptr && size != 0)) return fail(ERROR_INVALID_PARAMETER);
  if (type != LOCALE_SISO639LANGNAME) return fail(ERROR_INVALID_FLAGS);
  if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT) {
    locale = shim::currentDeviceProfile()->languageId;
  }
  const Culture* culture = cultureOf(locale);
  if (culture == nullptr) return fail(ERROR_INVALID_PARAMETER);
  // A tag such as "ja-JP" is cut to "ja". Without a hyphen find returns npos, and substr then
  // keeps the whole tag.
  return copyCounted(culture->tag.substr(0, culture->tag.find(u'-')), data, size);
}

namespace {

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table unchecked.
int daysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// 0 for Sunday (the Gregorian calendar, Sakamoto's rule).
int dayOfWeek(int year, int month, int day) {
  constexpr int kMonthOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as part of the year before, which puts the leap day at the end of
  // the counted year. For 2018-12-18 the sum is 2018 + 504 - 20 + 5 + 4 + 18 = 2529, and 2529 % 7
  // = 2, a Tuesday.
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + kMonthOffsets[month - 1] + day) % 7;
}

// Expects a value of 0 or more. Digits come out lowest first, so each is put in front; the do loop
// makes 0 give "0" and not an empty text.
std::u16string decimal(int value) {
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value > 0);
  return text;
}

}  // namespace

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR buffer,
                   int size) {
  if (date == nullptr || size < 0 || (buffer == nullptr && size != 0)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  // Comparing the whole flags value refuses 0, both bits together and either bit combined with
  // another.
  if (format != nullptr || (flags != DATE_SHORTDATE && flags != DATE_LONGDATE)) {
    return fail(ERROR_INVALID_FLAGS);
  }
  if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT) {
    locale = shim::currentDeviceProfile()->languageId;
  }
  if (cultureOf(locale) == nullptr) return fail(ERROR_INVALID_PARAMETER);
  const int year = date->wYear;
  const int month = date->wMonth;
  const int day = date->wDay;
  // The order matters: the month is checked before daysInMonth uses it as an index. These checks
  // also keep the lookups in kMonths and dayOfWeek within their tables.
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(year, month)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  constexpr std::u16string_view kWeekdays[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                               u"Thursday", u"Friday", u"Saturday"};
  constexpr std::u16string_view kMonths[] = {u"January",   u"February", u"March",    u"April",
                                             u"May",       u"June",     u"July",     u"August",
                                             u"September", u"October",  u"November", u"December"};
  std::u16string text;
  if (flags == DATE_LONGDATE) {
    text.append(kWeekdays[dayOfWeek(year, month, day)]);
    text.append(u", ");
    text.append(kMonths[month - 1]);
    text.append(u" ");
    text.append(decimal(day));
    text.append(u", ");
    text.append(decimal(year));
  } else {
    // No zero padding: 5 March 2018 becomes "3/5/2018", 8 characters, for which copyCounted
    // returns 9.
    text = decimal(month) + u"/" + decimal(day) + u"/" + decimal(year);
  }
  return copyCounted(text, buffer, size);
}

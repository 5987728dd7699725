/*
 * Turns the text of the device's profile into a DeviceProfile and keeps the current one at hand
 * for device calls. ProfileReader goes through the text line by line, stores what it understands
 * and notes the rest as problems. ProfileCache holds the last result and asks ProfileNotices, then
 * the file's metadata, whether it must load again; after a load, createProfileEntries makes the
 * folders and files the profile names. Code that needs the profile goes through
 * currentDeviceProfile, which inside a DeviceCallScope gives one thread the same profile until its
 * outermost scope ends.
 */
#include "shim/kernel/DeviceProfile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "shim/kernel/CaseTable.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/DebugOutput.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/HostNotices.h"

namespace shim {

namespace {

// Type numbers as the Windows registry defines them (REG_SZ and so on); parseSeedValue stores them
// next to the raw bytes of a value.
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegExpandSz = 2;
constexpr DWORD kRegBinary = 3;
constexpr DWORD kRegDword = 4;
constexpr DWORD kRegMultiSz = 7;

// The result is a view into the argument, so it lives no longer than the text behind it. Text of
// nothing but blanks gives an empty view.
std::string_view trim(std::string_view text) {
  const char* spaces = " \t\r\n";
  const size_t first = text.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(spaces);
  return text.substr(first, last - first + 1);
}

// Independent of the locale; the bytes of non-ASCII UTF-8 characters pass through unchanged.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Ignores the case of ASCII letters only; any other byte must match exactly.
bool equalsAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

bool startsWithAscii(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsAscii(text.substr(0, prefix.size()), prefix);
}

// An unsigned number in decimal or, with "0x", in hexadecimal, no larger than max.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t max) {
  // Blanks around the number are dropped, but one inside it, or a sign, makes the text invalid.
  text = trim(text);
  unsigned base = 10;
  // Needs at least one character after the prefix: a bare "0x" stays decimal and fails at the "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && asciiLower(c) >= 'a' && asciiLower(c) <= 'f') {
      digit = static_cast<unsigned>(asciiLower(c) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    // Checks before multiplying, so value can't overflow even when max is the largest 64-bit
    // number. With max 255, "256" stops at 25 > (255 - 6) / 10 = 24, while "255" passes because 25
    // > 25 is false. The largest digit is 15, so max must be at least that or the subtraction
    // would wrap; the callers pass 0xFF or more.
    if (value > (max - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// Three outcomes: true, false, or nothing for an unknown word, which lets the caller report it and
// keep the setting it had.
std::optional<bool> parseBool(std::string_view text) {
  text = trim(text);
  for (auto word : {"1", "yes", "true", "on"}) {
    if (equalsAscii(text, word)) return true;
  }
  for (auto word : {"0", "no", "false", "off"}) {
    if (equalsAscii(text, word)) return false;
  }
  return std::nullopt;
}

// Takes the long or the short name in any case. The numbers are those Windows gives its predefined
// root keys.
std::optional<std::uint32_t> parseRoot(std::string_view name) {
  struct Root {
    const char* longName;
    const char* shortName;
    std::uint32_t value;
  };
  static constexpr Root kRoots[] = {{"HKEY_CLASSES_ROOT", "HKCR", 0x80000000u},
                                    {"HKEY_CURRENT_USER", "HKCU", 0x80000001u},
                                    {"HKEY_LOCAL_MACHINE", "HKLM", 0x80000002u},
                                    {"HKEY_USERS", "HKU", 0x80000003u}};
  for (const Root& root : kRoots) {
    if (equalsAscii(name, root.longName) || equalsAscii(name, root.shortName)) return root.value;
  }
  return std::nullopt;
}

// Writes each unit low byte first, whatever the host's byte order, and then a 16-bit zero as
// terminator: "A" becomes 41 00 00 00.
void appendUtf16(std::vector<BYTE>& out, std::u16string_view text) {
  for (char16_t unit : text) {
    out.push_back(static_cast<BYTE>(unit & 0xFF));
    out.push_back(static_cast<BYTE>(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

// multi_sz items: "first","second" with "" standing for a quote inside an item.
std::optional<std::vector<std::string>> parseQuotedList(std::string_view text) {
  // Empty text is a valid list without items.
  std::vector<std::string> items;
  text = trim(text);
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') return std::nullopt;
    ++i;
    std::string item;
    bool closed = false;
    while (i < text.size()) {
      if (text[i] == '"') {
        // Two quotes in a row are one quote of the item, so "a""b" reads as the single item a"b. A
        // quote followed by anything else, or by the end of the text, closes the item.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          item.push_back('"');
          i += 2;
          continue;
        }
        ++i;
        closed = true;
        break;
      }
      item.push_back(text[i++]);
    }
    // The text ran out before a closing quote, so the whole list is refused rather than cut short.
    if (!closed) return std::nullopt;
    items.push_back(std::move(item));
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) break;
    if (text[i] != ',') return std::nullopt;
    ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // A comma promises another item; without this check a list ending in a comma would pass.
    if (i == text.size()) return std::nullopt;
  }
  return items;
}

// The type and bytes of one seeded value: "sz:text", "expand_sz:text",
// "dword:123", "multi_sz:"a","b"" or "hex:01,02,ff".
bool parseSeedValue(std::string_view text, RegistrySeed& seed) {
  // Splits at the first colon, so the text of a value may hold further ones: "sz:a:b" gives a:b.
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view kind = trim(text.substr(0, colon));
  const std::string_view rest = text.substr(colon + 1);
  // On failure the seed may be left with a type or part of the bytes; the caller then has to drop
  // it, as ProfileReader::entry does.
  seed.data.clear();
  if (equalsAscii(kind, "sz") || equalsAscii(kind, "expand_sz")) {
    seed.type = equalsAscii(kind, "sz") ? kRegSz : kRegExpandSz;
    // Blanks at the ends of the text are lost. The terminator that appendUtf16 adds is part of the
    // stored data.
    appendUtf16(seed.data, fromUtf8(trim(rest)));
    return true;
  }
  if (equalsAscii(kind, "dword")) {
    const auto value = parseUnsigned(rest, std::numeric_limits<std::uint32_t>::max());
    if (!value) return false;
    seed.type = kRegDword;
    // Lowest byte first: dword:258 is 0x102 and is stored as 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
      seed.data.push_back(static_cast<BYTE>(*value >> shift));
    return true;
  }
  if (equalsAscii(kind, "multi_sz")) {
    const auto items = parseQuotedList(rest);
    if (!items) return false;
    seed.type = kRegMultiSz;
    // Each item brings its own terminator, and the two zero bytes after the loop end the list:
    // "a","b" becomes 61 00 00 00 62 00 00 00 00 00. An empty list is just those last two bytes.
    for (const std::string& item : *items) appendUtf16(seed.data, fromUtf8(item));
    seed.data.push_back(0);
    seed.data.push_back(0);
    return true;
  }
  if (equalsAscii(kind, "hex")) {
    seed.type = kRegBinary;
    std::string_view bytes = trim(rest);
    // No bytes at all is a valid value, so "hex:" gives empty data.
    while (!bytes.empty()) {
      const size_t comma = bytes.find(',');
      const std::string_view one = trim(bytes.substr(0, comma));
      // One or two digits per byte; the prefix added below makes parseUnsigned read them as
      // hexadecimal, so "10" means 16. A second comma in a row leaves an empty item and fails
      // here.
      if (one.empty() || one.size() > 2) return false;
      const auto value = parseUnsigned(std::string("0x") + std::string(one), 0xFF);
      if (!value) return false;
      seed.data.push_back(static_cast<BYTE>(*value));
      if (comma == std::string_view::npos) break;
      bytes = trim(bytes.substr(comma + 1));
      // Refuses a trailing comma, which the loop condition would otherwise take for the normal
      // end.
      if (bytes.empty()) return false;
    }
    return true;
  }
  return false;
}

// Device paths in the profile always start at the root.
std::u16string devicePathFromProfile(std::string_view text) {
  // "Temp/a" and "\Temp\a" both become \Temp\a, and empty text becomes the root "\". Later code
  // counts on the leading backslash, for instance when it cuts off the last part of a marker
  // file's path.
  std::u16string path = fromUtf8(trim(text));
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  if (path.empty() || path.front() != u'\\') path.insert(path.begin(), u'\\');
  return path;
}

// Fills a profile that belongs to the caller. The current section is the state between lines:
// startSection sets it and entry interprets each line by it. A bad line adds a problem and reading
// goes on, so the remaining lines still count.
class ProfileReader {
 public:
  explicit ProfileReader(DeviceProfile& profile) : profile_(profile) {}

  void read(std::string_view text) {
    // Drops a UTF-8 byte order mark; left in place it would become part of the first line and hide
    // a section name there.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    size_t lineNumber = 0;
    while (!text.empty()) {
      const size_t end = text.find('\n');
      const std::string_view line = trim(text.substr(0, end));
      // The last line may lack a newline. Adding 1 to npos would give 0 and start the same text
      // over without end, hence the separate case.
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      ++lineNumber;
      line_ = lineNumber;
      // Checked after counting, so that the line numbers in problems match the file, comments and
      // blank lines included.
      if (line.empty() || line.front() == ';' || line.front() == '#') continue;
      if (line.front() == '[') {
        if (line.back() != ']') {
          problem("a section name without \"]\"");
          // Unknown makes entry skip the lines below in silence: a bad section name gives one
          // problem, not one for each of its entries, and they don't land in the section before
          // it.
          section_ = Section::Unknown;
          continue;
        }
        startSection(trim(line.substr(1, line.size() - 2)));
        continue;
      }
      // The first "=" divides the line, so a value may contain more of them but a key can't.
      // Without one the whole line is the key, as for a marker file or folder.
      const size_t equals = line.find('=');
      const std::string_view key = trim(line.substr(0, equals));
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view() : trim(line.substr(equals + 1));
      entry(key, value, equals != std::string_view::npos);
    }
  }

 private:
  enum class Section {
    None,
    Unknown,
    Version,
    System,
    Screen,
    Storage,
    FreeSpace,
    Files,
    Folders,
    Jsapi,
    Faults,
    Registry
  };

  // Uses the number of the line being read, so it is meaningful only during read.
  void problem(const std::string& what) {
    profile_.problems.push_back("line " + std::to_string(line_) + ": " + what);
  }

  void startSection(std::string_view name) {
    if (equalsAscii(name, "Version")) {
      section_ = Section::Version;
    } else if (equalsAscii(name, "System")) {
      section_ = Section::System;
    } else if (equalsAscii(name, "Screen")) {
      section_ = Section::Screen;
    } else if (equalsAscii(name, "FreeSpace")) {
      section_ = Section::FreeSpace;
    } else if (equalsAscii(name, "Files")) {
      section_ = Section::Files;
    } else if (equalsAscii(name, "Folders")) {
      section_ = Section::Folders;
    } else if (equalsAscii(name, "JSAPI")) {
      section_ = Section::Jsapi;
    } else if (equalsAscii(name, "Faults")) {
      section_ = Section::Faults;
    } else if (startsWithAscii(name, "Storage ")) {
      // The leading backslash is added and cut off again, so "Storage \Card" and "Storage Card"
      // name the same folder.
      std::u16string storageName = devicePathFromProfile(name.substr(8)).substr(1);
      // The name is joined to the fs/ folder as a single part, so "..", or a name with a
      // separator, would lead somewhere else. Slashes have already become backslashes, so one
      // search finds both kinds.
      if (storageName.empty() || storageName == u"." || storageName == u".." ||
          storageName.find(u'\\') != std::u16string::npos || deviceNameError(storageName) != 0) {
        problem("a storage folder must be one folder in the root");
        section_ = Section::Unknown;
        return;
      }
      section_ = Section::Storage;
      // A storage starts as temporary and without a host folder; entries of its section may change
      // both. Each such section adds an element, even for a name seen before.
      profile_.storages.push_back(ProfileStorage{std::move(storageName), {}, true});
    } else if (startsWithAscii(name, "Registry ")) {
      const std::string_view path = trim(name.substr(9));
      const size_t slash = path.find('\\');
      const auto root = parseRoot(path.substr(0, slash));
      if (!root) {
        problem("unknown registry root");
        section_ = Section::Unknown;
        return;
      }
      section_ = Section::Registry;
      seedRoot_ = *root;
      // "HKLM\Software\X" leaves Software\X as the key; a root alone leaves it empty, which places
      // the values in the root itself.
      seedKey_ =
          slash == std::string_view::npos ? std::u16string() : fromUtf8(path.substr(slash + 1));
    } else {
      problem("unknown section [" + std::string(name) + "]");
      section_ = Section::Unknown;
    }
  }

  template <typename T>
  void number(std::string_view value, T& out, std::uint64_t max) {
    // Text that can't be read leaves the field as it was, so the default or an earlier entry stays
    // in force.
    if (auto parsed = parseUnsigned(value, max)) {
      out = static_cast<T>(*parsed);
    } else {
      problem("not a number in range: " + std::string(value));
    }
  }

  // Interprets one line by the current section. A case that recognises the key returns; one that
  // breaks out of the switch reaches the "unknown entry" problem at the end.
  void entry(std::string_view key, std::string_view value, bool hasValue) {
    constexpr std::uint64_t kMaxDword = std::numeric_limits<std::uint32_t>::max();
    constexpr std::uint64_t kMaxPixels = 32767;
    switch (section_) {
      case Section::Unknown:
        return;
      case Section::None:
        problem("an entry outside any section");
        return;
      case Section::Version:
        if (equalsAscii(key, "Major")) return number(value, profile_.osMajor, kMaxDword);
        if (equalsAscii(key, "Minor")) return number(value, profile_.osMinor, kMaxDword);
        if (equalsAscii(key, "Build")) return number(value, profile_.osBuild, kMaxDword);
        break;
      case Section::System:
        if (equalsAscii(key, "PlatformType")) {
          profile_.platformType = fromUtf8(value);
          return;
        }
        if (equalsAscii(key, "OemInfo")) {
          profile_.oemInfo = fromUtf8(value);
          return;
        }
        if (equalsAscii(key, "LanguageId")) return number(value, profile_.languageId, 0xFFFF);
        break;
      case Section::Screen:
        if (equalsAscii(key, "Width")) return number(value, profile_.screenWidth, kMaxPixels);
        if (equalsAscii(key, "Height")) return number(value, profile_.screenHeight, kMaxPixels);
        if (equalsAscii(key, "Dpi")) return number(value, profile_.screenDpi, kMaxPixels);
        break;
      case Section::Storage: {
        // There is a last element here because startSection adds the storage whenever it selects
        // this section.
        ProfileStorage& storage = profile_.storages.back();
        if (equalsAscii(key, "HostFolder")) {
          storage.hostFolder = std::filesystem::path(std::string(value));
          // Also catches an empty value. The folder is cleared so that the storage falls back to
          // the one of its name in fs/.
          if (!storage.hostFolder.is_absolute()) {
            problem("HostFolder must be an absolute host path");
            storage.hostFolder.clear();
          }
          return;
        }
        if (equalsAscii(key, "Temporary")) {
          if (auto flag = parseBool(value)) {
            storage.temporary = *flag;
          } else {
            problem("not yes or no: " + std::string(value));
          }
          return;
        }
        break;
      }
      case Section::FreeSpace: {
        FreeSpaceOverride entry;
        entry.devicePath = devicePathFromProfile(key);
        const size_t comma = value.find(',');
        // Without a comma the whole value is the free number and the total stays unset.
        // "1000,2000" sets both; "1000," is a problem, since a total was announced but not given.
        const auto freeBytes = parseUnsigned(value.substr(0, comma), UINT64_MAX);
        std::optional<std::uint64_t> total;
        if (comma != std::string_view::npos)
          total = parseUnsigned(value.substr(comma + 1), UINT64_MAX);
        if (!freeBytes || (comma != std::string_view::npos && !total)) {
          problem("free space must be \"free\" or \"free,total\" in bytes");
          return;
        }
        entry.freeBytes = *freeBytes;
        entry.totalBytes = total;
        profile_.freeSpace.push_back(std::move(entry));
        return;
      }
      case Section::Files:
      case Section::Folders: {
        // "name" and "name =" are both accepted; text after the "=" is refused.
        if (hasValue && !value.empty()) {
          problem("marker entries take no value");
          return;
        }
        auto& list = section_ == Section::Files ? profile_.markerFiles : profile_.markerFolders;
        list.push_back(devicePathFromProfile(key));
        return;
      }
      case Section::Jsapi:
        if (equalsAscii(key, "I2CRegister")) {
          if (auto answer = parseUnsigned(value, 0xFF)) {
            profile_.jsapiI2CRegister = static_cast<BYTE>(*answer);
          } else {
            problem("not a byte: " + std::string(value));
          }
          return;
        }
        break;
      case Section::Faults: {
        if (equalsAscii(key, "Trace")) {
          profile_.traceFile = std::filesystem::path(std::string(value));
          return;
        }
        if (equalsAscii(key, "Held")) {
          profile_.heldPath = fromUtf8(value);
          return;
        }
        // Points at the setting the key names, so that the two byte limits and the per-call
        // entries share the parsing below. It stays null for a key that matches none.
        std::optional<FaultPoint>* fault = nullptr;
        if (equalsAscii(key, "FailWriteAtByte")) fault = &profile_.failWriteAtByte;
        if (equalsAscii(key, "EndAtByte")) fault = &profile_.endAtByte;
        for (int call = 0; call < kFaultedCallCount; ++call) {
          const std::string name = faultedCallName(static_cast<FaultedCall>(call));
          if (equalsAscii(key, "FailAt" + name)) fault = &profile_.failAtCall[call];
          if (equalsAscii(key, "EndAt" + name)) fault = &profile_.endAtCall[call];
        }
        if (fault == nullptr) break;
        // "<number>", or "<number> <part of the path>".
        const size_t blank = value.find_first_of(" \t");
        // "3 \Temp" gives the number 3 and the part \Temp; a number alone leaves the part empty.
        const std::string_view part =
            blank == std::string_view::npos ? std::string_view() : trim(value.substr(blank));
        if (auto number = parseUnsigned(value.substr(0, blank), UINT64_MAX)) {
          *fault = FaultPoint{*number, fromUtf8(part)};
        } else {
          problem("not a number in range: " + std::string(value));
        }
        return;
      }
      case Section::Registry: {
        RegistrySeed seed;
        // Root and key come from the section heading, so every entry below one heading goes to the
        // same key.
        seed.root = seedRoot_;
        seed.subKey = seedKey_;
        // "@" stands for the key's default value, whose name is empty.
        seed.valueName = key == "@" ? std::u16string() : fromUtf8(key);
        if (!parseSeedValue(value, seed)) {
          problem("bad registry value for " + std::string(key));
          return;
        }
        profile_.registrySeeds.push_back(std::move(seed));
        return;
      }
    }
    problem("unknown entry " + std::string(key));
  }

  DeviceProfile& profile_;
  Section section_ = Section::None;
  size_t line_ = 0;
  std::uint32_t seedRoot_ = 0;
  std::u16string seedKey_;
};

}  // namespace

DeviceProfile parseDeviceProfile(std::string_view text) {
  DeviceProfile profile;
  ProfileReader(profile).read(text);
  return profile;
}

// A file that can't be opened gives the default profile. Problems found in the text go to the
// debug output one by one, and the profile is used with whatever could be read.
DeviceProfile loadDeviceProfile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return DeviceProfile{};
  std::ostringstream content;
  content << in.rdbuf();
  DeviceProfile profile = parseDeviceProfile(content.str());
  for (const std::string& problem : profile.problems) {
    const std::string line = "profile.ini " + problem + "\n";
    OutputDebugStringW(fromUtf8(line).c_str());
  }
  return profile;
}

namespace {

// The host folder of a storage: its own, or the folder of its name in fs/.
std::filesystem::path storageHostFolder(const ProfileStorage& storage) {
  return storage.hostFolder.empty() ? deviceFsRoot() / toUtf8(storage.name) : storage.hostFolder;
}

// Whether a storage's host folder may be shown: a folder in fs/ must be a
// real folder there, never a link leading out of fs/.
bool isUsableStorageFolder(const ProfileStorage& storage) {
  // The check applies to folders in fs/ only; a host folder named in the profile is taken as
  // given, link or not.
  if (!storage.hostFolder.empty()) return true;
  // lstat looks at the link itself, where stat would report the folder it leads to.
  struct stat info {};
  return ::lstat(storageHostFolder(storage).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates what the profile says the device holds, where it is missing;
// nothing is ever created through a link. The caller's last error is kept.
void createProfileEntries(const DeviceProfile& profile) {
  const DWORD lastError = GetLastError();
  std::error_code ignored;
  // Storages come first: profileStorageFolders leaves out one in fs/ that doesn't exist yet, and
  // the markers may lie inside it. Failures are ignored, as the folder often exists already.
  for (const ProfileStorage& storage : profile.storages) {
    if (storage.hostFolder.empty()) {
      ::mkdir(storageHostFolder(storage).c_str(), 0777);
    } else {
      std::filesystem::create_directories(storage.hostFolder, ignored);
    }
  }
  for (const std::u16string& folder : profile.markerFolders) createDeviceFolders(folder);
  for (const std::u16string& file : profile.markerFiles) {
    // Cuts the file's name off: \a\b.txt needs \a, and \b.txt leaves an empty path.
    if (!createDeviceFolders(std::u16string_view(file).substr(0, file.rfind(u'\\')))) continue;
    std::optional<ResolvedPath> path = resolveDevicePath(file);
    if (!path || path->exists || !path->parentExists || path->isVolumeRoot) continue;
    // O_EXCL leaves a file alone that another process made since the check above, and O_NOFOLLOW
    // refuses a link in the last part.
    const int fd =
        ::open(path->host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) ::close(fd);
  }
  SetLastError(lastError);
}

// Compares unit by unit after case folding, so only texts of equal length can match.
bool foldedEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (caseFold(a[i]) != caseFold(b[i])) return false;
  }
  return true;
}

// True when `folder` is `path` or a folder above it.
bool holds(std::u16string_view folder, std::u16string_view path) {
  while (!folder.empty() && folder.back() == u'\\') folder.remove_suffix(1);
  if (folder.empty()) return true;  // the root holds everything
  if (path.size() < folder.size() || !foldedEqual(path.substr(0, folder.size()), folder)) {
    return false;
  }
  // The match must end where a path part ends: \Temp holds \Temp and \Temp\a, but not \Temp2.
  return path.size() == folder.size() || path[folder.size()] == u'\\';
}

}  // namespace

// Takes the marks by which two looks at a file are compared. stat follows links, so for a linked
// profile they describe the file it leads to.
FileReading FileReading::of(std::filesystem::path file) {
  FileReading reading;
  reading.file = std::move(file);
  struct stat status {};
  if (::stat(reading.file.c_str(), &status) == 0) {
    reading.exists = true;
    reading.inode = status.st_ino;
    reading.size = status.st_size;
    reading.changeSeconds = status.st_mtim.tv_sec;
    reading.changeNanoseconds = status.st_mtim.tv_nsec;
  }
  return reading;
}

namespace {

// Tells, without looking at the profile file, that it cannot have changed:
// the device folder is watched through the host's change notices (inotify),
// and every change to an entry of the folder is among the notices before
// the call that made it returns, whichever process made it. So a profile
// rewritten between two device calls is read again at the second. The
// folder's own removal or move ends the watch. A profile that is a link,
// or has other names (hard links) through which it could change unnoticed,
// is looked at every time, as it is without notices (no instance to be
// had, a lost notice, a forked child).
class ProfileNotices {
 public:
  enum class Answer {
    Unchanged,  // nothing concerned the file since the last question
    Changed,    // the file was written, replaced, removed or made
    Unknown,    // no notices stand for the file: it must be looked at
  };

  // What the notices tell of `file` since the last question; a watch
  // that told of a change or came to an end stands no longer.
  Answer ask(const std::filesystem::path& file) {
    if (watch_ < 0 || file != file_) return Answer::Unknown;
    Answer answer = Answer::Unchanged;
    readHostNotices(notices_, [&](const inotify_event& event) {
      // A lost notice or an ended watch leaves the file's state open, but doesn't replace a change
      // already seen. Changed is the stronger answer, since it makes the cache read even when the
      // metadata look the same.
      if ((event.mask &
           (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
        if (answer == Answer::Unchanged) answer = Answer::Unknown;
      } else if (event.len != 0 && name_ == event.name) {
        answer = Answer::Changed;
      }
      return true;
    });
    // After anything but Unchanged the caller has to call watch again; until then the answer is
    // Unknown.
    if (answer != Answer::Unchanged) stop();
    return answer;
  }

  // Watches the folder of `file` before it is looked at, so that a change
  // made after the look is among the notices.
  void watch(const std::filesystem::path& file) {
    stop();
    // The instance is made once and used again for later watches; a forked child makes its own
    // here after forget.
    if (notices_ < 0) notices_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notices_ < 0) return;
    watch_ = ::inotify_add_watch(notices_, file.parent_path().c_str(), kChanges);
    if (watch_ < 0) return;
    file_ = file;
    name_ = file.filename().native();
    struct stat info {};
    // A missing file keeps the watch, so its later creation is noticed.
    if (::lstat(file.c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || info.st_nlink != 1)) {
      stop();
    }
  }

  // In a forked child, which shares the instance with its parent.
  void forget() {
    // The queue is common to both processes, and a notice read by one is gone for the other.
    // Closing only drops the child's descriptor; removing the watch, as stop does, would end it
    // for the parent too.
    if (notices_ >= 0) ::close(notices_);
    notices_ = -1;
    watch_ = -1;
  }

 private:
  // Opening and reading are not in the set, so loading the profile doesn't report itself as a
  // change. IN_ONLYDIR makes the call fail when the path is not a folder.
  static constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE |
                                            IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                            IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

  // Ends the watch and drops what it had noticed.
  void stop() {
    if (watch_ >= 0) ::inotify_rm_watch(notices_, watch_);
    watch_ = -1;
    // Removing a watch queues an IN_IGNORED notice; left unread, it would look like the end of the
    // next watch.
    if (notices_ >= 0) readHostNotices(notices_, [](const inotify_event&) { return true; });
  }

  int notices_ = -1;
  int watch_ = -1;  // the device folder's watch; -1: the file must be looked at
  std::filesystem::path file_;
  std::string name_;  // the file's name in the folder
};

// The profile read last, and what it was read from.
class ProfileCache {
 public:
  static ProfileCache& instance() {
    // Never destroyed: device calls go on while the process ends.
    static ProfileCache* const cache = new ProfileCache;
    return *cache;
  }

  // Returns the cached profile while nothing has changed, and otherwise loads it and creates its
  // entries. The caller shares ownership, so a profile in use survives its replacement.
  std::shared_ptr<const DeviceProfile> current() {
    const std::filesystem::path file = deviceProfileFileName();
    std::shared_ptr<const DeviceProfile> profile;
    {
      std::lock_guard lock(mutex_);
      const ProfileNotices::Answer answer = notices_.ask(file);
      if (profile_ != nullptr && answer == ProfileNotices::Answer::Unchanged) return profile_;
      // Watch, then look, then load: a change after the watch is set is reported at the next
      // question, and one after the look differs from the stored reading.
      notices_.watch(file);
      // A missing device folder has no profile; nothing needs creating here.
      // A change told of is read even when the file looks the same (a
      // rewrite of the same size within the host's tick of time).
      const FileReading reading = FileReading::of(file);
      if (profile_ != nullptr && answer == ProfileNotices::Answer::Unknown && reading == reading_)
        return profile_;
      // Stored before the entries are created, so that the nested question for the profile finds
      // this copy instead of loading again.
      profile_ = std::make_shared<const DeviceProfile>(
          reading.exists ? loadDeviceProfile(reading.file) : DeviceProfile{});
      reading_ = reading;
      profile = profile_;
    }
    // Outside the lock: creating the entries resolves device paths, which
    // asks for the profile's storage folders again.
    createProfileEntries(*profile);
    return profile;
  }

 private:
  // Holding the mutex across a fork keeps the child from inheriting it locked by a thread it
  // doesn't have, or the cache half changed. Parent and child each unlock their copy, the child
  // after giving up the shared notices.
  ProfileCache() {
    ::pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                     [] {
                       ProfileCache& cache = instance();
                       cache.notices_.forget();
                       cache.mutex_.unlock();
                     });
  }

  std::mutex mutex_;
  ProfileNotices notices_;
  FileReading reading_;
  std::shared_ptr<const DeviceProfile> profile_;
};

// The profile of the device call that stands on this thread.
thread_local int tCallDepth = 0;
// Filled at the first question inside a scope and empty outside of one.
thread_local std::shared_ptr<const DeviceProfile> tCallProfile;

}  // namespace

DeviceCallScope::DeviceCallScope() { ++tCallDepth; }

// Scopes may nest; the profile is let go when the outermost ends, so an inner call can't switch it
// halfway through an outer one.
DeviceCallScope::~DeviceCallScope() {
  if (--tCallDepth == 0) tCallProfile.reset();
}

std::shared_ptr<const DeviceProfile> currentDeviceProfile() {
  if (tCallProfile != nullptr) return tCallProfile;
  std::shared_ptr<const DeviceProfile> profile = ProfileCache::instance().current();
  // Outside a scope nothing is kept, and each question goes to the cache.
  if (tCallDepth > 0) tCallProfile = profile;
  return profile;
}

std::vector<StorageFolder> profileStorageFolders() {
  const std::shared_ptr<const DeviceProfile> profile = currentDeviceProfile();
  std::vector<StorageFolder> folders;
  for (const ProfileStorage& storage : profile->storages) {
    // A storage in fs/ marked as not temporary is left out, though createProfileEntries still
    // makes its folder.
    if ((storage.temporary || !storage.hostFolder.empty()) && isUsableStorageFolder(storage)) {
      folders.push_back(StorageFolder{storage.name, storageHostFolder(storage)});
    }
  }
  return folders;
}

std::optional<FreeSpaceOverride> freeSpaceOverride(std::u16string_view devicePath) {
  const std::shared_ptr<const DeviceProfile> profile = currentDeviceProfile();
  const FreeSpaceOverride* best = nullptr;
  for (const FreeSpaceOverride& entry : profile->freeSpace) {
    if (holds(entry.devicePath, devicePath) &&
        (best == nullptr || entry.devicePath.size() > best->devicePath.size())) {
      best = &entry;
    }
  }
  if (best == nullptr) return std::nullopt;
  // A copy, because best points into a profile this function may be the last to hold.
  return *best;
}

}  // namespace shim

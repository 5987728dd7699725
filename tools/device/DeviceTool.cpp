/*
 * Carries out one command on the simulated device and reports through the two streams and an exit
 * code. runCommand picks the function by the first argument and its count. What tree, reg and
 * snapshot show is first gathered into a sorted Listing by listFolder or listKey and then written
 * by print, so two listings can be compared line by line. Strings are UTF-8 at the command line
 * and in the output, and text and utf8 convert them at the border to the device's wide strings.
 */
#include "tools/device/DeviceTool.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>

#include "platform/FileFinder.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/DeviceProfile.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Registry.h"
#include "zelutils/formats/Digests.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace devicetool {

namespace fs = std::filesystem;
using zelutils::CowString;

namespace {

CowString text(const std::string& utf8) {
  const std::u16string wide = shim::fromUtf8(utf8);
  return CowString(wide.c_str(), static_cast<int>(wide.size()));
}

std::string utf8(const CowString& value) { return shim::toUtf8(value.view()); }

std::string sha1Of(const std::vector<std::uint8_t>& bytes) {
  zelutils::Sha1 sha;
  sha.update(bytes.size(), bytes.data());
  CowString hex;
  sha.hexDigest(hex);
  return utf8(hex);
}

// The high half of each byte comes first, so the bytes 80 00 00 00 give "80000000".
std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const std::uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// Path to description, sorted by path: a map keeps the listing in one order.
using Listing = std::map<std::string, std::string>;

// Every file and folder below the device folder. Storage folders that show
// host folders (the "\Storage Card" of a running program) are not entered.
void listFolder(platform::PlatformAccess& device, const CowString& folder, bool withAttributes,
                Listing& listing) {
  // The finder already stands on the first entry when findFiles succeeds, hence the do loop. A
  // folder for which it fails adds nothing and does not stop the listing.
  std::unique_ptr<platform::FileFinder> finder;
  if (!device.findFiles(folder, finder)) return;
  std::vector<CowString> subFolders;
  CowString name;
  do {
    finder->name(name);
    const CowString path = zelutils::toBackslashes(platform::joinPath(folder, name));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    char attributeText[32];
    std::snprintf(attributeText, sizeof attributeText, " attributes %08X",
                  static_cast<unsigned>(attributes));
    const std::string suffix = withAttributes ? attributeText : "";
    if (finder->isFolder()) {
      // The closing backslash tells a folder's line from a file's.
      listing[utf8(path) + "\\"] = "folder" + suffix;
      // The temporary attribute marks a storage folder here: its own line stays in the listing,
      // but its contents are left out.
      if ((attributes & FILE_ATTRIBUTE_TEMPORARY) == 0) subFolders.push_back(path);
      continue;
    }
    std::vector<std::uint8_t> bytes;
    platform::readWholeFile(device, bytes, path);
    listing[utf8(path)] =
        "size " + std::to_string(bytes.size()) + " sha1 " + sha1Of(bytes) + suffix;
  } while (finder->next());
  // The search is closed before going deeper, so only one is open at a time however deep the
  // folders nest.
  finder.reset();
  for (const CowString& sub : subFolders) listFolder(device, sub, withAttributes, listing);
}

void listKey(platform::PlatformAccess& device, HKEY key, const std::string& path,
             Listing& listing) {
  CowString name;
  std::uint32_t type = 0;
  for (std::uint32_t i = 0; device.regEnumValue(key, i, name, type); ++i) {
    std::uint32_t size = 0;
    // The first query has no buffer and only yields the size; the second fetches the data and is
    // left out for a value without any. The size is taken over again afterwards, so the listing
    // shows what the second query reported. A REG_DWORD of 128 ends up as "type 4 data 80000000",
    // low byte first.
    device.regQueryValue(key, name, type, nullptr, size);
    std::vector<std::uint8_t> data(size);
    if (size > 0) device.regQueryValue(key, name, type, data.data(), size);
    data.resize(size);
    listing[path + " : " + utf8(name)] = "type " + std::to_string(type) + " data " + hexOf(data);
  }
  // The names are collected before any sub key is opened, so the enumeration by index is finished
  // when the recursion starts.
  std::vector<CowString> subKeys;
  CowString className;
  for (std::uint32_t i = 0; device.regEnumKey(key, i, name, className); ++i)
    subKeys.push_back(name);
  for (const CowString& sub : subKeys) {
    const std::string subPath = path + "\\" + utf8(sub);
    // The key gets its line before it is opened, so one that cannot be opened still shows up, only
    // without its values and sub keys.
    listing[subPath] = "key";
    HKEY subKey = nullptr;
    if (!device.regOpenKey(key, sub, platform::RegistryViewDefault, 0, subKey)) continue;
    listKey(device, subKey, subPath, listing);
    device.regCloseKey(subKey);
  }
}

// These names serve both as the roots that reg accepts and as the beginning of the listed paths.
// Their order does not matter to the output, because the map sorts it.
const std::pair<HKEY, const char*> kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
};

void print(const Listing& listing, std::ostream& out) {
  for (const auto& [path, description] : listing) out << path << '\t' << description << '\n';
}

// Returns 2, while the commands' own failures return 1. A program started by run can still end
// with either code itself.
int usage(std::ostream& err) {
  err << "usage: korvan-device tree <device folder> | reg <root\\key> | cat <device file> |\n"
         "       host <device path> | run <device program> [args] | init <profile> |\n"
         "       card <host folder> | snapshot <file>\n"
         "The device is the folder named by KORVAN_DEVICE.\n";
  return 2;
}

int tree(platform::PlatformAccess& device, const std::string& folder, std::ostream& out,
         std::ostream& err) {
  bool isFolder = false;
  if (!device.exists(text(folder), &isFolder) || !isFolder) {
    err << "korvan-device: " << folder << ": no such device folder\n";
    return 1;
  }
  Listing listing;
  listFolder(device, text(folder), false, listing);
  print(listing, out);
  return 0;
}

int reg(platform::PlatformAccess& device, const std::string& keyPath, std::ostream& out,
        std::ostream& err) {
  // "HKEY_CURRENT_USER\Software\Demo" splits into the root and "Software\Demo". Without a
  // backslash the whole text is the root's name and the sub key stays empty, which lists the root
  // itself.
  const std::size_t slash = keyPath.find('\\');
  const std::string rootName = keyPath.substr(0, slash);
  const std::string subKey = slash == std::string::npos ? "" : keyPath.substr(slash + 1);
  for (const auto& [root, name] : kRoots) {
    if (zelutils::compareNoCase(text(rootName), text(name)) != 0) continue;
    HKEY key = nullptr;
    if (!device.regOpenKey(root, text(subKey), platform::RegistryViewDefault, 0, key)) {
      err << "korvan-device: " << keyPath << ": no such key\n";
      return 1;
    }
    Listing listing;
    // The listed paths begin with the root's name as spelled in kRoots, even if it was typed in
    // another case; the sub key keeps the typed spelling.
    listKey(device, key, std::string(name) + (subKey.empty() ? "" : "\\" + subKey), listing);
    device.regCloseKey(key);
    print(listing, out);
    return 0;
  }
  err << "korvan-device: " << keyPath << ": the key must start with a root such as "
      << "HKEY_LOCAL_MACHINE\n";
  return 1;
}

int cat(platform::PlatformAccess& device, const std::string& file, std::ostream& out,
        std::ostream& err) {
  std::vector<std::uint8_t> bytes;
  bool isFolder = false;
  if (!device.exists(text(file), &isFolder) || isFolder ||
      !platform::readWholeFile(device, bytes, text(file))) {
    err << "korvan-device: " << file << ": no such device file\n";
    return 1;
  }
  // The bytes go out unchanged and without an added line end, so the output can be compared with
  // the original file.
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return 0;
}

// Only translates the path; whether anything exists there is not checked.
int host(const std::string& path, std::ostream& out, std::ostream& err) {
  const fs::path hostPath = shim::hostPathOf(shim::fromUtf8(path));
  if (hostPath.empty()) {
    err << "korvan-device: " << path << ": not a path the device can hold\n";
    return 1;
  }
  out << hostPath.string() << '\n';
  return 0;
}

// The command line as the device splits it: arguments with blanks or quotes
// in quotes, inner quotes doubled back-slashed.
std::string commandLineOf(const std::vector<std::string>& args, std::size_t first) {
  std::string line;
  for (std::size_t i = first; i < args.size(); ++i) {
    if (!line.empty()) line += ' ';
    const std::string& arg = args[i];
    // An empty argument needs quotes too, or it would vanish from the line: x, then b c, then an
    // empty one become x "b c" "".
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '"';
    for (const char c : arg) {
      if (c == '"') line += '\\';
      line += c;
    }
    line += '"';
  }
  return line;
}

int run(platform::PlatformAccess& device, const std::vector<std::string>& args, std::ostream& err) {
  std::uint32_t exitCode = 0;
  if (!device.executeProcess(text(args[1]), text(commandLineOf(args, 2)), 0, exitCode)) {
    err << "korvan-device: " << args[1] << ": cannot be started\n";
    return 1;
  }
  // Linux keeps the low byte; a failure whose low byte is 0 stays a failure.
  if (exitCode != 0 && (exitCode & 0xFF) == 0) return 255;
  // 3 comes back as 3, and 259 as 3 too; 256 has become 255 above.
  return static_cast<int>(exitCode & 0xFF);
}

// Puts a host folder into the device as its "\Storage Card", as a person
// puts the card holding the installers into the device.
int card(const std::string& hostFolder, std::ostream& err) {
  std::error_code error;
  if (!fs::is_directory(hostFolder, error)) {
    err << "korvan-device: " << hostFolder << ": no such host folder\n";
    return 1;
  }
  // The canonical path is absolute, so it does not depend on the folder this command was started
  // in.
  shim::insertStorageCard(fs::canonical(hostFolder, error));
  return 0;
}

int init(const std::string& profile, std::ostream& err) {
  const char* named = std::getenv("KORVAN_DEVICE");
  if (named == nullptr || *named == 0) {
    err << "korvan-device: init needs KORVAN_DEVICE to name the new device's folder\n";
    return 1;
  }
  const fs::path folder = named;
  std::error_code error;
  if (fs::exists(folder, error) && !fs::is_empty(folder, error)) {
    err << "korvan-device: " << folder.string() << ": not empty; init makes a new device\n";
    return 1;
  }
  if (!fs::is_regular_file(profile, error)) {
    err << "korvan-device: " << profile << ": no such profile\n";
    return 1;
  }
  fs::create_directories(folder, error);
  // The error code is tested, not the result of create_directories, which is also false when the
  // empty folder was already there.
  if (error || !fs::copy_file(profile, folder / "profile.ini", error)) {
    err << "korvan-device: " << folder.string() << ": cannot be made\n";
    return 1;
  }
  // First use: the file system, the profile's folders, files and seeded
  // registry values, and the registry database.
  shim::deviceFsRoot();
  // This has to come after the copy above, which puts profile.ini into the device folder.
  shim::currentDeviceProfile();
  platform::WinCePlatformAccess device;
  HKEY key = nullptr;
  if (device.regOpenKey(HKEY_LOCAL_MACHINE, u"", platform::RegistryViewDefault, 0, key))
    device.regCloseKey(key);
  CowString path;
  device.getTempPath(path);
  return 0;
}

// Files and registry share one map: device paths begin with a backslash and registry paths with
// "HKEY", so they cannot collide, and the registry lines sort first. The text goes to a temporary
// file beside the target and is renamed over it, so a failed write leaves an earlier snapshot as
// it was.
int snapshot(platform::PlatformAccess& device, const std::string& file, std::ostream& err) {
  Listing listing;
  listFolder(device, u"\\", true, listing);
  // The predefined roots are passed on directly, with no opening or closing. They get no "key"
  // line of their own, only lines for what they hold.
  for (const auto& [root, name] : kRoots) listKey(device, root, name, listing);
  const fs::path temporary = fs::path(file + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    print(listing, out);
    // Flushing here brings out errors of writes still in the buffer, and the end of the block
    // closes the file before it is renamed.
    if (!out.flush()) {
      err << "korvan-device: " << file << ": cannot be written\n";
      return 1;
    }
  }
  std::error_code error;
  fs::rename(temporary, file, error);
  if (error) {
    err << "korvan-device: " << file << ": cannot be written\n";
    return 1;
  }
  return 0;
}

}  // namespace

// init, host and card are answered before the device access is made; init creates its own once the
// profile is in place. A known command with the wrong number of arguments falls through to the
// usage text, and only run takes more than one.
int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usage(err);
  const std::string& command = args[0];
  const bool oneArgument = args.size() == 2;
  if (command == "init" && oneArgument) return init(args[1], err);
  if (command == "host" && oneArgument) return host(args[1], out, err);
  if (command == "card" && oneArgument) return card(args[1], err);
  platform::WinCePlatformAccess device;
  if (command == "tree" && oneArgument) return tree(device, args[1], out, err);
  if (command == "reg" && oneArgument) return reg(device, args[1], out, err);
  if (command == "cat" && oneArgument) return cat(device, args[1], out, err);
  if (command == "run" && args.size() >= 2) return run(device, args, err);
  if (command == "snapshot" && oneArgument) return snapshot(device, args[1], err);
  return usage(err);
}

}  // namespace devicetool

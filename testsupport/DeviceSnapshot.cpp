/*
 * Flattens a device's folders, files and registry into one sorted map from path to descriptive
 * text, and compares two such maps. take walks the folders from the root and then the four
 * registry roots; both walks are recursive and add to the same entries_. compare works on the
 * stored texts alone, so the device may have changed or gone by then.
 */
#include "testsupport/DeviceSnapshot.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/FileFinder.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Registry.h"
#include "testsupport/TextConversion.h"
#include "zelutils/formats/Digests.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace testsupport {

using zelutils::CowString;

namespace {

// Two digits for each byte, high half first: the bytes 0x4F 0x0A give "4f0a".
std::string hex(const std::uint8_t* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

CowString textOf(const std::string& utf8Text) {
  return CowString(shim::fromUtf8(utf8Text).c_str());
}

}  // namespace

DeviceSnapshot DeviceSnapshot::take(platform::PlatformAccess& device,
                                    const std::vector<std::u16string>& skipFolders) {
  DeviceSnapshot snapshot;
  // Has to come before takeFolder, which consults this list at every folder it meets.
  snapshot.skipFolders_ = skipFolders;
  snapshot.takeFolder(device, u"\\");
  const std::pair<HKEY, const char*> roots[] = {
      {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
      {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
      {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
      {HKEY_USERS, "HKEY_USERS"},
  };
  for (const auto& [root, name] : roots) snapshot.takeKey(device, root, name);
  return snapshot;
}

void DeviceSnapshot::takeFolder(platform::PlatformAccess& device, const CowString& folder) {
  std::unique_ptr<platform::FileFinder> finder;
  // A folder that gives no finder adds nothing here; its own entry was already made by the call
  // for its parent.
  if (!device.findFiles(folder, finder)) return;
  std::vector<CowString> subFolders;
  CowString name;
  // The finder already stands on its first entry when findFiles succeeds, so the name is read
  // before next() is called.
  do {
    finder->name(name);
    if (name == u"." || name == u"..") continue;
    const CowString path = zelutils::toBackslashes(platform::joinPath(folder, name));
    if (finder->isFolder()) {
      // Recorded before the skip test, so a skipped folder still shows whether it exists, while
      // nothing below it is listed.
      entries_[utf8(path)] = "folder";
      const bool skipped =
          std::any_of(skipFolders_.begin(), skipFolders_.end(), [&](const std::u16string& skip) {
            return zelutils::compareNoCase(path, skip.c_str()) == 0;
          });
      if (!skipped) subFolders.push_back(path);
      continue;
    }
    std::vector<std::uint8_t> bytes;
    platform::readWholeFile(device, bytes, path);
    zelutils::Adler32 digest;
    digest.update(bytes.size(), bytes.data());
    std::uint64_t written = 0;
    device.getFileTimes(path, nullptr, nullptr, &written);
    // The longest text fits: 10 + 20 + 8 + 8 + 6 + 20 = 72 characters with two 20-digit numbers
    // and an 8-digit digest.
    char description[96];
    std::snprintf(description, sizeof description, "file size %zu digest %08x time %llu",
                  bytes.size(), digest.value(), static_cast<unsigned long long>(written));
    entries_[utf8(path)] = description;
  } while (finder->next());
  // The search is released before descending, so however deep the tree is, the walk holds one
  // finder at a time.
  finder.reset();
  for (const CowString& sub : subFolders) takeFolder(device, sub);
}

void DeviceSnapshot::takeKey(platform::PlatformAccess& device, HKEY key, const std::string& path) {
  CowString name;
  std::uint32_t type = 0;
  for (std::uint32_t i = 0; device.regEnumValue(key, i, name, type); ++i) {
    std::uint32_t size = 0;
    // Asked twice: the null buffer makes the first call report the size, and the second fills a
    // vector of that size.
    device.regQueryValue(key, name, type, nullptr, size);
    std::vector<std::uint8_t> data(size);
    device.regQueryValue(key, name, type, data.data(), size);
    // The colon keeps values apart from subkeys, which are joined with a backslash, so a value and
    // a subkey of the same name get separate entries.
    entries_[path + ":" + utf8(name)] =
        "value type " + std::to_string(type) + " data " + hex(data.data(), size);
  }
  // The names are collected first, so the enumeration by index is over before any subkey is opened
  // and walked.
  std::vector<CowString> subKeys;
  CowString className;
  for (std::uint32_t i = 0; device.regEnumKey(key, i, name, className); ++i) {
    subKeys.push_back(name);
  }
  for (const CowString& sub : subKeys) {
    const std::string subPath = path + "\\" + utf8(sub);
    // Entered before the key is opened, so a key that refuses to open still appears, only without
    // content.
    entries_[subPath] = "key";
    HKEY subKey = nullptr;
    if (!device.regOpenKey(key, sub, platform::RegistryViewDefault, 0, subKey)) continue;
    takeKey(device, subKey, subPath);
    device.regCloseKey(subKey);
  }
}

std::vector<std::string> DeviceSnapshot::compare(
    const DeviceSnapshot& after, const std::vector<std::u16string>& leaveOut) const {
  // A plain text prefix, not a whole path part: leaving out "\Temp" also leaves out
  // "\Temporary\a.txt". The path is converted back from UTF-8 first, so that its length is counted
  // in the same units as the prefix.
  const auto leftOut = [&](const std::string& path) {
    const CowString text = textOf(path);
    for (const std::u16string& prefix : leaveOut) {
      const int length = static_cast<int>(prefix.size());
      if (text.length() >= length &&
          zelutils::compareNoCase(text.left(length), prefix.c_str()) == 0) {
        return true;
      }
    }
    return false;
  };
  // Merges both maps by path, with pointers to the descriptions in the two snapshots. A side that
  // lacks the path keeps a null pointer, which is how the loop below tells "only before" and "only
  // after" from "changed".
  std::map<std::string, std::pair<const std::string*, const std::string*>> both;
  for (const auto& [path, description] : entries_) both[path].first = &description;
  for (const auto& [path, description] : after.entries_) both[path].second = &description;
  std::vector<std::string> differences;
  for (const auto& [path, pair] : both) {
    if (leftOut(path)) continue;
    const auto [before, now] = pair;
    if (!now) {
      differences.push_back("only before: " + path + " (" + *before + ")");
    } else if (!before) {
      differences.push_back("only after: " + path + " (" + *now + ")");
    } else if (*before != *now) {
      differences.push_back("changed: " + path + " (" + *before + " -> " + *now + ")");
    }
  }
  return differences;
}

}  // namespace testsupport

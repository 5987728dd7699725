/*
 * Builds file checksums, typed registry access and the deletion of key trees out of simpler calls
 * of the same object. The typed registry functions go through setRegistryValue or
 * queryRegistryValue, which open, use and close the key within one call, so no key stays open
 * between them. Texts and lists are read in two queries, the first for type and size, the second
 * for the data, which unitsOf then turns into characters. createSymbolicLink and writeIniKey do
 * nothing here and report failure.
 */
#include "platform/PlatformAccess.h"

#include <algorithm>
#include <optional>

#include "platform/FileDigests.h"

namespace platform {

// True only says that the list was not empty: callers must look at the records, which follow the
// order of the paths, to see which files were read.
bool PlatformAccess::computeFileChecksums(const std::vector<CowString>& paths,
                                          std::vector<FileChecksum>& records) {
  if (paths.empty()) return false;
  records.resize(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::int32_t file = openFileForRead(paths[i]);
    if (file == kNoFile) {
      // A file that cannot be opened ends the run. With three paths and the second missing, the
      // first record stays, the other two are zeroed and the third file is not tried. The fill
      // also wipes what a reused vector held before.
      std::fill(records.begin() + static_cast<std::ptrdiff_t>(i), records.end(), FileChecksum{});
      break;
    }
    std::uint64_t size = 0;
    getOpenFileSize(file, size);
    // A file that cannot be read through gets a zero record, which matches
    // no file written (an empty file's checksum is 0x00010000).
    const std::optional<std::uint32_t> checksum = adler32OfFileRange(*this, file, 0, size);
    // Unlike a failed open, a failed read zeroes only this file's record, and the loop goes on.
    records[i] =
        checksum ? FileChecksum{*checksum, static_cast<std::uint32_t>(size)} : FileChecksum{};
    closeFile(file);
  }
  return true;
}

bool PlatformAccess::createSymbolicLink(const CowString&, const CowString&, bool) { return false; }

bool PlatformAccess::writeIniKey(const CowString&, const CowString&, const CowString&,
                                 const CowString&) {
  return false;
}

bool PlatformAccess::setRegistryValue(HKEY root, const CowString& subKey, std::int32_t view,
                                      const CowString& valueName, std::uint32_t type,
                                      const void* data, std::uint32_t size) {
  HKEY key = nullptr;
  if (!regCreateKey(root, subKey, view, key)) return false;
  const bool written = regSetValue(key, valueName, type, data, size);
  regCloseKey(key);
  return written;
}

// Shifting the bytes out makes the stored order independent of the processor: 0x12345678 is stored
// as 78 56 34 12.
bool PlatformAccess::setRegistryDword(HKEY root, const CowString& subKey, std::int32_t view,
                                      const CowString& valueName, std::uint32_t value) {
  // Stored little-endian, as the device does.
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return setRegistryValue(root, subKey, view, valueName, REG_DWORD, bytes, sizeof bytes);
}

bool PlatformAccess::setRegistryString(HKEY root, const CowString& subKey, std::int32_t view,
                                       const CowString& valueName, const CowString& text,
                                       bool expandable) {
  // Counted in bytes with the terminator: "ab" takes (2 + 1) * 2 = 6.
  const auto size = static_cast<std::uint32_t>((text.length() + 1) * 2);
  return setRegistryValue(root, subKey, view, valueName, expandable ? REG_EXPAND_SZ : REG_SZ,
                          text.c_str(), size);
}

// size is the buffer's capacity going in and the data's size coming out; the readers below pass a
// null buffer to learn the size alone.
bool PlatformAccess::queryRegistryValue(HKEY root, const CowString& subKey, std::int32_t view,
                                        const CowString& valueName, std::uint32_t& type,
                                        void* buffer, std::uint32_t& size) {
  HKEY key = nullptr;
  if (!regOpenKey(root, subKey, view, 0, key)) return false;
  const bool read = regQueryValue(key, valueName, type, buffer, size);
  regCloseKey(key);
  return read;
}

namespace {

// The UTF-16LE units of registry data; an odd last byte is no whole unit.
std::vector<char16_t> unitsOf(const std::vector<std::uint8_t>& data, std::uint32_t size) {
  // The smaller size keeps the loop inside data even if the second query reports more than was
  // allocated. Seven bytes give three units.
  const std::size_t count = std::min<std::size_t>(size, data.size()) / 2;
  std::vector<char16_t> units(count);
  for (std::size_t i = 0; i < count; ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (static_cast<unsigned>(data[2 * i + 1]) << 8));
  }
  return units;
}

}  // namespace

// On failure text stays as it was, whereas getRegistryDword leaves 0 and getRegistryMultiString an
// empty list.
bool PlatformAccess::getRegistryString(HKEY root, const CowString& subKey, std::int32_t view,
                                       const CowString& valueName, CowString& text) {
  std::uint32_t type = REG_NONE;
  std::uint32_t size = 0;
  if (!queryRegistryValue(root, subKey, view, valueName, type, nullptr, size)) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  std::vector<std::uint8_t> data(size);
  if (!queryRegistryValue(root, subKey, view, valueName, type, data.data(), size)) return false;
  // A stored text without terminator ends with the data.
  const std::vector<char16_t> units = unitsOf(data, size);
  // Anything behind the first null character is dropped.
  const auto end = std::find(units.begin(), units.end(), u'\0');
  text = CowString(units.data(), static_cast<int>(end - units.begin()));
  return true;
}

bool PlatformAccess::getRegistryDword(HKEY root, const CowString& subKey, std::int32_t view,
                                      const CowString& valueName, std::uint32_t& value) {
  value = 0;
  // Zeroed first, so a REG_DWORD stored with fewer than four bytes reads as if its upper bytes
  // were 0.
  std::uint8_t bytes[4] = {};
  std::uint32_t type = REG_NONE;
  std::uint32_t size = sizeof bytes;
  if (!queryRegistryValue(root, subKey, view, valueName, type, bytes, size)) return false;
  if (type != REG_DWORD) return false;
  value = bytes[0] | (static_cast<std::uint32_t>(bytes[1]) << 8) |
          (static_cast<std::uint32_t>(bytes[2]) << 16) |
          (static_cast<std::uint32_t>(bytes[3]) << 24);
  return true;
}

bool PlatformAccess::getRegistryMultiString(HKEY root, const CowString& subKey, std::int32_t view,
                                            const CowString& valueName,
                                            std::vector<CowString>& texts) {
  texts.clear();
  std::uint32_t type = REG_NONE;
  std::uint32_t size = 0;
  if (!queryRegistryValue(root, subKey, view, valueName, type, nullptr, size)) return false;
  if (type != REG_MULTI_SZ) return false;
  std::vector<std::uint8_t> data(size);
  if (!queryRegistryValue(root, subKey, view, valueName, type, data.data(), size)) return false;
  // Each text ends at its terminator; the list at the first empty text or at
  // the end of the data, which may lack the final terminators.
  const std::vector<char16_t> units = unitsOf(data, size);
  // For the units a, b, 0, c, 0, 0 the first text ends at index 2 and the second at 4; at 5 the
  // empty text ends the list.
  auto start = units.begin();
  while (start != units.end()) {
    const auto end = std::find(start, units.end(), u'\0');
    if (end == start) break;
    texts.emplace_back(&*start, static_cast<int>(end - start));
    // A last text without terminator ends here, since end + 1 would step past the end of the
    // units.
    if (end == units.end()) break;
    start = end + 1;
  }
  return true;
}

// Tries a plain delete first and empties the key only when that fails. A key that does not exist
// fails all three calls and gives false.
bool PlatformAccess::deleteRegistryKeyTree(HKEY root, const CowString& subKey, std::int32_t view) {
  if (regDeleteKey(root, subKey, view)) return true;
  HKEY key = nullptr;
  if (regOpenKey(root, subKey, view, 0, key)) {
    CowString name;
    CowString className;
    // Index 0 is asked for each time because every deletion moves the remaining sub-keys up. A
    // sub-key that cannot be deleted must end the loop, or it would be found again forever.
    while (regEnumKey(key, 0, name, className) && deleteRegistryKeyTree(key, name, view)) {
    }
    regCloseKey(key);
  }
  // Runs after the key's own handle is closed and decides the result. Sub-keys deleted before a
  // failure stay deleted.
  return regDeleteKey(root, subKey, view);
}

}  // namespace platform

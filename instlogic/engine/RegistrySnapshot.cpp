/*
 * Reads registry keys with their values and sub-keys into memory, writes them back, and turns them
 * into lists of texts and back again. capture records the state of the moment, so it belongs
 * before the first change. restore compares the present registry with each kept tree, removes what
 * is extra and rewrites what differs. recordEntries and fromRecordEntries depend on the same order
 * of entries, since the reader attaches each value, sub-key and parent according to the keys read
 * before it.
 */
#include "instlogic/engine/RegistrySnapshot.h"

#include <optional>
#include <string>

#include "instlogic/engine/EngineLog.h"
#include "platform/PathText.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// Each call here that takes a view gets this one; a restore through another view could act on
// different keys than those captured.
constexpr std::int32_t kView = platform::RegistryViewForce64;

bool keyExists(platform::PlatformAccess& side, HKEY root, const CowString& path) {
  HKEY key = nullptr;
  if (!side.regOpenKey(root, path, kView, 0, key)) return false;
  side.regCloseKey(key);
  return true;
}

// The roots a snapshot's record names.
struct RootName {
  HKEY root;
  const char16_t* name;
};
const RootName kRootNames[] = {{HKEY_CLASSES_ROOT, u"HKCR"},
                               {HKEY_CURRENT_USER, u"HKCU"},
                               {HKEY_LOCAL_MACHINE, u"HKLM"},
                               {HKEY_USERS, u"HKU"}};

CowString rootName(HKEY root) {
  for (const RootName& known : kRootNames) {
    if (known.root == root) return known.name;
  }
  return {};
}

HKEY rootNamed(const CowString& name) {
  for (const RootName& known : kRootNames) {
    if (name == known.name) return known.root;
  }
  return nullptr;
}

CowString hexOf(const std::vector<std::uint8_t>& bytes) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return CowString(text.c_str());
}

// Reverses hexOf and accepts only its lower-case digits: "3a0f" gives the bytes 58 and 15. An
// empty text is valid and gives no bytes, as a value without data needs; an odd length or any
// other character gives nullopt.
std::optional<std::vector<std::uint8_t>> bytesOfHex(const CowString& text) {
  const auto digit = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
  };
  if (text.length() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(text.length() / 2));
  for (int i = 0; i < text.length(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

// "a\b" is inside "a" and inside "a\b" itself, without regard to case.
bool isInside(const CowString& path, const CowString& folder) {
  if (path.length() < folder.length()) return false;
  if (zelutils::compareNoCase(path.left(folder.length()), folder) != 0) return false;
  // The character after the common part must be a separator: "Software\AppData" begins with
  // "Software\App" but has "D" at index 12, so it is not inside.
  return path.length() == folder.length() || path[folder.length()] == u'\\';
}

}  // namespace

void RegistrySnapshot::capture(platform::PlatformAccess& side, HKEY root, const CowString& path) {
  CowString normal = zelutils::toBackslashes(path);
  while (!normal.isEmpty() && normal[normal.length() - 1] == u'\\') {
    normal = normal.left(normal.length() - 1);
  }
  while (!normal.isEmpty() && normal[0] == u'\\') normal = normal.midFrom(1);
  if (normal.isEmpty()) return;
  // After this loop no kept key lies inside another of the same root, so restore never handles one
  // key from two different records.
  for (auto it = keys_.begin(); it != keys_.end();) {
    if (it->root == root && isInside(normal, it->key.name)) return;
    // A key kept before inside this one is kept again with it.
    it = it->root == root && isInside(it->key.name, normal) ? keys_.erase(it) : it + 1;
  }
  Top top;
  top.root = root;
  top.key.name = normal;
  read(side, root, normal, top.key);
  std::vector<CowString> parents;
  platform::pathPrefixes(normal, parents);
  for (const CowString& parent : parents) {
    // With only Software present, capturing Software\Vendor\App notes Software\Vendor as missing.
    // The length test keeps the key itself out of the list, since its own absence is already held
    // in existed.
    if (parent.length() < normal.length() && !keyExists(side, root, parent)) {
      top.missingParents.push_back(parent);
    }
  }
  keys_.push_back(std::move(top));
}

void RegistrySnapshot::read(platform::PlatformAccess& side, HKEY root, const CowString& path,
                            Key& key) {
  HKEY opened = nullptr;
  key.existed = side.regOpenKey(root, path, kView, 0, opened);
  if (!key.existed) return;
  CowString name;
  std::uint32_t type = 0;
  for (std::uint32_t i = 0; side.regEnumValue(opened, i, name, type); ++i) {
    Value value;
    value.name = name;
    std::uint32_t size = 0;
    side.regQueryValue(opened, name, value.type, nullptr, size);
    value.data.resize(size);
    if (size > 0 && !side.regQueryValue(opened, name, value.type, value.data.data(), size)) {
      size = 0;
    }
    value.data.resize(size);
    key.values.push_back(std::move(value));
  }
  std::vector<CowString> names;
  CowString className;
  for (std::uint32_t i = 0; side.regEnumKey(opened, i, name, className); ++i) {
    names.push_back(name);
  }
  // The names were gathered first so that the handle can be closed before the descent; one key is
  // open at a time, however deep the tree is.
  side.regCloseKey(opened);
  for (const CowString& sub : names) {
    Key subKey;
    subKey.name = sub;
    read(side, root, path + u"\\" + sub, subKey);
    key.subKeys.push_back(std::move(subKey));
  }
}

bool RegistrySnapshot::write(platform::PlatformAccess& side, HKEY root, const CowString& path,
                             const Key& key) {
  if (!key.existed) {
    side.deleteRegistryKeyTree(root, path, kView);
    // Success is judged by the key being gone, so a key that the run never made counts as restored
    // too.
    return !keyExists(side, root, path);
  }
  HKEY opened = nullptr;
  if (!side.regCreateKey(root, path, kView, opened)) {
    logError(u"The registry key " + path + u" cannot be restored");
    return false;
  }
  bool ok = true;
  // Values and keys the run added go; those it changed or deleted come back.
  std::vector<CowString> added;
  CowString name;
  std::uint32_t type = 0;
  for (std::uint32_t i = 0; side.regEnumValue(opened, i, name, type); ++i) {
    bool kept = false;
    for (const Value& value : key.values)
      kept = kept || zelutils::compareNoCase(value.name, name) == 0;
    // Extra names are only collected here, because deleting during the enumeration would shift the
    // indexes and skip entries.
    if (!kept) added.push_back(name);
  }
  for (const CowString& value : added) side.regDeleteValue(opened, value);
  for (const Value& value : key.values) {
    std::uint32_t size = 0;
    std::uint32_t currentType = 0;
    std::vector<std::uint8_t> current;
    if (side.regQueryValue(opened, value.name, currentType, nullptr, size)) {
      current.resize(size);
      if (size > 0) side.regQueryValue(opened, value.name, currentType, current.data(), size);
      current.resize(size);
      if (currentType == value.type && current == value.data) continue;
    }
    if (!side.regSetValue(opened, value.name, value.type, value.data.data(),
                          static_cast<std::uint32_t>(value.data.size()))) {
      logError(u"The registry value " + path + u"\\" + value.name + u" cannot be restored");
      ok = false;
    }
  }
  std::vector<CowString> addedKeys;
  CowString className;
  for (std::uint32_t i = 0; side.regEnumKey(opened, i, name, className); ++i) {
    bool kept = false;
    for (const Key& sub : key.subKeys) kept = kept || zelutils::compareNoCase(sub.name, name) == 0;
    if (!kept) addedKeys.push_back(name);
  }
  side.regCloseKey(opened);
  for (const CowString& sub : addedKeys)
    side.deleteRegistryKeyTree(root, path + u"\\" + sub, kView);
  // The call stands before "&& ok" so that it runs even after an earlier failure: one key that
  // cannot be restored does not hold back the others.
  for (const Key& sub : key.subKeys) ok = write(side, root, path + u"\\" + sub.name, sub) && ok;
  return ok;
}

bool RegistrySnapshot::restore(platform::PlatformAccess& side) const {
  bool ok = true;
  // Kept keys may share a missing parent. If Software\Vendor\A and Software\Vendor\B were both
  // absent and the run made both, Vendor still holds B after A is deleted and stays; once B is
  // gone too, B's own list removes Vendor. A parent that still holds something ends the inner
  // loop, since those above it are then not empty either.
  for (const Top& top : keys_) {
    ok = write(side, top.root, top.key.name, top.key) && ok;
    // Deepest first: a parent the run made goes once nothing is left in it.
    for (const CowString& parent : top.missingParents) {
      bool empty = false;
      if (!side.regKeyIsEmpty(top.root, parent, kView, empty) || !empty) break;
      side.regDeleteKey(top.root, parent, kView);
    }
  }
  return ok;
}

std::vector<std::vector<CowString>> RegistrySnapshot::recordEntries() const {
  std::vector<std::vector<CowString>> entries;
  for (const Top& top : keys_) {
    addEntries(top.key, top.root, top.key.name, 0, entries);
    // These must come before the next kept key, because the reader gives a parent entry to the
    // kept key read last.
    for (const CowString& parent : top.missingParents) entries.push_back({u"parent", parent});
  }
  entries.push_back({u"keys"});
  return entries;
}

void RegistrySnapshot::addEntries(const Key& key, HKEY root, const CowString& path,
                                  std::int32_t depth,
                                  std::vector<std::vector<CowString>>& entries) {
  entries.push_back(
      {u"key", rootName(root), path, zelutils::formatInt(depth), key.existed ? u"1" : u"0"});
  // Values come before sub-keys, because the reader adds a value to the key read last; written
  // later, it would land in a sub-key.
  for (const Value& value : key.values) {
    entries.push_back({u"value", value.name, zelutils::formatUInt(value.type), hexOf(value.data)});
  }
  for (const Key& sub : key.subKeys) {
    addEntries(sub, root, path + u"\\" + sub.name, depth + 1, entries);
  }
}

RegistrySnapshot RegistrySnapshot::fromRecordEntries(
    const std::vector<std::vector<CowString>>& entries) {
  RegistrySnapshot snapshot;
  std::vector<Top> pending;
  // The keys from the kept key down to the one read last.
  std::vector<Key*> chain;
  bool broken = false;
  for (const std::vector<CowString>& entry : entries) {
    if (entry.empty()) continue;
    const CowString& kind = entry.front();
    if (kind == u"keys") {
      // One bad entry drops its whole group up to the end entry; the group after it starts afresh.
      if (!broken) {
        for (Top& top : pending) snapshot.keys_.push_back(std::move(top));
      }
      pending.clear();
      chain.clear();
      broken = false;
    } else if (kind == u"key") {
      std::int32_t depth = -1;
      const HKEY root = entry.size() == 5 ? rootNamed(entry[1]) : nullptr;
      // A key may lie at most one level below the last one read: after a kept key the chain holds
      // one pointer, so depth 1 passes and depth 2 breaks the group.
      if (root == nullptr || !zelutils::parseInt(entry[3].c_str(), depth) || depth < 0 ||
          static_cast<std::size_t>(depth) > chain.size() || (depth > 0 && pending.empty()) ||
          entry[2].isEmpty()) {
        broken = true;
        continue;
      }
      Key key;
      key.existed = entry[4] == u"1";
      if (depth == 0) {
        key.name = entry[2];
        pending.push_back(Top{root, std::move(key), {}});
        // The push_back may move the earlier kept keys, but the chain now points only at the new
        // one, so no stale pointer stays in use.
        chain.assign(1, &pending.back().key);
        continue;
      }
      key.name = entry[2].midFrom(zelutils::lastSeparatorIndex(entry[2]) + 1);
      // Cutting the chain to the depth leaves the parent at its end: after depths 0, 1 and 2,
      // another 1 cuts three pointers to one, the kept key. Pointers to siblings are gone before
      // the push_back below can move them.
      chain.resize(static_cast<std::size_t>(depth));
      chain.back()->subKeys.push_back(std::move(key));
      chain.push_back(&chain.back()->subKeys.back());
    } else if (kind == u"value") {
      std::uint32_t type = 0;
      const std::optional<std::vector<std::uint8_t>> data =
          entry.size() == 4 ? bytesOfHex(entry[3]) : std::nullopt;
      if (chain.empty() || !data || !zelutils::parseUInt(entry[2].c_str(), type)) {
        broken = true;
        continue;
      }
      chain.back()->values.push_back(Value{entry[1], type, *data});
    } else if (kind == u"parent") {
      if (pending.empty() || entry.size() != 2) {
        broken = true;
        continue;
      }
      pending.back().missingParents.push_back(entry[1]);
    }
  }
  return snapshot;
}

}  // namespace instlogic

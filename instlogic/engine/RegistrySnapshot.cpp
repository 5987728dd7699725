#include "instlogic/engine/RegistrySnapshot.h"

#include "instlogic/engine/EngineLog.h"
#include "platform/PathText.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

constexpr std::int32_t kView = platform::RegistryViewForce64;

bool keyExists(platform::PlatformAccess& side, HKEY root, const CowString& path) {
  HKEY key = nullptr;
  if (!side.regOpenKey(root, path, kView, 0, key)) return false;
  side.regCloseKey(key);
  return true;
}

// "a\b" is inside "a" and inside "a\b" itself, without regard to case.
bool isInside(const CowString& path, const CowString& folder) {
  if (path.length() < folder.length()) return false;
  if (zelutils::compareNoCase(path.left(folder.length()), folder) != 0) return false;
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
  for (const Key& sub : key.subKeys) ok = write(side, root, path + u"\\" + sub.name, sub) && ok;
  return ok;
}

bool RegistrySnapshot::restore(platform::PlatformAccess& side) const {
  bool ok = true;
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

}  // namespace instlogic

/*
 * Stores a tree of registry keys and their values as database rows and reports outcomes as Win32
 * error codes. Operations on stored data run inside one database_.read or database_.write
 * callback; the private helpers open no transaction themselves and rely on being called from such
 * a callback. Paths are cut into names by splitPath and then walked name by name from a starting
 * key id through findChild. Each key and value row holds the name as written and a folded form,
 * and lookups by name compare only the folded one.
 */
#include "shim/kernel/RegistryStore.h"

#include "shim/kernel/CaseTable.h"
#include "shim/kernel/Clock.h"
#include "shim/kernel/Errors.h"

namespace shim {

namespace {

// Both name limits count UTF-16 units, not bytes, and a name of exactly the limit is accepted.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
// Root ids run from here without a gap. rootId and the root guard in deleteKey both compute from
// this start and kPredefinedKeyCount, so the rows with these ids must stay reserved for the roots.
constexpr RegistryKeyId kFirstRootId = 1;
constexpr std::uintptr_t kFirstPredefinedKey = 0x80000000u;
constexpr std::uintptr_t kPredefinedKeyCount = 4;

// Saturates instead of wrapping: a plain cast would turn 0x100000000 into 0, while this gives
// 0xFFFFFFFF.
DWORD clampToDword(std::int64_t value) {
  return value < 0 ? 0 : value > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<DWORD>(value);
}

}  // namespace

// Folds unit by unit, so the length never changes. The result is stored in the fold columns, so a
// changed case table would leave existing rows with affected characters unreachable by name.
std::u16string foldRegistryName(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = caseFold(c);
  return folded;
}

RegistryKeyId RegistryStore::rootId(std::uintptr_t predefinedKey) {
  if (predefinedKey < kFirstPredefinedKey ||
      predefinedKey >= kFirstPredefinedKey + kPredefinedKeyCount) {
    return 0;
  }
  // For example, 0x80000002 gives 1 + 2 = 3.
  return kFirstRootId + static_cast<RegistryKeyId>(predefinedKey - kFirstPredefinedKey);
}

DWORD RegistryStore::splitPath(std::u16string_view path, std::vector<std::u16string>& names) {
  names.clear();
  size_t start = 0;
  // An empty path makes one pass, adds nothing and succeeds, so it names the starting key itself.
  // For "\A\\B" the empty stretches are skipped and the names are "A" and "B".
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) {
      // On this error the names before the long one are already in the output, so callers must not
      // use it.
      if (end - start > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
      names.emplace_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

bool RegistryStore::keyExists(RegistryKeyId key) {
  Statement query = database_.prepare("SELECT 1 FROM registry_keys WHERE id = ?");
  return query.bind(1, key).step();
}

DWORD RegistryStore::checkKey(RegistryKeyId key) {
  return database_.read([&] { return keyExists(key) ? ERROR_SUCCESS : ERROR_KEY_DELETED; });
}

// Looks only at direct children of the parent; 0 means there is none, so no key row may have the
// id 0.
RegistryKeyId RegistryStore::findChild(RegistryKeyId parent, std::u16string_view name) {
  Statement query = database_.prepare("SELECT id FROM registry_keys WHERE parent = ? AND fold = ?");
  query.bind(1, parent).bind(2, std::u16string_view(foldRegistryName(name)));
  return query.step() ? query.integer(0) : 0;
}

void RegistryStore::writeValue(RegistryKeyId key, std::u16string_view name, DWORD type,
                               std::span<const BYTE> data) {
  // The conflict branch updates only type and data, so the row keeps its id, which enumValue sorts
  // by, and its first spelling. Setting "Foo" and then "FOO" leaves one value named "Foo" with the
  // second data. This needs a unique constraint over key and fold.
  Statement upsert = database_.prepare(
      "INSERT INTO registry_values(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
      "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
  upsert.bind(1, key)
      .bind(2, name)
      .bind(3, std::u16string_view(foldRegistryName(name)))
      .bind(4, static_cast<std::int64_t>(type))
      .bind(5, data)
      .run();
}

void RegistryStore::touch(RegistryKeyId key) {
  Statement update = database_.prepare("UPDATE registry_keys SET written = ? WHERE id = ?");
  update.bind(1, static_cast<std::int64_t>(currentClock().utcFileTime())).bind(2, key).run();
}

// Must run inside a write transaction. Missing keys are inserted on the way down, each new one
// becoming the parent of the next: with A present, the path A, B, C inserts B under A and C under
// B, and returns the id of C. An empty path returns the parent with created false.
std::pair<DWORD, RegistryKeyId> RegistryStore::createPath(RegistryKeyId parent,
                                                          const std::vector<std::u16string>& path,
                                                          bool& created) {
  created = false;
  if (!keyExists(parent)) return {ERROR_KEY_DELETED, 0};
  RegistryKeyId key = parent;
  for (const std::u16string& name : path) {
    if (const RegistryKeyId existing = findChild(key, name); existing != 0) {
      key = existing;
      continue;
    }
    Statement insert = database_.prepare(
        "INSERT INTO registry_keys(parent, name, fold, written) VALUES(?, ?, ?, ?)");
    insert.bind(1, key)
        .bind(2, std::u16string_view(name))
        .bind(3, std::u16string_view(foldRegistryName(name)))
        .bind(4, static_cast<std::int64_t>(currentClock().utcFileTime()))
        .run();
    // Read straight after the insert, because it refers to the latest inserted row.
    const RegistryKeyId child = database_.lastInsertId();
    // A new sub-key counts as a change of its parent, so the parent's written time moves too.
    touch(key);
    key = child;
    created = true;
  }
  return {ERROR_SUCCESS, key};
}

DWORD RegistryStore::createKey(RegistryKeyId parent, const std::vector<std::u16string>& path,
                               RegistryKeyId& key, bool& created) {
  auto [error, id] = database_.write([&] { return createPath(parent, path, created); });
  // Assigned on failure as well: the caller's key becomes 0 when the parent is gone.
  key = id;
  return error;
}

DWORD RegistryStore::openKey(RegistryKeyId parent, const std::vector<std::u16string>& path,
                             RegistryKeyId& key) {
  return database_.read([&]() -> DWORD {
    if (!keyExists(parent)) return ERROR_KEY_DELETED;
    RegistryKeyId id = parent;
    for (const std::u16string& name : path) {
      id = findChild(id, name);
      if (id == 0) return ERROR_FILE_NOT_FOUND;
    }
    // Reached only when the whole path was found; on an error the caller's key keeps its old
    // value.
    key = id;
    return ERROR_SUCCESS;
  });
}

DWORD RegistryStore::deleteKey(RegistryKeyId parent, const std::vector<std::u16string>& path) {
  return database_.write([&]() -> DWORD {
    if (!keyExists(parent)) return ERROR_KEY_DELETED;
    RegistryKeyId id = parent;
    for (const std::u16string& name : path) {
      id = findChild(id, name);
      if (id == 0) return ERROR_FILE_NOT_FOUND;
    }
    // An empty path leaves id at the parent, so a root can get this far. The ids 1 to 4 are below
    // 1 + 4 = 5 and are refused.
    if (id < kFirstRootId + static_cast<RegistryKeyId>(kPredefinedKeyCount)) {
      return ERROR_ACCESS_DENIED;
    }
    Statement children = database_.prepare("SELECT 1 FROM registry_keys WHERE parent = ? LIMIT 1");
    if (children.bind(1, id).step()) return ERROR_ACCESS_DENIED;
    // The parent has to be read before the row is deleted, as touch needs it afterwards.
    Statement parentOf = database_.prepare("SELECT parent FROM registry_keys WHERE id = ?");
    parentOf.bind(1, id).step();
    const RegistryKeyId owner = parentOf.integer(0);
    database_.prepare("DELETE FROM registry_values WHERE key = ?").bind(1, id).run();
    database_.prepare("DELETE FROM registry_keys WHERE id = ?").bind(1, id).run();
    touch(owner);
    return ERROR_SUCCESS;
  });
}

DWORD RegistryStore::keyInfo(RegistryKeyId key, RegistryKeyInfo& info) {
  return database_.read([&]() -> DWORD {
    Statement written = database_.prepare("SELECT written FROM registry_keys WHERE id = ?");
    if (!written.bind(1, key).step()) return ERROR_KEY_DELETED;
    // Reset only after the key was found, so ERROR_KEY_DELETED leaves the caller's structure as it
    // was.
    info = RegistryKeyInfo{};
    info.lastWriteTime = static_cast<std::uint64_t>(written.integer(0));
    // coalesce turns the NULL that max gives for no rows into 0. The halving below takes length()
    // of a name as bytes, two per UTF-16 unit: a longest name of 5 units gives 10 and is reported
    // as 5. Value data is reported in bytes and is not halved.
    Statement keys = database_.prepare(
        "SELECT count(*), coalesce(max(length(name)), 0) FROM registry_keys WHERE parent = ?");
    keys.bind(1, key).step();
    info.subKeys = clampToDword(keys.integer(0));
    info.maxSubKeyNameLength = clampToDword(keys.integer(1) / 2);
    Statement values = database_.prepare(
        "SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(data)), 0) "
        "FROM registry_values WHERE key = ?");
    values.bind(1, key).step();
    info.values = clampToDword(values.integer(0));
    info.maxValueNameLength = clampToDword(values.integer(1) / 2);
    info.maxValueDataSize = clampToDword(values.integer(2));
    return ERROR_SUCCESS;
  });
}

DWORD RegistryStore::enumKey(RegistryKeyId key, DWORD index, std::u16string& name,
                             std::uint64_t& lastWriteTime) {
  return database_.read([&]() -> DWORD {
    if (!keyExists(key)) return ERROR_KEY_DELETED;
    // The index is a position among the present rows, not a stable handle. Deleting sub-key 0
    // moves the former sub-key 1 to index 0, so a loop that deletes while counting upward skips
    // keys.
    Statement query = database_.prepare(
        "SELECT name, written FROM registry_keys WHERE parent = ? ORDER BY id LIMIT 1 OFFSET ?");
    if (!query.bind(1, key).bind(2, static_cast<std::int64_t>(index)).step()) {
      return ERROR_NO_MORE_ITEMS;
    }
    name = query.text(0);
    lastWriteTime = static_cast<std::uint64_t>(query.integer(1));
    return ERROR_SUCCESS;
  });
}

DWORD RegistryStore::enumValue(RegistryKeyId key, DWORD index, RegistryValue& value) {
  return database_.read([&]() -> DWORD {
    if (!keyExists(key)) return ERROR_KEY_DELETED;
    Statement query = database_.prepare(
        "SELECT name, type, data FROM registry_values WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
    if (!query.bind(1, key).bind(2, static_cast<std::int64_t>(index)).step()) {
      return ERROR_NO_MORE_ITEMS;
    }
    value.name = query.text(0);
    value.type = static_cast<DWORD>(query.integer(1));
    const auto data = query.bytes(2);
    value.data.assign(data.begin(), data.end());
    return ERROR_SUCCESS;
  });
}

DWORD RegistryStore::queryValue(RegistryKeyId key, std::u16string_view name, RegistryValue& value) {
  return database_.read([&]() -> DWORD {
    if (!keyExists(key)) return ERROR_KEY_DELETED;
    Statement query = database_.prepare(
        "SELECT name, type, data FROM registry_values WHERE key = ? AND fold = ?");
    if (!query.bind(1, key).bind(2, std::u16string_view(foldRegistryName(name))).step()) {
      return ERROR_FILE_NOT_FOUND;
    }
    value.name = query.text(0);
    value.type = static_cast<DWORD>(query.integer(1));
    const auto data = query.bytes(2);
    value.data.assign(data.begin(), data.end());
    return ERROR_SUCCESS;
  });
}

DWORD RegistryStore::setValue(RegistryKeyId key, std::u16string_view name, DWORD type,
                              std::span<const BYTE> data) {
  if (name.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
  return database_.write([&]() -> DWORD {
    if (!keyExists(key)) return ERROR_KEY_DELETED;
    writeValue(key, name, type, data);
    touch(key);
    return ERROR_SUCCESS;
  });
}

DWORD RegistryStore::deleteValue(RegistryKeyId key, std::u16string_view name) {
  return database_.write([&]() -> DWORD {
    if (!keyExists(key)) return ERROR_KEY_DELETED;
    Statement erase = database_.prepare("DELETE FROM registry_values WHERE key = ? AND fold = ?");
    erase.bind(1, key).bind(2, std::u16string_view(foldRegistryName(name))).run();
    // Must be read before touch, whose own update would replace the count of deleted rows.
    if (database_.changes() == 0) return ERROR_FILE_NOT_FOUND;
    touch(key);
    return ERROR_SUCCESS;
  });
}

void RegistryStore::seedValue(std::uint32_t predefinedKey, std::u16string_view subKey,
                              std::u16string_view name, DWORD type, std::span<const BYTE> data) {
  const RegistryKeyId root = rootId(predefinedKey);
  std::vector<std::u16string> path;
  if (root == 0 || splitPath(subKey, path) != ERROR_SUCCESS || name.size() > kMaxValueNameLength) {
    return;
  }
  std::u16string foldedPath;
  // Names cannot contain a backslash, so ending each with one keeps the joined path unambiguous.
  // Folding and splitting first makes spellings that differ only in case or extra backslashes
  // share one mark.
  for (const std::u16string& part : path) foldedPath += foldRegistryName(part) + u'\\';
  database_.write([&] {
    Statement mark = database_.prepare(
        "INSERT OR IGNORE INTO registry_seeded(root, path, name) VALUES(?, ?, ?)");
    mark.bind(1, root)
        .bind(2, std::u16string_view(foldedPath))
        .bind(3, std::u16string_view(foldRegistryName(name)))
        .run();
    // No inserted row means the mark was there already. The value is then left alone even if it
    // has since been deleted, so seeding does not bring it back.
    if (database_.changes() == 0) return;
    bool created = false;
    const RegistryKeyId key = createPath(root, path, created).second;
    writeValue(key, name, type, data);
  });
}

}  // namespace shim

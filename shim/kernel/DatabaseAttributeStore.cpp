#include "shim/kernel/DatabaseAttributeStore.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/DebugOutput.h"
#include "shim/kernel/DeviceDatabase.h"

namespace shim {
namespace {

using Entries = std::vector<std::pair<std::u16string, std::int64_t>>;

// Paths are stored as their UTF-16 bytes, and SQLite orders them as bytes:
// the paths below a folder are those after "folder\" and before the same
// bytes with the last one raised (the high byte of the "\", 0, becomes 1),
// a range the primary key's index answers without reading the whole table.
std::span<const std::uint8_t> bytesOf(std::u16string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size() * sizeof(char16_t)};
}

// The entry for `root` and the entries below it.
Entries entriesWithin(DeviceDatabase& database, std::u16string_view root) {
  std::u16string prefix(root);
  if (prefix.empty() || prefix.back() != u'\\') prefix.push_back(u'\\');
  std::vector<std::uint8_t> end(bytesOf(prefix).begin(), bytesOf(prefix).end());
  ++end.back();  // the separator's high byte: 0 becomes 1
  Statement query = database.prepare(
      "SELECT path, attributes FROM file_attributes WHERE path = ?1 "
      "UNION ALL SELECT path, attributes FROM file_attributes WHERE path > ?2 AND path < ?3");
  query.bind(1, root).bind(2, bytesOf(prefix)).bind(3, std::span<const std::uint8_t>(end));
  Entries entries;
  while (query.step()) entries.emplace_back(query.text(0), query.integer(1));
  return entries;
}

void removeEntries(DeviceDatabase& database, const Entries& entries) {
  for (const auto& entry : entries)
    database.prepare("DELETE FROM file_attributes WHERE path = ?").bind(1, entry.first).run();
}

void reportFailure(const std::exception& error) {
  OutputDebugStringW(fromUtf8(std::string("file attributes: ") + error.what() + "\n").c_str());
}

class DatabaseAttributeStore final : public AttributeStore {
 public:
  DWORD get(std::u16string_view devicePath) override {
    try {
      auto database = currentDeviceDatabase();
      return database->read([&]() -> DWORD {
        Statement query =
            database->prepare("SELECT attributes FROM file_attributes WHERE path = ?");
        return query.bind(1, devicePath).step() ? static_cast<DWORD>(query.integer(0)) : 0;
      });
    } catch (const std::exception& error) {
      reportFailure(error);
      return 0;
    }
  }

  // Most files carry none of these attributes, so most changes find nothing
  // to do: that is asked in a read transaction, which every process may run
  // at once, and only a change that has work takes the write lock (looking
  // again inside it).
  void set(std::u16string_view devicePath, DWORD attributes) override {
    attributes &= kStoredAttributes;
    try {
      auto database = currentDeviceDatabase();
      if (attributes == 0) {
        const bool stored = database->read([&] {
          return database->prepare("SELECT 1 FROM file_attributes WHERE path = ?")
              .bind(1, devicePath)
              .step();
        });
        if (!stored) return;
      }
      database->write([&] {
        if (attributes == 0) {
          database->prepare("DELETE FROM file_attributes WHERE path = ?").bind(1, devicePath).run();
        } else {
          database->prepare("INSERT OR REPLACE INTO file_attributes(path, attributes) VALUES(?, ?)")
              .bind(1, devicePath)
              .bind(2, static_cast<std::int64_t>(attributes))
              .run();
        }
      });
    } catch (const std::exception& error) {
      reportFailure(error);
    }
  }

  void move(std::u16string_view fromPath, std::u16string_view toPath) override {
    try {
      auto database = currentDeviceDatabase();
      const bool stored = database->read([&] {
        return !entriesWithin(*database, toPath).empty() ||
               !entriesWithin(*database, fromPath).empty();
      });
      if (!stored) return;
      database->write([&] {
        removeEntries(*database, entriesWithin(*database, toPath));
        for (const auto& [path, attributes] : entriesWithin(*database, fromPath)) {
          database->prepare("DELETE FROM file_attributes WHERE path = ?").bind(1, path).run();
          const std::u16string moved = std::u16string(toPath) + path.substr(fromPath.size());
          database->prepare("INSERT OR REPLACE INTO file_attributes(path, attributes) VALUES(?, ?)")
              .bind(1, std::u16string_view(moved))
              .bind(2, attributes)
              .run();
        }
      });
    } catch (const std::exception& error) {
      reportFailure(error);
    }
  }

  void remove(std::u16string_view devicePath) override {
    try {
      auto database = currentDeviceDatabase();
      const bool stored =
          database->read([&] { return !entriesWithin(*database, devicePath).empty(); });
      if (!stored) return;
      database->write([&] { removeEntries(*database, entriesWithin(*database, devicePath)); });
    } catch (const std::exception& error) {
      reportFailure(error);
    }
  }
};

}  // namespace

std::shared_ptr<AttributeStore> makeDatabaseAttributeStore() {
  return std::make_shared<DatabaseAttributeStore>();
}

}  // namespace shim

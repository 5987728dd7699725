#include "shim/kernel/DatabaseAttributeStore.h"

#include <string>
#include <utility>
#include <vector>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/DebugOutput.h"
#include "shim/kernel/DeviceDatabase.h"

namespace shim {
namespace {

// The prefix that the paths below a folder start with.
std::u16string folderPrefix(std::u16string_view folder) {
  std::u16string prefix(folder);
  if (prefix.empty() || prefix.back() != u'\\') prefix.push_back(u'\\');
  return prefix;
}

// The paths of the entry for `root` and of the entries below it.
std::vector<std::pair<std::u16string, std::int64_t>> entriesWithin(DeviceDatabase& database,
                                                                   std::u16string_view root) {
  const std::u16string prefix = folderPrefix(root);
  Statement query = database.prepare(
      "SELECT path, attributes FROM file_attributes "
      "WHERE path = ?1 OR substr(path, 1, length(?2)) = ?2");
  query.bind(1, root).bind(2, std::u16string_view(prefix));
  std::vector<std::pair<std::u16string, std::int64_t>> entries;
  while (query.step()) entries.emplace_back(query.text(0), query.integer(1));
  return entries;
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

  void set(std::u16string_view devicePath, DWORD attributes) override {
    attributes &= kStoredAttributes;
    try {
      auto database = currentDeviceDatabase();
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
      database->write([&] {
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
      database->write([&] {
        for (const auto& entry : entriesWithin(*database, devicePath)) {
          database->prepare("DELETE FROM file_attributes WHERE path = ?")
              .bind(1, entry.first)
              .run();
        }
      });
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

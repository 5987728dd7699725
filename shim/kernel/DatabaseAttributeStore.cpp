#include "shim/kernel/DatabaseAttributeStore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/DebugOutput.h"
#include "shim/kernel/DeviceDatabase.h"
#include "shim/kernel/HostDescriptor.h"

namespace shim {
namespace {

using Entries = std::vector<std::pair<std::u16string, std::int64_t>>;
using Table = std::map<std::u16string, DWORD, std::less<>>;

// Paths are stored as their UTF-16 bytes, and SQLite orders them as bytes:
// the paths below a folder are those after "folder\" and before the same
// bytes with the last one raised (the high byte of the "\", 0, becomes 1),
// a range the primary key's index answers without reading the whole table.
std::span<const std::uint8_t> bytesOf(std::u16string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size() * sizeof(char16_t)};
}

std::u16string folderPrefix(std::u16string_view root) {
  std::u16string prefix(root);
  if (prefix.empty() || prefix.back() != u'\\') prefix.push_back(u'\\');
  return prefix;
}

// The entry for `root` and the entries below it.
Entries entriesWithin(DeviceDatabase& database, std::u16string_view root) {
  const std::u16string prefix = folderPrefix(root);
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

// The same for a copy of the table: the entry of `root`, then the range of
// the paths that start with "root\" (in code-unit order they end before the
// same prefix with its "\" raised to "]").
std::vector<Table::iterator> entriesWithin(Table& table, std::u16string_view root) {
  std::vector<Table::iterator> found;
  if (auto exact = table.find(root); exact != table.end()) found.push_back(exact);
  std::u16string prefix = folderPrefix(root);
  auto below = table.lower_bound(prefix);
  ++prefix.back();
  for (const auto end = table.lower_bound(prefix); below != end; ++below) {
    if (below->first != root) found.push_back(below);
  }
  return found;
}

void reportFailure(const std::exception& error) {
  OutputDebugStringW(fromUtf8(std::string("file attributes: ") + error.what() + "\n").c_str());
}

// A count of the changes to the table, shared by every process of the
// device: eight bytes in a file beside the database, mapped into memory, so
// that a process tells without a system call whether its copy of the table
// is still the table. Changes happen under the database's write lock; each
// makes the count odd before it writes and even again after its commit. An
// odd count means a change in progress (or one whose process died before it
// ended: the next change ends it), and no copy is trusted then.
class ChangeCount {
 public:
  explicit ChangeCount(const std::filesystem::path& file) {
    const HostDescriptor opened(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    const int fd = opened.get();
    struct stat status {};
    // Two processes may both grow a new file: each makes it eight zero bytes.
    if (fd >= 0 && ::fstat(fd, &status) == 0 &&
        (status.st_size >= kSize || ::ftruncate(fd, kSize) == 0)) {
      void* mapped = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (mapped != MAP_FAILED) value_ = static_cast<std::uint64_t*>(mapped);
    }
  }
  ~ChangeCount() {
    if (value_ != nullptr) ::munmap(value_, kSize);
  }
  ChangeCount(const ChangeCount&) = delete;
  ChangeCount& operator=(const ChangeCount&) = delete;

  bool usable() const { return value_ != nullptr; }
  std::uint64_t now() const { return count().load(); }

  // Under the write lock, before the change: the count before and the odd
  // count that marks this change. A count left odd by a change that never
  // ended stays odd.
  std::pair<std::uint64_t, std::uint64_t> begin() {
    std::uint64_t before = count().load();
    std::uint64_t marked = 0;
    do {
      marked = before + ((before & 1) != 0 ? 2 : 1);
    } while (!count().compare_exchange_weak(before, marked));
    return {before, marked};
  }

  // After the commit (or the rollback): true when the count went from this
  // change's mark to the even count after it, false when a later change had
  // already begun (that one ends it).
  bool end(std::uint64_t marked) {
    std::uint64_t expected = marked;
    return count().compare_exchange_strong(expected, marked + 1);
  }

 private:
  static constexpr off_t kSize = sizeof(std::uint64_t);
  std::atomic_ref<std::uint64_t> count() const { return std::atomic_ref<std::uint64_t>(*value_); }

  std::uint64_t* value_ = nullptr;
};

// The store over the current device's database, with a copy of its table in
// memory: nearly every file has no entry, and asking the copy costs no
// transaction. The copy is used only while the shared change count is the
// even count it was read at; otherwise the database is asked, as before.
class DatabaseAttributeStore final : public AttributeStore {
 public:
  DWORD get(std::u16string_view devicePath) override {
    try {
      std::lock_guard lock(mutex_);
      auto database = useDatabase();
      if (const Table* table = currentTable(*database)) {
        const auto found = table->find(devicePath);
        return found == table->end() ? 0 : found->second;
      }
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
  // to do: that is asked of the copy, or in a read transaction, which every
  // process may run at once; only a change that has work takes the write
  // lock (looking again inside it).
  void set(std::u16string_view devicePath, DWORD attributes) override {
    attributes &= kStoredAttributes;
    try {
      std::lock_guard lock(mutex_);
      auto database = useDatabase();
      if (const Table* table = currentTable(*database)) {
        const auto found = table->find(devicePath);
        if ((found == table->end() ? 0 : found->second) == attributes) return;
      } else if (attributes == 0) {
        const bool stored = database->read([&] {
          return database->prepare("SELECT 1 FROM file_attributes WHERE path = ?")
              .bind(1, devicePath)
              .step();
        });
        if (!stored) return;
      }
      change(
          *database,
          [&] {
            if (attributes == 0) {
              database->prepare("DELETE FROM file_attributes WHERE path = ?")
                  .bind(1, devicePath)
                  .run();
            } else {
              database
                  ->prepare("INSERT OR REPLACE INTO file_attributes(path, attributes) VALUES(?, ?)")
                  .bind(1, devicePath)
                  .bind(2, static_cast<std::int64_t>(attributes))
                  .run();
            }
          },
          [&](Table& table) {
            if (attributes == 0) {
              if (auto found = table.find(devicePath); found != table.end()) table.erase(found);
            } else {
              table.insert_or_assign(std::u16string(devicePath), attributes);
            }
          });
    } catch (const std::exception& error) {
      reportFailure(error);
    }
  }

  void move(std::u16string_view fromPath, std::u16string_view toPath) override {
    try {
      std::lock_guard lock(mutex_);
      auto database = useDatabase();
      if (Table* table = currentTable(*database)) {
        if (entriesWithin(*table, toPath).empty() && entriesWithin(*table, fromPath).empty())
          return;
      } else {
        const bool stored = database->read([&] {
          return !entriesWithin(*database, toPath).empty() ||
                 !entriesWithin(*database, fromPath).empty();
        });
        if (!stored) return;
      }
      const auto moved = [&](std::u16string_view path) {
        return std::u16string(toPath) + std::u16string(path.substr(fromPath.size()));
      };
      change(
          *database,
          [&] {
            removeEntries(*database, entriesWithin(*database, toPath));
            for (const auto& [path, attributes] : entriesWithin(*database, fromPath)) {
              database->prepare("DELETE FROM file_attributes WHERE path = ?").bind(1, path).run();
              database
                  ->prepare("INSERT OR REPLACE INTO file_attributes(path, attributes) VALUES(?, ?)")
                  .bind(1, std::u16string_view(moved(path)))
                  .bind(2, attributes)
                  .run();
            }
          },
          [&](Table& table) {
            for (const auto& entry : entriesWithin(table, toPath)) table.erase(entry);
            Table following;
            for (const auto& entry : entriesWithin(table, fromPath)) {
              following.emplace(moved(entry->first), entry->second);
              table.erase(entry);
            }
            table.merge(following);
          });
    } catch (const std::exception& error) {
      reportFailure(error);
    }
  }

  void remove(std::u16string_view devicePath) override {
    try {
      std::lock_guard lock(mutex_);
      auto database = useDatabase();
      if (Table* table = currentTable(*database)) {
        if (entriesWithin(*table, devicePath).empty()) return;
      } else {
        const bool stored =
            database->read([&] { return !entriesWithin(*database, devicePath).empty(); });
        if (!stored) return;
      }
      change(
          *database, [&] { removeEntries(*database, entriesWithin(*database, devicePath)); },
          [&](Table& table) {
            for (const auto& entry : entriesWithin(table, devicePath)) table.erase(entry);
          });
    } catch (const std::exception& error) {
      reportFailure(error);
    }
  }

 private:
  // The current device's database; a new one (another device) starts
  // without a copy, with its own change count.
  std::shared_ptr<DeviceDatabase> useDatabase() {
    std::shared_ptr<DeviceDatabase> database = currentDeviceDatabase();
    if (database != database_) {
      database_ = database;
      count_ =
          std::make_unique<ChangeCount>(database->file().parent_path() / "file-attributes.count");
      copiedAt_.reset();
      table_.clear();
    }
    return database;
  }

  // The copy when it may be used, read again when the table changed; null
  // while a change is in progress, or when one ended during the reading.
  Table* currentTable(DeviceDatabase& database) {
    if (!count_->usable()) return nullptr;
    const std::uint64_t before = count_->now();
    if ((before & 1) != 0) return nullptr;
    if (copiedAt_ == before) return &table_;
    copiedAt_.reset();
    table_ = database.read([&] {
      Table table;
      Statement query = database.prepare("SELECT path, attributes FROM file_attributes");
      while (query.step()) table.emplace(query.text(0), static_cast<DWORD>(query.integer(1)));
      return table;
    });
    if (count_->now() != before) return nullptr;
    copiedAt_ = before;
    return &table_;
  }

  // Runs `write` in a write transaction, counted as a change, and applies
  // `follow` to the copy when the copy was the table before it and no other
  // change came in between; otherwise the copy is read again when next asked.
  template <class Write, class Follow>
  void change(DeviceDatabase& database, Write&& write, Follow&& follow) {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> counted;
    try {
      database.write([&] {
        if (count_->usable()) counted = count_->begin();
        write();
      });
    } catch (...) {
      if (counted) count_->end(counted->second);
      copiedAt_.reset();
      throw;
    }
    if (counted && count_->end(counted->second) && copiedAt_ == counted->first) {
      follow(table_);
      copiedAt_ = counted->second + 1;
    } else {
      copiedAt_.reset();
    }
  }

  std::mutex mutex_;
  std::shared_ptr<DeviceDatabase> database_;
  std::unique_ptr<ChangeCount> count_;
  std::optional<std::uint64_t> copiedAt_;  // the change count the copy is the table at
  Table table_;
};

}  // namespace

std::shared_ptr<AttributeStore> makeDatabaseAttributeStore() {
  return std::make_shared<DatabaseAttributeStore>();
}

}  // namespace shim

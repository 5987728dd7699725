// The device's SQLite database, registry.db in the device folder: the
// registry and the file attributes Linux has no place for. Several processes
// may use one device at once (WAL mode, a busy time-out), and every change is
// its own transaction, so nothing is lost when a process dies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace shim {

// A failed database call; the stand-in's entry points turn it into an error code.
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class DeviceDatabase;

// A prepared statement of the database, reset when it goes out of scope.
// Parameters and columns count from 1 and 0 as in SQLite.
class Statement {
 public:
  Statement(DeviceDatabase& database, sqlite3_stmt* statement);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::span<const std::uint8_t> bytes);
  Statement& bind(int index, std::u16string_view text);  // stored as UTF-16 bytes
  Statement& bindNull(int index);

  // Advances to the next row; false when there is none.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  std::int64_t integer(int column) const;
  std::span<const std::uint8_t> bytes(int column) const;
  std::u16string text(int column) const;  // from UTF-16 bytes
  bool isNull(int column) const;

 private:
  DeviceDatabase& database_;
  sqlite3_stmt* statement_;
};

class DeviceDatabase {
 public:
  // Opens (creating when missing) the database file and its schema.
  explicit DeviceDatabase(const std::filesystem::path& file);
  ~DeviceDatabase();
  DeviceDatabase(const DeviceDatabase&) = delete;
  DeviceDatabase& operator=(const DeviceDatabase&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // Runs `work` inside one transaction that holds the write lock from the
  // start, and commits it; an exception rolls it back and is passed on.
  // Calls of one process are serialised.
  template <class Work>
  auto write(Work&& work) -> decltype(work()) {
    return transaction("BEGIN IMMEDIATE", std::forward<Work>(work));
  }

  // The same for work that only reads: it sees one consistent state.
  template <class Work>
  auto read(Work&& work) -> decltype(work()) {
    return transaction("BEGIN DEFERRED", std::forward<Work>(work));
  }

  // A statement of this connection; only for use inside read or write.
  Statement prepare(const char* sql);
  // Rows changed by the last statement.
  int changes() const;
  // The id of the row the last insert made.
  std::int64_t lastInsertId() const;

  [[noreturn]] void fail(int code, const char* during) const;

 private:
  template <class Work>
  auto transaction(const char* begin, Work&& work) -> decltype(work()) {
    std::lock_guard lock(mutex_);
    prepare(begin).run();
    try {
      if constexpr (std::is_void_v<decltype(work())>) {
        work();
        prepare("COMMIT").run();
      } else {
        auto result = work();
        prepare("COMMIT").run();
        return result;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }

  void execute(const char* sql);
  void rollback();
  void createSchema();

  std::filesystem::path file_;
  sqlite3* connection_ = nullptr;
  std::mutex mutex_;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

// The database of the current device folder. It is opened again when the
// device folder changes (a test points KORVAN_DEVICE at a fresh device); an
// object handed out stays usable as long as someone holds it.
std::shared_ptr<DeviceDatabase> currentDeviceDatabase();

}  // namespace shim

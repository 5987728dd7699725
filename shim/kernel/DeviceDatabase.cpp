#include "shim/kernel/DeviceDatabase.h"

#include <sqlite3.h>

#include <cstring>

#include "shim/kernel/Device.h"

namespace shim {

namespace {

// Long enough for any other process's single change to finish.
constexpr int kBusyTimeoutMilliseconds = 15000;
// Raise with every change to kSchema: a database already at this version is
// taken as it is.
constexpr int kSchemaVersion = 1;

// Names and paths are kept as UTF-16 bytes so that every name comes back exactly as
// written; "fold" columns hold the case-folded form that lookups compare.
// Ids grow with every row and are never reused, so they give the order of
// creation and a handle to a deleted key can never reach a newer one.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS registry_keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER,
  name BLOB NOT NULL,
  fold BLOB NOT NULL,
  written INTEGER NOT NULL DEFAULT 0,
  UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS registry_values(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL,
  name BLOB NOT NULL,
  fold BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, fold));
CREATE TABLE IF NOT EXISTS registry_seeded(
  root INTEGER NOT NULL,
  path BLOB NOT NULL,
  name BLOB NOT NULL,
  PRIMARY KEY(root, path, name));
CREATE TABLE IF NOT EXISTS file_attributes(
  path BLOB PRIMARY KEY,
  attributes INTEGER NOT NULL) WITHOUT ROWID;
INSERT OR IGNORE INTO registry_keys(id, parent, name, fold) VALUES
  (1, NULL, CAST('HKEY_CLASSES_ROOT' AS BLOB), CAST('HKEY_CLASSES_ROOT' AS BLOB)),
  (2, NULL, CAST('HKEY_CURRENT_USER' AS BLOB), CAST('HKEY_CURRENT_USER' AS BLOB)),
  (3, NULL, CAST('HKEY_LOCAL_MACHINE' AS BLOB), CAST('HKEY_LOCAL_MACHINE' AS BLOB)),
  (4, NULL, CAST('HKEY_USERS' AS BLOB), CAST('HKEY_USERS' AS BLOB));
)sql";

}  // namespace

Statement::Statement(DeviceDatabase& database, sqlite3_stmt* statement)
    : database_(database), statement_(statement) {}

Statement::~Statement() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

Statement& Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(statement_, index, value);
  if (rc != SQLITE_OK) database_.fail(rc, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::span<const std::uint8_t> bytes) {
  // A null pointer would bind NULL; an empty name or value is an empty blob.
  static const std::uint8_t kEmpty = 0;
  const void* data = bytes.empty() ? &kEmpty : bytes.data();
  const int rc = sqlite3_bind_blob64(statement_, index, data, bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) database_.fail(rc, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::u16string_view text) {
  return bind(index, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                               text.size() * sizeof(char16_t)));
}

Statement& Statement::bindNull(int index) {
  const int rc = sqlite3_bind_null(statement_, index);
  if (rc != SQLITE_OK) database_.fail(rc, "bind");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  database_.fail(rc, "step");
}

void Statement::run() {
  while (step()) {
  }
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::span<const std::uint8_t> Statement::bytes(int column) const {
  const void* data = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  if (data == nullptr || size <= 0) return {};
  return {static_cast<const std::uint8_t*>(data), static_cast<size_t>(size)};
}

std::u16string Statement::text(int column) const {
  const std::span<const std::uint8_t> raw = bytes(column);
  std::u16string result(raw.size() / sizeof(char16_t), u'\0');
  if (!result.empty()) std::memcpy(result.data(), raw.data(), result.size() * sizeof(char16_t));
  return result;
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

DeviceDatabase::DeviceDatabase(const std::filesystem::path& file) : file_(file) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &connection_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = connection_ ? sqlite3_errmsg(connection_) : sqlite3_errstr(rc);
    sqlite3_close(connection_);
    connection_ = nullptr;
    throw DatabaseError(rc, "cannot open " + file.string() + ": " + message);
  }
  try {
    sqlite3_busy_timeout(connection_, kBusyTimeoutMilliseconds);
    execute("PRAGMA journal_mode=WAL");
    // With WAL, NORMAL loses nothing when a process dies; only a power cut
    // could take the last changes.
    execute("PRAGMA synchronous=NORMAL");
    createSchema();
  } catch (...) {
    sqlite3_close(connection_);
    connection_ = nullptr;
    throw;
  }
}

DeviceDatabase::~DeviceDatabase() {
  for (auto& entry : statements_) sqlite3_finalize(entry.second);
  sqlite3_close(connection_);
}

void DeviceDatabase::createSchema() {
  std::lock_guard lock(mutex_);
  // A database at the current version already holds the schema, created in
  // the same transaction as its version. Writing it again would make every
  // process start a new write-ahead log, and sync it, before its first
  // lookup.
  {
    Statement version = prepare("PRAGMA user_version");
    if (version.step() && version.integer(0) == kSchemaVersion) return;
  }
  execute("BEGIN IMMEDIATE");
  try {
    execute(kSchema);
    execute(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    execute("COMMIT");
  } catch (...) {
    rollback();
    throw;
  }
}

Statement DeviceDatabase::prepare(const char* sql) {
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    sqlite3_stmt* statement = nullptr;
    const int rc =
        sqlite3_prepare_v3(connection_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) fail(rc, "prepare");
    found = statements_.emplace(sql, statement).first;
  }
  return Statement(*this, found->second);
}

int DeviceDatabase::changes() const { return sqlite3_changes(connection_); }

std::int64_t DeviceDatabase::lastInsertId() const { return sqlite3_last_insert_rowid(connection_); }

void DeviceDatabase::execute(const char* sql) {
  const int rc = sqlite3_exec(connection_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc, sql);
}

void DeviceDatabase::rollback() {
  sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void DeviceDatabase::fail(int code, const char* during) const {
  throw DatabaseError(
      code, std::string(during) + ": " + sqlite3_errmsg(connection_) + " (" + file_.string() + ")");
}

std::shared_ptr<DeviceDatabase> currentDeviceDatabase() {
  static std::mutex mutex;
  static std::shared_ptr<DeviceDatabase> current;
  // The folder is made (when missing) only for a database about to be opened.
  const std::filesystem::path file = deviceDatabaseFileName();
  std::lock_guard lock(mutex);
  if (current == nullptr || current->file() != file) {
    deviceFolder();
    current = std::make_shared<DeviceDatabase>(file);
  }
  return current;
}

}  // namespace shim

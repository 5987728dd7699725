// The field application's settings file, "KORVAN_Field.ini" in the field data
// folder, seen through numeric setting ids. Each id from 1 to 2071 that has a
// key names one key in one section ("Comm", "Settings", "Windows",
// "DontAsk"); the caller's choice of operation decides how its text is read
// and written ("%u", "%d", "%I64d", formatDouble, text as it is).
//
// The whole file is held in memory, read when the store is built and written
// as UTF-8 by a write that asks for it, by save and at destruction. A file
// that exists but could not be read whole is never written: those writes are
// skipped with a log line until a reload reads it whole, so a truncated copy
// never replaces the field application's settings.
//
// Used on the user-interface thread only; observers are told on the thread
// that writes.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "zelutils/fs/IniFile.h"
#include "zelutils/zeltext/CowString.h"
#include "zelutils/zeltext/TextConversion.h"

namespace kfutils {

using zelutils::CowString;
using zelutils::IniData;

// Hears of every successful set operation. The value is the unsigned or signed
// value itself, the low 32 bits of a 64-bit value, the whole-number part of a
// double saturated to the 32-bit range (NaN gives 0) and 0 for text.
class SettingsObserver {
 public:
  virtual ~SettingsObserver() = default;
  virtual void onSettingChanged(std::int32_t id, std::int32_t value, bool saved) = 0;
};

class SettingsObservable {
 public:
  virtual ~SettingsObservable() = default;
  // Holds the observer once per owner, without keeping it alive.
  virtual void addObserver(std::shared_ptr<SettingsObserver> observer) = 0;
  virtual void removeObserver(std::shared_ptr<SettingsObserver> observer) = 0;
};

// The typed operations over setting ids. Every id operation refuses an id
// outside 1 to 2071 and an id without a key (DBGCHK, false, nothing changed).
// get: out first takes the default, then the stored value when it converts;
// true also when the key is missing. tryGet: false, out untouched, when the
// key is missing or its value does not convert or equals the type's "missing"
// sentinel (0 for unsigned, -1111111111 for the signed types and double, the
// text kMissingText). set: stores the value's text, writes the file at once
// when save is true, then tells the observers.
class SettingsAccess {
 public:
  virtual ~SettingsAccess() = default;

  virtual bool setUInt(std::uint32_t id, std::uint32_t value, bool save) = 0;
  virtual bool getUInt(std::uint32_t id, std::uint32_t& out, std::uint32_t defaultValue) = 0;
  virtual bool tryGetUInt(std::uint32_t id, std::uint32_t& out) = 0;
  virtual bool setInt(std::uint32_t id, std::int32_t value, bool save) = 0;
  virtual bool getInt(std::uint32_t id, std::int32_t& out, std::int32_t defaultValue) = 0;
  virtual bool tryGetInt(std::uint32_t id, std::int32_t& out) = 0;
  virtual bool setInt64(std::uint32_t id, std::int64_t value, bool save) = 0;
  virtual bool getInt64(std::uint32_t id, std::int64_t& out, std::int64_t defaultValue) = 0;
  virtual bool tryGetInt64(std::uint32_t id, std::int64_t& out) = 0;
  virtual bool setDouble(std::uint32_t id, double value, bool save) = 0;
  virtual bool getDouble(std::uint32_t id, double& out, double defaultValue) = 0;
  virtual bool tryGetDouble(std::uint32_t id, double& out) = 0;
  virtual bool setString(std::uint32_t id, const CowString& value, bool save) = 0;
  virtual bool getString(std::uint32_t id, CowString& out, const CowString& defaultValue) = 0;
  virtual bool tryGetString(std::uint32_t id, CowString& out) = 0;
  // Removes the key, and its section when that becomes empty. Observers are
  // not told.
  virtual bool removeKey(std::uint32_t id, bool save) = 0;
  // Reads the file again; a non-empty path becomes the store's path first.
  // False when there is no path or the file cannot be read whole.
  virtual bool reload(const CowString& path) = 0;
  virtual void save() = 0;
};

class SettingsStore final : public SettingsAccess, public SettingsObservable {
 public:
  static constexpr std::uint32_t kFirstId = 1;
  static constexpr std::uint32_t kLastId = 2071;
  static constexpr std::uint32_t kMissingUInt = 0;
  static constexpr std::int32_t kMissingInt = -1111111111;
  static constexpr std::int64_t kMissingInt64 = -1111111111;
  static constexpr double kMissingDouble = -1111111111.0;
  static constexpr const char16_t* kMissingText = u"660BC401-0CA4-453d-BDB0-6C4EB506DBDB";

  // The process-wide store over the field data folder's "KORVAN_Field.ini",
  // built on first use; it writes the file when it is destroyed at exit.
  static SettingsStore& instance();

  // Reads the file at the device path (a missing or unreadable file leaves
  // the content empty).
  explicit SettingsStore(const CowString& path);
  // Writes the content back, unless the file exists and was not read whole.
  ~SettingsStore() override;
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  bool setUInt(std::uint32_t id, std::uint32_t value, bool save) override;
  bool getUInt(std::uint32_t id, std::uint32_t& out, std::uint32_t defaultValue) override;
  bool tryGetUInt(std::uint32_t id, std::uint32_t& out) override;
  bool setInt(std::uint32_t id, std::int32_t value, bool save) override;
  bool getInt(std::uint32_t id, std::int32_t& out, std::int32_t defaultValue) override;
  bool tryGetInt(std::uint32_t id, std::int32_t& out) override;
  bool setInt64(std::uint32_t id, std::int64_t value, bool save) override;
  bool getInt64(std::uint32_t id, std::int64_t& out, std::int64_t defaultValue) override;
  bool tryGetInt64(std::uint32_t id, std::int64_t& out) override;
  bool setDouble(std::uint32_t id, double value, bool save) override;
  bool getDouble(std::uint32_t id, double& out, double defaultValue) override;
  bool tryGetDouble(std::uint32_t id, double& out) override;
  bool setString(std::uint32_t id, const CowString& value, bool save) override;
  bool getString(std::uint32_t id, CowString& out, const CowString& defaultValue) override;
  bool tryGetString(std::uint32_t id, CowString& out) override;
  bool removeKey(std::uint32_t id, bool save) override;
  bool reload(const CowString& path) override;
  void save() override;

  void addObserver(std::shared_ptr<SettingsObserver> observer) override;
  void removeObserver(std::shared_ptr<SettingsObserver> observer) override;

  const CowString& path() const { return path_; }
  // The encoding the file was last read in; the file is always written as UTF-8.
  zelutils::TextEncoding encoding() const { return encoding_; }

 private:
  struct Location {
    const char16_t* section;
    const char16_t* key;
  };

  // The section and key of the id, or false with its report.
  static bool locate(std::uint32_t id, Location& location);
  bool read(const Location& at, CowString& text) const;
  bool store(std::uint32_t id, const CowString& text, std::int32_t observed, bool save);
  void writeFile();
  // Reads the file and decides whether it may be written afterwards.
  bool load();

  CowString path_;
  IniData content_;
  zelutils::TextEncoding encoding_ = zelutils::TextEncoding::Utf8;
  // False while the file exists but was not read whole.
  bool writable_ = true;
  std::set<std::weak_ptr<SettingsObserver>, std::owner_less<>> observers_;
};

// The observed value of a double: the whole-number part, saturated to the
// 32-bit range; NaN gives 0.
std::int32_t observedValueOf(double value);

}  // namespace kfutils

// The registry keys a product owns, as they stood before a run: taken when
// the run begins and put back when the run is rolled back or a first
// installation is undone, so that registry values written or deleted during
// the run (by the registrations, by hook actions and feature scripts alike)
// return to what they were. Each key is kept whole: its values and every key
// below it. A key that did not exist is deleted again, and so is each of its
// parents the run made that is left empty.
//
// A first installation also writes the snapshot into its record of written
// files before its first registration (RunFileRecord), so that the run after
// a power loss puts the keys back as well. There the snapshot is a list of
// entries, each a list of texts: per kept key {"key", root, path, depth
// below the kept key, "1" when it existed or "0"}, then its values
// {"value", name, type, data in hexadecimal}, its sub-keys depth first, and
// for a kept key the parents that did not exist {"parent", path}; the end
// entry {"keys"} says that the entries before it are whole.
//
// Used by the installation worker only (taken on the constructing thread).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class RegistrySnapshot {
 public:
  // Keeps the key (root, path) as it is now; a key inside one already kept
  // adds nothing.
  void capture(platform::PlatformAccess& side, HKEY root, const zelutils::CowString& path);
  // Puts every kept key back as it was; false when a write failed.
  bool restore(platform::PlatformAccess& side) const;
  bool isEmpty() const { return keys_.empty(); }

  // The kept keys as entries of a record, ended by the end entry.
  std::vector<std::vector<zelutils::CowString>> recordEntries() const;
  // The keys of the entries that an end entry closes; other entries (of
  // other kinds, or cut before their end) add nothing.
  static RegistrySnapshot fromRecordEntries(
      const std::vector<std::vector<zelutils::CowString>>& entries);

 private:
  struct Value {
    zelutils::CowString name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
  };
  struct Key {
    zelutils::CowString name;  // below its parent; the whole path at the top
    bool existed = false;
    std::vector<Value> values;
    std::vector<Key> subKeys;
  };
  struct Top {
    HKEY root = nullptr;
    Key key;
    // The parents of the key (nearest first) that did not exist.
    std::vector<zelutils::CowString> missingParents;
  };

  static void read(platform::PlatformAccess& side, HKEY root, const zelutils::CowString& path,
                   Key& key);
  static bool write(platform::PlatformAccess& side, HKEY root, const zelutils::CowString& path,
                    const Key& key);
  static void addEntries(const Key& key, HKEY root, const zelutils::CowString& path,
                         std::int32_t depth,
                         std::vector<std::vector<zelutils::CowString>>& entries);

  std::vector<Top> keys_;
};

}  // namespace instlogic

// The attributes of device files that Linux has no place for: HIDDEN,
// SYSTEM, ARCHIVE, and TEMPORARY (which marks storage folders). They are kept
// per device under the file's canonical device path (ResolvedPath::device,
// spelt as on the host and compared exactly), behind one small interface; by
// default in the device's database (DatabaseAttributeStore.h), so that every
// process using the device sees them.
#pragma once

#include <memory>
#include <string_view>

#include "shim/kernel/Files.h"

namespace shim {

inline constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                           FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY;

class AttributeStore {
 public:
  virtual ~AttributeStore() = default;
  // The stored bits of a path on the current device; 0 when none.
  virtual DWORD get(std::u16string_view devicePath) = 0;
  // Stores the bits (only those of kStoredAttributes); 0 removes the entry.
  virtual void set(std::u16string_view devicePath, DWORD attributes) = 0;
  // A file or folder was renamed to `toPath`, maybe over a file there: the
  // entries of `toPath` and below it go, then the entry of `fromPath` and the
  // entries below it follow, in one step.
  virtual void move(std::u16string_view fromPath, std::u16string_view toPath) = 0;
  // A file or folder is gone: its entry and the entries below it go too.
  virtual void remove(std::u16string_view devicePath) = 0;
};

// The store in use. Installing null brings back the database store.
std::shared_ptr<AttributeStore> attributeStore();
void setAttributeStore(std::shared_ptr<AttributeStore> store);

}  // namespace shim

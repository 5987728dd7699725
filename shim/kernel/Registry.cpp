/*
 * Implements the registry calls on top of RegistryStore, which works on a device database. Each
 * call runs inside registryCall, which turns exceptions into error codes and sets the last error.
 * resolveKey turns the caller's key into a KeyRef: a predefined root means the current device's
 * database, seeded from the profile first, while an opened key keeps the database it was opened
 * in. Names and data go out through copyName and copyData, which leave a buffer that is too small
 * untouched. Handles are made in openOrCreate and end in RegCloseKey.
 */
#include "shim/kernel/Registry.h"

#include <cstring>
#include <mutex>
#include <new>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/DebugOutput.h"
#include "shim/kernel/DeviceProfile.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/RegistryStore.h"
#include "shim/kernel/WriteFaults.h"

namespace shim {
namespace {

// An open key: the database it lives in (so that a handle keeps reaching its
// own device) and the key's id there.
class RegistryKeyObject final : public KernelObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::RegistryKey;
  RegistryKeyObject(std::shared_ptr<DeviceDatabase> database, RegistryKeyId id)
      : KernelObject(kKind), database(std::move(database)), id(id) {}
  bool closedByCloseHandle() const override { return false; }

  const std::shared_ptr<DeviceDatabase> database;
  const RegistryKeyId id;
};

// Owns a share of the database, so a call can finish even if another thread closes the handle
// meanwhile.
struct KeyRef {
  std::shared_ptr<DeviceDatabase> database;
  RegistryKeyId id = 0;
  RegistryStore store() const { return RegistryStore(*database); }
};

// Writes the profile's seed values into the current device's registry once
// per database and profile reading; the store itself never seeds an entry twice.
void seedFromProfile(const std::shared_ptr<DeviceDatabase>& database) {
  static std::mutex mutex;
  // Weak, so that this memory does not keep a database alive; an expired entry cannot match a new
  // database that happens to get the same address.
  static std::weak_ptr<DeviceDatabase> seededDatabase;
  static std::shared_ptr<const DeviceProfile> seededProfile;
  std::shared_ptr<const DeviceProfile> profile = currentDeviceProfile();
  // Held through the seeding, so that a second thread resolving a root waits until the values are
  // there.
  std::lock_guard lock(mutex);
  if (seededDatabase.lock() == database && seededProfile == profile) return;
  RegistryStore store(*database);
  for (const RegistrySeed& seed : profile->registrySeeds) {
    store.seedValue(seed.root, seed.subKey, seed.valueName, seed.type, seed.data);
  }
  // Recorded only after the loop: if a seed throws, the next call on a root tries again.
  seededDatabase = database;
  seededProfile = std::move(profile);
}

DWORD resolveKey(HKEY key, KeyRef& out) {
  // Roots are fixed numbers without a table entry, so they are tested before the handle lookup;
  // rootId gives 0 for other keys. A root follows the current device on each call.
  if (const RegistryKeyId root = RegistryStore::rootId(reinterpret_cast<std::uintptr_t>(key))) {
    out.database = currentDeviceDatabase();
    seedFromProfile(out.database);
    out.id = root;
    return ERROR_SUCCESS;
  }
  std::shared_ptr<RegistryKeyObject> object = lookupHandleAs<RegistryKeyObject>(key);
  if (object == nullptr) return ERROR_INVALID_HANDLE;
  out.database = object->database;
  out.id = object->id;
  return ERROR_SUCCESS;
}

// Runs one registry call: a database failure becomes ERROR_REGISTRY_IO_FAILED
// (and a line of debug output); the result is also the last error.
template <class Work>
LONG registryCall(Work&& work) {
  DWORD result;
  try {
    result = work();
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so its handler has to come first.
    result = ERROR_NOT_ENOUGH_MEMORY;
  } catch (const std::exception& error) {
    OutputDebugStringW(fromUtf8(std::string("registry: ") + error.what() + "\n").c_str());
    result = ERROR_REGISTRY_IO_FAILED;
  }
  // Set last, so that it replaces any error left by calls inside work(); success clears it.
  SetLastError(result);
  return static_cast<LONG>(result);
}

std::u16string_view textOrEmpty(LPCWSTR text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text);
}

// Copies a name into a caller's buffer with the protocol of the enumerations.
DWORD copyName(const std::u16string& name, LPWSTR buffer, LPDWORD capacity) {
  // "Run" needs 4 characters: a capacity of 3 gives ERROR_MORE_DATA and becomes 4, while a
  // capacity of 4 succeeds and becomes 3.
  const DWORD needed = static_cast<DWORD>(name.size()) + 1;
  if (*capacity < needed) {
    *capacity = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, name.data(), name.size() * sizeof(char16_t));
  buffer[name.size()] = u'\0';
  *capacity = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Copies value data with the size protocol of RegQueryValueExW.
DWORD copyData(const std::vector<BYTE>& bytes, LPBYTE data, LPDWORD dataSize) {
  // A caller may leave out both pointers to ask only for existence or type. A buffer without a
  // size has no known bound and is refused.
  if (dataSize == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  const DWORD needed = static_cast<DWORD>(bytes.size());
  // With 4 stored bytes and a size of 2, nothing is copied and the size becomes 4. Without a
  // buffer the size is reported as a success.
  if (data != nullptr) {
    if (*dataSize < needed) {
      *dataSize = needed;
      return ERROR_MORE_DATA;
    }
    if (needed > 0) std::memcpy(data, bytes.data(), needed);
  }
  *dataSize = needed;
  return ERROR_SUCCESS;
}

void clearClass(LPWSTR keyClass, LPDWORD classLength) {
  if (classLength == nullptr) return;
  if (keyClass != nullptr && *classLength > 0) keyClass[0] = u'\0';
  *classLength = 0;
}

DWORD openOrCreate(HKEY key, LPCWSTR subKey, bool create, PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyRef parent;
  if (DWORD error = resolveKey(key, parent)) return error;
  std::vector<std::u16string> path;
  if (DWORD error = RegistryStore::splitPath(textOrEmpty(subKey), path)) return error;
  RegistryKeyId id = 0;
  bool created = false;
  const DWORD error = create ? parent.store().createKey(parent.id, path, id, created)
                             : parent.store().openKey(parent.id, path, id);
  // The new handle takes the parent's database, so keys opened below it stay on the same device
  // even if the current one changes. The disposition is written only on success.
  if (error != ERROR_SUCCESS) return error;
  *result = static_cast<HKEY>(addHandle(std::make_shared<RegistryKeyObject>(parent.database, id)));
  if (disposition != nullptr) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace shim

using shim::KeyRef;
using shim::registryCall;
using shim::resolveKey;

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  return registryCall([&] { return shim::openOrCreate(key, subKey, true, result, disposition); });
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
  return registryCall([&] { return shim::openOrCreate(key, subKey, false, result, nullptr); });
}

LONG RegCloseKey(HKEY key) {
  return registryCall([&]() -> DWORD {
    // Roots have no entry in the handle table, so removeHandle would have nothing to remove for
    // them.
    if (shim::RegistryStore::rootId(reinterpret_cast<std::uintptr_t>(key)) != 0) {
      return ERROR_SUCCESS;
    }
    return shim::removeHandle(key, shim::ObjectKind::RegistryKey) ? ERROR_SUCCESS
                                                                  : ERROR_INVALID_HANDLE;
  });
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                      LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                      LPDWORD securityDescriptor, LPFILETIME lastWriteTime) {
  return registryCall([&]() -> DWORD {
    KeyRef ref;
    if (DWORD error = resolveKey(key, ref)) return error;
    shim::RegistryKeyInfo info;
    if (DWORD error = ref.store().keyInfo(ref.id, info)) return error;
    shim::clearClass(keyClass, classLength);
    if (subKeys) *subKeys = info.subKeys;
    if (maxSubKeyLength) *maxSubKeyLength = info.maxSubKeyNameLength;
    if (maxClassLength) *maxClassLength = 0;
    if (values) *values = info.values;
    if (maxValueNameLength) *maxValueNameLength = info.maxValueNameLength;
    if (maxValueLength) *maxValueLength = info.maxValueDataSize;
    if (securityDescriptor) *securityDescriptor = 0;
    if (lastWriteTime) *lastWriteTime = shim::makeFileTime(info.lastWriteTime);
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR keyClass,
                   LPDWORD classLength, LPFILETIME lastWriteTime) {
  return registryCall([&]() -> DWORD {
    if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (DWORD error = resolveKey(key, ref)) return error;
    std::u16string found;
    std::uint64_t written = 0;
    if (DWORD error = ref.store().enumKey(ref.id, index, found, written)) return error;
    // When the name does not fit, the class and time outputs stay untouched and the call can be
    // repeated with the same index.
    if (DWORD error = shim::copyName(found, name, nameLength)) return error;
    shim::clearClass(keyClass, classLength);
    if (lastWriteTime) *lastWriteTime = shim::makeFileTime(written);
    return ERROR_SUCCESS;
  });
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  return registryCall([&]() -> DWORD {
    if (valueName == nullptr || valueNameLength == nullptr) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (DWORD error = resolveKey(key, ref)) return error;
    shim::RegistryValue value;
    if (DWORD error = ref.store().enumValue(ref.id, index, value)) return error;
    // valueNameLength now holds the length, not the capacity. If the data then does not fit, the
    // caller must set it again before a retry: for "Path" it has become 4, but 5 are needed.
    if (DWORD error = shim::copyName(value.name, valueName, valueNameLength)) return error;
    if (type) *type = value.type;
    return shim::copyData(value.data, data, dataSize);
  });
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
  return registryCall([&]() -> DWORD {
    KeyRef ref;
    if (DWORD error = resolveKey(key, ref)) return error;
    shim::RegistryValue value;
    if (DWORD error = ref.store().queryValue(ref.id, shim::textOrEmpty(valueName), value)) {
      return error;
    }
    // Written before the data is copied, so the type is reported even when the buffer is too
    // small.
    if (type) *type = value.type;
    return shim::copyData(value.data, data, dataSize);
  });
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return registryCall([&]() -> DWORD {
    // Null data is accepted only with size 0, which stores an empty value.
    if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (DWORD error = resolveKey(key, ref)) return error;
    // A fault for this value name ends the write before the store is touched. The key is resolved
    // first, so a bad handle still gives ERROR_INVALID_HANDLE.
    if (shim::callFails(shim::FaultedCall::RegistryWrite, shim::textOrEmpty(valueName))) {
      return ERROR_CANTWRITE;
    }
    return ref.store().setValue(ref.id, shim::textOrEmpty(valueName), type,
                                std::span<const BYTE>(data, data == nullptr ? 0 : size));
  });
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  return registryCall([&]() -> DWORD {
    // Unlike in the open and create calls, null does not stand for the key itself here, so a
    // missing name deletes nothing.
    if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    if (DWORD error = resolveKey(key, ref)) return error;
    std::vector<std::u16string> path;
    if (DWORD error = shim::RegistryStore::splitPath(subKey, path)) return error;
    return ref.store().deleteKey(ref.id, path);
  });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  return registryCall([&]() -> DWORD {
    KeyRef ref;
    if (DWORD error = resolveKey(key, ref)) return error;
    return ref.store().deleteValue(ref.id, shim::textOrEmpty(valueName));
  });
}

LONG RegFlushKey(HKEY key) {
  return registryCall([&]() -> DWORD {
    KeyRef ref;
    if (DWORD error = resolveKey(key, ref)) return error;
    // Nothing is waiting to be written, so only the key is checked; a bad handle is still
    // reported.
    return ref.store().checkKey(ref.id);
  });
}

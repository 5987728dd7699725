// A small program that the stand-in's tests start as a second process:
//   check-samples <key>       checks the sample values under HKLM\<key>, then
//                             writes the DWORD "FromChild" = 7 there
//   write-many <key> <count>  writes "Value<i>" = i for i below count
//   attributes <path> <count> sets the attributes of the device file to
//                             HIDDEN and back to none, count times, then to
//                             HIDDEN | SYSTEM when count is even, else none
//   exit <code>               ends with that exit code
//   stdin-closed              ends with 0 when it has no standard input, else 1
//   hold-event <name>         creates the named manual-reset event, waits until
//                             it is set, then ends with 0 when it made the
//                             event and 1 when the event existed already
// It uses the device named by KORVAN_DEVICE, as the test that starts it does.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Events.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Registry.h"
#include "shim/kernel/tests/RegistrySamples.h"

namespace {

bool parseNumber(const char* text, unsigned& value) {
  const char* end = text + std::strlen(text);
  auto [rest, error] = std::from_chars(text, end, value);
  return error == std::errc() && rest == end;
}

int checkSamples(const char* keyName) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, shim::fromUtf8(keyName).c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return 2;
  }
  const bool same = registrysamples::checkAll(key);
  const DWORD seven = 7;
  const LONG written = RegSetValueExW(key, u"FromChild", 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&seven), sizeof(seven));
  RegCloseKey(key);
  return same && written == ERROR_SUCCESS ? 0 : 1;
}

int writeMany(const char* keyName, unsigned count) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, shim::fromUtf8(keyName).c_str(), 0, nullptr, 0, KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return 2;
  }
  int result = 0;
  for (DWORD i = 0; i < count && result == 0; ++i) {
    const std::u16string name = u"Value" + shim::fromUtf8(std::to_string(i));
    if (RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i),
                       sizeof(i)) != ERROR_SUCCESS) {
      result = 1;
    }
  }
  RegCloseKey(key);
  return result;
}

int toggleAttributes(const char* path, unsigned count) {
  const std::u16string file = shim::fromUtf8(path);
  for (unsigned i = 0; i < count; ++i) {
    if (!SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN) ||
        !SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL)) {
      return 1;
    }
  }
  const DWORD last =
      count % 2 == 0 ? FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM : FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(file.c_str(), last) ? 0 : 1;
}

int holdEvent(const char* name) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, shim::fromUtf8(name).c_str());
  if (event == nullptr) return 2;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  const DWORD waited = WaitForSingleObject(event, INFINITE);
  CloseHandle(event);
  if (waited != WAIT_OBJECT_0) return 3;
  return existed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  unsigned number = 0;
  if (mode == "check-samples" && argc == 3) return checkSamples(argv[2]);
  if (mode == "write-many" && argc == 4 && parseNumber(argv[3], number)) {
    return writeMany(argv[2], number);
  }
  if (mode == "attributes" && argc == 4 && parseNumber(argv[3], number)) {
    return toggleAttributes(argv[2], number);
  }
  if (mode == "exit" && argc == 3 && parseNumber(argv[2], number)) return static_cast<int>(number);
  if (mode == "hold-event" && argc == 3) return holdEvent(argv[2]);
  if (mode == "stdin-closed" && argc == 2) return ::fcntl(STDIN_FILENO, F_GETFD) == -1 ? 0 : 1;
  return 100;
}

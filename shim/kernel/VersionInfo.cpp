#include "shim/kernel/VersionInfo.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"

namespace {

// Reads the fixed version information of a file: the first VS_FFI_SIGNATURE
// at a multiple of four with a whole block behind it. Nothing, with the last
// error set, when the file cannot be read or has none.
std::optional<VS_FIXEDFILEINFO> readFixedInfo(LPCWSTR fileName) {
  HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;

  constexpr DWORD kChunk = 65536;
  std::vector<unsigned char> buffer(kChunk + sizeof(VS_FIXEDFILEINFO));
  std::size_t held = 0;  // bytes in the buffer, starting at a multiple of four in the file
  std::optional<VS_FIXEDFILEINFO> found;
  DWORD error = ERROR_RESOURCE_TYPE_NOT_FOUND;
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(file, buffer.data() + held, kChunk, &count, nullptr)) {
      error = GetLastError();
      break;
    }
    held += count;
    std::size_t at = 0;
    for (; at + sizeof(VS_FIXEDFILEINFO) <= held; at += 4) {
      DWORD signature = 0;
      std::memcpy(&signature, buffer.data() + at, sizeof signature);
      if (signature == VS_FFI_SIGNATURE) {
        VS_FIXEDFILEINFO info;
        std::memcpy(&info, buffer.data() + at, sizeof info);
        found = info;
        break;
      }
    }
    if (found || count == 0) break;
    // Keep the unsearched tail (shorter than one block) for the next round.
    std::memmove(buffer.data(), buffer.data() + at, held - at);
    held -= at;
  }
  CloseHandle(file);
  if (!found) SetLastError(error);
  return found;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle != nullptr) *handle = 0;
  if (!readFixedInfo(fileName)) return 0;
  SetLastError(ERROR_SUCCESS);
  return sizeof(VS_FIXEDFILEINFO);
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD /*handle*/, DWORD length, LPVOID data) {
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::optional<VS_FIXEDFILEINFO> info = readFixedInfo(fileName);
  if (!info) return FALSE;
  if (length < sizeof *info) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, &*info, sizeof *info);
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
  if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD signature = 0;
  std::memcpy(&signature, block, sizeof signature);
  const std::u16string_view path(subBlock);
  if (signature != VS_FFI_SIGNATURE || (path != u"\\" && path != u"/")) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *buffer = const_cast<void*>(block);
  *length = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}

#include "shim/kernel/StringResources.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "shim/kernel/Errors.h"

namespace {

std::mutex gMutex;
// Texts are held by unique pointers so that a pointer handed out by
// LoadStringW with bufferMax 0 stays valid while the entry exists.
std::map<UINT, std::unique_ptr<std::u16string>>& table() {
  static std::map<UINT, std::unique_ptr<std::u16string>> entries;
  return entries;
}

}  // namespace

int LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int bufferMax) {
  if (buffer == nullptr || bufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> lock(gMutex);
  auto found = table().find(id);
  if (found == table().end()) {
    if (bufferMax > 0) buffer[0] = 0;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const std::u16string& text = *found->second;
  if (bufferMax == 0) {
    const char16_t* pointer = text.c_str();
    std::memcpy(buffer, &pointer, sizeof pointer);
    return static_cast<int>(text.size());
  }
  const size_t count = std::min(text.size(), static_cast<size_t>(bufferMax - 1));
  std::memcpy(buffer, text.data(), count * sizeof(char16_t));
  buffer[count] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<int>(count);
}

namespace shim {

void registerStringResource(UINT id, std::u16string_view text) {
  std::lock_guard<std::mutex> lock(gMutex);
  table()[id] = std::make_unique<std::u16string>(text);
}

void clearStringResources() {
  std::lock_guard<std::mutex> lock(gMutex);
  table().clear();
}

}  // namespace shim

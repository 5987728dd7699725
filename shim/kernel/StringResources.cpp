/*
 * Keeps an in-memory map from module handle to a table of texts by id, and answers string lookups
 * from it. gMutex guards the map and its tables; find and tables do not lock and expect the caller
 * to hold it. A null module is turned into the program's handle on registration, lookup and
 * removal alike.
 */
#include "shim/kernel/StringResources.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Modules.h"

namespace {

std::mutex gMutex;
// Texts are held by unique pointers so that a pointer handed out by
// LoadStringW with bufferMax 0 stays valid while the entry exists.
using Table = std::map<UINT, std::unique_ptr<std::u16string>>;
// Built on first use, so static initialisers in other files can already register texts.
std::map<HMODULE, Table>& tables() {
  static std::map<HMODULE, Table> entries;
  return entries;
}

HMODULE moduleOrProgram(HMODULE module) {
  return module == nullptr ? shim::programModuleHandle() : module;
}

const std::u16string* find(HMODULE module, UINT id) {
  auto table = tables().find(moduleOrProgram(module));
  if (table == tables().end()) return nullptr;
  auto found = table->second.find(id);
  return found == table->second.end() ? nullptr : found->second.get();
}

}  // namespace

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
  if (buffer == nullptr || bufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> lock(gMutex);
  const std::u16string* found = find(instance, id);
  if (found == nullptr) {
    if (bufferMax > 0) buffer[0] = 0;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const std::u16string& text = *found;
  // Here buffer is really the address of a pointer variable. The stored pointer ends with the
  // entry: registering the same id again or clearing the table frees the text.
  if (bufferMax == 0) {
    const char16_t* pointer = text.c_str();
    std::memcpy(buffer, &pointer, sizeof pointer);
    return static_cast<int>(text.size());
  }
  // One place is kept for the terminator: "Hello" with bufferMax 4 copies "Hel" and returns 3.
  const size_t count = std::min(text.size(), static_cast<size_t>(bufferMax - 1));
  std::memcpy(buffer, text.data(), count * sizeof(char16_t));
  buffer[count] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<int>(count);
}

namespace shim {

void registerStringResource(UINT id, std::u16string_view text) {
  // Takes no lock itself, since the overload locks gMutex, which is not recursive.
  registerStringResource(nullptr, id, text);
}

void registerStringResource(HMODULE module, UINT id, std::u16string_view text) {
  std::lock_guard<std::mutex> lock(gMutex);
  tables()[moduleOrProgram(module)][id] = std::make_unique<std::u16string>(text);
}

bool hasStringResource(HMODULE module, UINT id) {
  std::lock_guard<std::mutex> lock(gMutex);
  return find(module, id) != nullptr;
}

void clearStringResources() {
  std::lock_guard<std::mutex> lock(gMutex);
  tables().clear();
}

void clearStringResources(HMODULE module) {
  std::lock_guard<std::mutex> lock(gMutex);
  tables().erase(moduleOrProgram(module));
}

}  // namespace shim

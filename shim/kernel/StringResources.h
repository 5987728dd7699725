// String resources, one table per module. The application registers its
// table (id to text) at start-up; resource modules register theirs;
// LoadStringW reads the table of the module it is given (null: the program).
#pragma once

#include <string>
#include <string_view>

#include "shim/kernel/Types.h"

// Copies at most bufferMax - 1 characters and a terminator; returns the number
// copied, or 0 with ERROR_RESOURCE_NAME_NOT_FOUND for an unknown id. With
// bufferMax 0, stores a read-only pointer to the text in *buffer (reinterpreted
// as a pointer) and returns the full length, as the platform does.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);

namespace shim {

// The running program's table.
void registerStringResource(UINT id, std::u16string_view text);
// The table of `module` (null: the program's).
void registerStringResource(HMODULE module, UINT id, std::u16string_view text);
bool hasStringResource(HMODULE module, UINT id);
// Every module's table.
void clearStringResources();
// One module's table.
void clearStringResources(HMODULE module);

}  // namespace shim

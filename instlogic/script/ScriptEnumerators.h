// The named constants scripts pass to the Hal methods (the global table
// `Enumerators`) and the names that turn numbers back into them.
#pragma once

#include <cstdint>
#include <optional>

#include <lua.hpp>

namespace instlogic {

// Pushes a new table of every name and value.
void pushEnumerators(lua_State* state);

// The value of the name held by the string at the index in the global
// `Enumerators`, read without metamethods; nothing when the argument is not a
// string, the global is not a table or its entry is not an integer.
std::optional<lua_Integer> lookupEnumerator(lua_State* state, int index);

// Names of device kinds (0 to 26), connection states (0 to 2) and registry
// value types; the empty text for any other number.
const char* deviceKindEnumeratorName(std::int32_t kind);
const char* connectionStatusName(std::int32_t status);
const char* registryTypeName(std::uint32_t type);

}  // namespace instlogic

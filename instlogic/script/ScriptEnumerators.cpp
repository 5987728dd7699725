/*
 * Builds the table of named numbers that scripts use and translates both ways between those names
 * and numbers. pushEnumerators fills a new Lua table from the fixed list and the platform's device
 * kinds. lookupEnumerator reads a name back from the global table in the script's state, so it
 * sees whatever the script has put there. The reverse functions use the C++ tables instead and
 * need no state, and the text they return stays valid for the life of the process.
 */
#include "instlogic/script/ScriptEnumerators.h"

#include <string>

#include "instlogic/script/ScriptText.h"
#include "platform/DeviceKind.h"

namespace instlogic {
namespace {

struct NamedValue {
  const char* name;
  lua_Integer value;
};

// Several names share a number, such as READ_ONLY, DEVICE_CONNECTED and REG_NONE at 0, so a number
// can be turned back only within its own family. The two tables below repeat their families and
// have to change together with this one.
constexpr NamedValue kFixedEnumerators[] = {
    {"READ_ONLY", 0},
    {"WRITE", 1},
    {"DEFAULT", 0},
    {"FORCE_32", 1},
    {"FORCE_64", 2},
    {"DEVICE_CONNECTED", 0},
    {"DEVICE_NOT_FOUND", 1},
    {"ACCESS_DENIED", 2},
    {"CSIDL_APPDATA", 26},
    {"CSIDL_BITBUCKET", 10},
    {"CSIDL_CONTROLS", 3},
    {"CSIDL_DESKTOP", 0},
    {"CSIDL_DESKTOPDIRECTORY", 16},
    {"CSIDL_DRIVES", 17},
    {"CSIDL_FAVORITES", 6},
    {"CSIDL_FONTS", 20},
    {"CSIDL_MYMUSIC", 13},
    {"CSIDL_MYPICTURES", 39},
    {"CSIDL_MYVIDEO", 14},
    {"CSIDL_NETHOOD", 19},
    {"CSIDL_NETWORK", 18},
    {"CSIDL_PERSONAL", 5},
    {"CSIDL_PRINTERS", 4},
    {"CSIDL_PROGRAM_FILES", 38},
    {"CSIDL_PROGRAMS", 2},
    {"CSIDL_RECENT", 8},
    {"CSIDL_SENDTO", 9},
    {"CSIDL_STARTMENU", 11},
    {"CSIDL_STARTUP", 7},
    {"CSIDL_TEMPLATES", 21},
    {"CSIDL_WINDOWS", 36},
    {"HKEY_CLASSES_ROOT", 1},
    {"HKEY_CURRENT_USER", 2},
    {"HKEY_LOCAL_MACHINE", 3},
    {"HKEY_USERS", 4},
    {"REG_NONE", 0},
    {"REG_SZ", 1},
    {"REG_EXPAND_SZ", 2},
    {"REG_BINARY", 3},
    {"REG_DWORD", 4},
    {"REG_LINK", 6},
    {"REG_MULTI_SZ", 7},
    {"REG_QWORD", 11},
};

constexpr NamedValue kRegistryTypes[] = {
    {"REG_NONE", 0},  {"REG_SZ", 1},   {"REG_EXPAND_SZ", 2}, {"REG_BINARY", 3},
    {"REG_DWORD", 4}, {"REG_LINK", 6}, {"REG_MULTI_SZ", 7},  {"REG_QWORD", 11},
};

constexpr const char* kConnectionStatusNames[] = {"DEVICE_CONNECTED", "DEVICE_NOT_FOUND",
                                                  "ACCESS_DENIED"};

// The device-kind names as UTF-8, made once from the platform's table.
const std::string* deviceKindNames() {
  // The table is never freed, so the pointers that deviceKindEnumeratorName hands out cannot
  // dangle.
  static const auto* names = [] {
    auto* table = new std::string[platform::kDeviceKindCount];
    for (std::int32_t kind = 0; kind < platform::kDeviceKindCount; ++kind) {
      table[kind] = textForScript(platform::deviceKindName(kind));
    }
    return table;
  }();
  return names;
}

}  // namespace

void pushEnumerators(lua_State* state) {
  lua_createtable(state, 0,
                  static_cast<int>(std::size(kFixedEnumerators)) + platform::kDeviceKindCount);
  for (const NamedValue& entry : kFixedEnumerators) {
    lua_pushinteger(state, entry.value);
    lua_setfield(state, -2, entry.name);
  }
  for (std::int32_t kind = 0; kind < platform::kDeviceKindCount; ++kind) {
    lua_pushinteger(state, kind);
    lua_setfield(state, -2, deviceKindEnumeratorName(kind));
  }
}

std::optional<lua_Integer> lookupEnumerator(lua_State* state, int index) {
  if (lua_type(state, index) != LUA_TSTRING) return std::nullopt;
  // A relative index such as -1 would name another slot after the pushes below.
  index = lua_absindex(state, index);
  const int top = lua_gettop(state);
  std::optional<lua_Integer> value;
  lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushliteral(state, "Enumerators");
  if (lua_rawget(state, -2) == LUA_TTABLE) {
    lua_pushvalue(state, index);
    lua_rawget(state, -2);
    int isInteger = 0;
    const lua_Integer number = lua_tointegerx(state, -1, &isInteger);
    // lua_tointegerx also converts numeric text, so the type check keeps an entry such as "5" from
    // counting.
    if (isInteger != 0 && lua_type(state, -1) == LUA_TNUMBER) value = number;
  }
  // Two or three values were pushed, depending on the branch; this drops them all.
  lua_settop(state, top);
  return value;
}

const char* deviceKindEnumeratorName(std::int32_t kind) {
  if (kind < 0 || kind >= platform::kDeviceKindCount) return "";
  return deviceKindNames()[kind].c_str();
}

const char* connectionStatusName(std::int32_t status) {
  if (status < 0 || status >= static_cast<std::int32_t>(std::size(kConnectionStatusNames))) {
    return "";
  }
  return kConnectionStatusNames[status];
}

const char* registryTypeName(std::uint32_t type) {
  // The numbers have gaps (no 5, for one), so the table is searched, not indexed.
  for (const NamedValue& entry : kRegistryTypes) {
    if (static_cast<std::uint32_t>(entry.value) == type) return entry.name;
  }
  return "";
}

}  // namespace instlogic

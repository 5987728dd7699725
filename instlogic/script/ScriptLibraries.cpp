#include "instlogic/script/ScriptLibraries.h"

#include <atomic>
#include <exception>
#include <filesystem>
#include <random>
#include <string>

#include "instlogic/script/LuaScriptRunner.h"
#include "instlogic/script/ScriptText.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"

namespace instlogic {
namespace {

constexpr int kNoSuchFile = 2;  // the C library's ENOENT, as Lua reports it

// The runner's originals: every replacement runs in a state whose runner
// installed them.
OriginalLibraryFunctions& originals(lua_State* state);

// Keeps the state's debug hook away while it lives: a call hook could
// otherwise fetch the original function being called (debug.getinfo) and
// reach the host's files with it. Lua errors unwind as C++ exceptions, so
// the hook comes back on every path. A hook on the instruction count alone
// stays: it fires only between the script's own instructions, never inside
// the original, and setting any hook again restarts the count, so pausing
// it would let a loop of these calls run without the count ever reaching it.
class HookPause {
 public:
  explicit HookPause(lua_State* state)
      : state_(state),
        hook_(lua_gethook(state)),
        mask_(lua_gethookmask(state)),
        count_(lua_gethookcount(state)) {
    if (paused()) lua_sethook(state_, nullptr, 0, 0);
  }
  ~HookPause() {
    if (paused()) lua_sethook(state_, hook_, mask_, count_);
  }
  HookPause(const HookPause&) = delete;
  HookPause& operator=(const HookPause&) = delete;

 private:
  bool paused() const { return (mask_ & ~LUA_MASKCOUNT) != 0; }

  lua_State* state_;
  lua_Hook hook_;
  int mask_;
  int count_;
};

// Calls the original with the arguments on the stack; returns its results.
int callOriginal(lua_State* state, lua_CFunction function) {
  const HookPause pause(state);
  const int count = lua_gettop(state);
  lua_pushcfunction(state, function);
  lua_insert(state, 1);
  lua_call(state, count, LUA_MULTRET);
  return lua_gettop(state);
}

// The host path of the device path (a string or number) at the index, or
// empty when the stand-in refuses it.
std::string hostPathOfArgument(lua_State* state, int index) {
  std::size_t length = 0;
  const char* name = lua_tolstring(state, index, &length);
  if (name == nullptr) return {};
  try {
    const CowString devicePath = textFromScript(std::string_view(name, length));
    if (devicePath.isEmpty()) return {};
    return shim::hostPathOf(devicePath.view()).string();
  } catch (const std::exception&) {
    return {};
  }
}

// Replaces the device path at the index by its host path; false (nothing
// changed) when it is refused.
bool mapPathArgument(lua_State* state, int index) {
  const std::string host = hostPathOfArgument(state, index);
  if (host.empty()) return false;
  lua_pushlstring(state, host.data(), host.size());
  lua_replace(state, index);
  return true;
}

bool isName(lua_State* state, int index) {
  const int type = lua_type(state, index);
  return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// The ordinary failure of a file function: nil, the message, the error number.
int fileFailure(lua_State* state, int index) {
  lua_pushnil(state);
  lua_pushfstring(state, "%s: No such file or directory", lua_tostring(state, index));
  lua_pushinteger(state, kNoSuchFile);
  return 3;
}

int raiseNoSuchFile(lua_State* state, int index) {
  return luaL_error(state, "%s: No such file or directory", lua_tostring(state, index));
}

int ioOpen(lua_State* state) {
  luaL_checkstring(state, 1);
  if (!mapPathArgument(state, 1)) return fileFailure(state, 1);
  return callOriginal(state, originals(state).ioOpen);
}

int ioLines(lua_State* state) {
  if (isName(state, 1) && !mapPathArgument(state, 1)) return raiseNoSuchFile(state, 1);
  return callOriginal(state, originals(state).ioLines);
}

int ioInput(lua_State* state) {
  if (isName(state, 1) && !mapPathArgument(state, 1)) return raiseNoSuchFile(state, 1);
  return callOriginal(state, originals(state).ioInput);
}

int ioOutput(lua_State* state) {
  if (isName(state, 1) && !mapPathArgument(state, 1)) return raiseNoSuchFile(state, 1);
  return callOriginal(state, originals(state).ioOutput);
}

int osRemove(lua_State* state) {
  luaL_checkstring(state, 1);
  if (!mapPathArgument(state, 1)) return fileFailure(state, 1);
  return callOriginal(state, originals(state).osRemove);
}

int osRename(lua_State* state) {
  luaL_checkstring(state, 1);
  luaL_checkstring(state, 2);
  if (!mapPathArgument(state, 1)) return fileFailure(state, 1);
  if (!mapPathArgument(state, 2)) return fileFailure(state, 2);
  return callOriginal(state, originals(state).osRename);
}

// Forces the mode argument at the index to "t" (text chunks only).
void forceTextMode(lua_State* state, int modeIndex) {
  if (lua_gettop(state) < modeIndex) lua_settop(state, modeIndex);
  lua_pushliteral(state, "t");
  lua_replace(state, modeIndex);
}

// A reader function's pieces joined into one text (the reader runs as
// script code, with the script's hooks); false with the message on the top
// when the reader failed.
bool readChunk(lua_State* state) {
  luaL_Buffer buffer;
  luaL_buffinit(state, &buffer);
  for (;;) {
    lua_pushvalue(state, 1);
    if (lua_pcall(state, 0, 1, 0) != LUA_OK) return false;
    if (lua_isnil(state, -1)) {
      lua_pop(state, 1);
      break;
    }
    if (lua_type(state, -1) != LUA_TSTRING) {
      lua_pop(state, 1);
      lua_pushliteral(state, "reader function must return a string");
      return false;
    }
    if (lua_rawlen(state, -1) == 0) {
      lua_pop(state, 1);
      break;
    }
    luaL_addvalue(&buffer);
  }
  luaL_pushresult(&buffer);
  return true;
}

int baseLoad(lua_State* state) {
  forceTextMode(state, 3);
  if (lua_type(state, 1) == LUA_TFUNCTION) {
    const int top = lua_gettop(state);
    if (!readChunk(state)) {
      lua_pushnil(state);
      lua_insert(state, -2);
      return 2;
    }
    lua_replace(state, 1);
    lua_settop(state, top);
    if (lua_isnil(state, 2)) {
      lua_pushliteral(state, "=(load)");
      lua_replace(state, 2);
    }
  }
  return callOriginal(state, originals(state).load);
}

// loadfile(name, mode, env). Without a name it reads standard input, which
// is empty on the device.
int baseLoadfile(lua_State* state) {
  if (lua_isnoneornil(state, 1)) {
    const int top = lua_gettop(state);
    const HookPause pause(state);
    lua_pushcfunction(state, originals(state).load);
    lua_pushliteral(state, "");
    lua_pushliteral(state, "=stdin");
    lua_pushliteral(state, "t");
    if (top >= 3) lua_pushvalue(state, 3);
    lua_call(state, top >= 3 ? 4 : 3, LUA_MULTRET);
    return lua_gettop(state) - top;
  }
  luaL_checkstring(state, 1);
  if (!mapPathArgument(state, 1)) {
    lua_pushnil(state);
    lua_pushfstring(state, "cannot open %s", lua_tostring(state, 1));
    return 2;
  }
  forceTextMode(state, 2);
  return callOriginal(state, originals(state).loadfile);
}

int baseDofile(lua_State* state) {
  lua_settop(state, 1);
  lua_pushcfunction(state, &baseLoadfile);
  lua_pushvalue(state, 1);
  lua_call(state, 1, 2);
  if (lua_isnil(state, -2)) return lua_error(state);
  lua_pop(state, 1);
  lua_call(state, 0, LUA_MULTRET);
  return lua_gettop(state) - 1;
}

int osTmpname(lua_State* state) {
  std::u16string name;
  try {
    static std::atomic<std::uint32_t> counter{std::random_device{}()};
    char16_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    if (length > 0 && length < MAX_PATH) {
      shim::createDeviceFolders(std::u16string_view(folder, length));
      for (int attempt = 0; attempt < 100 && name.empty(); ++attempt) {
        const std::string unique = "lua_" + std::to_string(counter++) + ".tmp";
        std::u16string candidate(folder, length);
        candidate.append(unique.begin(), unique.end());
        const HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        CloseHandle(file);
        name = std::move(candidate);
      }
    }
  } catch (const std::exception&) {
    name.clear();
  }
  if (name.empty()) return luaL_error(state, "unable to generate a unique filename");
  const std::string text = textForScript(CowString(name.c_str(), static_cast<int>(name.size())));
  lua_pushlstring(state, text.data(), text.size());
  return 1;
}

int osExecute(lua_State* state) {
  if (lua_isnoneornil(state, 1)) {
    lua_pushboolean(state, 0);
    return 1;
  }
  lua_pushnil(state);
  lua_pushliteral(state, "os.execute is not available");
  return 2;
}

int osExit(lua_State* state) {
  return luaL_error(state, "os.exit is not available to installer scripts");
}

int ioPopen(lua_State* state) { return luaL_error(state, "'popen' not supported"); }

int packageSearchpath(lua_State* state) {
  lua_pushnil(state);
  lua_pushliteral(state, "\n\tno file (modules are not searched on the device)");
  return 2;
}

int packageLoadlib(lua_State* state) {
  lua_pushnil(state);
  lua_pushliteral(state, "C modules are not available to installer scripts");
  lua_pushliteral(state, "absent");
  return 3;
}

// Replaces table[name] (the table at the top of the stack) by the function,
// returning the original.
lua_CFunction replaceField(lua_State* state, const char* name, lua_CFunction replacement) {
  lua_getfield(state, -1, name);
  const lua_CFunction original = lua_tocfunction(state, -1);
  lua_pop(state, 1);
  lua_pushcfunction(state, replacement);
  lua_setfield(state, -2, name);
  return original;
}

OriginalLibraryFunctions& originals(lua_State* state) {
  return LuaScriptRunner::runnerOf(state)->originalLibraryFunctions();
}

}  // namespace

void openScriptLibraries(lua_State* state, OriginalLibraryFunctions& functions) {
  luaL_openlibs(state);

  lua_pushglobaltable(state);
  functions.load = replaceField(state, "load", &baseLoad);
  functions.loadfile = replaceField(state, "loadfile", &baseLoadfile);
  replaceField(state, "dofile", &baseDofile);
  lua_pop(state, 1);

  lua_getglobal(state, "io");
  // Standard input of the device: an empty file.
  lua_getfield(state, -1, "tmpfile");
  lua_call(state, 0, 1);
  if (!lua_isnil(state, -1)) {
    lua_getfield(state, -2, "input");
    lua_pushvalue(state, -2);
    lua_call(state, 1, 0);
    lua_setfield(state, -2, "stdin");
  } else {
    lua_pop(state, 1);
  }
  functions.ioOpen = replaceField(state, "open", &ioOpen);
  functions.ioLines = replaceField(state, "lines", &ioLines);
  functions.ioInput = replaceField(state, "input", &ioInput);
  functions.ioOutput = replaceField(state, "output", &ioOutput);
  replaceField(state, "popen", &ioPopen);
  lua_pop(state, 1);

  lua_getglobal(state, "os");
  functions.osRemove = replaceField(state, "remove", &osRemove);
  functions.osRename = replaceField(state, "rename", &osRename);
  replaceField(state, "tmpname", &osTmpname);
  replaceField(state, "execute", &osExecute);
  replaceField(state, "exit", &osExit);
  lua_pop(state, 1);

  // require finds preloaded modules only.
  lua_getglobal(state, "package");
  lua_pushliteral(state, "");
  lua_setfield(state, -2, "path");
  lua_pushliteral(state, "");
  lua_setfield(state, -2, "cpath");
  replaceField(state, "loadlib", &packageLoadlib);
  replaceField(state, "searchpath", &packageSearchpath);
  lua_getfield(state, -1, "searchers");
  lua_createtable(state, 1, 0);
  lua_rawgeti(state, -2, 1);
  lua_rawseti(state, -2, 1);
  lua_setfield(state, -3, "searchers");
  lua_pop(state, 2);
}

}  // namespace instlogic

/*
 * Lets a Lua script work on the installer's platform access through userdata objects. Reading a
 * method name from an object runs index, which finds the method's number in the metatable and
 * returns a closure over that number and the object. Calling the closure runs callMethod, which
 * checks the object's cell and hands the row to runMethod, where Arguments reads the script's
 * values and Results pushes the answers. The HalObjects of the state's host record which cells are
 * live and which platforms may be bound. registerHalClass has to run before pushHalObject, which
 * attaches the metatable it fills.
 */
#include "instlogic/script/HalAccessLuaWrapper.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <string>

#include "instlogic/engine/EngineLog.h"
#include "instlogic/script/InstallerScriptHost.h"
#include "instlogic/script/ScriptEnumerators.h"
#include "instlogic/script/ScriptText.h"
#include "platform/FolderTrees.h"
#include "platform/InstallerFiles.h"
#include "shim/kernel/Registry.h"
#include "zelutils/DbgChk.h"

namespace instlogic {
namespace {

using platform::PlatformAccess;

// Serves as the metatable's registry key, the name of the global constructor and the prefix in
// toString, so a change here is visible to scripts.
constexpr const char* kClassName = "Hal";
// callMethod subtracts this to get the row back: number 261 is row 5, getFileVersion.
constexpr lua_Integer kFirstMethodNumber = 256;

// The methods in row order: a method's number is 256 + its row.
constexpr const char* kMethodNames[] = {
    "copyFile",
    "moveFile",
    "moveFileEx",
    "deleteFile",
    "getFileSize",
    "getFileVersion",
    "createDirectory",
    "createDirectoryRec",
    "removeDirectory",
    "deleteTree",
    "createSymbolicLink",
    "executeProcess",
    "checkProcessActive",
    "getStoreInformation",
    "getDeviceType",
    "getOSVersion",
    "is64bitOS",
    "getSpecialFolderPath",
    "getTempPath",
    "getProgramPath",
    "getPredefinedInstallPath",
    "getInstallerPath",
    "getLastError",
    "getFileTimes",
    "setFileTimes",
    "exists",
    "regCreateKey",
    "regOpenKey",
    "regKeyIsEmpty",
    "regEnumKeys",
    "regEnumValues",
    "regDeleteKey",
    "regDeleteValue",
    "regCloseKey",
    "reboot",
    "reconnect",
    "readRegistryStringValue",
    "readRegistryDwordValue",
    "writeRegistryStringValue",
    "writeRegistryDwordValue",
    "writeIniKey",
    "openFile",
    "closeFile",
    "writeTextFile",
    "readTextFile",
    "setFileForEveryone",
};
// Bounds both the registration loop and the row check in callMethod. The case labels of runMethod
// and the rows in removesFirstPath are plain numbers, so a name inserted in the middle of the
// table would shift them; append new names and add the matching case.
constexpr int kMethodCount = static_cast<int>(std::size(kMethodNames));

// The full userdata of a Hal object.
struct HalObject {
  // Null until pushHalObject has made a cell, and again once finalize has run.
  HalCell* cell;
};

// The cast yields null when the state's runner is another kind of LuaScriptRunner; callers then
// treat no cell as live and no platform as bindable.
HalObjects* halObjectsOf(lua_State* state) {
  auto* host = dynamic_cast<InstallerScriptHost*>(LuaScriptRunner::runnerOf(state));
  return host == nullptr ? nullptr : &host->halObjects();
}

// The Hal object at the index, or null when the value is anything else.
HalObject* toHalObject(lua_State* state, int index) {
  // Light userdata has to be ruled out first, because its pointer is the script's value and not a
  // block of this layout. The size and the metatable then identify the object.
  if (lua_type(state, index) != LUA_TUSERDATA) return nullptr;
  if (lua_rawlen(state, index) != sizeof(HalObject)) return nullptr;
  return static_cast<HalObject*>(luaL_testudata(state, index, kClassName));
}

// The live cell of the Hal object at the index, or null.
HalCell* liveCellOf(lua_State* state, int index) {
  // The cell pointer is only looked up by address in the host's set here; callers dereference it
  // after that lookup has succeeded.
  HalObject* object = toHalObject(state, index);
  if (object == nullptr || object->cell == nullptr) return nullptr;
  HalObjects* objects = halObjectsOf(state);
  if (objects == nullptr || !objects->isLive(object->cell)) return nullptr;
  return object->cell;
}

// ---- arguments and results

class Arguments {
 public:
  // Takes the stack height as the argument count, so it must be built before any result is pushed.
  explicit Arguments(lua_State* state) : state_(state), count_(lua_gettop(state)) {}

  int count() const { return count_; }

  // A string or number as text; anything else is the empty text.
  CowString text(int index) const {
    const int type = lua_type(state_, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return CowString();
    std::size_t length = 0;
    // Converts a number in its stack slot to a string. The explicit length keeps zero bytes inside
    // the text.
    const char* bytes = lua_tolstring(state_, index, &length);
    return textFromScript(std::string_view(bytes, length));
  }

  // A number (a float is cut toward zero and clamped); 0 for anything else.
  std::int64_t integer(int index) const {
    int isInteger = 0;
    // Also accepts floats with a whole value and strings that spell an integer: 3.0 gives 3 and
    // "12" gives 12. 2.7 falls through to the cast below and gives 2, while the string "2.7" gives
    // 0.
    const lua_Integer value = lua_tointegerx(state_, index, &isInteger);
    if (isInteger != 0) return value;
    if (lua_type(state_, index) != LUA_TNUMBER) return 0;
    const lua_Number number = lua_tonumber(state_, index);
    // Only NaN differs from itself, and casting it to an integer would be undefined.
    if (!(number == number)) return 0;
    // The limits lie just inside the 64-bit range of about 9.22e18, so the final cast is always
    // defined; 1e19 becomes the maximum.
    if (number >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (number <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(number);
  }

  // Follows Lua's truth rule: nil, false and a missing argument are false, while 0 and the empty
  // string are true.
  bool boolean(int index) const { return lua_toboolean(state_, index) != 0; }

  std::optional<lua_Integer> enumerator(int index) const { return lookupEnumerator(state_, index); }

  // A root name: HKEY_CLASSES_ROOT to HKEY_USERS for the values 1 to 4.
  std::optional<HKEY> root(int index) const {
    const auto value = enumerator(index);
    if (!value || *value < 1 || *value > 4) return std::nullopt;
    // Value 1 gives 0x80000000 and value 4 gives 0x80000003.
    return reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u + (*value - 1)));
  }

  // A registry key: the handle value of a light userdata, else none.
  HKEY key(int index) const {
    if (lua_type(state_, index) != LUA_TLIGHTUSERDATA) return nullptr;
    return static_cast<HKEY>(lua_touserdata(state_, index));
  }

  // A file handle: the handle value of a light userdata; 0 for anything
  // else, kNoFile for a value outside the handles' range.
  std::int32_t fileHandle(int index) const {
    if (lua_type(state_, index) != LUA_TLIGHTUSERDATA) return 0;
    const auto value = reinterpret_cast<std::intptr_t>(lua_touserdata(state_, index));
    // Without this check the narrowing cast could turn a foreign pointer into a plausible handle:
    // 0x100000005 would become 5.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
      return platform::kNoFile;
    }
    return static_cast<std::int32_t>(value);
  }

 private:
  lua_State* state_;
  int count_;
};

// Pushes results in the order the script receives them. The stack height at construction is the
// base for count(): with three arguments and one boolean pushed, the height is 4 and the count is
// 4 - 3 = 1.
class Results {
 public:
  explicit Results(lua_State* state) : state_(state), top_(lua_gettop(state)) {}

  void text(const CowString& value) {
    const std::string bytes = textForScript(value);
    lua_pushlstring(state_, bytes.data(), bytes.size());
  }
  void name(const char* value) { lua_pushstring(state_, value); }
  // Pushes the bytes as they are, without the conversion that text() applies.
  void bytes(const std::string& value) { lua_pushlstring(state_, value.data(), value.size()); }
  void integer(std::int64_t value) { lua_pushinteger(state_, static_cast<lua_Integer>(value)); }
  void unsignedInteger(std::uint64_t value) {
    lua_pushinteger(state_, static_cast<lua_Integer>(value));
  }
  void boolean(bool value) { lua_pushboolean(state_, value ? 1 : 0); }
  void key(HKEY value) { lua_pushlightuserdata(state_, value); }
  void fileHandle(std::int32_t value) {
    // The handle's number itself becomes the pointer value and refers to no memory. Widening
    // through intptr_t keeps the sign, so -1 comes back as -1 from Arguments::fileHandle.
    lua_pushlightuserdata(state_, reinterpret_cast<void*>(static_cast<std::intptr_t>(value)));
  }

  // How many results were pushed.
  int count() const { return lua_gettop(state_) - top_; }

 private:
  lua_State* state_;
  int top_;
};

// Covers both refusals of Arguments::fileHandle: 0 for a value of the wrong type and kNoFile for
// one out of range.
bool isUsableHandle(std::int32_t handle) { return handle != 0 && handle != platform::kNoFile; }

// One line of a text file: single bytes up to a line feed or the end.
std::string readLine(PlatformAccess& platform, std::int32_t handle) {
  // The line feed is consumed but not returned, and a carriage return before it stays in the line.
  // A blank line and the end of the file both give an empty string.
  std::string line;
  char byte = 0;
  while (platform.readFile(handle, &byte, 1) == 1 && byte != '\n') line.push_back(byte);
  return line;
}

// The rows that delete or move away the path of their first argument.
bool removesFirstPath(int row) { return row == 1 || row == 2 || row == 3 || row == 8 || row == 9; }

// Runs the method of the row with the arguments on the stack; returns the
// number of results. A method that would delete or move the device root or
// a storage card raises an error in the script instead (an empty path, an
// undefined variable included, names the root).
int runMethod(lua_State* state, int row, PlatformAccess& platform) {
  // Both helpers record the stack height, so they are built together before anything is pushed.
  const Arguments in(state);
  Results out(state);
  // Checked once ahead of the switch, so that moveFile, moveFileEx, deleteFile, removeDirectory
  // and deleteTree reach the platform only after it.
  if (removesFirstPath(row) && platform::isVolumeRoot(platform, in.text(1))) {
    lua_pushfstring(state, "%s: refused on the device root or a storage card: \"%s\"",
                    kMethodNames[row], textForScript(in.text(1)).c_str());
    // Does not return: it unwinds to the enclosing protected call with the message on top of the
    // stack.
    return lua_error(state);
  }
  // Where a method gives values and a success flag, the values come first and the flag last. A
  // case that breaks before pushing returns no results, which a script sees as nil.
  switch (row) {
    case 0:
      out.boolean(platform.copyFile(in.text(1), in.text(2), in.boolean(3)));
      break;
    case 1:
      out.boolean(platform.moveFile(in.text(1), in.text(2)));
      break;
    case 2:
      out.boolean(
          platform.moveFileEx(in.text(1), in.text(2), static_cast<std::int32_t>(in.integer(3))));
      break;
    case 3:
      out.boolean(platform.deleteFile(in.text(1)));
      break;
    case 4: {
      std::uint64_t size = 0;
      // The size is preset to 0, so a failure that leaves it alone returns 0 and false.
      const bool ok = platform.getFileSize(in.text(1), size);
      out.unsignedInteger(size);
      out.boolean(ok);
      break;
    }
    case 5: {
      std::uint32_t major = 0, minor = 0, build = 0, revision = 0;
      const bool ok = platform.getFileVersion(in.text(1), major, minor, build, revision);
      out.unsignedInteger(major);
      out.unsignedInteger(minor);
      out.unsignedInteger(build);
      out.unsignedInteger(revision);
      out.boolean(ok);
      break;
    }
    case 6:
      out.boolean(platform.createDirectory(in.text(1)));
      break;
    case 7:
      out.boolean(platform::createDirectories(platform, in.text(1)));
      break;
    case 8:
      out.boolean(platform.removeDirectory(in.text(1)));
      break;
    case 9:
      out.boolean(platform::deleteTree(platform, in.text(1)));
      break;
    case 10:
      out.boolean(platform.createSymbolicLink(in.text(1), in.text(2), in.boolean(3)));
      break;
    case 11: {
      const CowString program = in.text(1);
      const CowString commandLine = in.text(2);
      // Left out or nil, the flags are 0.
      const auto flags = in.count() >= 3 ? static_cast<std::uint32_t>(in.integer(3)) : 0u;
      std::uint32_t exitCode = 0;
      const bool ok = platform.executeProcess(program, commandLine, flags, exitCode);
      // Logged for both outcomes. After a failure the exit code is the preset 0 unless the call
      // changed it, so the word in the message tells the two apart.
      logInfo(CowString(u"Execute process ") + (ok ? u"succeeded" : u"failed") + u": " + program +
              u" " + commandLine + u" @@ exit_code=" + zelutils::formatString(u"%u", exitCode));
      out.unsignedInteger(exitCode);
      out.boolean(ok);
      break;
    }
    case 12: {
      bool active = false;
      // The first result says whether the process is active, the second whether the query worked;
      // false, false is therefore no answer about the process.
      const bool ok = platform.checkProcessActive(in.text(1), active);
      out.boolean(active);
      out.boolean(ok);
      break;
    }
    case 13: {
      std::uint64_t total = 0, free = 0;
      const bool ok = platform.getStoreInformation(in.text(1), total, free);
      out.unsignedInteger(total);
      out.unsignedInteger(free);
      out.boolean(ok);
      break;
    }
    case 14: {
      std::int32_t kind = 0;
      const std::int32_t status = platform.getDeviceType(kind, in.boolean(1));
      const char* kindName = deviceKindEnumeratorName(kind);
      const char* statusName = connectionStatusName(status);
      // An empty name means that the kind or the status has no enumerator. That is reported, and
      // both names are pushed all the same.
      if (*kindName == '\0' || *statusName == '\0') DBGCHK("");
      out.name(kindName);
      out.name(statusName);
      break;
    }
    case 15: {
      std::uint32_t major = 0, minor = 0, build = 0;
      bool isServer = false;
      const bool ok = platform.getOSVersion(major, minor, build, isServer);
      out.unsignedInteger(major);
      out.unsignedInteger(minor);
      out.unsignedInteger(build);
      out.boolean(isServer);
      out.boolean(ok);
      break;
    }
    case 16:
      out.boolean(platform.is64bitOS());
      break;
    case 17: {
      const auto folder = in.enumerator(1);
      // A value that is no enumerator gives no results at all, which differs from the path and
      // false of a failed lookup.
      if (!folder) break;
      CowString path;
      const bool ok = platform.getSpecialFolderPath(static_cast<std::int32_t>(*folder), path);
      out.text(path);
      out.boolean(ok);
      break;
    }
    case 18: {
      CowString path;
      const bool ok = platform.getTempPath(path);
      out.text(path);
      out.boolean(ok);
      break;
    }
    case 19: {
      CowString path;
      // This row and the next two return the path without a success flag, so a path the platform
      // leaves unfilled arrives as an empty string.
      platform.getProgramPath(path, in.text(1));
      out.text(path);
      break;
    }
    case 20: {
      CowString path;
      platform.getPredefinedInstallPath(path, in.boolean(1));
      out.text(path);
      break;
    }
    case 21: {
      CowString path;
      platform.getInstallerPath(path);
      out.text(path);
      break;
    }
    case 22:
      out.integer(platform.getLastError());
      break;
    case 23: {
      std::uint64_t creation = 0, access = 0, write = 0;
      // Only a requested time gets a pointer; the others keep their preset 0. Asking for the last
      // one alone returns 0, 0, the write time and the flag.
      const bool ok = platform.getFileTimes(in.text(1), in.boolean(2) ? &creation : nullptr,
                                            in.boolean(3) ? &access : nullptr,
                                            in.boolean(4) ? &write : nullptr);
      out.unsignedInteger(creation);
      out.unsignedInteger(access);
      out.unsignedInteger(write);
      out.boolean(ok);
      break;
    }
    case 24: {
      const std::int64_t creation = in.integer(2), access = in.integer(3), write = in.integer(4);
      // Rejected before the cast to unsigned below, which would turn -1 into a huge time.
      if (creation < 0 || access < 0 || write < 0) {
        out.boolean(false);
        break;
      }
      const auto time = [](std::int64_t value) -> std::optional<std::uint64_t> {
        // Zero, which a missing argument also gives, is passed on as no time. This matches
        // getFileTimes, which returns 0 for a time that was not requested.
        if (value == 0) return std::nullopt;
        return static_cast<std::uint64_t>(value);
      };
      out.boolean(platform.setFileTimes(in.text(1), time(creation), time(access), time(write)));
      break;
    }
    case 25: {
      bool isFolder = false;
      // The folder flag starts as false and is returned even when nothing exists at the path.
      const bool exists = platform.exists(in.text(1), &isFolder);
      out.boolean(exists);
      out.boolean(isFolder);
      break;
    }
    case 26: {
      const auto root = in.root(1);
      const auto view = in.enumerator(3);
      // The registry methods that take a root need valid enumerators; otherwise they return
      // nothing and the platform is not called.
      if (!root || !view) break;
      HKEY key = nullptr;
      const bool ok =
          platform.regCreateKey(*root, in.text(2), static_cast<std::int32_t>(*view), key);
      // A null key is still light userdata and counts as true in Lua, so a script has to test the
      // flag that follows and not the key.
      out.key(key);
      out.boolean(ok);
      break;
    }
    case 27: {
      const auto root = in.root(1);
      const auto view = in.enumerator(3);
      const auto access = in.enumerator(4);
      // Takes one enumerator more than regCreateKey, the access, as its fourth argument.
      if (!root || !view || !access) break;
      HKEY key = nullptr;
      const bool ok = platform.regOpenKey(*root, in.text(2), static_cast<std::int32_t>(*view),
                                          static_cast<std::int32_t>(*access), key);
      out.key(key);
      out.boolean(ok);
      break;
    }
    case 28: {
      const auto root = in.root(1);
      const auto view = in.enumerator(3);
      if (!root || !view) break;
      // Starts as true, so a failed query can read as empty; only the second result tells whether
      // the answer counts.
      bool empty = true;
      const bool ok =
          platform.regKeyIsEmpty(*root, in.text(2), static_cast<std::int32_t>(*view), empty);
      out.boolean(empty);
      out.boolean(ok);
      break;
    }
    case 29: {
      CowString name, className;
      // The key comes from regCreateKey or regOpenKey; a value of another type arrives as null.
      // The index is cut to 32 bits, so -1 becomes 4294967295.
      const bool ok = platform.regEnumKey(in.key(1), static_cast<std::uint32_t>(in.integer(2)),
                                          name, className);
      out.text(name);
      out.text(className);
      out.boolean(ok);
      break;
    }
    case 30: {
      CowString name;
      std::uint32_t type = 0;
      const bool ok =
          platform.regEnumValue(in.key(1), static_cast<std::uint32_t>(in.integer(2)), name, type);
      out.text(name);
      // The type goes out as a name, not a number. After a failure it is the name for the preset
      // 0, unless the call changed the type.
      out.name(registryTypeName(type));
      out.boolean(ok);
      break;
    }
    case 31: {
      const auto root = in.root(1);
      const auto view = in.enumerator(3);
      if (!root || !view) break;
      // Names the key by root and path, whereas regDeleteValue below works on an open key.
      out.boolean(platform.regDeleteKey(*root, in.text(2), static_cast<std::int32_t>(*view)));
      break;
    }
    case 32:
      out.boolean(platform.regDeleteValue(in.key(1), in.text(2)));
      break;
    case 33:
      // Finalising a Hal object frees its cell only, so a script closes its keys through this
      // method and its files through closeFile.
      out.boolean(platform.regCloseKey(in.key(1)));
      break;
    case 34:
      out.boolean(platform.reboot());
      break;
    case 35:
      out.boolean(platform.reconnect());
      break;
    case 36: {
      const auto root = in.root(1);
      const auto view = in.enumerator(3);
      if (!root || !view) break;
      CowString text;
      // The value's name is the fourth argument here and in the three rows that follow; the
      // writing rows take the data as the fifth.
      const bool ok = platform.getRegistryString(
          *root, in.text(2), static_cast<std::int32_t>(*view), in.text(4), text);
      out.text(text);
      out.boolean(ok);
      break;
    }
    case 37: {
      const auto root = in.root(1);
      const auto view = in.enumerator(3);
      if (!root || !view) break;
      std::uint32_t value = 0;
      const bool ok = platform.getRegistryDword(*root, in.text(2), static_cast<std::int32_t>(*view),
                                                in.text(4), value);
      out.unsignedInteger(value);
      out.boolean(ok);
      break;
    }
    case 38: {
      const auto root = in.root(1);
      const auto view = in.enumerator(3);
      if (!root || !view) break;
      out.boolean(platform.setRegistryString(*root, in.text(2), static_cast<std::int32_t>(*view),
                                             in.text(4), in.text(5), false));
      break;
    }
    case 39: {
      const auto root = in.root(1);
      const auto view = in.enumerator(3);
      if (!root || !view) break;
      // Keeps the low 32 bits of the number: -1 is stored as 0xFFFFFFFF and 4294967296 as 0.
      out.boolean(platform.setRegistryDword(*root, in.text(2), static_cast<std::int32_t>(*view),
                                            in.text(4), static_cast<std::uint32_t>(in.integer(5))));
      break;
    }
    case 40:
      out.boolean(platform.writeIniKey(in.text(1), in.text(2), in.text(3), in.text(4)));
      break;
    case 41:
      // The second argument decides between reading (true) and writing (false), so without it no
      // file is opened and nothing is returned.
      if (in.count() < 2) break;
      out.fileHandle(in.boolean(2) ? platform.openFileForRead(in.text(1))
                                   : platform.openFileForWrite(in.text(1)));
      break;
    case 42:
      // Acts only on exactly one argument; an extra one makes the call do nothing.
      if (in.count() == 1 && isUsableHandle(in.fileHandle(1))) platform.closeFile(in.fileHandle(1));
      break;
    case 43:
      if (in.count() >= 2 && isUsableHandle(in.fileHandle(1))) {
        const std::string bytes = ansiBytes(in.text(2));
        // The platform takes a signed 32-bit count, so longer data is cut to 2147483647 bytes
        // instead of wrapping to a negative count.
        const auto count = static_cast<std::int32_t>(
            std::min<std::size_t>(bytes.size(), std::numeric_limits<std::int32_t>::max()));
        platform.writeFile(in.fileHandle(1), bytes.data(), count);
      }
      break;
    case 44:
      // Each call reads one line. No argument gives no result, while an unusable handle gives an
      // empty string.
      if (in.count() < 1) break;
      out.bytes(isUsableHandle(in.fileHandle(1)) ? readLine(platform, in.fileHandle(1))
                                                 : std::string());
      break;
    case 45:
      out.boolean(platform.setFileForEveryone(in.text(1), 0));
      break;
    default:
      break;
  }
  return out.count();
}

// ---- functions Lua calls. None lets a C++ exception out: each returns its
// failure result instead. Lua's own errors are C++ exceptions of another
// kind and pass through (they must never be caught here).

// A method function: upvalue 1 the method's number, upvalue 2 its object.
int callMethod(lua_State* state) {
  try {
    int isInteger = 0;
    const lua_Integer number = lua_tointegerx(state, lua_upvalueindex(1), &isInteger);
    const lua_Integer row = number - kFirstMethodNumber;
    HalCell* cell = liveCellOf(state, lua_upvalueindex(2));
    // Number 255 would be row -1 and number 302 row 46, both outside the table. The cell is
    // checked on each call because a script can store the function and use it after the object was
    // finalised, and an empty object has a cell without a platform.
    if (isInteger == 0 || row < 0 || row >= kMethodCount || cell == nullptr ||
        cell->platform == nullptr) {
      DBGCHK("");
      return 0;
    }
    return runMethod(state, static_cast<int>(row), *cell->platform);
  } catch (const std::exception&) {
    DBGCHK("");
    return 0;
  }
}

// Hal(lightuserdata): an object bound to the platform access when the host
// allows it, otherwise an empty object.
int construct(lua_State* state) {
  auto* platform = lua_type(state, 1) == LUA_TLIGHTUSERDATA
                       ? static_cast<PlatformAccess*>(lua_touserdata(state, 1))
                       : nullptr;
  HalObjects* objects = halObjectsOf(state);
  // The script's pointer is only compared with the host's list and never dereferenced. An address
  // that is not in the list yields an empty object, not an error.
  if (objects == nullptr || !objects->isBindable(platform)) platform = nullptr;
  pushHalObject(state, platform);
  return 1;
}

// Runs when Lua collects the object or closes the state. It needs the host's HalObjects, so these
// must outlive the state.
int finalize(lua_State* state) {
  HalObject* object = toHalObject(state, 1);
  if (object == nullptr || object->cell == nullptr) return 0;
  HalObjects* objects = halObjectsOf(state);
  if (objects != nullptr && objects->isLive(object->cell)) objects->deleteCell(object->cell);
  // Makes a second run return early and leaves later method calls without a live cell.
  object->cell = nullptr;
  return 0;
}

// The text "Empty object" stands for a value that is no Hal object; an object without a platform
// still prints its cell's address.
int toString(lua_State* state) {
  HalObject* object = toHalObject(state, 1);
  if (object == nullptr) {
    lua_pushliteral(state, "Empty object");
    return 1;
  }
  lua_pushfstring(state, "%s (%p)", kClassName, static_cast<void*>(object->cell));
  return 1;
}

// Compares cells, not platforms. Each object gets its own cell, so two objects on the same
// platform are unequal, while two objects without a cell are equal.
int equals(lua_State* state) {
  HalObject* first = toHalObject(state, 1);
  HalObject* second = toHalObject(state, 2);
  lua_pushboolean(state, first != nullptr && second != nullptr && first->cell == second->cell);
  return 1;
}

// The method number of the key in the class's metatable, or nothing.
std::optional<lua_Integer> methodNumber(lua_State* state, int keyIndex) {
  if (lua_type(state, keyIndex) != LUA_TSTRING) return std::nullopt;
  // The pushes below would shift a relative index.
  keyIndex = lua_absindex(state, keyIndex);
  const int top = lua_gettop(state);
  std::optional<lua_Integer> number;
  if (luaL_getmetatable(state, kClassName) == LUA_TTABLE) {
    lua_pushvalue(state, keyIndex);
    // The raw read looks at the table's own fields only and runs no metamethod.
    lua_rawget(state, -2);
    int isInteger = 0;
    const lua_Integer value = lua_tointegerx(state, -1, &isInteger);
    // Entries such as "__gc" hold functions and so give no number. The type test also rules out a
    // string that merely converts to an integer.
    if (isInteger != 0 && lua_type(state, -1) == LUA_TNUMBER) number = value;
  }
  lua_settop(state, top);
  return number;
}

int index(lua_State* state) {
  const auto number = methodNumber(state, 2);
  if (!number || toHalObject(state, 1) == nullptr) {
    lua_pushnil(state);
    return 1;
  }
  // Each lookup makes a new closure, and its second upvalue keeps the object from being collected.
  // The object is not among the arguments, so methods are called with a dot: with a colon it would
  // take place 1, where text(1) reads it as empty.
  lua_pushinteger(state, *number);
  lua_pushvalue(state, 1);
  lua_pushcclosure(state, &callMethod, 2);
  return 1;
}

// The errors carry the message alone, without a position.
int newIndex(lua_State* state) {
  HalObject* object = toHalObject(state, 1);
  if (object == nullptr || object->cell == nullptr) {
    lua_pushliteral(state, "Internal error, no object given!");
    return lua_error(state);
  }
  // Method names raise an error; an assignment to another key is dropped silently, as nothing is
  // stored.
  if (methodNumber(state, 2)) {
    lua_pushfstring(state, "Trying to set the method [%s] of class [%s]", lua_tostring(state, 2),
                    kClassName);
    return lua_error(state);
  }
  return 0;
}

}  // namespace

// Frees cells that no finaliser has released. The Lua state has to be closed by then, since a
// later finaliser would still look into this set.
HalObjects::~HalObjects() {
  for (const HalCell* cell : cells_) delete cell;
}

// Replaces the whole list; cells made earlier keep their platform.
void HalObjects::setBindablePlatforms(std::vector<PlatformAccess*> platforms) {
  bindable_ = std::move(platforms);
}

bool HalObjects::isBindable(const PlatformAccess* platform) const {
  // Null is refused even if the list contains it, as it can when a handle it was built from is
  // empty.
  return platform != nullptr &&
         std::find(bindable_.begin(), bindable_.end(), platform) != bindable_.end();
}

HalCell* HalObjects::newCell(PlatformAccess* platform) {
  // The unique_ptr keeps the cell until the insertion, which can throw, has succeeded. After that
  // the set knows it and deleteCell frees it.
  auto cell = std::make_unique<HalCell>();
  cell->platform = platform;
  cells_.insert(cell.get());
  return cell.release();
}

void HalObjects::deleteCell(HalCell* cell) {
  // Erasing first makes the set decide: a cell that is unknown or already deleted is left alone.
  if (cells_.erase(cell) != 0) delete cell;
}

void pushHalObject(lua_State* state, PlatformAccess* platform) {
  auto* object = static_cast<HalObject*>(lua_newuserdata(state, sizeof(HalObject)));
  // Lua does not initialise the block, and finalize reads this pointer.
  object->cell = nullptr;
  // Attached before the cell is made, so that a cell never belongs to an object without a
  // finaliser.
  luaL_setmetatable(state, kClassName);
  HalObjects* objects = halObjectsOf(state);
  if (objects == nullptr) return;
  try {
    // A platform that is not bindable gives a cell holding null, which makes the object empty.
    object->cell = objects->newCell(objects->isBindable(platform) ? platform : nullptr);
  } catch (const std::exception&) {
    // The exception must not pass into Lua, so running out of memory leaves an object without a
    // cell, which its methods treat as not live.
    object->cell = nullptr;
  }
}

PlatformAccess* halObjectPlatform(lua_State* state, int index) {
  const HalCell* cell = liveCellOf(state, index);
  return cell == nullptr ? nullptr : cell->platform;
}

void registerHalClass(lua_State* state) {
  // Gives back the existing table when the class is already registered, so a repeated registration
  // refills it and earlier objects keep their metatable.
  luaL_newmetatable(state, kClassName);
  const luaL_Reg metamethods[] = {
      {"__gc", &finalize}, {"__tostring", &toString}, {"__eq", &equals},
      {"__index", &index}, {"__newindex", &newIndex}, {nullptr, nullptr},
  };
  luaL_setfuncs(state, metamethods, 0);
  for (int row = 0; row < kMethodCount; ++row) {
    // copyFile gets 256 and the last row, setFileForEveryone, 301. methodNumber finds these fields
    // again by name.
    lua_pushinteger(state, kFirstMethodNumber + row);
    lua_setfield(state, -2, kMethodNames[row]);
  }
  lua_pop(state, 1);
  lua_pushcfunction(state, &construct);
  lua_setglobal(state, kClassName);
}

}  // namespace instlogic

// The standard libraries as installer scripts see them on the simulated
// device. Every library is opened; the functions that would reach the host
// instead of the device are replaced:
// - file names given to io.open, io.lines, io.input, io.output, os.remove,
//   os.rename, loadfile and dofile are device paths, mapped by the stand-in
//   (a name it refuses gives the function's ordinary failure);
// - os.tmpname names a new file in the device's temporary folder;
// - os.execute and io.popen are not available, os.exit raises an error;
// - load, loadfile and dofile accept text chunks only;
// - C modules are not loaded and require finds preloaded modules only;
// - standard input reads as empty.
// The library functions that the replacements call are kept out of the
// scripts' reach (not in upvalues or tables).
#pragma once

#include <lua.hpp>

namespace instlogic {

// The original library functions the replacements call.
struct OriginalLibraryFunctions {
  lua_CFunction ioOpen = nullptr;
  lua_CFunction ioLines = nullptr;
  lua_CFunction ioInput = nullptr;
  lua_CFunction ioOutput = nullptr;
  lua_CFunction osRemove = nullptr;
  lua_CFunction osRename = nullptr;
  lua_CFunction load = nullptr;
  lua_CFunction loadfile = nullptr;
};

// Opens every standard library and installs the replacements. Called in a
// protected call on a fresh state; the originals are kept in `originals`,
// which must live as long as the state.
void openScriptLibraries(lua_State* state, OriginalLibraryFunctions& originals);

}  // namespace instlogic

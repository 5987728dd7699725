// One Lua state for one script: creates the state with the standard
// libraries, loads a script text (or a script file through a platform
// access), lets a derived class register its host functions before the text
// is compiled, and calls a named global function of the script with text
// arguments and text results. Every failure leaves an error code and text
// for the caller; codes 1, 3 and 4 are also logged ("Lua script error
// <code>: <text>").
//
// Scripts are untrusted input. Nothing a script does may end the process:
// every Lua operation on the state after a script could have run happens in a
// protected call, the stack is restored to its height on every path, and
// chunks are compiled as text only.
//
// A runner and its state belong to the thread that made them.
#pragma once

#include <cstdint>

#include "instlogic/script/ScriptLibraries.h"
#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

using zelutils::CowString;

class LuaScriptRunner {
 public:
  enum ErrorCode : std::int32_t {
    kNoError = 0,
    kOutOfMemory = 1,        // "Out of memory"
    kNoScript = 2,           // "No script defined"
    kFileNotFound = 3,       // "File <path> not found."
    kLuaError = 4,           // the Lua message
    kEntryPointMissing = 5,  // "<name> entry point missing."
  };

  LuaScriptRunner();
  virtual ~LuaScriptRunner();
  LuaScriptRunner(const LuaScriptRunner&) = delete;
  LuaScriptRunner& operator=(const LuaScriptRunner&) = delete;

  // Called on every load before the text is compiled; gives the script its
  // host functions. False (with code 4 and the message) when that failed.
  virtual bool registerHostApi() { return true; }
  // Kept for derived classes; nothing calls it.
  virtual void reservedHook() {}

  // Creates the state with every standard library (see ScriptLibraries.h);
  // code 1 on failure.
  bool init();

  // Drops a leading U+FEFF, registers the host functions, compiles the text
  // as one chunk and runs it. True when all succeeded.
  bool loadScript(const CowString& text);
  // The file's bytes taken as UTF-16LE units (an odd last byte is dropped),
  // then loadScript. A missing, unreadable or empty file is code 3.
  bool loadScriptFile(platform::PlatformAccess& platform, const CowString& path);

  // Calls the global function `name` ("Main" when empty) with the arguments
  // as UTF-8 texts and reads exactly resultCount results as texts (a value
  // that is neither a string nor a number gives the empty text). Either
  // array may be null (its count is then 0).
  bool callFunction(const CowString& name = CowString(), int argumentCount = 0,
                    const CowString* arguments = nullptr, int resultCount = 0,
                    CowString* results = nullptr);

  lua_State* state() const { return state_; }
  bool isLoaded() const { return loaded_; }
  std::int32_t errorCode() const { return errorCode_; }
  const CowString& errorText() const { return errorText_; }

  // The runner that owns the state (kept in the state's extra space, out of
  // the scripts' reach).
  static LuaScriptRunner* runnerOf(lua_State* state);
  OriginalLibraryFunctions& originalLibraryFunctions() { return libraryFunctions_; }

 protected:
  // Runs function(state) with the context as its one light-userdata argument
  // in a protected call, discarding its results. On a Lua error: code 4 with
  // the message, false. The stack is left at its height on every path.
  bool protectedCall(int (*function)(lua_State*), void* context);
  // Closes the state (running the finalisers of its objects). A derived
  // class whose objects' finalisers use its members calls it from its own
  // destructor.
  void closeState();

 private:
  void fail(std::int32_t code, const CowString& text);
  // Code 4 with the value at the top of the stack as the message.
  void failWithLuaMessage();

  lua_State* state_ = nullptr;
  bool loaded_ = false;
  std::int32_t errorCode_ = kNoError;
  CowString errorText_;
  OriginalLibraryFunctions libraryFunctions_;
};

}  // namespace instlogic

/*
 * Runs script texts in one Lua state and turns failures into a stored code and text. loadScript
 * registers the host API, compiles the text and runs its top level; only after that succeeds does
 * callFunction accept calls by name. Lua calls run under lua_pcall, with a context passed as light
 * userdata, so errors come back as a status. The state's extra space holds the runner, which
 * runnerOf reads.
 */
#include "instlogic/script/LuaScriptRunner.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "instlogic/engine/EngineLog.h"
#include "instlogic/script/ScriptText.h"
#include "platform/InstallerFiles.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {
namespace {

constexpr const char16_t* kDefaultEntryPoint = u"Main";

// Lua ends the process when its panic handler returns; every operation on a
// state runs in a protected call, so this is never reached. Should it be,
// the message is left in the log first.
int panicHandler(lua_State* state) {
  // Only a real string is read, since converting a number allocates and could raise another error
  // here.
  const char* message = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : nullptr;
  logError(CowString(u"Lua panic: ") + textFromScript(message == nullptr ? "" : message));
  return 0;
}

// The value's text: strings as they are, numbers in Lua's own formatting;
// empty for other values. Converting a number allocates, so this runs in a
// protected call (copyText).
struct TextCopy {
  std::string text;
  bool failed = false;
};

int copyTextProtected(lua_State* state) {
  auto* copy = static_cast<TextCopy*>(lua_touserdata(state, 2));
  std::size_t length = 0;
  const char* text = lua_tolstring(state, 1, &length);
  try {
    if (text != nullptr) copy->text.assign(text, length);
  } catch (const std::exception&) {
    // Recorded as a flag, because a C++ exception must not cross Lua's frames.
    copy->failed = true;
  }
  return 0;
}

std::string copyText(lua_State* state, int index) {
  index = lua_absindex(state, index);
  const int type = lua_type(state, index);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return {};
  TextCopy copy;
  const int top = lua_gettop(state);
  lua_pushcfunction(state, &copyTextProtected);
  // Works on a copy of the value, so converting a number leaves the caller's slot unchanged.
  lua_pushvalue(state, index);
  lua_pushlightuserdata(state, &copy);
  const int status = lua_pcall(state, 2, 0, 0);
  lua_settop(state, top);
  if (status != LUA_OK || copy.failed) return {};
  return std::move(copy.text);
}

int openLibrariesProtected(lua_State* state) {
  auto* functions = static_cast<OriginalLibraryFunctions*>(lua_touserdata(state, 1));
  openScriptLibraries(state, *functions);
  return 0;
}

// One callFunction: fetches the entry point, pushes the arguments, calls it
// and copies the results, all inside the protected call.
struct FunctionCall {
  std::string name;
  std::vector<std::string> arguments;
  int resultCount = 0;
  std::vector<std::string> results;
  bool entryPointMissing = false;
  bool outOfMemory = false;
};

int callFunctionProtected(lua_State* state) {
  auto* call = static_cast<FunctionCall*>(lua_touserdata(state, 1));
  lua_getglobal(state, call->name.c_str());
  if (!lua_isfunction(state, -1)) {
    // A flag instead of a Lua error lets callFunction report a code of its own.
    call->entryPointMissing = true;
    return 0;
  }
  const int argumentCount = static_cast<int>(call->arguments.size());
  // The results replace the function and its arguments, so room for the larger of the two counts
  // is enough.
  luaL_checkstack(state, std::max(argumentCount, call->resultCount) + LUA_MINSTACK,
                  "too many arguments or results");
  for (const std::string& argument : call->arguments) {
    lua_pushlstring(state, argument.data(), argument.size());
  }
  lua_call(state, argumentCount, call->resultCount);
  try {
    call->results.resize(static_cast<std::size_t>(call->resultCount));
    for (int i = 0; i < call->resultCount; ++i) {
      // Slot 1 holds the context and the function stood in slot 2, so result 0 is in slot 2 and
      // result 1 in slot 3.
      const int index = 2 + i;
      const int type = lua_type(state, index);
      // Results of other types, nil included, stay empty strings.
      if (type != LUA_TSTRING && type != LUA_TNUMBER) continue;
      std::size_t length = 0;
      const char* text = lua_tolstring(state, index, &length);
      call->results[static_cast<std::size_t>(i)].assign(text, length);
    }
  } catch (const std::exception&) {
    call->outOfMemory = true;
  }
  return 0;
}

}  // namespace

LuaScriptRunner::LuaScriptRunner() { init(); }

LuaScriptRunner::~LuaScriptRunner() { closeState(); }

LuaScriptRunner* LuaScriptRunner::runnerOf(lua_State* state) {
  // A new coroutine starts with a copy of the main thread's extra space, so this works for its
  // state too.
  return *static_cast<LuaScriptRunner**>(lua_getextraspace(state));
}

bool LuaScriptRunner::init() {
  closeState();
  state_ = luaL_newstate();
  if (state_ == nullptr) {
    fail(kOutOfMemory, u"Out of memory");
    return false;
  }
  *static_cast<LuaScriptRunner**>(lua_getextraspace(state_)) = this;
  lua_atpanic(state_, &panicHandler);
  if (!protectedCall(&openLibrariesProtected, &libraryFunctions_)) {
    closeState();
    // Replaces the Lua error that protectedCall has just stored.
    fail(kOutOfMemory, u"Out of memory");
    return false;
  }
  return true;
}

void LuaScriptRunner::closeState() {
  // Closing runs the finalisers, which can reach the runner through runnerOf. A derived class
  // whose members they use must therefore call this in its own destructor; the base destructor
  // then finds null.
  if (state_ != nullptr) lua_close(state_);
  state_ = nullptr;
  loaded_ = false;
}

void LuaScriptRunner::fail(std::int32_t code, const CowString& text) {
  errorCode_ = code;
  errorText_ = text;
  // The other codes are stored without a log entry.
  if (code == kOutOfMemory || code == kFileNotFound || code == kLuaError) {
    logInfo(CowString(u"Lua script error ") + zelutils::formatInt(code) + u": " + text);
  }
}

void LuaScriptRunner::failWithLuaMessage() {
  fail(kLuaError, textFromScript(copyText(state_, -1)));
}

bool LuaScriptRunner::protectedCall(int (*function)(lua_State*), void* context) {
  if (state_ == nullptr) return false;
  const int top = lua_gettop(state_);
  lua_pushcfunction(state_, function);
  lua_pushlightuserdata(state_, context);
  const int status = lua_pcall(state_, 1, 0, 0);
  // Reads the message from the top of the stack, so it must come before the stack is reset.
  if (status != LUA_OK) failWithLuaMessage();
  lua_settop(state_, top);
  return status == LUA_OK;
}

bool LuaScriptRunner::loadScript(const CowString& text) {
  errorCode_ = kNoError;
  errorText_.clear();
  loaded_ = false;
  if (state_ == nullptr) return false;
  // Runs for each load and sets the host's globals afresh; other globals of an earlier script
  // remain, as the state is kept.
  if (!registerHostApi()) return false;

  std::string source;
  try {
    source = textForScript(zelutils::stripBom(text));
  } catch (const std::exception&) {
    fail(kOutOfMemory, u"Out of memory");
    return false;
  }
  const int top = lua_gettop(state_);
  // The chunk is named by its own text; binary chunks are refused.
  int status = luaL_loadbufferx(state_, source.data(), source.size(), source.c_str(), "t");
  // Running the chunk is what defines the script's functions; values it returns are dropped with
  // the stack reset.
  if (status == LUA_OK) status = lua_pcall(state_, 0, LUA_MULTRET, 0);
  if (status != LUA_OK) failWithLuaMessage();
  lua_settop(state_, top);
  loaded_ = status == LUA_OK;
  return loaded_;
}

bool LuaScriptRunner::loadScriptFile(platform::PlatformAccess& platform, const CowString& path) {
  errorCode_ = kNoError;
  errorText_.clear();
  std::vector<std::uint8_t> bytes;
  // An empty file is reported as not found too.
  if (!platform::readWholeFile(platform, bytes, path) || bytes.empty()) {
    loaded_ = false;
    fail(kFileNotFound, CowString(u"File ") + path + u" not found.");
    return false;
  }
  return loadScript(scriptFileText(bytes));
}

bool LuaScriptRunner::callFunction(const CowString& name, int argumentCount,
                                   const CowString* arguments, int resultCount,
                                   CowString* results) {
  if (state_ == nullptr || !loaded_) {
    fail(kNoScript, u"No script defined");
    return false;
  }
  errorCode_ = kNoError;
  errorText_.clear();
  if (arguments == nullptr) argumentCount = 0;
  if (results == nullptr) resultCount = 0;
  const CowString entryPoint = name.isEmpty() ? CowString(kDefaultEntryPoint) : name;

  FunctionCall call;
  try {
    call.name = textForScript(entryPoint);
    for (int i = 0; i < argumentCount; ++i) call.arguments.push_back(textForScript(arguments[i]));
  } catch (const std::exception&) {
    fail(kOutOfMemory, u"Out of memory");
    return false;
  }
  // A negative count such as -1 is LUA_MULTRET to lua_call and would ask for all results.
  call.resultCount = std::max(resultCount, 0);

  const int top = lua_gettop(state_);
  lua_pushcfunction(state_, &callFunctionProtected);
  lua_pushlightuserdata(state_, &call);
  const int status = lua_pcall(state_, 1, 0, 0);
  if (status != LUA_OK) failWithLuaMessage();
  lua_settop(state_, top);
  if (status != LUA_OK) return false;
  if (call.outOfMemory) {
    fail(kOutOfMemory, u"Out of memory");
    return false;
  }
  if (call.entryPointMissing) {
    fail(kEntryPointMissing, entryPoint + u" entry point missing.");
    return false;
  }
  for (int i = 0; i < call.resultCount; ++i) {
    // The caller's array is written only here, after every check has passed, so a failed call
    // leaves it unchanged.
    results[i] = textFromScript(call.results[static_cast<std::size_t>(i)]);
  }
  return true;
}

}  // namespace instlogic

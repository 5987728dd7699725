/*
 * Exercises the Lua runner from loading a script to reading back its results as text. A script has
 * to load before one of its functions can be called, and a failed step leaves a code and a text to
 * be read from the runner. Several tests also look at the raw Lua state, to check that calls leave
 * the stack empty or to run code outside the runner. Others cover which library functions scripts
 * can use, how file names map to the device, and what happens when memory runs out.
 */
#include "instlogic/script/LuaScriptRunner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/InstallerFiles.h"
#include "shim/kernel/CodePages.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using zelutils::CowString;

using testsupport::text;
using testsupport::utf8;

// Gives each test its own runner, so globals set by one test's script are not seen by another. The
// call helper does a load and a call in one step for tests that expect both to succeed.
class LuaScriptRunnerTest : public testsupport::DeviceTest {
 protected:
  // Loads the script and calls the function; the results as UTF-8.
  std::vector<std::string> call(const std::string& script, const char16_t* name,
                                std::vector<CowString> arguments, int resultCount) {
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns one. After a failed load the call below still runs and reports its own
    // failure.
    EXPECT_TRUE(runner_.loadScript(text(script))) << utf8(runner_.errorText());
    // callFunction writes into a caller-owned array, so it must be sized to the number of results
    // asked for before the call.
    std::vector<CowString> results(static_cast<std::size_t>(resultCount));
    EXPECT_TRUE(runner_.callFunction(name, static_cast<int>(arguments.size()), arguments.data(),
                                     resultCount, results.data()))
        << utf8(runner_.errorText());
    std::vector<std::string> texts;
    for (const CowString& result : results) texts.push_back(utf8(result));
    return texts;
  }

  // Zero means that the runner has popped whatever it pushed, on failure paths too.
  int stackHeight() const { return lua_gettop(runner_.state()); }

  LuaScriptRunner runner_;
};

TEST_F(LuaScriptRunnerTest, LoadsAndCallsScripts) {
  // A byte-order mark in front of the text is dropped.
  EXPECT_EQ(call("\xEF\xBB\xBF"
                 "function Main() return 'main' end",
                 nullptr, {}, 1),
            std::vector<std::string>{"main"});
  // One result asked as two: the second is empty. A table gives the empty text.
  EXPECT_EQ(call("function f() return 'one' end", u"f", {}, 2),
            (std::vector<std::string>{"one", ""}));
  // A value without a text form still takes up its slot: the table becomes the empty text and the
  // 7 stays second.
  EXPECT_EQ(call("function f() return {}, 7 end", u"f", {}, 2),
            (std::vector<std::string>{"", "7"}));
  // UTF-8 goes in and comes back; bytes that are not UTF-8 are read as ANSI.
  EXPECT_EQ(call("function echo(a, b) return a, b end", u"echo", {text("\xC3\xA9"), u"x"}, 2),
            (std::vector<std::string>{"\xC3\xA9", "x"}));
  // Lua reads \233 as the single byte 0xE9. Followed by "t" it is not valid UTF-8, so the whole
  // text is read as ANSI, where 0xE9 is an accented e, and that comes back as the UTF-8 bytes C3
  // A9.
  EXPECT_EQ(call("function f() return '\\233t\\233' end", u"f", {}, 1),
            std::vector<std::string>{"\xC3\xA9t\xC3\xA9"});
}

TEST_F(LuaScriptRunnerTest, ReportsEachFailureWithItsCodeAndText) {
  // A global that exists but is no function counts as a missing entry point, just like an absent
  // one.
  ASSERT_TRUE(runner_.loadScript(u"x = 5"));
  EXPECT_FALSE(runner_.callFunction(u"x"));
  EXPECT_EQ(runner_.errorCode(), LuaScriptRunner::kEntryPointMissing);
  EXPECT_EQ(runner_.errorText(), u"x entry point missing.");
  // Without a name the runner looks for Main, and the error text uses that name.
  EXPECT_FALSE(runner_.callFunction());
  EXPECT_EQ(runner_.errorText(), u"Main entry point missing.");

  ASSERT_TRUE(runner_.loadScript(u"function f() error('broken') end"));
  EXPECT_FALSE(runner_.callFunction(u"f"));
  EXPECT_EQ(runner_.errorCode(), LuaScriptRunner::kLuaError);
  // Searches for a part of the text because Lua puts the chunk name and line in front of the
  // message.
  EXPECT_NE(utf8(runner_.errorText()).find("broken"), std::string::npos);

  EXPECT_FALSE(runner_.loadScript(u"function ("));
  EXPECT_EQ(runner_.errorCode(), LuaScriptRunner::kLuaError);
  EXPECT_NE(utf8(runner_.errorText()).find("expected"), std::string::npos);
  // The function f came from the previous script. The failed load has discarded that script, so
  // the error is about the script and not about the entry point.
  EXPECT_FALSE(runner_.callFunction(u"f"));
  EXPECT_EQ(runner_.errorCode(), LuaScriptRunner::kNoScript);
  EXPECT_EQ(runner_.errorText(), u"No script defined");
  EXPECT_EQ(stackHeight(), 0);
}

TEST_F(LuaScriptRunnerTest, LoadsScriptFilesAsUtf16) {
  testsupport::DevicePlatformAccess device;
  // An empty file is reported with the same code and text as one that does not exist.
  ASSERT_TRUE(platform::writeWholeFile(device, {}, u"\\empty.lua"));
  EXPECT_FALSE(runner_.loadScriptFile(device, u"\\empty.lua"));
  EXPECT_EQ(runner_.errorCode(), LuaScriptRunner::kFileNotFound);
  EXPECT_EQ(runner_.errorText(), u"File \\empty.lua not found.");
  EXPECT_FALSE(runner_.loadScriptFile(device, u"\\missing.lua"));
  EXPECT_EQ(runner_.errorText(), u"File \\missing.lua not found.");

  // Two lines of UTF-16LE behind a mark, and one odd byte at the end.
  std::vector<std::uint8_t> bytes = {0xFF, 0xFE};
  // These characters are all ASCII, so adding a zero byte to each gives its UTF-16LE unit.
  for (char c : std::string("x = 'a'\r\nfunction Main() return x end")) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  // The odd byte must be ignored. Read as a character it would turn the closing "end" into "endz"
  // and the script would no longer compile.
  bytes.push_back('z');
  ASSERT_TRUE(platform::writeWholeFile(device, bytes, u"\\script.lua"));
  ASSERT_TRUE(runner_.loadScriptFile(device, u"\\script.lua")) << utf8(runner_.errorText());
  CowString result;
  ASSERT_TRUE(runner_.callFunction(u"Main", 0, nullptr, 1, &result));
  EXPECT_EQ(result, u"a");
}

TEST_F(LuaScriptRunnerTest, ARaisingGlobalsTableFailsTheCall) {
  // Looking up a missing global now runs script code that raises. The lookup itself therefore has
  // to happen in protected mode, and the result is a Lua error and not a missing entry point.
  ASSERT_TRUE(runner_.loadScript(u"setmetatable(_G, {__index = function() error('x') end})"));
  EXPECT_FALSE(runner_.callFunction(u"missing"));
  EXPECT_EQ(runner_.errorCode(), LuaScriptRunner::kLuaError);
  EXPECT_EQ(stackHeight(), 0);
}

TEST_F(LuaScriptRunnerTest, FailedCallsLeaveTheStackAsItWas) {
  ASSERT_TRUE(runner_.loadScript(u"function f() error({}) end"));
  // One slot left behind per failed call would add up to 20000 by the end. The function f raises a
  // table, so the case of an error value that is not a string is covered too.
  for (int i = 0; i < 10000; ++i) {
    ASSERT_FALSE(runner_.callFunction(u"missing"));
    ASSERT_FALSE(runner_.callFunction(u"f"));
  }
  EXPECT_EQ(stackHeight(), 0);
}

TEST_F(LuaScriptRunnerTest, BinaryChunksAreRefused) {
  const std::string dumped = "return string.dump(function() return 1 end)";
  // The bytes of a dumped function, one byte per character, as a script text.
  lua_State* state = runner_.state();
  // Works on the runner's state directly: the text is compiled, then run with one result, which
  // leaves the dumped bytes on top of the stack.
  ASSERT_EQ(luaL_loadstring(state, dumped.c_str()), LUA_OK);
  ASSERT_EQ(lua_pcall(state, 0, 1, 0), LUA_OK);
  std::size_t length = 0;
  const char* bytes = lua_tolstring(state, -1, &length);
  // Copied before the pop, since Lua guarantees the pointer only while the string is on the stack.
  // The explicit length is needed because a dumped function can contain zero bytes.
  const std::u16string units(bytes, bytes + length);
  lua_pop(state, 1);
  EXPECT_FALSE(runner_.loadScript(CowString(units.c_str(), static_cast<int>(units.size()))));
  EXPECT_NE(utf8(runner_.errorText()).find("attempt to load a binary chunk"), std::string::npos);

  // Dropping the 7 characters of "return " leaves an expression that can stand inside load(). The
  // load function does not raise on a refused chunk but returns nil and a message, hence the text
  // "nil".
  EXPECT_EQ(
      call("function Main() local f, e = load(" + dumped.substr(7) + ") return tostring(f), e end",
           nullptr, {}, 2)[0],
      "nil");
  EXPECT_EQ(stackHeight(), 0);
}

TEST_F(LuaScriptRunnerTest, ScriptsCannotReachTheHost) {
  // Loading only defines the functions, so it succeeds; each refusal shows up when its function is
  // called.
  ASSERT_TRUE(
      runner_.loadScript(u"function quit() os.exit(1) end\n"
                         u"function shell() return io.popen('ls') end\n"
                         u"function execute() return os.execute('true') end\n"
                         u"function modules() return package.loadlib('x', 'y') end"));
  EXPECT_FALSE(runner_.callFunction(u"quit"));
  EXPECT_NE(utf8(runner_.errorText()).find("os.exit is not available to installer scripts"),
            std::string::npos);
  EXPECT_FALSE(runner_.callFunction(u"shell"));
  EXPECT_NE(utf8(runner_.errorText()).find("'popen' not supported"), std::string::npos);
  CowString results[2];
  // Unlike os.exit this does not raise: it returns nil, read as the empty text, and a message, so
  // the call itself succeeds.
  ASSERT_TRUE(runner_.callFunction(u"execute", 0, nullptr, 2, results));
  EXPECT_EQ(results[0], u"");
  EXPECT_EQ(results[1], u"os.execute is not available");
  ASSERT_TRUE(runner_.callFunction(u"modules", 0, nullptr, 2, results));
  EXPECT_EQ(results[0], u"");
  EXPECT_EQ(stackHeight(), 0);
}

TEST_F(LuaScriptRunnerTest, HooksNeverSeeTheOriginalLibraryFunctions) {
  testsupport::DevicePlatformAccess device;
  ASSERT_TRUE(device.createDirectory(u"\\Temp"));
  // The call hook notes the C functions that run while io.open and load are at work; level 2 is
  // the function being called. The functions the script itself uses are then removed from the set,
  // and nothing may remain. A library function called from a replacement in the usual way would be
  // counted here, and a script could pick it up and call it.
  const auto results = call(R"(
    function Main()
      local seen = {}
      debug.sethook(function()
        local info = debug.getinfo(2, "f")
        if info and debug.getinfo(info.func, "S").what == "C" then seen[info.func] = true end
      end, "c")
      local f = io.open("\\Temp\\a.txt", "w")
      local chunk = load(function() local piece = chunkPiece chunkPiece = nil return piece end)
      debug.sethook()
      f:close()
      seen[io.open] = nil seen[load] = nil seen[debug.sethook] = nil
      seen[debug.getinfo] = nil
      local others = 0
      for _ in pairs(seen) do others = others + 1 end
      return others, chunk()
    end
    chunkPiece = "return 'read'")",
                            nullptr, {}, 2);
  EXPECT_EQ(results, (std::vector<std::string>{"0", "read"}));
}

TEST_F(LuaScriptRunnerTest, FileNamesAreDevicePaths) {
  testsupport::DevicePlatformAccess device;
  ASSERT_TRUE(device.createDirectory(u"\\Temp"));
  ASSERT_TRUE(platform::writeWholeFile(device, {'r', 'e', 't', 'u', 'r', 'n', ' ', '4', '2'},
                                       u"\\Temp\\chunk.lua"));
  // Covers three path rules: backslash paths start at the device root, parent steps cannot climb
  // above that root, and case does not matter, since \temp finds the \Temp folder created above.
  const auto results = call(R"(
    function Main()
      local f = assert(io.open("\\Temp\\a.txt", "w"))
      f:write("written")
      f:close()
      local g = assert(io.open("..\\..\\escape.txt", "w"))
      g:close()
      local name = os.tmpname()
      return dofile("\\temp\\chunk.lua"), name, io.read("a") or ""
    end)",
                            nullptr, {}, 3);
  std::vector<std::uint8_t> written;
  ASSERT_TRUE(platform::readWholeFile(device, written, u"\\Temp\\a.txt"));
  EXPECT_EQ(std::string(written.begin(), written.end()), "written");
  // The pair shows where the parent steps ended: in the device root, not in the folder above the
  // device folder.
  EXPECT_TRUE(std::filesystem::exists(deviceFsRoot() / "escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(deviceFolder().parent_path() / "escape.txt"));
  EXPECT_EQ(results[0], "42");
  EXPECT_TRUE(device.exists(text(results[1]), nullptr)) << results[1];
  EXPECT_EQ(results[2], "");  // standard input is empty
}

// An allocator that refuses every allocation from the Nth on.
struct FailingAllocator {
  // The state's own allocator and its data, which serve the requests that are let through.
  lua_Alloc inner = nullptr;
  void* innerData = nullptr;
  // Growing requests still to be granted. With 2, the first two pass and the third is refused; the
  // count then goes negative, so later ones are refused as well.
  long remaining = 0;
  bool refused = false;

  static void* allocate(void* data, void* block, std::size_t oldSize, std::size_t newSize) {
    auto* self = static_cast<FailingAllocator*>(data);
    // Frees and shrinking requests pass, because Lua relies on shrinking to succeed. A null block
    // needs its own test, since Lua then passes a type code as the old size.
    const bool grows = newSize != 0 && (block == nullptr || newSize > oldSize);
    if (grows && self->remaining-- <= 0) {
      self->refused = true;
      return nullptr;
    }
    return self->inner(self->innerData, block, oldSize, newSize);
  }
};

TEST_F(LuaScriptRunnerTest, MemoryErrorsNeverEndTheProcess) {
  const CowString arguments[] = {u"left", u"right"};
  bool completed = false;
  long limit = 0;
  // Moves the first refusal one allocation further with each round, until a round gets through
  // without any.
  for (; limit < 20000 && !completed; ++limit) {
    // Must be declared before the runner: locals are destroyed in reverse order, and closing the
    // state still frees memory through this object.
    FailingAllocator allocator;
    LuaScriptRunner runner;
    ASSERT_NE(runner.state(), nullptr);
    // Swapped in after construction, so the limit counts from loading the script and not from
    // creating the state.
    allocator.inner = lua_getallocf(runner.state(), &allocator.innerData);
    allocator.remaining = limit;
    lua_setallocf(runner.state(), &FailingAllocator::allocate, &allocator);

    const bool loaded = runner.loadScript(
        u"local parts = {} function f(a, b) parts[#parts + 1] = a .. b return a .. b, 1.5, 7 "
        u"end");
    if (!loaded) {
      EXPECT_EQ(runner.errorCode(), LuaScriptRunner::kLuaError);
    }
    CowString results[3];
    const bool called = runner.callFunction(u"f", 2, arguments, 3, results);
    if (called) {
      EXPECT_EQ(results[0], u"leftright");
      EXPECT_EQ(results[1], u"1.5");
    } else {
      EXPECT_EQ(runner.errorCode(),
                loaded ? LuaScriptRunner::kLuaError : LuaScriptRunner::kNoScript);
    }
    EXPECT_EQ(lua_gettop(runner.state()), 0);
    // A call can succeed despite a refusal, because Lua collects garbage and tries again. The
    // sweep is therefore complete only when nothing was refused.
    completed = loaded && called && !allocator.refused;
    // The runner's state is closed with the allocator still alive.
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(limit, 20);  // the script and the call need that many allocations
}

// The result texts equal what Debian's interpreter prints for the same values.
TEST_F(LuaScriptRunnerTest, NumbersReadLikeTheInterpreterPrintsThem) {
  if (!std::filesystem::exists("/usr/bin/lua5.3")) {
    GTEST_SKIP() << "lua5.3 is not installed";
  }
  // The string sample uses single quotes because the script is placed inside double quotes on the
  // shell command line. The numbers mix floats and integers: 2^31 is a float and prints as
  // 2147483648.0, while 3000000000 is an integer and prints without a fraction.
  const std::vector<std::string> expressions = {"2^31", "3000000000", "math.maxinteger",     "0.1",
                                                "1/3",  "-0.0",       "'\xC3\xA9t\xC3\xA9'", "12"};
  for (const std::string& expression : expressions) {
    const std::string script = "function f() return " + expression + " end";
    const std::string command = "/usr/bin/lua5.3 -e \"" + script + " print(f())\"";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string printed;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) printed += buffer;
    ::pclose(pipe);
    // Removes the line end that print adds, so that just the value is compared.
    if (!printed.empty() && printed.back() == '\n') printed.pop_back();
    EXPECT_EQ(call(script, u"f", {}, 1)[0], printed) << expression;
  }
  // Values that are not texts or numbers give the empty text.
  EXPECT_EQ(call("function f() return true end", u"f", {}, 1)[0], "");
  EXPECT_EQ(call("function f() return nil end", u"f", {}, 1)[0], "");
}

}  // namespace
}  // namespace instlogic

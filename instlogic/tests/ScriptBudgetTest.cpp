#include "instlogic/script/ScriptBudget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "shim/kernel/Clock.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/FakeClock.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testsupport::text;
using testsupport::utf8;
using Spent = ScriptBudget::Spent;

constexpr ScriptBudget::Limits kLimits{
    .memoryInUse = std::size_t{4} << 20,
    .bytesAllocated = std::size_t{16} << 20,
    .instructions = 30000,
    .milliseconds = 1000,
};

// A clock that moves on by 50 ms each time it is read, while installed.
class SteppingClock final : public shim::Clock {
 public:
  ~SteppingClock() override {
    if (installed_) shim::installClock(nullptr);
  }
  void install() {
    shim::installClock(this);
    installed_ = true;
  }
  std::uint64_t utcFileTime() override { return testsupport::FakeClock::kDefaultUtc; }
  std::uint64_t monotonicMilliseconds() override { return ticks_ += 50; }
  void sleepMilliseconds(std::uint32_t milliseconds) override { ticks_ += milliseconds; }

 private:
  std::uint64_t ticks_ = 0;
  bool installed_ = false;
};

struct Case {
  const char* what;
  const char* script;  // its "exec" must not return
  Spent spent;         // the budget it ends
  const char* error;   // in the error text
  bool clockMoves;     // each look at the clock moves it 50 ms; otherwise it stands
};

class ScriptBudgetTest : public testsupport::DeviceTest,
                         public ::testing::WithParamInterface<Case> {};

// Each script ends with the budget's error, and never held more memory or
// allocated more bytes than the limits allow.
TEST_P(ScriptBudgetTest, EndsTheScript) {
  const Case& c = GetParam();
  testsupport::FakeClock standing;
  SteppingClock stepping;
  if (c.clockMoves) {
    stepping.install();
  } else {
    standing.install();
  }
  LuaScriptRunner runner;
  ScriptBudget budget(runner, kLimits);
  ASSERT_TRUE(runner.loadScript(text(c.script))) << utf8(runner.errorText());
  EXPECT_FALSE(runner.callFunction(u"exec"));
  EXPECT_EQ(runner.errorCode(), LuaScriptRunner::kLuaError);
  EXPECT_NE(utf8(runner.errorText()).find(c.error), std::string::npos) << utf8(runner.errorText());
  EXPECT_EQ(budget.spent(), c.spent);
  EXPECT_LE(budget.peakInUse(), kLimits.memoryInUse);
  EXPECT_LE(budget.bytesAllocated(), kLimits.bytesAllocated);
  EXPECT_LE(budget.instructions(), kLimits.instructions + 1000);
  // A later call ends at once, whatever it would do.
  ASSERT_TRUE(runner.loadScript(u"function exec() while true do end end") ||
              runner.errorCode() == LuaScriptRunner::kLuaError);
  EXPECT_FALSE(runner.callFunction(u"exec"));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptBudgetTest,
    ::testing::Values(
        // The work of string.rep is in the bytes it allocates; the old ones
        // are garbage, so the memory in use stays low.
        Case{"RepeatedBigStrings",
             "function exec() local t = {} while true do t[#t + 2] = string.rep(\"x\", 1000000) "
             "end end",
             Spent::kAllocations, "not enough memory", false},
        // Caught memory errors end at the next instruction.
        Case{"CaughtMemoryErrors",
             "function exec() while true do pcall(string.rep, 'x', 1000000) end end",
             Spent::kAllocations, "allocation budget spent", false},
        Case{"EndlessLoop", "function exec() while true do end end", Spent::kInstructions,
             "instruction budget spent", false},
        Case{"CaughtBudgetErrors", "function exec() while true do pcall(exec) end end",
             Spent::kInstructions, "budget spent", false},
        // Calls of the wrapped library functions leave the count running.
        Case{"LoopOfFileCalls", "function exec() while true do os.remove('\\\\none') end end",
             Spent::kInstructions, "instruction budget spent", false},
        Case{"LoopInACoroutine",
             "function exec() local co = coroutine.create(function() while true do end end) "
             "while true do coroutine.resume(co) end end",
             Spent::kInstructions, "instruction budget spent", false},
        // The clock is read every thousand instructions: twenty reads pass
        // the second, before the thirty thousand instructions.
        Case{"SlowLoop", "function exec() while true do end end", Spent::kTime, "time budget spent",
             true},
        // Memory kept is refused at the cap, after a collection: a limit,
        // not a budget, so nothing is spent.
        Case{"KeptMemory",
             "function exec() local t = {} while true do t[#t + 1] = string.rep('y', 100000) "
             "end end",
             Spent::kNothing, "not enough memory", false},
        // A finaliser would run without hooks.
        Case{"Finaliser",
             "function exec() setmetatable({}, {__gc = function() while true do end end}) end",
             Spent::kNothing, "finalisers (__gc) are not available", false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

TEST(ScriptBudgetLimits, AScriptWithinTheBudgetRunsAndCannotLiftIt) {
  testsupport::FakeClock clock;
  clock.install();
  LuaScriptRunner runner;
  ScriptBudget budget(runner, kLimits);
  ASSERT_TRUE(runner.loadScript(
      u"function exec() local t = setmetatable({}, {__index = function() return 'ab' end}) "
      u"return string.rep(t.x, 3), tostring(debug == nil and package.loaded.debug == nil) end"));
  CowString results[2];
  ASSERT_TRUE(runner.callFunction(u"exec", 0, nullptr, 2, results)) << utf8(runner.errorText());
  EXPECT_EQ(results[0], u"ababab");
  EXPECT_EQ(results[1], u"true");
  EXPECT_EQ(budget.spent(), Spent::kNothing);
}

}  // namespace
}  // namespace instlogic

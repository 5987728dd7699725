// Limits on what one runner's scripts may take of the machine, for a host
// that runs scripts nobody wrote for it (the fuzz target of the script
// host). The installer itself runs its scripts without limits.
//
// Four limits, each counted over the runner's whole life:
// - memory in use at once: an allocation past it is refused, after Lua's
//   emergency collection, with Lua's memory error;
// - bytes allocated in all: the work a library function does inside one call
//   (string.rep, table.concat, string.format ...) shows in the bytes it
//   allocates, never in instructions, since the instruction hook fires only
//   between the script's own instructions;
// - instructions in all, counted by a count hook;
// - milliseconds of the stand-in's clock, looked at by the same hook: a
//   loop of calls that are slow without allocating (file and registry
//   functions) spends little of the other budgets.
// Once a budget is spent, every allocation is refused and every instruction
// raises ("allocation budget spent", "instruction budget spent", "time
// budget spent"), so not even a loop of protected calls goes on.
//
// Hooks do not run in finalisers, so under a budget a script may not give a
// table one: setmetatable refuses a metatable with "__gc". The debug library
// goes, so that a script can neither lift the hook nor reach the original
// setmetatable. What a single call of a library function does between two
// allocations is beyond any hook (a pattern match that backtracks).
//
// The budget replaces the state's allocator, so the runner must not use its
// state once the budget is gone. A runner that closes its state while the
// budget lives (a host holding one closes its state in its destructor)
// keeps the finalisers of its objects under the budget too; otherwise the
// budget's destructor puts the original allocator back and removes the
// hook, and the runner closes the state without limits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "instlogic/script/LuaScriptRunner.h"

namespace instlogic {

class ScriptBudget {
 public:
  struct Limits {
    std::size_t memoryInUse = 0;
    std::size_t bytesAllocated = 0;
    std::uint64_t instructions = 0;
    std::uint32_t milliseconds = 0;
  };
  enum class Spent { kNothing, kAllocations, kInstructions, kTime };

  // The runner must have a state.
  ScriptBudget(LuaScriptRunner& runner, const Limits& limits);
  ~ScriptBudget();
  ScriptBudget(const ScriptBudget&) = delete;
  ScriptBudget& operator=(const ScriptBudget&) = delete;

  // The first budget used up, if any (the memory in use is a limit, not a
  // budget: collecting garbage gives it back).
  Spent spent() const { return spent_; }
  // The most memory the state held at once, counted from the budget's start.
  std::size_t peakInUse() const { return peak_; }
  std::size_t bytesAllocated() const { return allocated_; }
  // Counted in steps of the hook's interval.
  std::uint64_t instructions() const { return instructions_; }

 private:
  static void* allocate(void* data, void* block, std::size_t oldSize, std::size_t newSize);
  static void onInstructions(lua_State* state, lua_Debug* debug);
  void spend(Spent what);

  LuaScriptRunner& runner_;
  lua_State* state_;
  Limits limits_;
  std::uint32_t startTick_;
  lua_Alloc inner_ = nullptr;
  void* innerData_ = nullptr;
  // Blocks made before the budget began may be freed under it, so the count
  // may go below zero.
  std::int64_t inUse_ = 0;
  std::size_t peak_ = 0;
  std::size_t allocated_ = 0;
  std::uint64_t instructions_ = 0;
  Spent spent_ = Spent::kNothing;
};

}  // namespace instlogic

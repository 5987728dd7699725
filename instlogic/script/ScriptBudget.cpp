#include "instlogic/script/ScriptBudget.h"

#include <algorithm>

#include "shim/kernel/Time.h"

namespace instlogic {
namespace {

// Instructions between two looks at the budget.
constexpr int kHookInterval = 1000;

// The error of each spent budget, by Spent, made in advance and kept in the
// registry under the address of its entry here: once the allocations are
// spent, no new text can be made for the error.
constexpr const char* kSpentMessages[] = {"", "allocation budget spent", "instruction budget spent",
                                          "time budget spent"};

const void* spentMessageKey(ScriptBudget::Spent spent) {
  return &kSpentMessages[static_cast<int>(spent)];
}

// setmetatable that refuses a metatable with a finaliser; the original is its
// upvalue.
int setMetatableWithoutFinaliser(lua_State* state) {
  if (lua_type(state, 2) == LUA_TTABLE) {
    lua_pushliteral(state, "__gc");
    const bool finaliser = lua_rawget(state, 2) != LUA_TNIL;
    lua_pop(state, 1);
    if (finaliser) return luaL_error(state, "finalisers (__gc) are not available to this script");
  }
  lua_pushvalue(state, lua_upvalueindex(1));
  lua_insert(state, 1);
  lua_call(state, lua_gettop(state) - 1, 1);
  return 1;
}

int prepareState(lua_State* state) {
  for (const auto spent : {ScriptBudget::Spent::kAllocations, ScriptBudget::Spent::kInstructions,
                           ScriptBudget::Spent::kTime}) {
    lua_pushstring(state, kSpentMessages[static_cast<int>(spent)]);
    lua_rawsetp(state, LUA_REGISTRYINDEX, spentMessageKey(spent));
  }
  lua_getglobal(state, "setmetatable");
  lua_pushcclosure(state, &setMetatableWithoutFinaliser, 1);
  lua_setglobal(state, "setmetatable");
  lua_pushnil(state);
  lua_setglobal(state, "debug");
  luaL_getsubtable(state, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
  lua_pushnil(state);
  lua_setfield(state, -2, "debug");
  return 0;
}

}  // namespace

ScriptBudget::ScriptBudget(LuaScriptRunner& runner, const Limits& limits)
    : runner_(runner), state_(runner.state()), limits_(limits), startTick_(GetTickCount()) {
  inner_ = lua_getallocf(state_, &innerData_);
  lua_pushcfunction(state_, &prepareState);
  if (lua_pcall(state_, 0, 0, 0) != LUA_OK) {
    // Out of memory before the budget began: nothing will run.
    lua_pop(state_, 1);
    spent_ = Spent::kAllocations;
  }
  lua_setallocf(state_, &ScriptBudget::allocate, this);
  lua_sethook(state_, &ScriptBudget::onInstructions, LUA_MASKCOUNT,
              spent_ == Spent::kNothing ? kHookInterval : 1);
}

ScriptBudget::~ScriptBudget() {
  if (runner_.state() != state_) return;  // closed already
  lua_sethook(state_, nullptr, 0, 0);
  lua_setallocf(state_, inner_, innerData_);
}

void ScriptBudget::spend(Spent what) {
  if (spent_ != Spent::kNothing) return;
  spent_ = what;
  // From now on every instruction raises. Another coroutine notices at its
  // next look.
  lua_sethook(state_, &ScriptBudget::onInstructions, LUA_MASKCOUNT, 1);
}

void* ScriptBudget::allocate(void* data, void* block, std::size_t oldSize, std::size_t newSize) {
  auto* self = static_cast<ScriptBudget*>(data);
  const std::size_t old = block == nullptr ? 0 : oldSize;
  if (newSize > old) {
    const std::size_t growth = newSize - old;
    if (self->spent_ != Spent::kNothing) return nullptr;
    if (growth > self->limits_.bytesAllocated - self->allocated_) {
      self->spend(Spent::kAllocations);
      return nullptr;
    }
    // Lua collects its garbage and asks once more before it gives up.
    if (self->inUse_ + static_cast<std::int64_t>(growth) >
        static_cast<std::int64_t>(self->limits_.memoryInUse)) {
      return nullptr;
    }
    self->allocated_ += growth;
  }
  void* result = self->inner_(self->innerData_, block, oldSize, newSize);
  if (result != nullptr || newSize == 0) {
    self->inUse_ += static_cast<std::int64_t>(newSize) - static_cast<std::int64_t>(old);
    self->peak_ =
        std::max(self->peak_, static_cast<std::size_t>(std::max<std::int64_t>(self->inUse_, 0)));
  }
  return result;
}

void ScriptBudget::onInstructions(lua_State* state, lua_Debug*) {
  void* data = nullptr;
  // A coroutine keeps the hook it was made with; once the budget is gone,
  // the state's allocator tells.
  if (lua_getallocf(state, &data) != &ScriptBudget::allocate) {
    lua_sethook(state, nullptr, 0, 0);
    return;
  }
  auto* self = static_cast<ScriptBudget*>(data);
  if (self->spent_ == Spent::kNothing) {
    self->instructions_ += kHookInterval;
    if (self->instructions_ > self->limits_.instructions) {
      self->spend(Spent::kInstructions);
    } else if (GetTickCount() - self->startTick_ > self->limits_.milliseconds) {
      self->spend(Spent::kTime);
    } else {
      return;
    }
  }
  lua_sethook(state, &ScriptBudget::onInstructions, LUA_MASKCOUNT, 1);
  lua_rawgetp(state, LUA_REGISTRYINDEX, spentMessageKey(self->spent_));
  lua_error(state);
}

}  // namespace instlogic

// The script host on arbitrary script texts: loading the text, then calling
// "exec", "execEx", "check" and "Main" with a few arguments. Lua errors are
// fine; the process must not crash, hang or grow without bound.
//
// Only this harness makes a run finite and keeps it off the host: its host
// adds an instruction budget and a memory cap to the state and removes the
// debug library, its platform access starts no programs (the simulated
// device runs "#!" files as host processes) and the shell stand-in only
// records what KI_ShellExecuteEx asks it to open. Message boxes take the
// body for runs without windows, which answers at once. Everything happens
// on a scratch device in the host's temporary folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/ScratchDevice.h"
#include "instlogic/script/InstallerScriptHost.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/shell/ShellExecute.h"

namespace {

using platform::CowString;

constexpr int kHookInterval = 1000;           // instructions between two checks
constexpr long kInstructionBudget = 1000000;  // per input
constexpr std::size_t kMemoryCap = std::size_t{64} << 20;
// Work done inside library functions (string.rep and the like) shows in the
// bytes they allocate, not in instructions: this many in all per input.
constexpr std::size_t kAllocationBudget = std::size_t{256} << 20;

class NoProcessAccess : public platform::WinCePlatformAccess {
 public:
  bool createProcess(const CowString&, const CowString&, std::uint32_t,
                     PROCESS_INFORMATION&) override {
    return false;
  }
  bool executeProcess(const CowString&, const CowString&, std::uint32_t, std::uint32_t&) override {
    return false;
  }
};

struct CappedAllocator {
  lua_Alloc inner = nullptr;
  void* innerData = nullptr;
  // Blocks made before the cap was put in place may be freed under it, so
  // the count may go below zero.
  std::int64_t used = 0;
  std::size_t allocated = 0;

  static void* allocate(void* data, void* block, std::size_t oldSize, std::size_t newSize) {
    auto* self = static_cast<CappedAllocator*>(data);
    const std::size_t old = block == nullptr ? 0 : oldSize;
    if (newSize > old) {
      const std::size_t growth = newSize - old;
      if (self->used + static_cast<std::int64_t>(growth) > static_cast<std::int64_t>(kMemoryCap) ||
          self->allocated + growth > kAllocationBudget) {
        return nullptr;
      }
      self->allocated += growth;
    }
    void* result = self->inner(self->innerData, block, oldSize, newSize);
    if (result != nullptr || newSize == 0) {
      self->used += static_cast<std::int64_t>(newSize) - static_cast<std::int64_t>(old);
    }
    return result;
  }
};

class FuzzScriptHost : public instlogic::InstallerScriptHost {
 public:
  using InstallerScriptHost::InstallerScriptHost;

  bool registerHostApi() override {
    if (!InstallerScriptHost::registerHostApi()) return false;
    lua_State* state = this->state();
    if (allocator_.inner == nullptr) {
      allocator_.inner = lua_getallocf(state, &allocator_.innerData);
      lua_setallocf(state, &CappedAllocator::allocate, &allocator_);
    }
    lua_sethook(state, &onInstructions, LUA_MASKCOUNT, kHookInterval);
    return protectedCall(&removeDebugLibrary, nullptr);
  }

 private:
  static int removeDebugLibrary(lua_State* state) {
    lua_pushnil(state);
    lua_setglobal(state, "debug");
    luaL_getsubtable(state, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    lua_pushnil(state);
    lua_setfield(state, -2, "debug");
    return 0;
  }

  // Once the budget is spent every instruction raises, so not even a loop
  // of protected calls can go on.
  static void onInstructions(lua_State* state, lua_Debug*) {
    auto* host = static_cast<FuzzScriptHost*>(LuaScriptRunner::runnerOf(state));
    host->spent_ += kHookInterval;
    if (host->spent_ > kInstructionBudget) {
      lua_sethook(state, &onInstructions, LUA_MASKCOUNT, 1);
      luaL_error(state, "instruction budget spent");
    }
  }

  CappedAllocator allocator_;
  long spent_ = 0;
};

struct Fixture {
  Fixture() {
    fuzz::useScratchDevice("script_host");
    shim::setShellExecuteRecordOnly(true);
    platform = std::make_shared<NoProcessAccess>();
    controller = std::make_unique<instlogic::InstallerController>(instlogic::InstallerOptions(),
                                                                  platform, platform);
  }
  std::shared_ptr<NoProcessAccess> platform;
  std::unique_ptr<instlogic::InstallerController> controller;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  FuzzScriptHost host(*fixture.controller);
  std::u16string text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char16_t>(data[i]));
  if (!host.loadScript(CowString(text.c_str(), static_cast<int>(text.size())))) return 0;

  const CowString arguments[] = {u"first", u"\u00e9", u"3"};
  CowString results[2];
  host.callFunction(u"exec");
  host.callFunction(u"execEx", 0, nullptr, 2, results);
  host.callFunction(u"check", 1, arguments, 2, results);
  host.callFunction(u"Main", 3, arguments, 2, results);
  return 0;
}

// The script host on arbitrary script texts: loading the text, then calling
// "exec", "execEx", "check" and "Main" with a few arguments. Lua errors are
// fine; the process must not crash, hang or grow without bound.
//
// Only this harness makes a run finite and keeps it off the host: its host
// runs under a budget of memory, allocated bytes, instructions and time
// (instlogic::ScriptBudget, which also removes the debug library), its
// platform access starts no programs (the simulated device runs "#!" files
// as host processes) and the shell stand-in only records what
// KI_ShellExecuteEx asks it to open. Message boxes take the body for runs
// without windows, which answers at once. Everything happens on the
// harness's scratch device.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "instlogic/script/InstallerScriptHost.h"
#include "instlogic/script/ScriptBudget.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/shell/ShellExecute.h"

namespace {

using platform::CowString;

// What one input may take: a few MiB, and about a second. The allocations
// bound the work inside library calls: string.rep of one-byte pieces, the
// slowest work per allocated byte, copies them one at a time, 16 MiB in
// about half a second of the sanitized build.
constexpr instlogic::ScriptBudget::Limits kLimits{
    .memoryInUse = std::size_t{8} << 20,
    .bytesAllocated = std::size_t{16} << 20,
    .instructions = 1000000,
    .milliseconds = 1000,
};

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

// The installer's host under the budget, from its state's start to its end:
// the state is closed while the budget still holds, so that finalisers run
// under it too.
class FuzzScriptHost : public instlogic::InstallerScriptHost {
 public:
  explicit FuzzScriptHost(instlogic::InstallerController& controller)
      : InstallerScriptHost(controller), budget_(*this, kLimits) {}
  ~FuzzScriptHost() override { closeState(); }
  FuzzScriptHost(const FuzzScriptHost&) = delete;
  FuzzScriptHost& operator=(const FuzzScriptHost&) = delete;

 private:
  instlogic::ScriptBudget budget_;
};

struct Fixture {
  Fixture() {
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

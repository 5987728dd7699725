#include "testsupport/UiTest.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "shim/shell/StandIn.h"
#include "shim/user/Harness.h"
#include "shim/user/Queues.h"
#include "testsupport/RealTimeWait.h"

namespace testsupport {

UiTest::UiTest() {
  clock_.install();
  shim::ui::resetWindowStandIn();
  shim::initWindowStandIn();
  shim::ui::setScreen(320, 240, 96);
  shim::ui::clearCallLog();
  // A loop waits for another thread as long as that thread's work takes on
  // the machine; the watchdog only ends a wait for input nobody gives.
  shim::ui::setWatchdogMilliseconds(
      static_cast<std::uint32_t>(std::chrono::milliseconds(kRealWaitBound).count()));
  shim::ui::setWatchdogFailureHandler(
      [](const std::string& report) { ADD_FAILURE() << "watchdog: " << report; });
}

void UiTest::runOnOtherThread(const std::function<void()>& body) {
  std::atomic<bool> done{false};
  std::thread other([&] {
    body();
    done = true;
  });
  // Polls with PeekMessageW, since a blocking read would not notice `done` when no message follows
  // it. Sends from the other thread are also served here, so `body` may wait on this thread's
  // windows.
  while (!done) {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    std::this_thread::yield();
  }
  other.join();
}

void UiTest::saveSnapshot(HWND window, const char* name) const {
  const std::filesystem::path file = deviceFolder() / name;
  ASSERT_TRUE(shim::ui::snapshot(window, file));
  if (const char* keep = std::getenv("KORVAN_SNAPSHOT_DIR")) {
    std::filesystem::copy_file(file, std::filesystem::path(keep) / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

UiTest::~UiTest() {
  // The constructor ignores this same list, so windows left from before the test are not blamed on
  // it.
  for (const std::string& left : shim::ui::resetWindowStandIn()) {
    ADD_FAILURE() << "left open: " << left;
  }
}

}  // namespace testsupport

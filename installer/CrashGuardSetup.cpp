#include "installer/CrashGuardSetup.h"

#include <boost/thread/exceptions.hpp>

#include <exception>

#include "shim/mfc/WinThread.h"
#include "shim/user/Windows.h"
#include "zelutils/CrashGuard.h"

namespace installer {
namespace {

// Runs work inside the guard: a C++ exception leaving it is the guard's
// crash. It goes on only with a debugger attached, which then stops there.
// An interruption ends a worker normally and passes untouched.
template <class Work>
auto runInside(zelutils::UiGuardScope& guard, Work work) {
  try {
    return work();
  } catch (const boost::thread_interrupted&) {
    throw;
  } catch (const std::exception& exception) {
    guard.handleEscapedException(&exception);
    throw;
  } catch (...) {
    guard.handleEscapedException(nullptr);
    throw;
  }
}

}  // namespace

void guardWindowProcedures() {
  shim::setWindowProcedureGuard(
      [](WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        zelutils::UiGuardScope guard(kWindowProcedureGuardSite, kWindowProcedureGuardLine, 0);
        return runInside(guard, [&] { return procedure(window, message, wParam, lParam); });
      });
}

std::int32_t runGuardedApplication(const zelutils::CowString& commandText) {
  zelutils::UiGuardScope guard("main", __LINE__, 0);
  return runInside(guard, [&] { return shim::mfc::runApplication(commandText); });
}

}  // namespace installer

#include "installer/CrashGuardSetup.h"

#include <boost/thread/exceptions.hpp>

#include <exception>

#include "shim/mfc/WinThread.h"
#include "shim/user/Windows.h"
#include "zelutils/CrashGuard.h"

namespace installer {

void guardWindowProcedures() {
  shim::setWindowProcedureGuard(
      [](WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        zelutils::UiGuardScope guard(kWindowProcedureGuardSite, kWindowProcedureGuardLine, 0);
        try {
          return procedure(window, message, wParam, lParam);
        } catch (const boost::thread_interrupted&) {
          throw;  // an interruption ends a worker normally
        } catch (const std::exception& exception) {
          guard.handleEscapedException(&exception);
          throw;  // with a debugger attached: it stops here
        } catch (...) {
          guard.handleEscapedException(nullptr);
          throw;
        }
      });
}

std::int32_t runGuardedApplication(const zelutils::CowString& commandText) {
  zelutils::UiGuardScope guard("main", __LINE__, 0);
  try {
    return shim::mfc::runApplication(commandText);
  } catch (const std::exception& exception) {
    guard.handleEscapedException(&exception);
    throw;  // with a debugger attached: it stops here
  } catch (...) {
    guard.handleEscapedException(nullptr);
    throw;
  }
}

}  // namespace installer

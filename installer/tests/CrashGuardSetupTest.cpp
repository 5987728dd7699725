// The program's crash guard around the class library's dispatch: a handler
// that throws or faults ends the process with the crash exit code and an
// "APPCRASH" line at the window procedures' guard site, on the application's
// thread and on a worker's class-library loop alike.
#include "installer/CrashGuardSetup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "shim/kernel/Waits.h"
#include "shim/mfc/WinThread.h"
#include "shim/mfc/Wnd.h"
#include "testsupport/Crashes.h"

namespace {

constexpr UINT kFail = WM_USER + 1;

using Failure = void (*)();

void throwFromTheHandler() { throw std::runtime_error("page list unreadable"); }

// A window whose handler of kFail fails as it is told.
class FailingWnd : public CWnd {
 public:
  explicit FailingWnd(Failure failure) : failure_(failure) {}

  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == kFail) failure_();
    return CWnd::onMessage(message, wParam, lParam, result);
  }

 private:
  Failure failure_;
};

// A class-library thread (the application or a worker) that opens a failing
// window as its main window, posts it kFail and pumps.
template <class Thread>
class FailingThread : public Thread {
 public:
  explicit FailingThread(Failure failure) : window_(failure) {}

  bool InitInstance() override {
    if (!window_.CreateEx(0, AfxRegisterWndClass(0), u"Failing", WS_POPUP | WS_VISIBLE, 0, 0, 100,
                          100, nullptr, nullptr)) {
      return false;
    }
    this->m_pMainWnd = &window_;
    return PostMessageW(window_.m_hWnd, kFail, 0, 0) != FALSE;
  }

 private:
  FailingWnd window_;
};

enum class Where { ApplicationThread, Worker };

// The program's guard as main() sets it up, then the failing run.
void failUnderTheProgramsGuard(Failure failure, Where where) {
  testsupport::logToStandardError();
  installer::guardWindowProcedures();
  if (where == Where::ApplicationThread) {
    FailingThread<CWinApp> app(failure);
    installer::runGuardedApplication(u"");
  } else {
    auto* worker = new FailingThread<CWinThread>(failure);
    if (worker->CreateThread()) WaitForSingleObject(worker->m_hThread, INFINITE);
  }
  std::exit(0);  // not reached: the crash ends the process
}

TEST(CrashGuardSetupDeathTest, AFailingHandlerIsACrashOfItsWindowProcedure) {
  struct Case {
    const char* what;
    Failure failure;
    Where where;
    const char* expected;
  };
  const Case cases[] = {
      {"a throwing handler", &throwFromTheHandler, Where::ApplicationThread,
       "Unhandled exception: page list unreadable.*"
       "APPCRASH \\(E06D7363 in THR#[0-9A-F]+\\) at DlgBase@1313"},
      {"a null write", &testsupport::writeThroughNull, Where::ApplicationThread,
       "EXCEPTION C0000005 .*APPCRASH \\(C0000005 in THR#[0-9A-F]+\\) at DlgBase@1313"},
      // A worker's question dialog: the window procedure's guard, not the
      // worker's, takes the exception.
      {"a throwing handler on a worker", &throwFromTheHandler, Where::Worker,
       "Unhandled exception: page list unreadable.*"
       "APPCRASH \\(E06D7363 in THR#[0-9A-F]+\\) at DlgBase@1313"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(failUnderTheProgramsGuard(c.failure, c.where), ::testing::ExitedWithCode(255),
                c.expected)
        << c.what;
  }
}

}  // namespace

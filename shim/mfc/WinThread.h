// The class library's threads and its application object.
//
// A CWinThread runs its body on a worker started by
// zelutils::startGuardedThread: InitInstance, Run when that answered true,
// ExitInstance; then its class-library state is released and, with
// m_bAutoDelete, the object deleted. The CWinApp is the thread object of the
// thread that made it; shim::mfc::runApplication runs it.
#pragma once

#include <atomic>
#include <memory>

#include "shim/kernel/Types.h"
#include "shim/mfc/CString.h"
#include "shim/mfc/Wnd.h"
#include "zelutils/zeltext/CowString.h"

class CWinThread {
 public:
  CWinThread() = default;
  // Closes m_hThread.
  virtual ~CWinThread();
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  // CREATE_SUSPENDED (4): nothing runs before ResumeThread. The thread's
  // queue exists when this returns, so PostThreadMessage works at once.
  bool CreateThread(DWORD flags = 0, UINT stackSize = 0);
  // The previous suspend count (1 for a suspended thread, else 0).
  DWORD ResumeThread();
  // Recorded only: the stand-in's threads have no priorities.
  bool SetThreadPriority(int priority);
  int GetThreadPriority() const { return priority_; }
  bool PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // Signalled when the thread has ended (waitable).
  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  bool m_bAutoDelete = true;
  CWnd* m_pMainWnd = nullptr;
  virtual CWnd* GetMainWnd() { return m_pMainWnd; }

  virtual bool InitInstance() { return false; }
  // The pump: OnIdle while the queue is empty and it asks for more; messages
  // without a window to onThreadMessage; the others pre-translated, else
  // translated and dispatched; WM_QUIT ends it with its code.
  virtual int Run();
  // Frees the thread's temporary objects; false (no more idle time wanted).
  virtual bool OnIdle(LONG count);
  // The quit code of the pump; 0 when none ran.
  virtual int ExitInstance() { return quitCode_; }
  // The class library's pre-translation walk (shim::mfc::preTranslateThroughParents).
  virtual bool PreTranslateMessage(MSG* message);
  // A message posted to the thread (no window); true when handled.
  virtual bool onThreadMessage(MSG& /*message*/) { return false; }
  // A command that the dialogs of the thread left unhandled; true when handled.
  virtual bool onCommand(UINT /*id*/, UINT /*code*/) { return false; }

 protected:
  int quitCode_ = 0;

 private:
  struct Start;
  void runBody();

  std::shared_ptr<Start> start_;
  int priority_ = 0;
};

class CWinApp : public CWinThread {
 public:
  // One per process; the thread object of the thread that makes it.
  explicit CWinApp(LPCWSTR appName = nullptr);
  ~CWinApp() override;

  // The module's file title unless given.
  const char16_t* m_pszAppName = nullptr;
  const char16_t* m_lpCmdLine = u"";
  HINSTANCE m_hInstance = nullptr;
  // The class of the main window, searched for by the single-instance step.
  const char16_t* m_pszMainWindowClass = nullptr;

  bool InitInstance() override { return true; }
  // Whether the command text asks to skip the single-instance step.
  virtual bool skipsSingleInstanceCheck(const zelutils::CowString& /*commandText*/) {
    return false;
  }

 private:
  friend int shimRunApplication(CWinApp& app, const zelutils::CowString& commandText);
  CString appName_;
  CString commandLine_;
  HANDLE instanceMutex_ = nullptr;
};

CWinApp* AfxGetApp();
// The calling thread's thread object: the one the class library started it
// for, the application on the application's thread, else null.
CWinThread* AfxGetThread();
// The thread's main window; on a thread the class library did not start, the
// application's.
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// The calling thread's current resource module (the program's by default).
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
// MessageBoxW owned by the main window, captioned with the application's name.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);

namespace shim::mfc {

// The application's start: the window stand-in's classes (InitCommonControls),
// the single-instance step, InitInstance, Run when that answered true, and
// ExitInstance's code. -1 when another instance holds the program's name.
int runApplication(const zelutils::CowString& commandText);

// The single-instance step's wait between searches for the earlier
// instance's window, and how often it searches.
inline constexpr DWORD kInstanceSearchIntervalMs = 250;
inline constexpr int kInstanceSearchCount = 40;

}  // namespace shim::mfc

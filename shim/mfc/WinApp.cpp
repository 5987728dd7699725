// The application object, the global accessors and the application's start
// with its single-instance step.
#include <atomic>

#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/Mutexes.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/kernel/Threads.h"
#include "shim/kernel/Time.h"
#include "shim/mfc/ThreadState.h"
#include "shim/mfc/WinThread.h"
#include "shim/shell/StandIn.h"
#include "zelutils/DbgChk.h"

namespace {

// Read from any thread through AfxGetApp, hence atomic. The first CWinApp made claims it, and its
// destructor clears it only while it still points to that object.
std::atomic<CWinApp*> gApp{nullptr};

// The file title of the program: its name without folder and extension.
CString moduleFileTitle() {
  char16_t path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string_view name(path, length);
  // Cuts at the last separator of either kind, then at the last dot: \Apps\tool.exe gives
  // tool.exe, then tool. A dot in first place is kept, so a name such as .cfg does not become
  // empty.
  if (const size_t slash = name.find_last_of(u"\\/"); slash != std::u16string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  if (const size_t dot = name.rfind(u'.'); dot != std::u16string_view::npos && dot > 0) {
    name = name.substr(0, dot);
  }
  return CString(name.data(), static_cast<int>(name.size()));
}

// A failed query counts as no Pocket PC, which turns the single-instance step off.
bool runsOnPocketPc() {
  char16_t platform[64] = {};
  if (!SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof(platform), platform, 0)) return false;
  return std::u16string_view(platform) == u"PocketPC";
}

}  // namespace

CWinApp::CWinApp(LPCWSTR appName) {
  CWinApp* expected = nullptr;
  if (!gApp.compare_exchange_strong(expected, this)) DBGCHK("CWinApp: a second application");
  appName_ = appName != nullptr ? CString(appName) : moduleFileTitle();
  // Points into appName_'s buffer, so appName_ must stay unchanged as long as this pointer is in
  // use.
  m_pszAppName = appName_.GetString();
  m_hInstance = GetModuleHandleW(nullptr);
  m_nThreadID = GetCurrentThreadId();
  // The base default is true, but this object belongs to whoever made it.
  m_bAutoDelete = false;
  shim::mfc::threadState().thread = this;
}

// Closing the mutex gives up this instance's hold on the program's name. The thread entry is
// cleared only when it is this object, and only on the thread that runs the destructor.
CWinApp::~CWinApp() {
  if (instanceMutex_ != nullptr) CloseHandle(instanceMutex_);
  auto& state = shim::mfc::threadState();
  if (state.thread == this) state.thread = nullptr;
  CWinApp* expected = this;
  gApp.compare_exchange_strong(expected, nullptr);
}

CWinApp* AfxGetApp() { return gApp.load(); }

CWinThread* AfxGetThread() {
  if (CWinThread* thread = shim::mfc::threadState().thread) return thread;
  return nullptr;
}

// The application's window is used only on a thread without a thread object. A class-library
// thread with no main window of its own yields null.
CWnd* AfxGetMainWnd() {
  if (CWinThread* thread = AfxGetThread()) return thread->GetMainWnd();
  CWinApp* app = AfxGetApp();
  return app != nullptr ? app->GetMainWnd() : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
  CWinApp* app = AfxGetApp();
  return app != nullptr ? app->m_hInstance : GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle() {
  HINSTANCE module = shim::mfc::threadState().resourceModule;
  return module != nullptr ? module : GetModuleHandleW(nullptr);
}

void AfxSetResourceHandle(HINSTANCE module) { shim::mfc::threadState().resourceModule = module; }

int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
  CWnd* main = AfxGetMainWnd();
  HWND owner = main != nullptr && main->IsWindow() ? main->m_hWnd : nullptr;
  CWinApp* app = AfxGetApp();
  return MessageBoxW(owner, text, app != nullptr ? app->m_pszAppName : u"", type);
}

// The single-instance step: on a Pocket PC, unless the command text asks to
// skip it, the program's full path names a device-wide mutex. When the name
// is held, the earlier instance's main window is searched for and brought to
// the front, and the run ends with -1.
int shimRunApplication(CWinApp& app, const zelutils::CowString& commandText) {
  // The object keeps its own copy because m_lpCmdLine points into it. Both are set before
  // InitInstance can read them.
  app.commandLine_ = CString(commandText);
  app.m_lpCmdLine = app.commandLine_.GetString();
  shim::initWindowStandIn();

  if (runsOnPocketPc() && !app.skipsSingleInstanceCheck(commandText)) {
    char16_t path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    for (DWORD i = 0; i < length; ++i) {
      // Win32 object names reserve the backslash for namespace prefixes, so \Apps\tool.exe becomes
      // /Apps/tool.exe.
      if (path[i] == u'\\') path[i] = u'/';
    }
    HANDLE mutex = CreateMutexW(nullptr, FALSE, path);
    // CreateMutexW returns a handle for an existing name too, and only the last error tells the
    // cases apart, so it is read before any other call. The mutex is never owned: its existence is
    // the mark. If it can't be made, the start goes on without it.
    if (mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      if (app.m_pszMainWindowClass != nullptr) {
        // The earlier instance may hold the name before its window exists, so the search repeats:
        // 40 tries with 250 ms after each failure, about 10 seconds at most.
        for (int i = 0; i < shim::mfc::kInstanceSearchCount; ++i) {
          if (HWND earlier = FindWindowW(app.m_pszMainWindowClass, nullptr)) {
            SetForegroundWindow(earlier);
            break;
          }
          Sleep(shim::mfc::kInstanceSearchIntervalMs);
        }
      }
      return -1;
    }
    // Kept open until the destructor, since the name lives only while a handle to it does.
    app.instanceMutex_ = mutex;
  }

  if (app.InitInstance()) app.Run();
  return app.ExitInstance();
}

namespace shim::mfc {

int runApplication(const zelutils::CowString& commandText) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) {
    DBGCHK("runApplication: no application object");
    return -1;
  }
  return shimRunApplication(*app, commandText);
}

}  // namespace shim::mfc

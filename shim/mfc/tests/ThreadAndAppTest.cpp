// Class-library threads, the application's start and its single-instance
// step.
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>

#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Events.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/Mutexes.h"
#include "shim/kernel/Processes.h"
#include "shim/kernel/Threads.h"
#include "shim/kernel/Time.h"
#include "shim/mfc/tests/MfcTestSupport.h"

namespace mfctest {
namespace {

// Runs the whole life of a pumping thread: InitInstance lets the pump start, idle time posts the
// message that ends it, and ExitInstance keeps the exit code. The test reads the plain members
// only after waiting for the thread's end.
class PumpingThread : public CWinThread {
 public:
  std::atomic<bool> started{false};
  std::vector<UINT> threadMessages;
  int idleCalls = 0;
  // A value the pump does not produce here, so an ExitInstance that never ran would show.
  int exitCode = -100;
  bool InitInstance() override {
    started = true;
    return true;
  }
  bool onThreadMessage(MSG& message) override {
    threadMessages.push_back(message.message);
    // The 9 travels with the quit message and comes out of ExitInstance as the thread's exit code.
    if (message.message == WM_USER + 2) PostQuitMessage(9);
    return true;
  }
  // Asks for idle time three times, then queues the message that ends it.
  bool OnIdle(LONG count) override {
    // The count runs 0, 1, 2. The first two calls return true to ask for more; the third posts the
    // ending message and returns false, which makes three calls in all.
    ++idleCalls;
    CWinThread::OnIdle(count);
    if (count == 2) PostThreadMessageW(GetCurrentThreadId(), WM_USER + 2, 0, 0);
    return count < 2;
  }
  int ExitInstance() override { return exitCode = CWinThread::ExitInstance(); }
};

using ThreadTest = MfcTest;

TEST_F(ThreadTest, SuspendedThreadPumpsAfterResumeAndSignalsItsEnd) {
  PumpingThread thread;
  // The object lives on the stack and must not delete itself; its handle and results are also
  // needed after the thread has ended.
  thread.m_bAutoDelete = false;
  ASSERT_TRUE(thread.CreateThread(CREATE_SUSPENDED));
  EXPECT_NE(thread.m_nThreadID, 0u);
  EXPECT_TRUE(thread.PostThreadMessage(WM_USER + 1, 0, 0));  // its queue exists
  EXPECT_TRUE(thread.SetThreadPriority(2));
  EXPECT_EQ(thread.GetThreadPriority(), 2);
  // A wait of 0 only asks for the state: the suspended thread has not ended, so the answer is a
  // timeout.
  EXPECT_EQ(WaitForSingleObject(thread.m_hThread, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(thread.started);

  // The return value is the suspend count before the call, so 1 means this call set the thread
  // running.
  EXPECT_EQ(thread.ResumeThread(), 1u);
  EXPECT_EQ(WaitForSingleObject(thread.m_hThread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(thread.started);
  // The message posted while the thread was suspended was kept and comes first; the one from
  // OnIdle follows.
  EXPECT_EQ(thread.threadMessages, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  EXPECT_EQ(thread.idleCalls, 3);
  EXPECT_EQ(thread.exitCode, 9);
}

class EndingThread : public CWinThread {
 public:
  explicit EndingThread(HANDLE deleted) : deleted_(deleted) {}
  // The event tells the test when the object is deleted, which is a different moment from the end
  // of the thread. InitInstance returns false, so the thread ends without pumping.
  ~EndingThread() override { SetEvent(deleted_); }
  bool InitInstance() override { return false; }

 private:
  HANDLE deleted_;
};

TEST_F(ThreadTest, AutoDeleteBothWays) {
  // A manual-reset event stays set after a successful wait, hence the ResetEvent before the second
  // half.
  HANDLE deleted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* selfDeleting = new EndingThread(deleted);
  // Once started, this object may be gone at any time, so the test waits on the event and does not
  // touch the pointer again.
  ASSERT_TRUE(selfDeleting->CreateThread());
  EXPECT_EQ(WaitForSingleObject(deleted, INFINITE), WAIT_OBJECT_0);

  ResetEvent(deleted);
  auto* kept = new EndingThread(deleted);
  kept->m_bAutoDelete = false;
  ASSERT_TRUE(kept->CreateThread());
  // Copied because the object is deleted below and the handle is tested afterwards.
  HANDLE handle = kept->m_hThread;
  EXPECT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(deleted, 0), WAIT_TIMEOUT);
  delete kept;  // closes its handle
  EXPECT_EQ(WaitForSingleObject(deleted, 0), WAIT_OBJECT_0);
  // The wait fails since the destructor closed the handle, so the test must not close it again.
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
  CloseHandle(deleted);
}

class TestApp : public CWinApp {
 public:
  bool initAnswer = false;
  bool skip = false;
  int initCalls = 0;
  TestApp() { m_pszMainWindowClass = u"KORVANInstallerWizard"; }
  bool InitInstance() override {
    ++initCalls;
    MSG message{};
    // Looking for a message makes sure the thread has a queue before anything is posted to it.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    // Posted only when the pump will run: it leads to PostQuitMessage(5), without which
    // runApplication would not return.
    if (initAnswer) PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 0, 0);
    return initAnswer;
  }
  bool onThreadMessage(MSG& message) override {
    if (message.message == WM_USER + 3) PostQuitMessage(5);
    return true;
  }
  // Keeps the command line it was asked about, so a test can check what was passed in.
  bool skipsSingleInstanceCheck(const zelutils::CowString& text) override {
    seenCommand = text;
    return skip;
  }
  zelutils::CowString seenCommand;
};

using ApplicationTest = MfcTest;

TEST_F(ApplicationTest, RunPumpsOnlyWhenInitInstanceAsks) {
  {
    TestApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_EQ(AfxGetThread(), &app);
    EXPECT_EQ(std::u16string(app.m_pszAppName), u"shim_mfc_tests");
    MSG message{};
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    // A marker message. It is still in the queue after runApplication returns, which proves that
    // nothing was pumped when InitInstance returned false.
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 9, 0, 0));
    EXPECT_EQ(shim::mfc::runApplication(u"/x"), 0);
    EXPECT_EQ(std::u16string(app.m_lpCmdLine), u"/x");
    EXPECT_EQ(app.seenCommand, u"/x");
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_USER + 9, WM_USER + 9, PM_REMOVE));
  }
  // The application object unregisters itself at the end of its scope, which makes room for the
  // next one.
  EXPECT_EQ(AfxGetApp(), nullptr);
  TestApp app;
  app.initAnswer = true;
  EXPECT_EQ(shim::mfc::runApplication(u""), 5);
}

TEST_F(ApplicationTest, MessageBoxIsOwnedByTheMainWindowUnderTheApplicationsName) {
  TestApp app;
  RecordingWnd main;
  createTopLevel(main);
  app.m_pMainWnd = &main;
  HWND owner = nullptr;
  std::u16string caption;
  // The responder stands in for the user and notes the caption and the owner window it was shown
  // with.
  shim::ui::setMessageBoxResponder(
      [&](std::u16string_view, std::u16string_view c, UINT, HWND o) -> std::optional<int> {
        caption = c;
        owner = o;
        return IDNO;
      });
  EXPECT_EQ(AfxMessageBox(u"Elapsed: 5", MB_YESNO), IDNO);
  EXPECT_EQ(owner, main.m_hWnd);
  EXPECT_EQ(caption, u"shim_mfc_tests");
  main.DestroyWindow();
}

// Another process holding a mutex name: a child that takes the name's lock
// file and waits until it is killed.
class NameHolder {
 public:
  explicit NameHolder(const std::u16string& name) {
    const std::filesystem::path file = shim::namedMutexLockFile(name);
    std::filesystem::create_directories(file.parent_path());
    // The child reports through this pipe whether it got the lock. The constructor waits for that
    // byte, so the name is already held when the test goes on.
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
      // LOCK_NB makes a lock that is already taken answer 'n' at once instead of leaving the
      // parent waiting for a byte.
      const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      // The lock lasts as long as the child has the file open, so the child must stay alive and
      // must not run on into the test code.
      for (;;) ::pause();
    }
    char answer = 0;
    EXPECT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~NameHolder() { kill(); }
  void kill() {
    // Lets the destructor follow an explicit kill(). It also keeps -1 away from ::kill, which
    // would signal every process it may reach.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// The name is the program's path with forward slashes, so \Dir\app.exe becomes /Dir/app.exe.
std::u16string programMutexName() {
  char16_t path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string name(path, length);
  for (char16_t& c : name) {
    if (c == u'\\') c = u'/';
  }
  return name;
}

TEST_F(ApplicationTest, ASecondInstanceEndsAfterSearchingForTheFirstsWindow) {
  NameHolder holder(programMutexName());
  TestApp app;
  const std::uint64_t before = clock().monotonicMilliseconds();
  EXPECT_EQ(shim::mfc::runApplication(u""), -1);
  EXPECT_EQ(app.initCalls, 0);
  // The search takes exactly 10000 ms on the fixture's clock, and InitInstance is not reached.
  EXPECT_EQ(clock().monotonicMilliseconds() - before, 40u * 250u);

  // Without a main window class there is nothing to search for.
  app.m_pszMainWindowClass = nullptr;
  const std::uint64_t again = clock().monotonicMilliseconds();
  EXPECT_EQ(shim::mfc::runApplication(u""), -1);
  EXPECT_EQ(clock().monotonicMilliseconds(), again);

  holder.kill();  // the name dies with its process
  EXPECT_EQ(shim::mfc::runApplication(u""), 0);
  // Still the first call: both earlier runs ended before InitInstance.
  EXPECT_EQ(app.initCalls, 1);
  // This run now holds the name until the application goes.
  HANDLE second = CreateMutexW(nullptr, FALSE, programMutexName().c_str());
  // Read straight after CreateMutexW, before another call can replace the error value.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(second);
}

TEST_F(ApplicationTest, TheStepIsSkippedForAnotherNameAnotherPlatformOrTheSkipAnswer) {
  struct Case {
    const char* what;
    bool otherName;
    bool ceDevice;
    bool skip;
  };
  // Each row has one reason to go on. The last two hold the program's own name, so only the
  // platform or the skip answer can let the run through.
  for (const Case& c : {Case{"other name", true, false, false},
                        Case{"CEDevice", false, true, false}, Case{"skip", false, false, true}}) {
    NameHolder holder(c.otherName ? programMutexName() + u"2" : programMutexName());
    {
      // The inner scope closes the stream, so the profile is on disk before runApplication starts.
      std::ofstream profile(deviceFolder() / "profile.ini");
      profile << "[System]\nPlatformType=" << (c.ceDevice ? "CEDevice" : "PocketPC") << "\n";
    }
    TestApp app;
    app.skip = c.skip;
    EXPECT_EQ(shim::mfc::runApplication(u""), 0) << c.what;
    EXPECT_EQ(app.initCalls, 1) << c.what;
  }
}

TEST_F(ApplicationTest, NamedMutexesAreExactAndOwnedPerThread) {
  HANDLE a = CreateMutexW(nullptr, TRUE, u"Korvan/Name");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE b = CreateMutexW(nullptr, FALSE, u"Korvan/Name");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Names differ by case, so this is a new mutex and not a third handle to the first.
  HANDLE c = CreateMutexW(nullptr, FALSE, u"korvan/name");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // This thread already owns the mutex through a, so the wait adds a second hold. Two releases,
  // through either handle, undo both, and the third fails.
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // recursive for its owner
  EXPECT_TRUE(ReleaseMutex(b));
  EXPECT_TRUE(ReleaseMutex(a));
  EXPECT_FALSE(ReleaseMutex(a));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  for (HANDLE h : {a, b, c}) CloseHandle(h);
  // With the last handle closed the name is gone, so the same name makes a new mutex.
  HANDLE again = CreateMutexW(nullptr, FALSE, u"Korvan/Name");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(again);
}

}  // namespace
}  // namespace mfctest

// Class-library threads: the start, the suspended start, the body and the
// pump.
#include "shim/mfc/WinThread.h"

#include <condition_variable>
#include <mutex>

#include "shim/kernel/Errors.h"
#include "shim/kernel/Processes.h"
#include "shim/kernel/Threads.h"
#include "shim/kernel/Waits.h"
#include "shim/mfc/ThreadState.h"
#include "zelutils/ThreadUtils.h"

namespace shim::mfc {
namespace {

// The handle of a class-library thread: signalled once the thread has ended.
class ThreadEndObject final : public WaitableObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::Thread;
  ThreadEndObject() : WaitableObject(kKind) {}

  // The flag is set under the mutex, so a waiter can't miss the wake-up between its check and its
  // sleep. It is never reset, and acquiring does not consume it: every later wait succeeds at
  // once.
  void signal() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  bool tryAcquire() override {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  void acquire() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ended_; });
  }
  // True once the thread has ended, false when the deadline passes first.
  std::optional<bool> acquireBefore(std::chrono::steady_clock::time_point deadline) override {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return ended_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
};

}  // namespace
}  // namespace shim::mfc

// Shared by the object and the running body, because an auto-deleted object is gone before the end
// is signalled. One condition variable serves both flags, so each side waits with its own
// predicate.
struct CWinThread::Start {
  std::mutex mutex;
  std::condition_variable changed;
  bool registered = false;
  bool resumed = false;
  std::shared_ptr<shim::mfc::ThreadEndObject> end;
};

CWinThread::~CWinThread() {
  if (m_hThread != nullptr) CloseHandle(m_hThread);
}

// Works once per object: a second call returns false and changes nothing. After a failed thread
// start the fields are reset, so another try is possible.
bool CWinThread::CreateThread(DWORD flags, UINT) {
  if (start_ != nullptr) return false;
  auto start = std::make_shared<Start>();
  start->resumed = (flags & CREATE_SUSPENDED) == 0;
  start->end = std::make_shared<shim::mfc::ThreadEndObject>();
  // Must be set before the thread starts, since runBody copies it first.
  start_ = start;
  m_hThread = shim::addHandle(start->end);
  try {
    boost::thread thread = zelutils::startGuardedThread([this] { runBody(); });
    thread.detach();
  } catch (const boost::thread_resource_error&) {
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    start_ = nullptr;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  std::unique_lock lock(start->mutex);
  // Waits through the local copy: once registered, the body may finish and delete this object
  // before the creator wakes.
  start->changed.wait(lock, [&] { return start->registered; });
  return true;
}

void CWinThread::runBody() {
  std::shared_ptr<Start> start = start_;
  shim::mfc::threadState().thread = this;
  m_nThreadID = GetCurrentThreadId();
  MSG message{};
  // Peeking makes the system create the message queue. It comes before registered is set, so
  // messages posted after CreateThread returns are not lost.
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
  {
    std::unique_lock lock(start->mutex);
    start->registered = true;
    start->changed.notify_all();
    // A thread started without CREATE_SUSPENDED finds resumed already true and passes straight
    // through.
    start->changed.wait(lock, [&] { return start->resumed; });
  }
  if (InitInstance()) Run();
  ExitInstance();
  shim::mfc::releaseThreadState();
  // Read after ExitInstance, so the thread may still change it until then. From the deletion on,
  // only the local start is used; signalling last means a waiter finds the object's cleanup done.
  const bool autoDelete = m_bAutoDelete;
  if (autoDelete) delete this;
  start->end->signal();
}

// For a thread created suspended the first call returns 1 and later ones 0. Before CreateThread it
// fails with -1 and ERROR_INVALID_HANDLE.
DWORD CWinThread::ResumeThread() {
  if (start_ == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  std::lock_guard lock(start_->mutex);
  const DWORD previous = start_->resumed ? 0 : 1;
  start_->resumed = true;
  start_->changed.notify_all();
  return previous;
}

bool CWinThread::SetThreadPriority(int priority) {
  priority_ = priority;
  return true;
}

bool CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return PostThreadMessageW(m_nThreadID, message, wParam, lParam) != FALSE;
}

int CWinThread::Run() {
  bool idle = true;
  LONG idleCount = 0;
  for (;;) {
    MSG message{};
    // OnIdle gets 0, 1, 2 and so on until it answers false or a message arrives. After false,
    // GetMessageW blocks instead of spinning.
    while (idle && PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) == FALSE) {
      if (!OnIdle(idleCount++)) idle = false;
    }
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
      quitCode_ = static_cast<int>(message.wParam);
      return quitCode_;
    }
    // Messages without a window have no procedure to be dispatched to.
    if (message.hwnd == nullptr) {
      onThreadMessage(message);
    } else if (!PreTranslateMessage(&message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Each message starts a new idle round, so temporaries are freed again once the queue runs
    // empty.
    idle = true;
    idleCount = 0;
  }
}

bool CWinThread::OnIdle(LONG) {
  shim::mfc::deleteTemporaryObjects();
  return false;
}

bool CWinThread::PreTranslateMessage(MSG* message) {
  return shim::mfc::preTranslateThroughParents(*message);
}

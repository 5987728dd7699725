/*
 * Builds mutexes in two layers: a MutexObject tracks the owning thread and its count within the
 * process, and an flock on a file keeps a name taken against other processes. CreateMutexW looks
 * for a living object in gNames first and tries the lock file only when there is none. The object
 * owns the file's descriptor, so the name is held as long as the object lives.
 */
#include "shim/kernel/Mutexes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "shim/kernel/Errors.h"
#include "shim/kernel/NamedObjects.h"
#include "shim/kernel/Threads.h"

namespace shim {
namespace {

class MutexObject final : public WaitableObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::Mutex;
  MutexObject() : WaitableObject(kKind) {}
  ~MutexObject() override {
    if (lockFile >= 0) ::close(lockFile);  // frees the name for other processes
  }

  bool tryAcquire() override {
    std::lock_guard lock(mutex_);
    return take();
  }
  void acquire() override {
    std::unique_lock lock(mutex_);
    // The wait returns with mutex_ held, so no other thread can take the mutex between the test
    // and take().
    changed_.wait(lock, [this] { return takeable(); });
    take();
  }
  std::optional<bool> acquireBefore(std::chrono::steady_clock::time_point deadline) override {
    std::unique_lock lock(mutex_);
    // On a timeout take() is not called; otherwise the condition still holds under mutex_, so it
    // succeeds.
    return changed_.wait_until(lock, deadline, [this] { return takeable(); }) && take();
  }
  bool release() {
    std::lock_guard lock(mutex_);
    if (count_ == 0 || owner_ != GetCurrentThreadId()) return false;
    // Only the outermost release wakes waiters: a thread that took the mutex twice must release it
    // twice.
    if (--count_ == 0) {
      owner_ = 0;
      changed_.notify_all();
    }
    return true;
  }

  // Stays -1 for an unnamed mutex and for one whose name another process holds.
  int lockFile = -1;

 private:
  // Under mutex_.
  bool takeable() const { return count_ == 0 || owner_ == GetCurrentThreadId(); }
  bool take() {
    if (!takeable()) return false;
    owner_ = GetCurrentThreadId();
    ++count_;
    return true;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  DWORD owner_ = 0;
  int count_ = 0;
};

std::mutex gNamesMutex;
// Weak pointers, so that the table does not keep a mutex, and with it the name's lock, alive after
// its last holder is gone.
std::map<std::u16string, std::weak_ptr<MutexObject>> gNames;

}  // namespace

std::filesystem::path namedMutexLockFile(std::u16string_view name) {
  return namedObjectFile("mutexes", name);
}

}  // namespace shim

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  using shim::MutexObject;
  if (name == nullptr || *name == u'\0') {
    auto object = std::make_shared<MutexObject>();
    if (initialOwner) object->tryAcquire();
    HANDLE handle = shim::addHandle(object);
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  // Held until the name is settled. Two opens of one file conflict under flock even within a
  // process, so a second thread creating the name at the same time would otherwise take this
  // process for another one.
  std::lock_guard lock(shim::gNamesMutex);
  // Creates an empty entry for a new name, which the failing paths below erase again; an expired
  // entry is simply reused.
  std::weak_ptr<MutexObject>& entry = shim::gNames[name];
  if (std::shared_ptr<MutexObject> existing = entry.lock()) {
    HANDLE handle = shim::addHandle(existing);
    // Set after addHandle, so that nothing done there can replace the code callers test for.
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
  }
  const std::filesystem::path file = shim::namedMutexLockFile(name);
  std::error_code error;
  // The error is not examined: if the folder is missing, the open below fails and reports it.
  std::filesystem::create_directories(file.parent_path(), error);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    shim::gNames.erase(name);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto object = std::make_shared<MutexObject>();
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Another process holds the name: a handle of our own that holds nothing.
    ::close(fd);
    shim::gNames.erase(name);
    HANDLE handle = shim::addHandle(object);
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
  }
  object->lockFile = fd;
  if (initialOwner) object->tryAcquire();
  entry = object;
  HANDLE handle = shim::addHandle(object);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto object = shim::lookupHandleAs<shim::MutexObject>(mutex);
  if (object == nullptr) return FALSE;
  if (!object->release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

#include "shim/kernel/Events.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/NamedObjects.h"

namespace shim {
namespace {

// The bytes of a named event's file: the state, then the reset mode.
constexpr char kSignalled = '1';
constexpr char kNotSignalled = '0';
constexpr char kManualReset = 'M';
constexpr char kAutomaticReset = 'A';
// How often a blocking wait for a named event looks at its state.
constexpr std::chrono::milliseconds kSharedPoll{5};

class EventObject final : public WaitableObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::Event;
  // An event of this process only.
  EventObject(bool manualReset, bool signalled)
      : WaitableObject(kKind), manualReset_(manualReset), signalled_(signalled) {}
  // A named event kept in its file; the object owns the descriptor, which
  // holds the shared lock that keeps the name alive.
  explicit EventObject(int file) : WaitableObject(kKind), file_(file) {}
  ~EventObject() override {
    if (file_ >= 0) ::close(file_);
  }

  void set() { change(true); }
  void reset() { change(false); }

  bool tryAcquire() override {
    std::lock_guard lock(mutex_);
    return take();
  }

  void acquire() override {
    std::unique_lock lock(mutex_);
    while (!take()) {
      // Another process does not wake this one: a named event is looked at
      // again after a short while.
      if (file_ >= 0) {
        changed_.wait_for(lock, kSharedPoll);
      } else {
        changed_.wait(lock);
      }
    }
  }

  std::optional<bool> acquireBefore(std::chrono::steady_clock::time_point deadline) override {
    std::unique_lock lock(mutex_);
    while (!take()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      // A named event is looked at again after a short while, as above.
      changed_.wait_until(lock, file_ >= 0 ? std::min(deadline, now + kSharedPoll) : deadline);
    }
    return true;
  }

  // A new name's file: its state and reset mode.
  static bool writeInitial(int file, bool manualReset, bool signalled) {
    const char bytes[2] = {signalled ? kSignalled : kNotSignalled,
                           manualReset ? kManualReset : kAutomaticReset};
    return ::ftruncate(file, 0) == 0 && ::pwrite(file, bytes, 2, 0) == 2;
  }

 private:
  void change(bool signalled) {
    std::lock_guard lock(mutex_);
    if (file_ < 0) {
      signalled_ = signalled;
    } else {
      const SharedRegion region(file_);
      const char state = signalled ? kSignalled : kNotSignalled;
      (void)!::pwrite(file_, &state, 1, 0);
    }
    if (signalled) changed_.notify_all();
  }

  // Under mutex_.
  bool take() {
    if (file_ < 0) {
      if (!signalled_) return false;
      if (!manualReset_) signalled_ = false;
      return true;
    }
    const SharedRegion region(file_);
    char bytes[2] = {};
    if (::pread(file_, bytes, 2, 0) != 2 || bytes[0] != kSignalled) return false;
    if (bytes[1] != kManualReset) {
      const char state = kNotSignalled;
      (void)!::pwrite(file_, &state, 1, 0);
    }
    return true;
  }

  // The lock of a named event's two bytes against the other processes (an
  // open-file-description lock: the threads of this process are kept apart
  // by mutex_).
  class SharedRegion {
   public:
    explicit SharedRegion(int file) : file_(file) { apply(F_WRLCK); }
    ~SharedRegion() { apply(F_UNLCK); }
    SharedRegion(const SharedRegion&) = delete;
    SharedRegion& operator=(const SharedRegion&) = delete;

   private:
    void apply(short type) {
      struct flock region {};
      region.l_type = type;
      region.l_whence = SEEK_SET;
      region.l_start = 0;
      region.l_len = 2;
      while (::fcntl(file_, F_OFD_SETLKW, &region) != 0 && errno == EINTR) {
      }
    }
    const int file_;
  };

  const bool manualReset_ = false;
  const int file_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

std::mutex gNamesMutex;
std::map<std::u16string, std::weak_ptr<EventObject>> gNames;

// The lock of the device's whole table of event names, held while a name is
// created or opened.
class NameTableLock {
 public:
  NameTableLock() {
    file_ = ::open((deviceFolder() / "events.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file_ >= 0) {
      while (::flock(file_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~NameTableLock() {
    if (file_ >= 0) ::close(file_);
  }
  NameTableLock(const NameTableLock&) = delete;
  NameTableLock& operator=(const NameTableLock&) = delete;

  bool held() const { return file_ >= 0; }

 private:
  int file_ = -1;
};

// Whether no process holds the name's file: takes and drops an exclusive
// lock on it. Under the name table's lock.
bool nobodyHolds(int file) {
  if (::flock(file, LOCK_EX | LOCK_NB) != 0) return false;
  ::flock(file, LOCK_UN);
  return true;
}

// Holds the name's file for this process.
void holdShared(int file) {
  while (::flock(file, LOCK_SH) != 0 && errno == EINTR) {
  }
}

BOOL withEvent(HANDLE handle, void (EventObject::*change)()) {
  std::shared_ptr<EventObject> event = lookupHandleAs<EventObject>(handle);
  if (event == nullptr) return FALSE;
  ((*event).*change)();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// The event this process holds under the name, or null. Under gNamesMutex.
std::shared_ptr<EventObject> heldHere(const std::u16string& name) {
  const auto found = gNames.find(name);
  if (found == gNames.end()) return nullptr;
  std::shared_ptr<EventObject> event = found->second.lock();
  if (event == nullptr) gNames.erase(found);
  return event;
}

}  // namespace
}  // namespace shim

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  using shim::EventObject;
  if (name == nullptr || *name == u'\0') {
    HANDLE handle = shim::addHandle(std::make_shared<EventObject>(manualReset, initialState));
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  std::lock_guard lock(shim::gNamesMutex);
  if (std::shared_ptr<EventObject> existing = shim::heldHere(name)) {
    HANDLE handle = shim::addHandle(existing);
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
  }
  const std::filesystem::path path = shim::namedObjectFile("events", name);
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  const shim::NameTableLock table;
  const int file = table.held() ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600) : -1;
  if (file < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const bool created = shim::nobodyHolds(file);
  if (created && !EventObject::writeInitial(file, manualReset, initialState)) {
    ::close(file);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  shim::holdShared(file);
  auto event = std::make_shared<EventObject>(file);
  shim::gNames[name] = event;
  HANDLE handle = shim::addHandle(event);
  SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
  using shim::EventObject;
  if (name == nullptr || *name == u'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(shim::gNamesMutex);
  std::shared_ptr<EventObject> event = shim::heldHere(name);
  if (event == nullptr) {
    const std::filesystem::path path = shim::namedObjectFile("events", name);
    const shim::NameTableLock table;
    const int file = table.held() ? ::open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
    if (file < 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    if (shim::nobodyHolds(file)) {
      // Left by processes that have all let go of it.
      ::close(file);
      std::error_code error;
      std::filesystem::remove(path, error);
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    shim::holdShared(file);
    event = std::make_shared<EventObject>(file);
    shim::gNames[name] = event;
  }
  HANDLE handle = shim::addHandle(event);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL SetEvent(HANDLE event) { return shim::withEvent(event, &shim::EventObject::set); }

BOOL ResetEvent(HANDLE event) { return shim::withEvent(event, &shim::EventObject::reset); }

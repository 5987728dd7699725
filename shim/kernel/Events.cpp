#include "shim/kernel/Events.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "shim/kernel/Errors.h"

namespace shim {
namespace {

class EventObject final : public WaitableObject {
 public:
  static constexpr ObjectKind kKind = ObjectKind::Event;
  EventObject(bool manualReset, bool signalled)
      : WaitableObject(kKind), manualReset_(manualReset), signalled_(signalled) {}

  void set() {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    changed_.notify_all();
  }

  void reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
  }

  bool tryAcquire() override {
    std::lock_guard lock(mutex_);
    return take();
  }

  void acquire() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return signalled_; });
    take();
  }

 private:
  // Under mutex_.
  bool take() {
    if (!signalled_) return false;
    if (!manualReset_) signalled_ = false;
    return true;
  }

  const bool manualReset_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_;
};

std::mutex gNamesMutex;
std::map<std::u16string, std::weak_ptr<EventObject>> gNames;

BOOL withEvent(HANDLE handle, void (EventObject::*change)()) {
  std::shared_ptr<EventObject> event = lookupHandleAs<EventObject>(handle);
  if (event == nullptr) return FALSE;
  ((*event).*change)();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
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
  std::weak_ptr<EventObject>& entry = shim::gNames[name];
  if (std::shared_ptr<EventObject> existing = entry.lock()) {
    HANDLE handle = shim::addHandle(existing);
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
  }
  auto event = std::make_shared<EventObject>(manualReset, initialState);
  entry = event;
  HANDLE handle = shim::addHandle(event);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
  if (name == nullptr || *name == u'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(shim::gNamesMutex);
  auto found = shim::gNames.find(name);
  std::shared_ptr<shim::EventObject> event =
      found == shim::gNames.end() ? nullptr : found->second.lock();
  if (event == nullptr) {
    if (found != shim::gNames.end()) shim::gNames.erase(found);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  HANDLE handle = shim::addHandle(event);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL SetEvent(HANDLE event) { return shim::withEvent(event, &shim::EventObject::set); }

BOOL ResetEvent(HANDLE event) { return shim::withEvent(event, &shim::EventObject::reset); }

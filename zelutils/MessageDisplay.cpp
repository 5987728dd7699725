/*
 * Gives the program one place to show messages, ask questions and look up texts, with defaults
 * that need no window, and a free-memory check beside them. The installed display, text provider
 * and message box handler are plain pointers, not owned here, and the shared services lock covers
 * only reading or swapping them. showMessageBox uses the installed handler; without one it logs
 * the box, passes the text to the message display and takes the answer from the display or from
 * the button type.
 */
#include "zelutils/MessageDisplay.h"

#include <mutex>
#include <utility>

#include "shim/kernel/Memory.h"
#include "zelutils/Logger.h"
#include "zelutils/ServicesLock.h"

namespace zelutils {

namespace detail {

std::mutex& servicesLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace detail

namespace {

MessageDisplay* gInstalledDisplay = nullptr;
TextProvider* gInstalledProvider = nullptr;
MessageBoxHandler gMessageBoxHandler = nullptr;

MessageDisplay* installedDisplay() {
  // Released on return, before the pointer is used: the mutex is not recursive, and a display's
  // own code may call back into these functions. A display must therefore outlive calls already
  // under way when it is replaced.
  std::lock_guard lock(detail::servicesLock());
  return gInstalledDisplay;
}

std::int32_t showMessageBoxWithoutWindow(HWND, const CowString& text, const CowString& caption,
                                         std::uint32_t type) {
  logW(u"Message box \"%s\": %s", caption.c_str(), text.c_str());
  const std::uint32_t buttons = type & kBoxButtonsMask;
  std::int32_t answer = kAnswerOk;
  if (buttons == kBoxYesNo || buttons == kBoxYesNoCancel) {
    MessageDisplay* display = installedDisplay();
    // Without an installed display the answer is No. messageDisplay() would not do here, since its
    // default display answers Yes.
    answer = display != nullptr ? display->ask(text, type) : kAnswerNo;
  } else {
    switch (type & kBoxIconMask) {
      case kBoxIconError:
        messageDisplay().showError(text);
        break;
      case kBoxIconWarning:
        messageDisplay().showWarning(text);
        break;
      default:
        messageDisplay().showInfo(text);
        break;
    }
    // The show calls give no answer, so one is derived from the buttons: a Retry/Cancel box counts
    // as cancelled.
    answer = unseenBoxAnswer(type);
  }
  logW(u"Message box answered %d", answer);
  return answer;
}

}  // namespace

std::int32_t unseenBoxAnswer(std::uint32_t type) {
  switch (type & kBoxButtonsMask) {
    case kBoxYesNo:
    case kBoxYesNoCancel:
      return kAnswerYes;
    case kBoxAbortRetryIgnore:
      return kAnswerAbort;
    case kBoxRetryCancel:
      return kAnswerCancel;
    default:
      return kAnswerOk;
  }
}

MessageDisplay::~MessageDisplay() = default;

std::int32_t MessageDisplay::ask(const CowString& text, std::uint32_t) {
  logW(u"MessageDisplay question: %s (answer %d)", text.c_str(), kAnswerYes);
  return kAnswerYes;
}

void MessageDisplay::showWarning(const CowString& text) {
  logW(u"MessageDisplay warning: %s", text.c_str());
}

void MessageDisplay::showInfo(const CowString& text) {
  logW(u"MessageDisplay info: %s", text.c_str());
}

// Errors share the warning path, so by default they appear in the log as "MessageDisplay warning".
void MessageDisplay::showError(const CowString& text) { showWarning(text); }

void MessageDisplay::showOther(const CowString& text) {
  logW(u"MessageDisplay other: %s", text.c_str());
}

CowString MessageDisplay::translate(const CowString& text) { return text; }

TextProvider::~TextProvider() = default;

CowString TextProvider::fromAscii(const char* text) { return CowString(text, CP_ACP); }

CowString TextProvider::fromWide(const char16_t* text) { return CowString(text); }

MessageDisplay* setMessageDisplay(MessageDisplay* display) {
  std::lock_guard lock(detail::servicesLock());
  // Returns the previous pointer, so a caller can put it back later; null brings the default
  // display back.
  return std::exchange(gInstalledDisplay, display);
}

TextProvider* setTextProvider(TextProvider* provider) {
  std::lock_guard lock(detail::servicesLock());
  return std::exchange(gInstalledProvider, provider);
}

MessageDisplay& messageDisplay() {
  static MessageDisplay defaultDisplay;
  MessageDisplay* display = installedDisplay();
  return display != nullptr ? *display : defaultDisplay;
}

TextProvider& textProvider() {
  static TextProvider defaultProvider;
  std::lock_guard lock(detail::servicesLock());
  return gInstalledProvider != nullptr ? *gInstalledProvider : defaultProvider;
}

std::uint64_t availablePhysicalMemory() {
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  return status.dwAvailPhys;
}

bool checkFreeMemory(std::uint64_t bytesNeeded) {
  const std::uint64_t available = availablePhysicalMemory();
  if (available >= bytesNeeded) return true;
  logW(u"free mem: %u, needed: %I64u", static_cast<std::uint32_t>(available), bytesNeeded);
  return false;
}

std::int32_t showMessageBox(HWND owner, const CowString& text, const CowString& caption,
                            std::uint32_t type) {
  MessageBoxHandler handler = nullptr;
  {
    std::lock_guard lock(detail::servicesLock());
    handler = gMessageBoxHandler;
  }
  // Called after the lock is released, because a box may stay open for long and the fallback takes
  // the same lock in installedDisplay.
  return handler != nullptr ? handler(owner, text, caption, type)
                            : showMessageBoxWithoutWindow(owner, text, caption, type);
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(detail::servicesLock());
  return std::exchange(gMessageBoxHandler, handler);
}

}  // namespace zelutils

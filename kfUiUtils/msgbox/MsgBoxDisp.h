// The message-box service: every message the program shows to the user goes
// through it. It chooses the owner of a box, its caption and icon, shows it
// at once or hands it to the default owner (the wizard frame) as message
// 41913, and runs the loop of a box shown without the class library's modal
// loop. MsgBoxDisp is the foundation library's MessageDisplay and
// TextProvider of runs with windows; WindowedMessageService installs it.
#pragma once

#include <cstdint>

#include "shim/kernel/Types.h"
#include "shim/user/Queues.h"
#include "zelutils/MessageDisplay.h"
#include "zelutils/zeltext/CowString.h"

namespace kfUiUtils {

struct MessageBoxOptions {
  // Not 0: the box closes itself with 1 (OK) after this many milliseconds.
  std::uint32_t autoCloseMs = 0;
  // Offer "Yes to All" (24) and "No to All" (25) where the button set allows.
  bool yesToAll = false;
  bool noToAll = false;
  // Show the box and answer 2 at once; the box deletes itself when closed.
  bool modeless = false;
  // With autoCloseMs: every button and the close cross disabled.
  bool lockButtons = false;
  // Not null: show "Do not show this dialog again" and store its final state.
  bool* doNotShowAgain = nullptr;
  // The toolkit sound played before the box; -1 none.
  std::int32_t soundIndex = -1;
  // Empty: the title bar shows no menu button.
  zelutils::CowString menuTag;
};

// A modeless box owned by the automatic owner, with a loop of its own that
// reads only messages up to 0x8000 (later ones, 41913 among them, wait until
// the box is gone) and drops one queued 0x738 after each message handled.
// The box's answer; 0 when a quit message ended the loop (it is consumed);
// 2 when the box's window went without an answer or could not be made.
std::int32_t messageBoxWithFiltering(const zelutils::CowString& text,
                                     const zelutils::CowString& caption, std::uint32_t style,
                                     const MessageBoxOptions& options);
// messageBoxWithFiltering with default options.
std::int32_t messageBoxFiltered(const zelutils::CowString& text, const zelutils::CowString& caption,
                                std::uint32_t style);
// The general box. An empty caption is the translation of "Warning"; that
// caption adds the exclamation icon. An owner that is no window is replaced
// by the application's main window, or none. Modeless: 2 at once. A box that
// cannot be made answers 2 (logged).
std::int32_t messageBoxWithOptions(HWND owner, const zelutils::CowString& text,
                                   const zelutils::CowString& caption, std::uint32_t style,
                                   const MessageBoxOptions& options);
// messageBoxWithOptions with the automatic owner (the newest toolkit dialog,
// else the default owner, else the desktop window) and default options.
std::int32_t messageBoxAutoOwner(const zelutils::CowString& text,
                                 const zelutils::CowString& caption, std::uint32_t style);
// Null owner: messageBoxAutoOwner; otherwise messageBoxWithOptions with that
// owner and default options. The toolkit's body of zelutils::showMessageBox.
std::int32_t showMessageBox(HWND owner, const zelutils::CowString& text,
                            const zelutils::CowString& caption, std::uint32_t style);
// One message of a kind (0 warning, 3 error, other values information) from
// any thread. With a default owner: 41913 with a heap copy of the text, sent
// on the user-interface thread (returns when the box is closed), posted on
// others (returns at once; a failed post frees the copy and logs the text).
// Without one: a filtered box on the user-interface thread, the platform's
// MessageBoxW on others.
void showUserMessage(std::int32_t kind, const zelutils::CowString& text);

// The foundation library's display and text provider of runs with windows.
class MsgBoxDisp : public zelutils::MessageDisplay, public zelutils::TextProvider {
 public:
  // A Yes/No box captioned "Warning" with the question icon; flags bit 0
  // adds both "to All" answers, bits 16-17 choose the default button.
  std::int32_t ask(const zelutils::CowString& text, std::uint32_t flags) override;
  void showWarning(const zelutils::CowString& text) override;
  void showInfo(const zelutils::CowString& text) override;
  void showError(const zelutils::CowString& text) override;
  // Never used by the library: reported, then shown as a warning.
  void showOther(const zelutils::CowString& text) override;
  zelutils::CowString fromAscii(const char* text) override;
  zelutils::CowString fromWide(const char16_t* text) override;
};

// The one instance, never destroyed.
MsgBoxDisp& msgBoxDisp();

// Makes the program's boxes windowed while it lives (runs that are not
// silent and have a screen): MsgBoxDisp as display and text provider,
// showMessageBox as the body of zelutils::showMessageBox, and a hook that
// frees the text of a 41913 dropped with its window. Made on the
// user-interface thread; its end puts back what it replaced.
class WindowedMessageService {
 public:
  WindowedMessageService();
  ~WindowedMessageService();
  WindowedMessageService(const WindowedMessageService&) = delete;
  WindowedMessageService& operator=(const WindowedMessageService&) = delete;

  // The hidden window of the service (a private class).
  HWND window() const { return window_; }

 private:
  zelutils::MessageDisplay* previousDisplay_;
  zelutils::TextProvider* previousProvider_;
  zelutils::MessageBoxHandler previousHandler_;
  shim::DiscardedMessageHook previousHook_;
  HWND window_ = nullptr;
};

}  // namespace kfUiUtils

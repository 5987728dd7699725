/*
 * Turns requests for a message into toolkit boxes and waits for the answer in one of two ways: the
 * modal loop of a stack object in messageBoxWithOptions, or the loop written out in
 * messageBoxWithFiltering around a modeless box. showUserMessage first tries to hand the text to
 * the default owner window as a heap copy, whose ownership travels with the message, and shows a
 * box itself only without such an owner or, on the user-interface thread, when the hand-over
 * fails. MsgBoxDisp maps the foundation library's calls onto these functions.
 * WindowedMessageService installs it for its own lifetime and puts the previous handlers back
 * afterwards.
 */
#include "kfUiUtils/msgbox/MsgBoxDisp.h"

#include <memory>

#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/Sounds.h"
#include "kfUiUtils/dialogs/ToolkitMessages.h"
#include "kfUiUtils/msgbox/MsgBoxDialog.h"
#include "shim/kernel/Modules.h"
#include "shim/mfc/WinThread.h"
#include "zelutils/DbgChk.h"
#include "zelutils/Logger.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace kfUiUtils {
namespace {

using zelutils::CowString;

// Queued messages of this number are dropped, one per message a filtered
// box's loop handles.
constexpr UINT kDroppedWhileFiltering = 0x738;
// The highest message number a filtered box's loop reads.
constexpr UINT kFilteredLoopLast = 0x8000;

// The icon bits of a style word. They are cleared before another icon is set, because OR alone
// would mix two icon values: 0x24 (Yes/No with the question icon) first becomes 0x04.
constexpr std::uint32_t kIconMask = 0xF0;
// The platform's MB_TOPMOST bit, so the same style word also suits MessageBoxW.
constexpr std::uint32_t kTopMost = 0x40000;

CowString warningCaption() { return zelutils::translate(u"Warning"); }

// Enter pressed in the box or one of its controls.
bool isEnterFor(HWND box, const MSG& message) {
  // IsChild is false for the window itself, hence the separate comparison with the box.
  return message.message == WM_KEYDOWN && message.wParam == VK_RETURN &&
         (message.hwnd == box || ::IsChild(box, message.hwnd) != FALSE);
}

// The class library's object for a window of this thread or another; null
// for no window.
CWnd* windowObject(HWND window) { return window != nullptr ? CWnd::FromHandle(window) : nullptr; }

}  // namespace

// ---- Boxes ------------------------------------------------------------------

std::int32_t messageBoxWithFiltering(const CowString& text, const CowString& caption,
                                     std::uint32_t style, const MessageBoxOptions& options) {
  CWnd* owner = windowObject(getMessageBoxOwner());
  // The constructor already shows the box. No automatic close and no self-deletion: the unique_ptr
  // keeps the object alive so that modalResult can still be read once the window has gone. Of the
  // options only the two "to All" flags are used here.
  const auto box = std::make_unique<CModelessMsgBoxDialog>(
      owner, text, caption, style, 0, options.yesToAll, options.noToAll, false);
  zelutils::logW(u"[messageBoxWithFiltering] User message. Caption: '%s' Text: '%s'",
                 caption.c_str(), text.c_str());
  // Kept as a copy because the loop goes on testing the handle after the window may have been
  // destroyed.
  HWND boxWindow = box->m_hWnd;
  if (!box->created() || boxWindow == nullptr) {
    zelutils::logW(u"[messageBoxWithFiltering] The box could not be made; answered Cancel");
    return IDCANCEL;
  }
  MSG message{};
  for (;;) {
    // The null window lets messages of all windows of this thread through, so the others keep
    // painting while the box is open. The upper bound leaves 41913 in the queue, as it is above
    // 0x8000 (32768).
    const BOOL got = GetMessageW(&message, nullptr, 0, kFilteredLoopLast);
    if (got == 0) return 0;  // the quit message is consumed
    if (got < 0) return IDCANCEL;
    // Enter chooses the box's default button, as in the modal box; the
    // dialog manager's Enter would answer OK whatever the buttons.
    const bool enterTaken = isEnterFor(boxWindow, message) && box->onEnterKey() != 0;
    // Enter may just have closed the box, so a taken key goes no further. IsWindow is tested
    // before the dialog manager gets the handle; with the box gone, the message is still
    // dispatched to its own window.
    if (!enterTaken &&
        (::IsWindow(boxWindow) == FALSE || IsDialogMessageW(boxWindow, &message) == FALSE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Read before the window test below: an answered box closes its window too, and the other
    // order would turn its answer into Cancel.
    if (const INT_PTR result = box->modalResult(); result != 0) {
      return static_cast<std::int32_t>(result);
    }
    // Gone without an answer (its owner destroyed, say): nothing would end
    // the loop any more.
    if (::IsWindow(boxWindow) == FALSE) {
      zelutils::logW(u"[messageBoxWithFiltering] The box went without an answer; answered Cancel");
      return IDCANCEL;
    }
    MSG dropped{};
    PeekMessageW(&dropped, nullptr, kDroppedWhileFiltering, kDroppedWhileFiltering, PM_REMOVE);
  }
}

std::int32_t messageBoxFiltered(const CowString& text, const CowString& caption,
                                std::uint32_t style) {
  return messageBoxWithFiltering(text, caption, style, MessageBoxOptions{});
}

std::int32_t messageBoxWithOptions(HWND owner, const CowString& text, const CowString& caption,
                                   std::uint32_t style, const MessageBoxOptions& options) {
  if (options.soundIndex != -1) playSound(options.soundIndex);
  const CowString warning = warningCaption();
  const CowString shownCaption = caption.isEmpty() ? warning : caption;
  // The warning caption takes the exclamation icon in place of any other.
  if (shownCaption == warning) style = (style & ~kIconMask) | zelutils::kBoxIconWarning;
  // A null owner fails this test as well, so it also ends up with the main window if there is one.
  if (::IsWindow(owner) == FALSE) {
    CWnd* main = AfxGetMainWnd();
    owner = main != nullptr && main->IsWindow() ? main->m_hWnd : nullptr;
  }
  CWnd* ownerObject = windowObject(owner);

  if (options.modeless) {
    // The check box, button lock, menu tag and "to All" options are not passed on in this branch.
    auto* box = new CModelessMsgBoxDialog(ownerObject, text, shownCaption, style,
                                          static_cast<std::int32_t>(options.autoCloseMs), false,
                                          false, true);
    // Without a window nothing will delete it.
    if (!box->created()) {
      zelutils::logW(u"[messageBoxWithOptions] The box could not be made: %s", text.c_str());
      delete box;
    }
    // Returned while the box may still be open, so the value says nothing about what the user
    // chose.
    return IDCANCEL;
  }

  CMsgBoxDialog box(ownerObject);
  // The fields have to be filled before DoModal, as initialisation builds the controls from them.
  box.style = style;
  box.caption = shownCaption;
  box.setText(text.c_str());
  box.autoCloseMs = static_cast<std::int32_t>(options.autoCloseMs);
  box.yesToAll = options.yesToAll;
  box.noToAll = options.noToAll;
  box.checkBox = options.doNotShowAgain != nullptr;
  box.menuTag = options.menuTag;
  // Locked buttons are accepted only together with a delay; without one, nothing would be left to
  // end the box.
  box.lockButtons = options.lockButtons && options.autoCloseMs != 0;
  const INT_PTR result = box.DoModal();
  if (options.doNotShowAgain != nullptr) *options.doNotShowAgain = box.checkBox;
  if (result == -1) {
    zelutils::logW(u"[messageBoxWithOptions] The box could not be shown: %s", text.c_str());
    return IDCANCEL;
  }
  return static_cast<std::int32_t>(result);
}

std::int32_t messageBoxAutoOwner(const CowString& text, const CowString& caption,
                                 std::uint32_t style) {
  return messageBoxWithOptions(getMessageBoxOwner(), text, caption, style, MessageBoxOptions{});
}

std::int32_t showMessageBox(HWND owner, const CowString& text, const CowString& caption,
                            std::uint32_t style) {
  if (owner == nullptr) return messageBoxAutoOwner(text, caption, style);
  return messageBoxWithOptions(owner, text, caption, style, MessageBoxOptions{});
}

void showUserMessage(std::int32_t kind, const CowString& text) {
  if (HWND owner = getDefaultOwnerWindow()) {
    if (::IsWindow(owner) != FALSE) {
      // The receiver shows the box and frees the copy.
      auto* copy = new CowString(text);
      const LPARAM lParam = reinterpret_cast<LPARAM>(copy);
      // Sending waits until the receiver has finished, so on this thread the call lasts as long as
      // the box.
      if (isUiThread()) {
        ::SendMessageW(owner, kMessageUserMessage, static_cast<WPARAM>(kind), lParam);
        return;
      }
      // After a successful post the receiver owns the copy and may already have freed it, so it
      // must not be touched here. Only a failed post leaves it to be deleted below.
      if (::PostMessageW(owner, kMessageUserMessage, static_cast<WPARAM>(kind), lParam) != FALSE) {
        return;
      }
      delete copy;
    }
    zelutils::logW(u"ERROR: message for the user could not be handed over: %s", text.c_str());
    // Other threads stop at the log entry; the user-interface thread goes on and shows the box
    // itself.
    if (!isUiThread()) return;
  }
  CowString caption;
  std::uint32_t style = 0;
  switch (kind) {
    case 0:
      caption = warningCaption();
      style = kTopMost | zelutils::kBoxIconWarning;
      break;
    case 3:
      caption = zelutils::translate(u"Error");
      style = kTopMost | zelutils::kBoxIconError;
      break;
    default:
      caption = zelutils::translate(u"Info");
      style = kTopMost | zelutils::kBoxIconInformation;
      break;
  }
  if (isUiThread()) {
    messageBoxWithFiltering(text, caption, style, MessageBoxOptions{});
  } else {
    // The platform's box brings its own loop, so no toolkit dialog is created outside the
    // user-interface thread.
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), style);
  }
}

// ---- The display ------------------------------------------------------------------

std::int32_t MsgBoxDisp::ask(const CowString& text, std::uint32_t flags) {
  // Moves bits 16-17 of the flags to bits 8-9, where the style word keeps its default button. With
  // 0x10001 the shift gives 1 and the result is 0x100, the second button; bit 0 adds both "to All"
  // answers.
  const std::uint32_t defaultButton = ((flags >> 16) & 0x3) << 8;
  MessageBoxOptions options;
  options.yesToAll = (flags & 1) != 0;
  options.noToAll = options.yesToAll;
  return messageBoxWithFiltering(text, warningCaption(),
                                 zelutils::kBoxYesNo | zelutils::kBoxIconQuestion | defaultButton,
                                 options);
}

void MsgBoxDisp::showWarning(const CowString& text) { showUserMessage(0, text); }
void MsgBoxDisp::showInfo(const CowString& text) { showUserMessage(2, text); }
void MsgBoxDisp::showError(const CowString& text) { showUserMessage(3, text); }

void MsgBoxDisp::showOther(const CowString& text) {
  DBGCHK("MsgBoxDisp: a message of no known kind");
  showWarning(text);
}

CowString MsgBoxDisp::fromAscii(const char* text) { return zelutils::translateText(text); }
CowString MsgBoxDisp::fromWide(const char16_t* text) { return zelutils::translate(text); }

MsgBoxDisp& msgBoxDisp() {
  // Never destroyed: boxes may still be asked for while the process ends.
  static auto* display = new MsgBoxDisp;
  return *display;
}

// ---- The windowed service ------------------------------------------------------------------

namespace {

constexpr const char16_t* kServiceWindowClass = u"KfMsgBoxService";

// Gives the toolkit's function the handler's signature. The qualified call also keeps
// argument-dependent lookup from considering a function of that name in zelutils.
std::int32_t toolkitMessageBox(HWND owner, const CowString& text, const CowString& caption,
                               std::uint32_t type) {
  return kfUiUtils::showMessageBox(owner, text, caption, type);
}

}  // namespace

// Each setter returns what it replaces, and the destructor needs these values to restore the
// former state.
WindowedMessageService::WindowedMessageService()
    : previousDisplay_(zelutils::setMessageDisplay(&msgBoxDisp())),
      previousProvider_(zelutils::setTextProvider(&msgBoxDisp())),
      previousHandler_(zelutils::setMessageBoxHandler(&toolkitMessageBox)) {
  // A message for the user dropped with its window still owns its text.
  // The hook is put back before this object goes.
  previousHook_ = shim::setDiscardedMessageHook([this](const MSG& message) {
    // Only the toolkit's own message carries a CowString to free; others go to the previous hook,
    // if there was one. The lambda captures this object, which is why it must be removed before
    // the object ends.
    if (message.message == kMessageUserMessage && message.lParam != 0) {
      delete reinterpret_cast<CowString*>(message.lParam);
    } else if (previousHook_) {
      previousHook_(message);
    }
  });
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kServiceWindowClass;
  // The result is not checked: the class is not unregistered here, so it already exists when a
  // second service is made, and the window can still be created from it.
  RegisterClassW(&windowClass);
  // Without WS_VISIBLE and with zero size the window exists but is not seen.
  window_ = CreateWindowExW(0, kServiceWindowClass, u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
}

// The window goes first, while the hook is still installed, so that a user message discarded with
// it still has its text freed. The rest is undone in reverse order of installation.
WindowedMessageService::~WindowedMessageService() {
  if (window_ != nullptr && ::IsWindow(window_) != FALSE) ::DestroyWindow(window_);
  shim::setDiscardedMessageHook(previousHook_);
  zelutils::setMessageBoxHandler(previousHandler_);
  zelutils::setTextProvider(previousProvider_);
  zelutils::setMessageDisplay(previousDisplay_);
}

}  // namespace kfUiUtils

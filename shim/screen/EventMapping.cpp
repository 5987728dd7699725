/*
 * Turns SDL events into the input of the emulated screen. mapEvent divides window coordinates by
 * the zoom factor, translates keys through virtualKeyOf and calls the InputSink it is given.
 * HarnessInputSink is a sink that passes this on to the ui functions, except that a press may
 * restore a minimised window instead. The rest of that press, its moves and its release, is then
 * held back, so calls must come in the order press, moves, release.
 */
#include "shim/screen/EventMapping.h"

#include "shim/kernel/CodePages.h"
#include "shim/user/Harness.h"
#include "shim/user/Messages.h"
#include "shim/user/Queues.h"
#include "shim/user/Styles.h"
#include "shim/user/Windows.h"

namespace shim::screen {

namespace {

// Rounds down, also for points left of or above the window (while a button
// is held, SDL reports them).
LONG toScreen(int windowCoordinate, int factor) {
  // Division in C++ rounds toward zero, which would put -1 and 1 on the same pixel at factor 2.
  // With -3 and factor 2 the quotient -1 becomes -2.
  int q = windowCoordinate / factor;
  if (windowCoordinate % factor != 0 && windowCoordinate < 0) --q;
  return q;
}

POINT screenPoint(int x, int y, int factor) {
  return POINT{toScreen(x, factor), toScreen(y, factor)};
}

}  // namespace

void HarnessInputSink::press(POINT screen) {
  HWND under = WindowFromPoint(screen);
  // Only a press on the bare desktop can restore a window; one that lands on a window goes
  // straight to it.
  if (under == nullptr || under == GetDesktopWindow()) {
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window != nullptr;
         window = GetWindow(window, GW_HWNDNEXT)) {
      // The walk starts at the top of the Z order, so the uppermost minimised window is restored,
      // and just one per press.
      if (IsIconic(window) == FALSE) continue;
      // Restored on its own thread: this thread touches no window.
      PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
      // The press was used up here, so a release without a press must not reach the window that
      // appears.
      swallowRelease_ = true;
      return;
    }
  }
  ui::press(screen);
}
void HarnessInputSink::moveTo(POINT screen) {
  if (!swallowRelease_) ui::moveTo(screen);
}
void HarnessInputSink::release(POINT screen) {
  if (swallowRelease_) {
    swallowRelease_ = false;
    return;
  }
  ui::release(screen);
}
void HarnessInputSink::tapAndHold(POINT screen) { ui::tapAndHold(screen); }
void HarnessInputSink::key(int virtualKey, bool down) { ui::key(virtualKey, down); }
void HarnessInputSink::type(std::u16string_view text) { ui::type(text); }
void HarnessInputSink::close() {
  // Posted, so the window closes on its own thread and may refuse or ask first.
  if (HWND foreground = GetForegroundWindow()) PostMessageW(foreground, WM_CLOSE, 0, 0);
}

int virtualKeyOf(SDL_Keycode key, Uint16 modifiers) {
  // Both sets of codes are consecutive, so F3 becomes VK_F1 + 2. Later function keys fall through
  // to 0.
  if (key >= SDLK_F1 && key <= SDLK_F9) return VK_F1 + static_cast<int>(key - SDLK_F1);
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  switch (key) {
    case SDLK_RETURN:
      return VK_RETURN;
    case SDLK_ESCAPE:
      return VK_ESCAPE;
    case SDLK_BACKSPACE:
      return VK_BACK;
    case SDLK_TAB:
      return VK_TAB;
    case SDLK_SPACE:
      return VK_SPACE;
    case SDLK_LEFT:
      return VK_LEFT;
    case SDLK_UP:
      return VK_UP;
    case SDLK_RIGHT:
      return VK_RIGHT;
    case SDLK_DOWN:
      return VK_DOWN;
    case SDLK_HOME:
      return VK_HOME;
    case SDLK_END:
      return VK_END;
    case SDLK_PAGEUP:
      return VK_PRIOR;
    case SDLK_PAGEDOWN:
      return VK_NEXT;
    case SDLK_DELETE:
      return VK_DELETE;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return VK_CONTROL;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return VK_SHIFT;
    case SDLK_KP_PLUS:
      // Without Ctrl the key only types a character, which arrives as a text event, so 0 keeps it
      // from being sent twice.
      return ctrl ? VK_ADD : 0;
    case SDLK_KP_MINUS:
      return ctrl ? VK_SUBTRACT : 0;
    default:
      return 0;
  }
}

void mapEvent(const SDL_Event& event, int factor, InputSink& sink) {
  // Also keeps a factor of 0 from being divided by.
  if (factor < 1) factor = 1;
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const POINT at = screenPoint(event.button.x, event.button.y, factor);
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      if (event.button.button == SDL_BUTTON_LEFT) {
        // A right press becomes a whole tap-and-hold at once, so its release is ignored.
        down ? sink.press(at) : sink.release(at);
      } else if (event.button.button == SDL_BUTTON_RIGHT && down) {
        sink.tapAndHold(at);
      }
      break;
    }
    case SDL_MOUSEMOTION:
      // A touch screen has no hovering, so moves count only while the left button is held.
      if ((event.motion.state & SDL_BUTTON_LMASK) != 0) {
        sink.moveTo(screenPoint(event.motion.x, event.motion.y, factor));
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Keys without a mapping give 0 and are dropped.
      if (const int vk = virtualKeyOf(event.key.keysym.sym, event.key.keysym.mod)) {
        sink.key(vk, event.type == SDL_KEYDOWN);
      }
      break;
    case SDL_TEXTINPUT: {
      // The Space key types its blank through its own key message (a check
      // box or button takes the key itself), so the text's blank is dropped.
      std::u16string text = fromUtf8(event.text.text);
      std::erase(text, u' ');
      // Text made only of blanks is empty by now, and no call is made for it.
      if (!text.empty()) sink.type(text);
      break;
    }
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) sink.close();
      break;
    default:
      break;
  }
}

}  // namespace shim::screen

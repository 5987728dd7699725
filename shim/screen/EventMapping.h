// From SDL's events to the input of the virtual screen. Pure: tests call it
// with made-up events and a recording sink, without a display.
#pragma once

#include <SDL.h>

#include <string_view>

#include "shim/kernel/Types.h"

namespace shim::screen {

// Where the mapped input goes: the harness's input primitives in the live
// screen, a recorder in tests.
class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual void press(POINT screen) = 0;
  virtual void moveTo(POINT screen) = 0;
  virtual void release(POINT screen) = 0;
  virtual void tapAndHold(POINT screen) = 0;
  virtual void key(int virtualKey, bool down) = 0;
  virtual void type(std::u16string_view text) = 0;
  // The window's close button.
  virtual void close() = 0;
};

// The live screen's sink: shim::ui's input primitives (callable from any
// thread); close posts WM_CLOSE to the foreground window, if there is one.
// With no task bar to bring a minimised window back, a press on the empty
// desktop restores the first minimised top-level window (WM_SYSCOMMAND
// SC_RESTORE posted to it; that press and its release go nowhere else).
class HarnessInputSink : public InputSink {
 public:
  void press(POINT screen) override;
  void moveTo(POINT screen) override;
  void release(POINT screen) override;
  void tapAndHold(POINT screen) override;
  void key(int virtualKey, bool down) override;
  void type(std::u16string_view text) override;
  void close() override;

 private:
  bool swallowRelease_ = false;
};

// The virtual key of an SDL key; 0 for keys that give no key message. The
// keypad's plus and minus are VK_ADD and VK_SUBTRACT only while Ctrl is held.
int virtualKeyOf(SDL_Keycode key, Uint16 modifiers);

// Hands one SDL event to the sink. A window point (x, y) is the screen point
// (x / factor, y / factor), rounded down. The left button presses, moves
// while held and releases (a touch screen has no hover); the right button
// is a tap-and-hold; keys go down (again on auto-repeat) and up; text input
// is typed, except its blanks, which the Space key's own message types; the
// close button closes. Other events are ignored.
void mapEvent(const SDL_Event& event, int factor, InputSink& sink);

}  // namespace shim::screen

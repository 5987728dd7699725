/*
 * Checks the path from an SDL event to the windows in two halves, and the settings that open the
 * live screen. In the first half, hand-built events go through mapEvent into a sink that writes
 * each call down as text, so no window or display is needed. In the second, calls go straight to
 * the harness's sink while test windows are up; what they cause arrives as messages, so a test
 * pumps until idle before it looks at a window. The opening tests take DISPLAY away and count
 * SDL's initialisations to tell "not asked" from "asked but unavailable".
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shim/kernel/CodePages.h"
#include "shim/screen/EventMapping.h"
#include "shim/screen/LiveScreen.h"
#include "shim/user/Harness.h"
#include "shim/user/Messages.h"
#include "shim/user/Queues.h"
#include "shim/user/Styles.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/UiTest.h"

namespace shim::screen {
namespace {

using testsupport::ScopedEnvironment;

// Writes each call as one line of text, in order, so a single comparison of `lines` catches a
// missing call, an extra one and a wrong argument alike.
class RecordingSink : public InputSink {
 public:
  void press(POINT p) override { add("press", p); }
  void moveTo(POINT p) override { add("move", p); }
  void release(POINT p) override { add("release", p); }
  void tapAndHold(POINT p) override { add("hold", p); }
  // The key is written as its decimal virtual-key code: 13 for Return, 112 for F1.
  void key(int virtualKey, bool down) override {
    lines.push_back("key " + std::to_string(virtualKey) + (down ? " down" : " up"));
  }
  // The number in brackets counts UTF-16 units, not UTF-8 bytes: an a-umlaut and a b are three
  // bytes in the event but give 2 here.
  void type(std::u16string_view text) override {
    lines.push_back("type " + toUtf8(text) + " (" + std::to_string(text.size()) + ")");
  }
  void close() override { lines.push_back("close"); }

  std::vector<std::string> lines;

 private:
  void add(const char* what, POINT p) {
    lines.push_back(std::string(what) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
};

// The point is in window pixels, before mapEvent divides it by the scale factor.
SDL_Event button(Uint32 type, Uint8 which, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = which;
  e.button.x = x;
  e.button.y = y;
  return e;
}
// `state` is the mask of the buttons held during the move; 0 is a pointer that hovers with none
// pressed.
SDL_Event motion(Uint32 state, int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.state = state;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}
// Sets the key code and modifiers but leaves the scancode zero, so the mapping must work from the
// key code.
SDL_Event keyEvent(Uint32 type, SDL_Keycode key, Uint16 modifiers = KMOD_NONE,
                   bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = key;
  e.key.keysym.mod = modifiers;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}
SDL_Event textEvent(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // The event holds its text in a fixed array; snprintf cuts a longer text to fit and keeps the
  // terminating zero.
  std::snprintf(e.text.text, sizeof(e.text.text), "%s", utf8);
  return e;
}
SDL_Event windowEvent(Uint8 which) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = which;
  return e;
}

TEST(EventMappingTest, MapsPointerKeysTextAndCloseAtFactorTwo) {
  struct Case {
    SDL_Event event;
    const char* expected;  // nullptr: nothing
  };
  // At factor 2 the point 41,21 becomes 20,10. Division rounds down, also below zero: -1 gives -1,
  // where plain integer division would give 0 and pull a drag back onto the screen. Keypad plus
  // and minus are keys with Ctrl held; plus without Ctrl gives nothing, as its "+" comes as text
  // and would otherwise count twice. The letter a is silent as a key for the same reason.
  const std::vector<Case> cases = {
      {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 41, 21), "press 20,10"},
      {motion(SDL_BUTTON_LMASK, 61, 41), "move 30,20"},
      {motion(SDL_BUTTON_LMASK, -1, 3), "move -1,1"},
      {button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 61, 41), "release 30,20"},
      {motion(0, 80, 80), nullptr},
      {button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 100, 51), "hold 50,25"},
      {button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 100, 51), nullptr},
      {keyEvent(SDL_KEYDOWN, SDLK_RETURN), "key 13 down"},
      {keyEvent(SDL_KEYDOWN, SDLK_RETURN, KMOD_NONE, true), "key 13 down"},
      {keyEvent(SDL_KEYUP, SDLK_RETURN), "key 13 up"},
      {keyEvent(SDL_KEYDOWN, SDLK_ESCAPE), "key 27 down"},
      {keyEvent(SDL_KEYDOWN, SDLK_LEFT), "key 37 down"},
      {keyEvent(SDL_KEYDOWN, SDLK_F1), "key 112 down"},
      {keyEvent(SDL_KEYDOWN, SDLK_F9), "key 120 down"},
      {keyEvent(SDL_KEYDOWN, SDLK_RCTRL, KMOD_RCTRL), "key 17 down"},
      {keyEvent(SDL_KEYDOWN, SDLK_KP_PLUS, KMOD_LCTRL), "key 107 down"},
      {keyEvent(SDL_KEYUP, SDLK_KP_MINUS, KMOD_RCTRL), "key 109 up"},
      {keyEvent(SDL_KEYDOWN, SDLK_KP_PLUS), nullptr},
      {textEvent("+"), "type + (1)"},
      // Space is a key (a check box takes it); its text's blank is not typed again.
      {keyEvent(SDL_KEYDOWN, SDLK_SPACE), "key 32 down"},
      {keyEvent(SDL_KEYUP, SDLK_SPACE), "key 32 up"},
      {textEvent(" "), nullptr},
      {textEvent("a b"), "type ab (2)"},
      {keyEvent(SDL_KEYDOWN, SDLK_a), nullptr},
      {textEvent("\xC3\xA4"
                 "b"),
       "type \xC3\xA4"
       "b (2)"},
      {windowEvent(SDL_WINDOWEVENT_CLOSE), "close"},
      {windowEvent(SDL_WINDOWEVENT_EXPOSED), nullptr},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    RecordingSink sink;
    mapEvent(cases[i].event, 2, sink);
    // A null expectation becomes an empty list, so such a case fails on any call at all.
    const std::vector<std::string> expected = cases[i].expected
                                                  ? std::vector<std::string>{cases[i].expected}
                                                  : std::vector<std::string>{};
    EXPECT_EQ(sink.lines, expected) << "case " << i;
  }
}

// A setting is one digit from 1 to 8 with nothing after it: "12" and "2 " are refused whole, not
// read up to the first bad character.
TEST(EventMappingTest, ScaleFromTheSettingOrTheDisplay) {
  EXPECT_EQ(parseScreenScale("2"), 2);
  EXPECT_EQ(parseScreenScale("8"), 8);
  for (const char* invalid : {"0", "9", "x", "", "12", "2 "}) {
    EXPECT_EQ(parseScreenScale(invalid), std::nullopt) << invalid;
  }
  EXPECT_EQ(parseScreenScale(nullptr), std::nullopt);

  struct Display {
    int width, height, factor;
  };
  // The factor leaves a margin: one that would fill the display exactly is not taken. 1280 x 1024
  // holds 320 x 240 four times across with no pixel left, so 3 is expected; 1920 x 1080 has room
  // for 4, as 4 x 240 = 960. A display of size zero still gives 1.
  for (const Display& d : {Display{1920, 1080, 4}, Display{1280, 1024, 3}, Display{1280, 720, 2},
                           Display{640, 480, 1}, Display{0, 0, 1}}) {
    EXPECT_EQ(automaticScreenScale(d.width, d.height, 320, 240), d.factor) << d.width;
  }
}

class LiveScreenTest : public testsupport::UiTest {};

TEST_F(LiveScreenTest, StaysHeadlessUnlessAskedAndWhenNoDisplayIsThere) {
  std::vector<std::string> log;
  const auto record = [&log](const std::string& line) { log.push_back(line); };
  // A baseline, as the count belongs to the process and may already be above zero when this test
  // starts.
  const int initialised = sdlInitialisations();
  {
    ScopedEnvironment screen("KORVAN_SCREEN", nullptr);
    EXPECT_FALSE(openLiveScreenIfRequested(record));
  }
  {
    ScopedEnvironment screen("KORVAN_SCREEN", "headless");
    EXPECT_FALSE(openLiveScreenIfRequested(record));
  }
  // Unset and "headless" must both return before SDL is touched, and without a word in the log.
  EXPECT_EQ(sdlInitialisations(), initialised);
  EXPECT_TRUE(log.empty());

  ScopedEnvironment screen("KORVAN_SCREEN", "window");
  ScopedEnvironment scale("KORVAN_SCREEN_SCALE", "x");
  ScopedEnvironment display("DISPLAY", nullptr);
  // The bad scale does not stop the attempt: it is logged first, then SDL is initialised once and
  // fails for want of a display, which gives the second line.
  EXPECT_FALSE(openLiveScreenIfRequested(record));
  EXPECT_EQ(sdlInitialisations(), initialised + 1);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("KORVAN_SCREEN_SCALE \"x\""), std::string::npos) << log[0];
  EXPECT_EQ(log[1].rfind("Live screen unavailable: ", 0), 0u) << log[1];
  // The prefix alone is not enough; a reason has to follow it.
  EXPECT_GT(log[1].size(), std::string("Live screen unavailable: ").size());
  EXPECT_EQ(nativeWindowId(), 0u);
  closeLiveScreen();  // nothing open: nothing to do
}

// The harness's sink: what the screen thread feeds into the input queue.
std::vector<UINT> gCloses;
// Answers WM_CLOSE itself, because DefWindowProcW would destroy the window and the test still has
// to use and destroy it.
LRESULT closeRecorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    gCloses.push_back(message);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(LiveScreenTest, TheCloseButtonClosesTheForegroundWindow) {
  HarnessInputSink sink;
  sink.close();  // no foreground window: nothing
  WNDCLASSW recorder{};
  recorder.lpfnWndProc = closeRecorder;
  recorder.lpszClassName = u"CloseRecorder";
  ASSERT_NE(RegisterClassW(&recorder), 0);
  HWND window = CreateWindowW(u"CloseRecorder", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                              nullptr, nullptr, nullptr);
  // The sink closes whichever window is in the foreground, so the test means nothing unless that
  // is this one.
  ASSERT_EQ(GetForegroundWindow(), window);
  gCloses.clear();
  sink.close();
  ui::pumpUntilIdle();
  EXPECT_EQ(gCloses.size(), 1u);
  DestroyWindow(window);
}

TEST_F(LiveScreenTest, ATapOnTheEmptyDesktopRestoresAMinimisedWindow) {
  WNDCLASSW recorder{};
  recorder.lpfnWndProc = closeRecorder;
  recorder.lpszClassName = u"MinimisedWindow";
  ASSERT_NE(RegisterClassW(&recorder), 0);
  HWND window = CreateWindowW(u"MinimisedWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240,
                              nullptr, nullptr, nullptr, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  ui::pumpUntilIdle();
  // Without this check the test could pass on a window that had never been minimised.
  ASSERT_TRUE(IsIconic(window));
  HarnessInputSink sink;
  // The point lies inside the window's restored rectangle of 320 x 240, but while the window is
  // minimised it hits the bare desktop.
  sink.press(POINT{100, 100});
  sink.release(POINT{100, 100});
  ui::pumpUntilIdle();
  EXPECT_FALSE(IsIconic(window));
  EXPECT_EQ(GetForegroundWindow(), window);
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.right - rect.left, 320);
  // Over a window, a press is a press again.
  sink.press(POINT{100, 100});
  sink.release(POINT{100, 100});
  ui::pumpUntilIdle();
  EXPECT_FALSE(IsIconic(window));
  DestroyWindow(window);
}

}  // namespace
}  // namespace shim::screen

// The live screen: a real window on the host's X display in which people see
// the virtual screen, scaled by a whole factor, and use it with the mouse and
// the keyboard.
//
// One screen thread owns all of SDL. It listens to the drawing library's
// publish (so a half-painted screen is never shown) and feeds every mouse
// press, key and typed text into the harness's input queue (shim::ui), from
// where each event reaches the thread of its window. The screen thread never
// runs a window procedure and never touches a window's data, so the view
// stays live while the user-interface thread is busy.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace shim::screen {

// Where the live screen's one line goes when it cannot open; by default
// standard error.
using LiveScreenLog = std::function<void(const std::string& line)>;

// What the program does when the window's display goes away (the X server
// ended, the connection broke): called once, on the screen thread, which
// must touch no window (posting is fine).
using DisplayLostHandler = std::function<void()>;

struct LiveScreenOptions {
  int scale = 0;  // 1 to 8; 0 (or anything else): the largest that fits
  LiveScreenLog log;
  // Without one, the window's close is given (the close button's WM_CLOSE
  // to the foreground window).
  DisplayLostHandler onDisplayLost;
};

// Opens the window and starts the screen thread; true when the window is up
// (also when it already was). Without an X display, or on an SDL error, logs
// "Live screen unavailable: " + SDL's error and answers false.
//
// When the display goes away the view ends by itself, without an exit of
// the process (the X library's default): it logs "Live screen: the display
// went away", leaves SDL and the X library alone (their calls on a lost
// display would wait for answers that never come) and calls the options'
// onDisplayLost. closeLiveScreen then only joins the ended thread.
bool openLiveScreen(const LiveScreenOptions& options = {});

// Opens the window when KORVAN_SCREEN is "window", scaled by
// KORVAN_SCREEN_SCALE (an invalid value logs one line and scales
// automatically); any other value, or none, stays headless (false).
bool openLiveScreenIfRequested(const LiveScreenLog& log = {},
                               const DisplayLostHandler& onDisplayLost = {});
// Opens the window scaled as above, whatever KORVAN_SCREEN says.
bool openLiveScreenScaledByEnvironment(const LiveScreenLog& log = {},
                                       const DisplayLostHandler& onDisplayLost = {});

// Closes the window and joins the screen thread; nothing when none is open.
void closeLiveScreen();

// ---- For tests --------------------------------------------------------------
// Frames presented since the window opened (each publish, each expose).
std::uint64_t presentedFrames();
// Waits, in real time, until `frame` frames were presented; false at the limit.
bool waitForPresented(std::uint64_t frame, std::chrono::milliseconds limit);
// The X11 window id of the open window; 0 when none is open.
unsigned long nativeWindowId();
// The factor of the open window; 0 when none is open.
int liveScreenScale();
// How often SDL was initialised in this process.
int sdlInitialisations();

// ---- Scale --------------------------------------------------------------------
// The factor KORVAN_SCREEN_SCALE asks for: 1 to 8; nothing for any other text.
std::optional<int> parseScreenScale(const char* text);
// The largest factor from 1 to 4 with which a screen of that size fits 90 % of
// the display's usable area; 1 when none does.
int automaticScreenScale(int usableWidth, int usableHeight, int screenWidth, int screenHeight);

}  // namespace shim::screen

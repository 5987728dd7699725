#include "shim/screen/LiveScreen.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shim/gdi/Screen.h"
#include "shim/kernel/HostLibrary.h"
#include "shim/screen/EventMapping.h"

namespace shim::screen {

namespace {

constexpr int kMaxScale = 8;
constexpr int kMaxAutomaticScale = 4;
// How often the screen thread looks whether its display went away while it
// waits for events.
constexpr int kDisplayCheckMs = 100;

std::atomic<int> sdlInits{0};

// The SDL functions the window uses, bound when the first window opens.
#define KORVAN_SDL_FUNCTIONS(X) \
  X(SDL_CreateRenderer)         \
  X(SDL_CreateTexture)          \
  X(SDL_CreateWindow)           \
  X(SDL_DestroyRenderer)        \
  X(SDL_DestroyTexture)         \
  X(SDL_DestroyWindow)          \
  X(SDL_GetDisplayUsableBounds) \
  X(SDL_GetError)               \
  X(SDL_GetWindowWMInfo)        \
  X(SDL_Init)                   \
  X(SDL_PushEvent)              \
  X(SDL_Quit)                   \
  X(SDL_RegisterEvents)         \
  X(SDL_RenderCopy)             \
  X(SDL_RenderPresent)          \
  X(SDL_SetHint)                \
  X(SDL_SetTextureBlendMode)    \
  X(SDL_SetWindowSize)          \
  X(SDL_SetWindowTitle)         \
  X(SDL_UpdateTexture)          \
  X(SDL_WaitEventTimeout)

struct SdlLibrary {
#define KORVAN_SDL_MEMBER(name) decltype(&::name) name = nullptr;
  KORVAN_SDL_FUNCTIONS(KORVAN_SDL_MEMBER)
#undef KORVAN_SDL_MEMBER
};

HostLibrary& sdlHostLibrary() {
  static HostLibrary library("libSDL2-2.0.so.0");
  return library;
}

// The library with every function bound; nullptr when it cannot be loaded.
const SdlLibrary* loadedSdl() {
  static const SdlLibrary* const loaded = []() -> const SdlLibrary* {
    static SdlLibrary functions;
    HostLibrary& library = sdlHostLibrary();
    bool bound = library.isOpen();
#define KORVAN_SDL_BIND(name) bound = bound && library.bind(functions.name, #name);
    KORVAN_SDL_FUNCTIONS(KORVAN_SDL_BIND)
#undef KORVAN_SDL_BIND
    return bound ? &functions : nullptr;
  }();
  return loaded;
}

// Only once loadedSdl() has answered a library.
const SdlLibrary& sdl() { return *loadedSdl(); }

// The X library SDL loaded, for its handlers of a lost display: by default
// it ends the process (exit), with the screen thread still running.
struct X11Handlers {
  decltype(&::XSetIOErrorHandler) XSetIOErrorHandler = nullptr;
  decltype(&::XSetIOErrorExitHandler) XSetIOErrorExitHandler = nullptr;
};

// Null when the library, or a function, is not there (an X library older
// than its exit handler): a lost display then ends the process as before.
const X11Handlers* x11Handlers() {
  static const X11Handlers* const bound = []() -> const X11Handlers* {
    static HostLibrary library("libX11.so.6");
    static X11Handlers functions;
    const bool found = library.bind(functions.XSetIOErrorHandler, "XSetIOErrorHandler") &&
                       library.bind(functions.XSetIOErrorExitHandler, "XSetIOErrorExitHandler");
    return found ? &functions : nullptr;
  }();
  return bound;
}

// The X library's report of a lost connection; what follows is the exit
// handler of the display.
int onConnectionLost(Display* /*display*/) { return 0; }

void writeLine(const LiveScreenLog& log, const std::string& line) {
  if (log) {
    log(line);
  } else {
    std::cerr << line << '\n';
  }
}

// The screen's pixels as the screen thread shows them, filled by the publish
// listener on the publishing thread. Shared with the listener, which may
// still be running when the view closes.
struct Mirror {
  std::mutex mutex;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // B, G, R, X: SDL's XRGB8888 on little-endian hosts
  bool framePending = false;
  bool accepting = true;  // false once SDL is about to quit: no more events
  Uint32 frameEvent = 0;

  // Copies the rows of `box` (all of it after a size change) from the front
  // buffer; called under the front buffer's lock.
  void take(const gdi::Surface& front, const RECT& box) {
    RECT copy = box;
    if (front.width() != width || front.height() != height) {
      width = front.width();
      height = front.height();
      pixels.assign(static_cast<std::size_t>(width) * height, 0);
      copy = front.bounds();
    }
    copy.left = std::clamp<LONG>(copy.left, 0, width);
    copy.right = std::clamp<LONG>(copy.right, copy.left, width);
    copy.top = std::clamp<LONG>(copy.top, 0, height);
    copy.bottom = std::clamp<LONG>(copy.bottom, copy.top, height);
    const std::size_t bytes = static_cast<std::size_t>(copy.right - copy.left) * 4;
    for (LONG y = copy.top; y < copy.bottom; ++y) {
      std::memcpy(&pixels[static_cast<std::size_t>(y) * width + copy.left],
                  front.row(y) + static_cast<std::size_t>(copy.left) * 4, bytes);
    }
  }
};

class ScreenThread {
 public:
  ScreenThread(int scale, LiveScreenLog log, DisplayLostHandler onDisplayLost)
      : requestedScale_(scale), log_(std::move(log)), onDisplayLost_(std::move(onDisplayLost)) {}
  // A process that ends (exit) with the thread still running must not be
  // ended by the thread's object: it is let go.
  ~ScreenThread() {
    if (thread_.joinable()) thread_.detach();
  }
  ScreenThread(const ScreenThread&) = delete;
  ScreenThread& operator=(const ScreenThread&) = delete;

  // Starts the thread and waits until the window is up or failed.
  bool start() {
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    thread_ = std::thread([this, started = std::move(started)]() mutable { run(started); });
    const std::string error = result.get();
    if (error.empty()) return true;
    thread_.join();
    writeLine(log_, "Live screen unavailable: " + error);
    return false;
  }

  void stop() {
    if (listener_ != 0) gdi::removeScreenListener(listener_);
    listener_ = 0;
    // Without its display the loop ends by itself: an event pushed now would
    // wake it through the dead connection.
    if (!displayLost_) {
      SDL_Event event{};
      event.type = stopEvent_;
      sdl().SDL_PushEvent(&event);
    }
    thread_.join();
  }

  std::uint64_t presented() {
    std::lock_guard lock(presentedMutex_);
    return presented_;
  }
  bool waitForPresented(std::uint64_t frame, std::chrono::milliseconds limit) {
    std::unique_lock lock(presentedMutex_);
    return presentedChanged_.wait_for(lock, limit, [&] { return presented_ >= frame; });
  }
  unsigned long windowId() const { return windowId_; }
  int scale() const { return factor_; }

 private:
  void run(std::promise<std::string>& started) {
    if (loadedSdl() == nullptr) {
      started.set_value("SDL cannot be loaded: " + sdlHostLibrary().error());
      return;
    }
    // SDL must keep its hands off Ctrl+C and termination; X11 only, so that
    // without a display it never takes another device (a console) instead.
    sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl().SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    sdl().SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The software renderer draws into the window's own X11 framebuffer
    // (XPutImage or shared memory), never through an OpenGL texture.
    sdl().SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ++sdlInits;
    if (sdl().SDL_Init(SDL_INIT_VIDEO) != 0) {
      started.set_value(sdl().SDL_GetError());
      sdl().SDL_Quit();
      return;
    }
    if (!createWindow()) {
      started.set_value(sdl().SDL_GetError());
      destroyWindow();
      sdl().SDL_Quit();
      return;
    }
    started.set_value(std::string());
    loop();
    {
      std::lock_guard lock(mirror_->mutex);
      mirror_->accepting = false;
    }
    if (displayLost_) {
      endWithoutDisplay();
      return;
    }
    destroyWindow();
    sdl().SDL_Quit();
  }

  // Instead of the X library's exit when the connection is lost: the view
  // ends as a closed window. Runs on this thread, inside an X call, so it
  // only notes the loss: a call into SDL here (pushing an event wakes its
  // wait through the display) would come back into the X library on the
  // dead connection, whose nested report ends the process after all. The
  // loop sees the note within kDisplayCheckMs.
  static void onDisplayGone(Display* /*display*/, void* self) {
    static_cast<ScreenThread*>(self)->displayLost_ = true;
  }

  // The window's id, and the handlers of a lost display.
  void watchDisplay() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl().SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return;
    windowId_ = static_cast<unsigned long>(info.info.x11.window);
    if (const X11Handlers* x11 = x11Handlers()) {
      x11->XSetIOErrorHandler(&onConnectionLost);
      x11->XSetIOErrorExitHandler(info.info.x11.display, &ScreenThread::onDisplayGone, this);
    }
  }

  // The display is gone: SDL and the X library are left as they are (their
  // calls would wait for answers from it), the screen stops listening, and
  // the program hears of it.
  void endWithoutDisplay() {
    windowId_ = 0;
    if (listener_ != 0) gdi::removeScreenListener(listener_);
    listener_ = 0;
    writeLine(log_, "Live screen: the display went away");
    if (onDisplayLost_) {
      onDisplayLost_();
    } else {
      HarnessInputSink().close();
    }
  }

  bool createWindow() {
    const Uint32 events = sdl().SDL_RegisterEvents(2);
    if (events == static_cast<Uint32>(-1)) return false;
    mirror_->frameEvent = events;
    stopEvent_ = events + 1;
    gdi::readFrontBuffer([this](const gdi::Surface& front) {
      std::lock_guard lock(mirror_->mutex);
      mirror_->take(front, front.bounds());
    });
    width_ = mirror_->width;
    height_ = mirror_->height;
    factor_ = requestedScale_ >= 1 && requestedScale_ <= kMaxScale ? requestedScale_ : 0;
    if (factor_ == 0) {
      SDL_Rect usable{0, 0, 0, 0};
      sdl().SDL_GetDisplayUsableBounds(0, &usable);
      factor_ = automaticScreenScale(usable.w, usable.h, width_, height_);
    }
    window_ =
        sdl().SDL_CreateWindow(title().c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               width_ * factor_, height_ * factor_, SDL_WINDOW_SHOWN);
    if (window_ == nullptr) return false;
    renderer_ = sdl().SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr || !createTexture()) return false;
    watchDisplay();
    std::shared_ptr<Mirror> mirror = mirror_;
    listener_ = gdi::addScreenListener([mirror](const gdi::Surface& front, const RECT& box) {
      std::lock_guard lock(mirror->mutex);
      mirror->take(front, box);
      if (mirror->framePending || !mirror->accepting) return;
      mirror->framePending = true;
      SDL_Event event{};
      event.type = mirror->frameEvent;
      sdl().SDL_PushEvent(&event);
    });
    return true;
  }

  bool createTexture() {
    if (texture_ != nullptr) sdl().SDL_DestroyTexture(texture_);
    // The screen's bytes B, G, R, X are SDL's XRGB8888 (RGB888) on a
    // little-endian host.
    texture_ = sdl().SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                       SDL_TEXTUREACCESS_STREAMING, width_, height_);
    if (texture_ == nullptr) return false;
    sdl().SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    return true;
  }

  void destroyWindow() {
    if (texture_ != nullptr) sdl().SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) sdl().SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) sdl().SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
  }

  std::string title() const {
    return "setup: device screen " + std::to_string(width_) + "x" + std::to_string(height_) + " x" +
           std::to_string(factor_);
  }

  void loop() {
    HarnessInputSink sink;
    takeFrame();
    present();
    SDL_Event event;
    while (!displayLost_) {
      // 0: no event in that time (or an error), and a look at the display.
      if (sdl().SDL_WaitEventTimeout(&event, kDisplayCheckMs) == 0) continue;
      if (event.type == stopEvent_ || displayLost_) return;
      if (event.type == mirror_->frameEvent) {
        takeFrame();
        present();
      } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        present();
      } else {
        mapEvent(event, factor_, sink);
      }
    }
  }

  // Brings the texture up to the mirror; a resized screen resizes the window.
  void takeFrame() {
    if (displayLost_) return;
    std::lock_guard lock(mirror_->mutex);
    mirror_->framePending = false;
    if (mirror_->width != width_ || mirror_->height != height_) {
      width_ = mirror_->width;
      height_ = mirror_->height;
      sdl().SDL_SetWindowSize(window_, width_ * factor_, height_ * factor_);
      sdl().SDL_SetWindowTitle(window_, title().c_str());
      if (!createTexture()) return;
    }
    sdl().SDL_UpdateTexture(texture_, nullptr, mirror_->pixels.data(), width_ * 4);
  }

  void present() {
    if (texture_ == nullptr || displayLost_) return;
    sdl().SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    sdl().SDL_RenderPresent(renderer_);
    {
      std::lock_guard lock(presentedMutex_);
      ++presented_;
    }
    presentedChanged_.notify_all();
  }

  const int requestedScale_;
  const LiveScreenLog log_;
  const DisplayLostHandler onDisplayLost_;
  std::thread thread_;
  std::shared_ptr<Mirror> mirror_ = std::make_shared<Mirror>();
  Uint32 stopEvent_ = 0;
  int listener_ = 0;
  int width_ = 0;
  int height_ = 0;
  int factor_ = 1;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::atomic<unsigned long> windowId_{0};
  // Set by the X library's exit handler on this thread; read by stop too.
  std::atomic<bool> displayLost_{false};

  std::mutex presentedMutex_;
  std::condition_variable presentedChanged_;
  std::uint64_t presented_ = 0;
};

std::mutex openMutex;
std::unique_ptr<ScreenThread> openScreen;

}  // namespace

bool openLiveScreen(const LiveScreenOptions& options) {
  std::lock_guard lock(openMutex);
  if (openScreen) return true;
  auto screen = std::make_unique<ScreenThread>(options.scale, options.log, options.onDisplayLost);
  if (!screen->start()) return false;
  openScreen = std::move(screen);
  return true;
}

bool openLiveScreenIfRequested(const LiveScreenLog& log, const DisplayLostHandler& onDisplayLost) {
  const char* mode = std::getenv("KORVAN_SCREEN");
  if (mode == nullptr || std::strcmp(mode, "window") != 0) return false;
  return openLiveScreenScaledByEnvironment(log, onDisplayLost);
}

bool openLiveScreenScaledByEnvironment(const LiveScreenLog& log,
                                       const DisplayLostHandler& onDisplayLost) {
  LiveScreenOptions options;
  options.log = log;
  options.onDisplayLost = onDisplayLost;
  const char* scale = std::getenv("KORVAN_SCREEN_SCALE");
  if (scale != nullptr) {
    if (const std::optional<int> factor = parseScreenScale(scale)) {
      options.scale = *factor;
    } else {
      writeLine(log, std::string("Live screen: KORVAN_SCREEN_SCALE \"") + scale +
                         "\" is no factor from 1 to 8; scaling automatically");
    }
  }
  return openLiveScreen(options);
}

void closeLiveScreen() {
  std::lock_guard lock(openMutex);
  if (!openScreen) return;
  openScreen->stop();
  openScreen.reset();
}

std::uint64_t presentedFrames() {
  std::lock_guard lock(openMutex);
  return openScreen ? openScreen->presented() : 0;
}

bool waitForPresented(std::uint64_t frame, std::chrono::milliseconds limit) {
  // The screen thread presents without this lock, so holding it only keeps
  // the view from closing during the wait.
  std::lock_guard lock(openMutex);
  return openScreen && openScreen->waitForPresented(frame, limit);
}

unsigned long nativeWindowId() {
  std::lock_guard lock(openMutex);
  return openScreen ? openScreen->windowId() : 0;
}

int liveScreenScale() {
  std::lock_guard lock(openMutex);
  return openScreen ? openScreen->scale() : 0;
}

int sdlInitialisations() { return sdlInits.load(); }

std::optional<int> parseScreenScale(const char* text) {
  if (text == nullptr || text[0] < '1' || text[0] > '0' + kMaxScale || text[1] != '\0') {
    return std::nullopt;
  }
  return text[0] - '0';
}

int automaticScreenScale(int usableWidth, int usableHeight, int screenWidth, int screenHeight) {
  for (int factor = kMaxAutomaticScale; factor > 1; --factor) {
    const std::int64_t width = std::int64_t{screenWidth} * factor * 10;
    const std::int64_t height = std::int64_t{screenHeight} * factor * 10;
    if (width <= std::int64_t{usableWidth} * 9 && height <= std::int64_t{usableHeight} * 9) {
      return factor;
    }
  }
  return 1;
}

}  // namespace shim::screen

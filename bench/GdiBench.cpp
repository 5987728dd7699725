// Drawing a page like the feature-selection page on a 320 x 240 screen through
// window DCs whose visible region has three rectangles. Scene A: background
// copy, an off-screen title bar with colour-keyed bitmaps, twelve buttons with
// alpha-blended marks, a twelve-row list and a pattern-brush background;
// against the same operations in pixman. Scene B adds forty DrawTextW calls
// (ellipses, word breaks); it is measured alone and with a PNG snapshot of
// the screen. Frames per second are printed as "fps".
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench/RatioReporter.h"
#include "shim/gdi/Gdi.h"
#include "testsupport/ScratchDevice.h"

namespace {

// Draws one fixed page through the GDI shim and scene A again in pixman, and reports each as a
// frame rate. Page makes its DCs, bitmaps and brushes once, and page() hands that instance to the
// benchmarks before their timed loops. PixmanPage takes its background, icon and mark pixels from
// a Page, so that one must exist first. Positions and clip rectangles are written out on both
// sides and have to be changed together.
constexpr int kWidth = 320, kHeight = 240;

class BenchOwner : public shim::gdi::WindowDCOwner {
 public:
  shim::gdi::VisibleArea visibleArea() override {
    // The three rectangles leave out x 250 to 319 for y 80 to 159, so 71,200 of the 76,800 pixels
    // are visible and drawing that crosses this notch must be clipped.
    shim::gdi::Region region(RECT{0, 0, 320, 80});
    region.unite(shim::gdi::Region(RECT{0, 80, 250, 160}));
    region.unite(shim::gdi::Region(RECT{0, 160, 320, 240}));
    return shim::gdi::VisibleArea{POINT{0, 0}, region};
  }
};

HBITMAP dib32(int width, int height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the rows top-down, so pixel (x, y) is at index y * width + x and
  // pixman can read the same buffer without flipping.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// Everything a frame draws with, made once.
struct Page {
  HDC window;
  HDC background, bar, icon, mark;
  HBRUSH face, rowA, rowB, pattern, barBrush;
  std::uint32_t* backgroundBits;
  std::uint32_t* iconBits;
  std::uint32_t* markBits;

  Page() {
    shim::gdi::resizeScreen(kWidth, kHeight);
    window = shim::gdi::createWindowDC(std::make_shared<BenchOwner>());
    void* bits = nullptr;
    background = CreateCompatibleDC(nullptr);
    SelectObject(background, dib32(kWidth, kHeight, &bits));
    backgroundBits = static_cast<std::uint32_t*>(bits);
    std::mt19937 random(7);
    for (int i = 0; i < kWidth * kHeight; ++i) backgroundBits[i] = random() & 0xFFFFFF;
    bar = CreateCompatibleDC(nullptr);
    SelectObject(bar, CreateCompatibleBitmap(nullptr, kWidth, 25));
    icon = CreateCompatibleDC(nullptr);
    SelectObject(icon, dib32(16, 16, &bits));
    iconBits = static_cast<std::uint32_t*>(bits);
    // Column plus row divisible by 3 gets the key colour: i = 18 is (2, 1), so it is keyed.
    // 0xFF00FF reads the same in the DIB's and COLORREF's opposite byte orders, so it matches
    // RGB(255, 0, 255) in sceneA().
    for (int i = 0; i < 256; ++i) iconBits[i] = (i % 16 + i / 16) % 3 == 0 ? 0xFF00FF : 0x2040A0;
    mark = CreateCompatibleDC(nullptr);
    SelectObject(mark, dib32(16, 16, &bits));
    markBits = static_cast<std::uint32_t*>(bits);
    // AlphaBlend needs colours already multiplied by alpha: 0x80400000 is red 0x80 at about half
    // alpha. Over a button's grey of 192 it gives a red of about 64 + 96 = 160.
    for (int i = 0; i < 256; ++i) markBits[i] = (i % 16 < 8) ? 0x80400000u : 0xFF008000u;
    face = CreateSolidBrush(RGB(192, 192, 192));
    rowA = CreateSolidBrush(RGB(255, 255, 255));
    rowB = CreateSolidBrush(RGB(230, 230, 240));
    barBrush = CreateSolidBrush(RGB(0, 0, 128));
    HBITMAP tile = CreateCompatibleBitmap(nullptr, 8, 8);
    HDC tileDc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(tileDc, tile);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x)
        SetPixel(tileDc, x, y, (x + y) % 2 ? RGB(200, 220, 255) : RGB(180, 200, 240));
    }
    // The bitmap has to leave the DC before it is deleted, as GDI does not delete one that is
    // still selected.
    SelectObject(tileDc, old);
    DeleteDC(tileDc);
    pattern = CreatePatternBrush(tile);
    DeleteObject(tile);
  }

  void sceneA() {
    BitBlt(window, 0, 0, kWidth, kHeight, background, 0, 0, SRCCOPY);
    RECT barRect{0, 0, kWidth, 25};
    FillRect(bar, &barRect, barBrush);
    for (int i = 0; i < 3; ++i) {
      TransparentBlt(bar, 4 + 20 * i, 4, 16, 16, icon, 0, 0, 16, 16, RGB(255, 0, 255));
    }
    BitBlt(window, 0, 0, kWidth, 25, bar, 0, 0, SRCCOPY);
    for (int i = 0; i < 12; ++i) {
      // Three columns 106 apart and four rows 24 apart: i = 4 is column 1, row 1, giving 108, 52,
      // 210, 74. In the last column, what lies right of x = 250 from y = 80 down is clipped.
      RECT r{(i % 3) * 106 + 2, 28 + (i / 3) * 24, (i % 3) * 106 + 104, 28 + (i / 3) * 24 + 22};
      FillRect(window, &r, face);
      DrawEdge(window, &r, EDGE_RAISED, BF_RECT);
      AlphaBlend(window, r.left + 3, r.top + 3, 16, 16, mark, 0, 0, 16, 16,
                 BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
    }
    for (int i = 0; i < 12; ++i) {
      RECT r{0, 126 + 7 * i, 250, 133 + 7 * i};
      FillRect(window, &r, i % 2 ? rowA : rowB);
    }
    RECT strip{250, 126, kWidth, kHeight};
    FillRect(window, &strip, pattern);
  }

  void sceneB() {
    sceneA();
    SetBkMode(window, TRANSPARENT);
    for (int i = 0; i < 12; ++i) {
      RECT r{(i % 3) * 106 + 22, 28 + (i / 3) * 24, (i % 3) * 106 + 104, 28 + (i / 3) * 24 + 22};
      DrawTextW(window, u"Feature with a long name", -1, &r,
                DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS);
    }
    for (int i = 0; i < 12; ++i) {
      // Each rectangle is 14 high while the rows are 7 apart, so neighbouring rectangles overlap.
      // Scene A has already filled all the rows, so no later fill cuts into a text.
      RECT r{2, 126 + 7 * i, 248, 140 + 7 * i};
      DrawTextW(window, u"\\Program Files\\Product\\Data\\file.dat", -1, &r,
                DT_SINGLELINE | DT_END_ELLIPSIS);
    }
    for (int i = 0; i < 16; ++i) {
      RECT r{252, 126 + 7 * (i % 12), kWidth, kHeight};
      DrawTextW(window, u"Installs the files of this feature on the device", -1, &r,
                DT_WORDBREAK | DT_WORD_ELLIPSIS);
    }
    shim::gdi::publish();
  }
};

// Built on the first call and never deleted. The library may run a benchmark function several
// times to choose an iteration count, and the static keeps the page from being made again.
Page& page() {
  static Page* instance = new Page;
  return *instance;
}

// kIsRate divides the count by the measured time, so 300 iterations in 2 seconds show as 150. Call
// it after the loop, when iterations() is complete.
void setFps(benchmark::State& state) {
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SceneA_Ours(benchmark::State& state) {
  Page& p = page();
  for (auto _ : state) p.sceneA();
  setFps(state);
}

void BM_SceneB_Ours(benchmark::State& state) {
  Page& p = page();
  for (auto _ : state) p.sceneB();
  setFps(state);
}

void BM_SceneBWithSnapshot_Ours(benchmark::State& state) {
  Page& p = page();
  const auto file = std::filesystem::path(std::getenv("KORVAN_DEVICE")) / "frame.png";
  for (auto _ : state) {
    p.sceneB();
    // Held to the end of the iteration, so it covers the PNG writing and is released before the
    // next frame is drawn.
    auto lock = shim::gdi::lockScreen();
    shim::gdi::writePng(shim::gdi::screen(), RECT{0, 0, kWidth, kHeight}, file);
  }
  setFps(state);
}

// Scene A in pixman: the same copies, fills, keyed icons (as images whose key
// pixels are transparent) and premultiplied marks.
struct PixmanPage {
  // The images point into these vectors, so the vectors must not be resized, nor the struct
  // copied, once the constructor has run.
  std::vector<std::uint32_t> screenBits, barBits, iconBits, markBits, tileBits;
  pixman_image_t *screen, *bar, *background, *icon, *mark, *tile;
  pixman_region32_t visible;

  explicit PixmanPage(Page& p) {
    screenBits.assign(kWidth * kHeight, 0);
    barBits.assign(kWidth * 25, 0);
    iconBits.assign(p.iconBits, p.iconBits + 256);
    // Key pixels become fully transparent and the others opaque, 0x2040A0 turning into 0xFF2040A0,
    // so a plain OVER does the work of colour keying.
    for (auto& v : iconBits) v = v == 0xFF00FF ? 0 : (v | 0xFF000000u);
    markBits.assign(p.markBits, p.markBits + 256);
    tileBits.assign(64, 0xFFC8DCFFu);
    screen =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screenBits.data(), kWidth * 4);
    bar = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, 25, barBits.data(), kWidth * 4);
    // Reads the Page's own bitmap memory, not a copy, so the Page has to outlive this object.
    background =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, p.backgroundBits, kWidth * 4);
    icon = pixman_image_create_bits(PIXMAN_a8r8g8b8, 16, 16, iconBits.data(), 64);
    mark = pixman_image_create_bits(PIXMAN_a8r8g8b8, 16, 16, markBits.data(), 64);
    tile = pixman_image_create_bits(PIXMAN_x8r8g8b8, 8, 8, tileBits.data(), 32);
    pixman_image_set_repeat(tile, PIXMAN_REPEAT_NORMAL);
    pixman_box32_t boxes[3] = {{0, 0, 320, 80}, {0, 80, 250, 160}, {0, 160, 320, 240}};
    pixman_region32_init_rects(&visible, boxes, 3);
    pixman_image_set_clip_region32(screen, &visible);
  }

  // Channels are 16 bits wide and their high byte is what reaches the 8-bit image: 0xC000 becomes
  // 192.
  static void fill(pixman_image_t* image, int x, int y, int w, int h, std::uint16_t r,
                   std::uint16_t g, std::uint16_t b) {
    pixman_color_t color{r, g, b, 0xFFFF};
    pixman_rectangle16_t rect{static_cast<int16_t>(x), static_cast<int16_t>(y),
                              static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, image, &color, 1, &rect);
  }

  void sceneA() {
    pixman_image_composite32(PIXMAN_OP_SRC, background, nullptr, screen, 0, 0, 0, 0, 0, 0, kWidth,
                             kHeight);
    fill(bar, 0, 0, kWidth, 25, 0, 0, 0x8000);
    for (int i = 0; i < 3; ++i) {
      pixman_image_composite32(PIXMAN_OP_OVER, icon, nullptr, bar, 0, 0, 0, 0, 4 + 20 * i, 4, 16,
                               16);
    }
    pixman_image_composite32(PIXMAN_OP_SRC, bar, nullptr, screen, 0, 0, 0, 0, 0, 0, kWidth, 25);
    for (int i = 0; i < 12; ++i) {
      int x = (i % 3) * 106 + 2, y = 28 + (i / 3) * 24;
      fill(screen, x, y, 102, 22, 0xC000, 0xC000, 0xC000);
      // These eight fills draw the raised edge by hand: an outer and an inner ring, light at the
      // top and left, dark at the right and bottom. The light lines stop one pixel short, 101 of
      // 102, to leave the corners to the dark ones.
      fill(screen, x, y, 101, 1, 0xE000, 0xE000, 0xE000);
      fill(screen, x, y, 1, 21, 0xE000, 0xE000, 0xE000);
      fill(screen, x + 101, y, 1, 22, 0, 0, 0);
      fill(screen, x, y + 21, 102, 1, 0, 0, 0);
      fill(screen, x + 1, y + 1, 99, 1, 0xFFFF, 0xFFFF, 0xFFFF);
      fill(screen, x + 1, y + 1, 1, 19, 0xFFFF, 0xFFFF, 0xFFFF);
      fill(screen, x + 100, y + 1, 1, 20, 0x8000, 0x8000, 0x8000);
      fill(screen, x + 1, y + 20, 100, 1, 0x8000, 0x8000, 0x8000);
      pixman_image_composite32(PIXMAN_OP_OVER, mark, nullptr, screen, 0, 0, 0, 0, x + 3, y + 3, 16,
                               16);
    }
    for (int i = 0; i < 12; ++i) {
      std::uint16_t v = i % 2 ? 0xFFFF : 0xE600;
      fill(screen, 0, 126 + 7 * i, 250, 7, v, v, 0xFFFF);
    }
    // Passing the destination position as the source offset anchors the repeated tile to the
    // screen's origin: x = 250 starts at tile column 250 % 8 = 2 and y = 126 at row 6.
    pixman_image_composite32(PIXMAN_OP_SRC, tile, nullptr, screen, 250, 126, 0, 0, 250, 126, 70,
                             114);
  }
};

void BM_SceneA_Pixman(benchmark::State& state) {
  static PixmanPage* p = new PixmanPage(page());
  for (auto _ : state) p->sceneA();
  setFps(state);
}

BENCHMARK(BM_SceneA_Ours);
BENCHMARK(BM_SceneA_Pixman);
BENCHMARK(BM_SceneB_Ours);
BENCHMARK(BM_SceneBWithSnapshot_Ours);

}  // namespace

int main(int argc, char** argv) {
  // Declared before the run so that it exists when a benchmark first calls page(), and it lasts
  // until the results are in.
  const testsupport::ScratchDevice device;
  int result = bench::runWithRatios(
      argc, argv, {{"Scene A (320 x 240 page)", "BM_SceneA_Ours", "BM_SceneA_Pixman", "pixman"}},
      [] { std::printf("Target: at least 60 fps for scene B and for B with a snapshot.\n"); });
  return result;
}

// Full redraws of a QVGA dialog of standard controls: two statics, three
// buttons, a single-line edit, a multi-line edit of 200 lines, a list box of
// 1,000 items and a drop-down combo box. Each frame invalidates the dialog
// and its children and paints them at once, as a rotation or a page switch
// does. The reference draws the same fills, frames and visible texts straight
// into the dialog's DC with the same drawing stand-in, without windows,
// messages or controls: the ratio is what the controls add to the drawing.
// Frames per second are printed as "fps"; the target is at least 60.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/user/Harness.h"
#include "testsupport/ScratchDevice.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

struct Dialog {
  HWND window = nullptr;
  std::u16string longText;

  HWND child(LPCWSTR className, LPCWSTR text, DWORD style, RECT r, DWORD exStyle = 0) {
    return CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, window, nullptr, nullptr, nullptr);
  }

  Dialog() {
    shim::ui::setScreen(kWidth, kHeight, 96);
    InitCommonControls();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = u"BenchDialog";
    RegisterClassW(&windowClass);
    window = CreateWindowExW(0, u"BenchDialog", u"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                             nullptr, nullptr, nullptr, nullptr);
    child(WC_STATIC, u"Install to:", SS_LEFT, {4, 4, 80, 20});
    child(WC_EDIT, u"\\Program Files\\Product", ES_AUTOHSCROLL, {84, 4, 316, 24}, WS_EX_CLIENTEDGE);
    for (int i = 0; i < 200; ++i) {
      longText += u"Line " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
                  u" of the licence text that wraps at the edit's width.\r\n";
    }
    child(WC_EDIT, longText.c_str(), ES_MULTILINE | ES_READONLY | WS_VSCROLL, {4, 28, 316, 96},
          WS_EX_CLIENTEDGE);
    HWND list = child(WC_LISTBOX, u"", WS_BORDER | WS_VSCROLL, {4, 100, 160, 200});
    HWND combo = child(WC_COMBOBOX, u"", CBS_DROPDOWNLIST, {164, 100, 316, 200});
    for (int i = 0; i < 1000; ++i) {
      const std::u16string text =
          u"Feature " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      if (i < 20) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    SendMessageW(list, LB_SETCURSEL, 3, 0);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    child(WC_STATIC, u"Space needed: 12 MB", SS_LEFT, {164, 130, 316, 146});
    child(WC_BUTTON, u"< Back", BS_PUSHBUTTON, {4, 210, 104, 236});
    child(WC_BUTTON, u"Next >", BS_DEFPUSHBUTTON, {110, 210, 210, 236});
    child(WC_BUTTON, u"Cancel", BS_PUSHBUTTON, {216, 210, 316, 236});
    redraw();
  }

  void redraw() {
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME | RDW_UPDATENOW);
  }
};

Dialog& dialog() {
  static Dialog* instance = new Dialog;
  return *instance;
}

void setFps(benchmark::State& state) {
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FullRedraw_Controls(benchmark::State& state) {
  Dialog& d = dialog();
  // Counts the paints, to show that each frame repaints every window.
  std::int64_t paints = 0;
  shim::setWindowProcedureGuard(
      [&paints](WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_PAINT) ++paints;
        return procedure(window, message, wParam, lParam);
      });
  for (auto _ : state) d.redraw();
  shim::setWindowProcedureGuard(nullptr);
  setFps(state);
  state.counters["paints/frame"] =
      static_cast<double>(paints) /
      static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

// The same picture drawn directly: background, frames, field fills and the
// texts that show.
void BM_FullRedraw_DirectGdi(benchmark::State& state) {
  Dialog& d = dialog();
  HDC dc = GetDC(d.window);
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  HBRUSH white = GetSysColorBrush(COLOR_WINDOW);
  HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
  HBRUSH highlight = GetSysColorBrush(COLOR_HIGHLIGHT);
  const RECT whole{0, 0, kWidth, kHeight};
  const auto text = [&](int x, int y, std::u16string_view s) {
    ExtTextOutW(dc, x, y, 0, nullptr, s.data(), static_cast<UINT>(s.size()), nullptr);
  };
  const auto field = [&](RECT r) {
    FillRect(dc, &r, frame);
    RECT inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    FillRect(dc, &inner, white);
  };
  const auto button = [&](RECT r, std::u16string_view s) {
    FillRect(dc, &r, frame);
    RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    FillRect(dc, &inner, face);
    RECT label = inner;
    DrawTextW(dc, s.data(), static_cast<int>(s.size()), &label,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  };
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int line = metrics.tmHeight;
  for (auto _ : state) {
    FillRect(dc, &whole, face);
    text(4, 4, u"Install to:");
    field({84, 4, 316, 24});
    text(86, 6, u"\\Program Files\\Product");
    field({4, 28, 316, 96});
    for (int y = 30, i = 0; y < 94; y += line, ++i) {
      text(6, y, std::u16string_view(d.longText).substr(static_cast<size_t>(i) * 56, 54));
    }
    field({4, 100, 160, 200});
    for (int y = 102, i = 0; y < 198; y += line, ++i) {
      if (i == 3) {
        RECT row{6, y, 140, y + line};
        FillRect(dc, &row, highlight);
      }
      text(8, y, u"Feature A");
    }
    field({164, 100, 316, 100 + line + 8});
    text(166, 102, u"Feature A");
    text(164, 130, u"Space needed: 12 MB");
    button({4, 210, 104, 236}, u"< Back");
    button({110, 210, 210, 236}, u"Next >");
    button({216, 210, 316, 236}, u"Cancel");
  }
  ReleaseDC(d.window, dc);
  setFps(state);
}

BENCHMARK(BM_FullRedraw_Controls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRedraw_DirectGdi)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const testsupport::ScratchDevice device;
  int result = bench::runWithRatios(
      argc, argv,
      {{"Full redraw of a QVGA dialog of standard controls", "BM_FullRedraw_Controls",
        "BM_FullRedraw_DirectGdi", "the same drawing through GDI calls alone"}},
      [] { std::printf("Target: at least 60 fps for the controls' full redraw on one core.\n"); });
  return result;
}

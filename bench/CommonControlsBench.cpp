// Redraws and page scrolls of the common controls on a QVGA screen: a
// check-box tree of 2,000 items (100 expanded groups of 19) and a report list
// of 10,000 rows in three columns, each filling the screen, and the time to
// insert them. Each frame invalidates the control and paints it at once. The
// reference draws the rows that show (a fill, a state image and the texts)
// straight into the control's DC with the same drawing stand-in: the ratio is
// what the control adds to its drawing. "rows/frame" counts the items the
// control's custom-draw stage saw per frame: only visible rows are drawn.
// Frames per second are printed as "fps"; the target is at least 60.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench/RatioReporter.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/user/Harness.h"
#include "testsupport/ScratchDevice.h"

namespace {

// The redraw and scroll benchmarks share one parent window, one tree and one list, built on first
// use and kept until the process ends. Before the timed loop, show() brings the wanted control to
// the screen. Each paint sends custom-draw notifications to parentProcedure, which counts items in
// rowsDrawn; the counter is zeroed after show(), so that its paints stay out, and report() divides
// it by the frames. The insert benchmarks build and destroy controls of their own.
constexpr int kWidth = 320, kHeight = 240;
// A group counts as an item too: 100 * (1 + 19) = 2,000.
constexpr int kTreeGroups = 100, kTreeChildren = 19;
constexpr int kListRows = 10000;

std::int64_t rowsDrawn = 0;

// The controls' parent: asks for item-stage custom draw and counts the items.
LRESULT parentProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // lParam points to an NMHDR only for WM_NOTIFY, so the message is tested first.
  if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == NM_CUSTOMDRAW) {
    const auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(lParam);
    // A control sends the item stages only after this answer to its pre-paint stage; without it
    // rowsDrawn would stay 0.
    if (draw->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (draw->dwDrawStage == CDDS_ITEMPREPAINT) ++rowsDrawn;
    return CDRF_DODEFAULT;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Letter and digit cycle separately: n = 27 ends in "B 7", and names repeat after 130. Each text
// is three characters longer than its prefix, so rows differ little in drawing cost. n must not be
// negative.
std::u16string numbered(std::u16string_view prefix, int n) {
  return std::u16string(prefix) + std::u16string(1, static_cast<char16_t>(u'A' + n % 26)) + u" " +
         std::u16string(1, static_cast<char16_t>(u'0' + n % 10));
}

struct Screen {
  HWND parent = nullptr;

  Screen() {
    shim::ui::setScreen(kWidth, kHeight, 96);
    // Registers the tree and list classes that makeTree and makeList create windows of.
    InitCommonControls();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = parentProcedure;
    windowClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    windowClass.lpszClassName = u"BenchParent";
    RegisterClassW(&windowClass);
    parent = CreateWindowExW(0, u"BenchParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                             nullptr, nullptr, nullptr, nullptr);
  }

  HWND makeTree() const {
    HWND tree = CreateWindowExW(0, WC_TREEVIEWW, u"",
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | TVS_CHECKBOXES |
                                    TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT,
                                0, 0, kWidth, kHeight, parent, nullptr, nullptr, nullptr);
    TVINSERTSTRUCTW insert{};
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    for (int g = 0; g < kTreeGroups; ++g) {
      std::u16string text = numbered(u"Feature group ", g);
      // Set again for each group: the inner loop leaves hParent at the previous group, and the
      // groups would nest.
      insert.hParent = TVI_ROOT;
      insert.item.pszText = text.data();
      auto group = reinterpret_cast<HTREEITEM>(
          SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
      insert.hParent = group;
      for (int c = 0; c < kTreeChildren; ++c) {
        std::u16string child = numbered(u"Component ", c);
        insert.item.pszText = child.data();
        SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert));
      }
      // Expanded once the children exist, since an empty item has nothing to open. Page scrolls
      // then run through all 2,000 items.
      SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(group));
    }
    return tree;
  }

  HWND makeList() const {
    HWND list =
        CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LVS_REPORT, 0, 0,
                        kWidth, kHeight, parent, nullptr, nullptr, nullptr);
    // wParam is the mask and lParam the values, so only these two style bits change.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                 LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    const LPCWSTR titles[] = {u"Name", u"Size", u"Modified"};
    for (int c = 0; c < 3; ++c) {
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
      column.fmt = c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT;
      // 140 + 80 + 80 = 300 of the 320 pixels. BM_Rows_DirectGdi draws its cells to the same
      // edges, 140, 220 and 300; change both together.
      column.cx = c == 0 ? 140 : 80;
      column.pszText = const_cast<LPWSTR>(titles[c]);
      SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c),
                   reinterpret_cast<LPARAM>(&column));
    }
    for (int i = 0; i < kListRows; ++i) {
      std::u16string text = numbered(u"Document ", i);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = i;
      item.pszText = text.data();
      SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      // An insert fills only the first column; the others are set afterwards, on the row that now
      // exists at index i.
      item.iSubItem = 1;
      item.pszText = const_cast<LPWSTR>(u"12 KB");
      SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      item.iSubItem = 2;
      item.pszText = const_cast<LPWSTR>(u"2026-12-12 20:15");
      SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    return list;
  }
};

Screen& screen() {
  // Never deleted, so no destructor touches the windows while the process shuts down.
  static Screen* instance = new Screen;
  return *instance;
}

HWND tree() {
  static HWND made = screen().makeTree();
  return made;
}

HWND list() {
  static HWND made = screen().makeList();
  return made;
}

void show(HWND control) {
  // Both controls cover the whole parent, so the other one has to be hidden. The calls to tree()
  // and list() build both controls the first time, outside the timed loops.
  ShowWindow(tree(), control == tree() ? SW_SHOW : SW_HIDE);
  ShowWindow(list(), control == list() ? SW_SHOW : SW_HIDE);
  // Paints still pending are done here, or the first timed frame would pay for them.
  UpdateWindow(screen().parent);
  UpdateWindow(control);
}

void report(benchmark::State& state) {
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The lower bound of 1 avoids a division by zero. 140 items over 10 frames give 14.
  state.counters["rows/frame"] = static_cast<double>(rowsDrawn) /
                                 static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

void redrawFrames(benchmark::State& state, HWND control) {
  show(control);
  rowsDrawn = 0;
  // RDW_UPDATENOW paints before the call returns; with invalidation alone, several frames could
  // merge into one paint.
  for (auto _ : state)
    RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  report(state);
}

// topMessage with topArgument asks for the first visible item: a handle from the tree, an index
// from the list. The value is only compared for equality, so either kind works.
void pageFrames(benchmark::State& state, HWND control, UINT topMessage, WPARAM topArgument) {
  show(control);
  rowsDrawn = 0;
  for (auto _ : state) {
    const LRESULT before = SendMessageW(control, topMessage, topArgument, 0);
    SendMessageW(control, WM_VSCROLL, SB_PAGEDOWN, 0);
    // An unchanged top item means that the page down met the end. The jump back happens in the
    // same iteration, so this frame has a page to paint as well.
    if (SendMessageW(control, topMessage, topArgument, 0) == before) {
      SendMessageW(control, WM_VSCROLL, SB_THUMBPOSITION, 0);  // back to the top at the end
    }
    UpdateWindow(control);
  }
  report(state);
}

void BM_Tree_Redraw(benchmark::State& state) { redrawFrames(state, tree()); }
void BM_Tree_PageScroll(benchmark::State& state) {
  pageFrames(state, tree(), TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE);
}
void BM_List_Redraw(benchmark::State& state) { redrawFrames(state, list()); }
void BM_List_PageScroll(benchmark::State& state) { pageFrames(state, list(), LVM_GETTOPINDEX, 0); }

// The time includes destroying the control, which keeps the windows from piling up. When this
// benchmark runs alone, the first iteration also creates the parent.
void BM_Tree_Insert2000(benchmark::State& state) {
  for (auto _ : state) DestroyWindow(screen().makeTree());
}
void BM_List_Insert10000(benchmark::State& state) {
  for (auto _ : state) DestroyWindow(screen().makeList());
}

// The rows of a full list screen drawn directly: row fill, a check box from
// an image list, and the three texts.
void BM_Rows_DirectGdi(benchmark::State& state) {
  // The list must be visible, as drawing into the DC of a hidden window is clipped away.
  show(list());
  HDC dc = GetDC(list());
  HIMAGELIST boxes = ImageList_Create(16, 16, ILC_MASK, 2, 1);
  // Two images of 16 pixels side by side. ImageList_Add copies them, so the strip is still ours to
  // delete.
  HBITMAP strip = CreateCompatibleBitmap(dc, 32, 16);
  ImageList_Add(boxes, strip, nullptr);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // At least the height of the check box: a text height of 13 gives rows of 17, one of 10 gives
  // 16.
  const int row = std::max<int>(16, metrics.tmHeight + 4);
  const std::u16string name = u"Document A 0";
  for (auto _ : state) {
    const RECT whole{0, 0, kWidth, kHeight};
    FillRect(dc, &whole, GetSysColorBrush(COLOR_WINDOW));
    // Starts one row down, leaving the place of the column header blank. With rows of 17 it draws
    // 14, the last one at y = 238 and cut off by the edge.
    for (int y = row; y < kHeight; y += row) {
      ImageList_Draw(boxes, 0, dc, 2, y, ILD_TRANSPARENT);
      RECT cells[] = {{20, y, 140, y + row}, {140, y, 220, y + row}, {220, y, 300, y + row}};
      DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &cells[0],
                DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
      DrawTextW(dc, u"12 KB", 5, &cells[1], DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
      DrawTextW(dc, u"2026-12-12 20:15", 16, &cells[2],
                DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    }
  }
  ImageList_Destroy(boxes);
  DeleteObject(strip);
  ReleaseDC(list(), dc);
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// main finds the runs by name. Iterations() or UseRealTime() would add a suffix to the name, so
// the comparisons would have to change with it.
BENCHMARK(BM_Tree_Redraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tree_PageScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List_Redraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List_PageScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rows_DirectGdi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tree_Insert2000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_List_Insert10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  const testsupport::ScratchDevice device;
  int result = bench::runWithRatios(
      argc, argv,
      {{"Redraw of a QVGA check-box tree of 2,000 items", "BM_Tree_Redraw", "BM_Rows_DirectGdi",
        "the visible rows drawn through GDI calls alone"},
       {"Redraw of a QVGA report list of 10,000 rows", "BM_List_Redraw", "BM_Rows_DirectGdi",
        "the visible rows drawn through GDI calls alone"}},
      [] { std::printf("Target: at least 60 fps for redraws and page scrolls on one core.\n"); });
  return result;
}

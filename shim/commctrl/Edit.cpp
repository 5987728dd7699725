// "Edit": single-line and multi-line text fields, password fields, read-only
// text, with the clipboard, a limit, notifications and a one-pixel caret.
//
// The text is the window's own text (kept by the window core); the selection,
// limit, flags and scroll state are plain values in the window's slots. A
// multi-line edit lays its lines out once per change of text, width or font
// (breaks at LF and CR LF, words wrapped at the client width less the
// margins) and keeps the layout in a table keyed by window until its
// WM_NCDESTROY. With ES_AUTOHSCROLL or WS_HSCROLL it wraps no words and
// scrolls sideways instead.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shim/commctrl/ControlSupport.h"
#include "shim/kernel/Memory.h"

namespace shim::controls {
namespace {

// Slot indices are private to each window and must stay distinct and below kSlotCount. Positions
// held in them count UTF-16 code units from the start of the text, so a surrogate pair takes two
// and CR LF takes two.
constexpr int kAnchorSlot = 1;
constexpr int kCaretSlot = 2;
constexpr int kLimitSlot = 3;
constexpr int kModifiedSlot = 4;
constexpr int kPasswordSlot = 5;
constexpr int kMarginsSlot = 6;  // MAKELONG(left, right)
constexpr int kFirstLineSlot = 7;
constexpr int kFirstColumnSlot = 8;  // single-line: the first code unit shown
constexpr int kFlagsSlot = 9;
constexpr int kScrollXSlot = 10;      // multi-line without wrapping: pixels scrolled sideways
constexpr int kTextVersionSlot = 11;  // counts the changes of the text
// One more than the highest index. registerEdit asks for this many slots, so a new slot means
// raising it too.
constexpr int kSlotCount = 12;

// Bits combined in kFlagsSlot. Focus and dragging come and go independently, so each is set and
// cleared with a mask that leaves the other alone.
constexpr LONG_PTR kFocused = 1;
constexpr LONG_PTR kDragging = 2;

constexpr LONG_PTR kDefaultLimit = 32767;
// The limit that EM_LIMITTEXT with 0 selects.
constexpr LONG_PTR kLargestLimit = 0x7FFFFFFE;
constexpr int kVkDelete = 46;

DWORD styleOf(HWND edit) { return static_cast<DWORD>(GetWindowLongW(edit, GWL_STYLE)); }
bool isMultiLine(HWND edit) { return (styleOf(edit) & ES_MULTILINE) != 0; }
bool isReadOnly(HWND edit) { return (styleOf(edit) & ES_READONLY) != 0; }
// ES_PASSWORD counts only on a single-line edit. A multi-line edit with that style shows its text
// and lets it be copied.
bool isPassword(HWND edit) { return (styleOf(edit) & ES_PASSWORD) != 0 && !isMultiLine(edit); }

// Asks DefWindowProcW directly, so the stored text is read without passing through editProcedure.
// The buffer has one unit more than the length because WM_GETTEXT counts the terminating NUL, and
// the resize then drops it.
std::u16string textOf(HWND edit) {
  const auto length = static_cast<int>(DefWindowProcW(edit, WM_GETTEXTLENGTH, 0, 0));
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  DefWindowProcW(edit, WM_GETTEXT, static_cast<WPARAM>(length + 1),
                 reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

// All changes of the text must go through here, because the raised version is what makes linesOf
// discard its cached lines. Calling DefWindowProcW also matters: sending WM_SETTEXT to the window
// would reach setText, which calls this function again without end.
void storeText(HWND edit, const std::u16string& text) {
  DefWindowProcW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  setSlot(edit, kTextVersionSlot, slot(edit, kTextVersionSlot) + 1);
}

// A multi-line edit wraps words unless it scrolls sideways.
bool wrapsWords(HWND edit) { return (styleOf(edit) & (ES_AUTOHSCROLL | WS_HSCROLL)) == 0; }
bool scrollsSideways(HWND edit) { return isMultiLine(edit) && !wrapsWords(edit); }
int scrollX(HWND edit) {
  return scrollsSideways(edit) ? static_cast<int>(slot(edit, kScrollXSlot)) : 0;
}

int anchor(HWND edit) { return static_cast<int>(slot(edit, kAnchorSlot)); }
// The caret is the end that moves and the anchor the end that stays, so the caret may lie before
// the anchor. Code that needs an ordered range uses selectionStart and selectionEnd.
int caret(HWND edit) { return static_cast<int>(slot(edit, kCaretSlot)); }
int selectionStart(HWND edit) { return std::min(anchor(edit), caret(edit)); }
int selectionEnd(HWND edit) { return std::max(anchor(edit), caret(edit)); }

// Stores both ends as given, without clamping, so callers pass positions within the text. The
// whole client area is redrawn because paint draws both the highlight and the caret.
void select(HWND edit, int newAnchor, int newCaret) {
  setSlot(edit, kAnchorSlot, newAnchor);
  setSlot(edit, kCaretSlot, newCaret);
  InvalidateRect(edit, nullptr, TRUE);
}

int leftMargin(HWND edit) { return LOWORD(static_cast<DWORD_PTR>(slot(edit, kMarginsSlot))); }
int rightMargin(HWND edit) { return HIWORD(static_cast<DWORD_PTR>(slot(edit, kMarginsSlot))); }

// What the edit shows: the text, or as many password characters.
std::u16string shownText(HWND edit) {
  std::u16string text = textOf(edit);
  // One mask character replaces each code unit, so a position in the shown text is the same
  // position in the real text, and measuring and hit testing need no conversion.
  if (isPassword(edit)) {
    const auto mask = static_cast<char16_t>(slot(edit, kPasswordSlot));
    std::fill(text.begin(), text.end(), mask);
  }
  return text;
}

// A device context measuring with the edit's font.
class MeasuringDc {
 public:
  explicit MeasuringDc(HWND edit) : edit_(edit), dc_(GetDC(edit)) {
    old_ = SelectObject(dc_, controlFont(edit));
  }
  // The old font goes back before the release, so the edit's font is not left selected in a DC
  // that is given up.
  ~MeasuringDc() {
    SelectObject(dc_, old_);
    ReleaseDC(edit_, dc_);
  }
  // A copy would restore the font and release the same DC a second time.
  MeasuringDc(const MeasuringDc&) = delete;
  MeasuringDc& operator=(const MeasuringDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND edit_;
  HDC dc_;
  HGDIOBJ old_;
};

int widthOf(HDC dc, std::u16string_view text) {
  SIZE size{0, 0};
  // Empty text is not measured, and its width is the 0 that size starts with.
  if (!text.empty()) GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

int lineHeight(HDC dc) {
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // At least 1, because visibleLineCount and positionAt divide by it.
  return std::max<int>(1, metrics.tmHeight);
}

// A range of code units in the text. A wrapped line keeps the space it was broken after, so the
// next line starts at start + length. After a real break the next line starts one or two units
// further on.
struct Line {
  int start;
  int length;  // without its line break
};

// How many characters from the start of `text` fit in `width` pixels. Only a
// window of the text that can fit is measured (a character is seldom
// narrower than a pixel; the window grows when it all fits), so that laying
// out a long paragraph costs time in proportion to its length.
int fittingPrefix(HDC dc, std::u16string_view text, int width) {
  // For a width of 100 the first window is 101 characters. If 80 fit, that is the answer even for
  // a text of 5000. If all 101 fit, the window doubles to 202 and is measured again.
  std::size_t window = static_cast<std::size_t>(width) + 1;
  for (;;) {
    // A surrogate pair is measured whole.
    if (window < text.size() && text[window - 1] >= 0xD800 && text[window - 1] <= 0xDBFF) ++window;
    // Clamped after both the surrogate step and the doubling, so the measurement does not read
    // past the end of the text.
    window = std::min(window, text.size());
    int fit = 0;
    SIZE size{};
    GetTextExtentExPointW(dc, text.data(), static_cast<int>(window), width, &fit, nullptr, &size);
    // Fewer than the window means the limit lies inside it. A window that already covers the whole
    // text cannot grow, so its count is final as well.
    if (static_cast<std::size_t>(fit) < window || window == text.size()) return fit;
    window *= 2;
  }
}

// The lines of a multi-line edit: breaks at LF (a CR before it belongs to the
// break), then words wrapped at `width`.
std::vector<Line> layOut(HDC dc, const std::u16string& text, int width) {
  std::vector<Line> lines;
  size_t start = 0;
  while (true) {
    size_t end = text.find(u'\n', start);
    const bool last = end == std::u16string::npos;
    if (last) end = text.size();
    size_t contentEnd = end;
    if (!last && contentEnd > start && text[contentEnd - 1] == u'\r') --contentEnd;
    // Wrap the paragraph [start, contentEnd).
    size_t lineStart = start;
    while (true) {
      const std::u16string_view rest(text.data() + lineStart, contentEnd - lineStart);
      int fit = static_cast<int>(rest.size());
      if (width > 0 && !rest.empty()) {
        fit = fittingPrefix(dc, rest, width);
        if (static_cast<size_t>(fit) < rest.size()) {
          // A width too narrow for a single character still takes one. With 0 the line start would
          // not advance and the loop would not end.
          fit = std::max(fit, 1);
          // Break after the last space that fits, if any.
          const size_t space = rest.substr(0, static_cast<size_t>(fit)).find_last_of(u' ');
          // If 8 characters of "hello world" fit, the last space among them is at 5, so the line
          // takes 6 and the next starts at "world". A space at index 0 is no use as a break, since
          // the line would hold nothing else, so the word is split where it stops fitting.
          if (space != std::u16string_view::npos && space > 0) fit = static_cast<int>(space) + 1;
        }
      }
      lines.push_back({static_cast<int>(lineStart), fit});
      lineStart += static_cast<size_t>(fit);
      // Tested after the push, so an empty paragraph still gets its line of length 0.
      if (lineStart >= contentEnd) break;
    }
    if (last) break;
    start = end + 1;
  }
  return lines;
}

// Can be zero or negative when the margins are wider than the client area. The scrolling code
// raises it to at least 1, and layOut takes it as no wrapping.
int textWidth(HWND edit) {
  RECT client{};
  GetClientRect(edit, &client);
  return client.right - client.left - leftMargin(edit) - rightMargin(edit);
}

// The layout of a multi-line edit and what it was made from.
struct Layout {
  // An entry that layouts()[edit] has just created must not look current. The version in the slot
  // counts upwards, so -1 makes linesOf lay the text out.
  LONG_PTR textVersion = -1;
  int width = 0;
  HFONT font = nullptr;
  std::vector<Line> lines;
  int widest = -1;  // the widest line in pixels, measured when first asked
};

// Guards the table, which all edits share. It is not recursive, so no function that takes it, such
// as linesOf, may be called while it is held.
std::mutex layoutMutex;
std::map<HWND, Layout>& layouts() {
  static std::map<HWND, Layout> table;
  return table;
}

// The lines, laid out again only when the text, the width or the font changed.
std::vector<Line> linesOf(HWND edit, HDC dc) {
  if (!isMultiLine(edit)) {
    // A single-line edit is one line over its whole text and is not entered in the table.
    return {{0, static_cast<int>(DefWindowProcW(edit, WM_GETTEXTLENGTH, 0, 0))}};
  }
  const LONG_PTR version = slot(edit, kTextVersionSlot);
  // Without wrapping the width has no effect on the breaks, so 0 stands for it and resizing the
  // window keeps the cached lines.
  const int width = wrapsWords(edit) ? textWidth(edit) : 0;
  const HFONT font = controlFont(edit);
  {
    std::lock_guard lock(layoutMutex);
    const Layout& cached = layouts()[edit];
    if (cached.textVersion == version && cached.width == width && cached.font == font) {
      // Returned as a copy made under the lock, so the caller's lines stay valid when the entry is
      // replaced or erased.
      return cached.lines;
    }
  }
  // The lock is released during layout, so measuring a long text does not hold up other edits.
  std::vector<Line> lines = layOut(dc, textOf(edit), width);
  std::lock_guard lock(layoutMutex);
  // Replacing the whole entry also resets the widest line to -1, since the old measurement
  // belonged to the old lines.
  layouts()[edit] = Layout{version, width, font, lines, -1};
  return lines;
}

int widestLine(HWND edit, HDC dc) {
  // Must come first: it brings the entry up to date, so a widest value read below belongs to the
  // present text and font. It also has to finish before the lock is taken, because it takes the
  // same one.
  const std::vector<Line> lines = linesOf(edit, dc);
  {
    std::lock_guard lock(layoutMutex);
    if (const int widest = layouts()[edit].widest; widest >= 0) return widest;
  }
  const std::u16string text = textOf(edit);
  int widest = 0;
  for (const Line& line : lines) {
    widest = std::max(
        widest, widthOf(dc, std::u16string_view(text).substr(static_cast<size_t>(line.start),
                                                             static_cast<size_t>(line.length))));
  }
  std::lock_guard lock(layoutMutex);
  layouts()[edit].widest = widest;
  return widest;
}

void forgetLayout(HWND edit) {
  std::lock_guard lock(layoutMutex);
  layouts().erase(edit);
}

// Sideways scrolling of a multi-line edit that does not wrap, with its
// horizontal scroll bar.
void setScrollX(HWND edit, HDC dc, int x) {
  const int width = std::max(1, textWidth(edit));
  const int widest = widestLine(edit, dc);
  // The extra pixel leaves room for the caret after the widest line. With a widest line of 500 and
  // a width of 200, x goes up to 301, which puts a caret at 500 on pixel 199, the last one shown.
  const int clamped = std::clamp(x, 0, std::max(0, widest - width + 1));
  if (clamped != slot(edit, kScrollXSlot)) {
    setSlot(edit, kScrollXSlot, clamped);
    InvalidateRect(edit, nullptr, TRUE);
  }
  // An edit with only ES_AUTOHSCROLL scrolls but has no bar. The bar is otherwise set even when x
  // stayed the same, because the widest line may have changed.
  if ((styleOf(edit) & WS_HSCROLL) == 0) return;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  // A scroll bar's highest position is nMax - nPage + 1. For the widths above that is 500 - 200 +
  // 1 = 301, the same end as the clamp.
  info.nMax = widest;
  info.nPage = static_cast<UINT>(width);
  info.nPos = clamped;
  SetScrollInfo(edit, SB_HORZ, &info, TRUE);
}

// Searches from the back for the last line that starts at or before the position. With lines {0,
// 6} and {6, 5}, position 6 belongs to the second, so a caret at a wrap is at the start of the
// lower line. A position inside a CR LF belongs to the line before it.
size_t lineOfPosition(const std::vector<Line>& lines, int position) {
  for (size_t i = lines.size(); i-- > 0;) {
    if (position >= lines[i].start) return i;
  }
  return 0;
}

int visibleLineCount(HWND edit, HDC dc) {
  RECT client{};
  GetClientRect(edit, &client);
  // Counts whole lines only: a height of 50 with lines of 16 gives 3. At least 1, so paging still
  // moves in a very low window.
  return std::max(1, (client.bottom - client.top) / lineHeight(dc));
}

// The scroll bar of a multi-line edit follows its lines and first line.
void updateScrollBar(HWND edit, HDC dc, const std::vector<Line>& lines) {
  if ((styleOf(edit) & WS_VSCROLL) == 0) return;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  // With 10 lines and 4 visible the bar ends at 9 - 4 + 1 = 6, which is also the largest first
  // line that setFirstLine allows.
  info.nMax = static_cast<int>(lines.size()) - 1;
  info.nPage = static_cast<UINT>(visibleLineCount(edit, dc));
  info.nPos = static_cast<int>(slot(edit, kFirstLineSlot));
  SetScrollInfo(edit, SB_VERT, &info, TRUE);
}

// Clamps whatever it is given, so callers may pass first - 1 at the top or the line count for the
// bottom. The bar is updated even when the first line stays, because the number of lines may be
// new.
void setFirstLine(HWND edit, int line) {
  MeasuringDc dc(edit);
  const std::vector<Line> lines = linesOf(edit, dc.get());
  const int last = std::max(0, static_cast<int>(lines.size()) - visibleLineCount(edit, dc.get()));
  const int clamped = std::clamp(line, 0, last);
  if (clamped != slot(edit, kFirstLineSlot)) {
    setSlot(edit, kFirstLineSlot, clamped);
    InvalidateRect(edit, nullptr, TRUE);
  }
  updateScrollBar(edit, dc.get(), lines);
}

// Brings the caret into view: the line of a multi-line edit, the column of
// a single-line one.
void scrollCaretIntoView(HWND edit) {
  MeasuringDc dc(edit);
  if (isMultiLine(edit)) {
    const std::vector<Line> lines = linesOf(edit, dc.get());
    const int line = static_cast<int>(lineOfPosition(lines, caret(edit)));
    const int first = static_cast<int>(slot(edit, kFirstLineSlot));
    const int visible = visibleLineCount(edit, dc.get());
    if (line < first) {
      setFirstLine(edit, line);
    } else if (line >= first + visible) {
      setFirstLine(edit, line - visible + 1);
    }
    if (scrollsSideways(edit)) {
      const int lineStart = lines[static_cast<size_t>(line)].start;
      // Measured from the start of the line, without margin or scrolling, so it compares directly
      // with the range from shown to shown + width.
      const int caretX =
          widthOf(dc.get(), std::u16string_view(textOf(edit))
                                .substr(static_cast<size_t>(lineStart),
                                        static_cast<size_t>(caret(edit) - lineStart)));
      const int shown = scrollX(edit);
      const int width = std::max(1, textWidth(edit));
      if (caretX < shown) {
        setScrollX(edit, dc.get(), caretX);
      } else if (caretX >= shown + width) {
        // Scrolls just far enough to put the caret on the last visible pixel.
        setScrollX(edit, dc.get(), caretX - width + 1);
      }
    }
    return;
  }
  const std::u16string shown = shownText(edit);
  int first = static_cast<int>(slot(edit, kFirstColumnSlot));
  const int position = caret(edit);
  // One pixel is kept for the caret. In a text width of 100 the text before the caret may take 99,
  // and the caret is then drawn in the last column.
  const int width = std::max(1, textWidth(edit) - 1);
  if (position < first) {
    first = position;
  } else {
    // Gives up characters on the left one at a time until the text up to the caret fits. It stops
    // at the caret itself, so a single character wider than the field cannot carry it further.
    while (first < position &&
           widthOf(dc.get(), std::u16string_view(shown).substr(
                                 static_cast<size_t>(first),
                                 static_cast<size_t>(position - first))) > width) {
      ++first;
    }
  }
  if (first != slot(edit, kFirstColumnSlot)) {
    setSlot(edit, kFirstColumnSlot, first);
    InvalidateRect(edit, nullptr, TRUE);
  }
}

// Replaces the selection with `insert` as a person's change: kept to the
// limit (EN_MAXTEXT when text is dropped), the modified flag set, EN_UPDATE
// and EN_CHANGE once.
void replaceSelection(HWND edit, std::u16string insert) {
  // Does not test ES_READONLY. Typing, the Delete key, pasting and clearing test it before they
  // come here, while EM_REPLACESEL does not.
  std::u16string text = textOf(edit);
  const int start = selectionStart(edit);
  const int end = selectionEnd(edit);
  const long long kept = static_cast<long long>(text.size()) - (end - start);
  // The selected text makes room for the new. With a limit of 10, a text of 8 and 3 selected, 5
  // are kept and 5 more fit, so an insert of 7 loses 2. The text can already exceed the limit,
  // because setText does not apply it, and room is then 0 and not negative.
  const long long room = std::max<long long>(0, slot(edit, kLimitSlot) - kept);
  const bool dropped = static_cast<long long>(insert.size()) > room;
  if (dropped) insert.resize(static_cast<size_t>(room));
  // Nothing to insert and nothing to delete: the text, the modified flag and EN_CHANGE are left
  // alone. With a selection the work goes on, even if the limit has cut the insert to nothing.
  if (insert.empty() && start == end) {
    if (dropped) notifyParent(edit, EN_MAXTEXT);
    return;
  }
  text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), insert);
  storeText(edit, text);
  const int newCaret = start + static_cast<int>(insert.size());
  select(edit, newCaret, newCaret);
  setSlot(edit, kModifiedSlot, 1);
  if (!isMultiLine(edit)) scrollCaretIntoView(edit);
  // Sent after the text, the caret and the modified flag are stored, so a parent that queries the
  // edit from its handler gets the new state.
  notifyParent(edit, EN_UPDATE);
  notifyParent(edit, EN_CHANGE);
  if (dropped) notifyParent(edit, EN_MAXTEXT);
}

// Replacement by the program, not by the person: the limit is not applied and the modified flag is
// cleared. A null pointer gives an empty text.
void setText(HWND edit, LPCWSTR newText) {
  storeText(edit, newText != nullptr ? std::u16string(newText) : std::u16string());
  setSlot(edit, kModifiedSlot, 0);
  // The old scroll offsets could lie beyond the end of a shorter text, so they go back to 0 before
  // anything is measured or drawn.
  setSlot(edit, kFirstLineSlot, 0);
  setSlot(edit, kFirstColumnSlot, 0);
  setSlot(edit, kScrollXSlot, 0);
  select(edit, 0, 0);
  if (isMultiLine(edit)) {
    // The offset is already 0. The call is for the scroll bar, which must follow the new number of
    // lines, and setScrollX below does the same for the widest line.
    setFirstLine(edit, 0);
    if (scrollsSideways(edit)) {
      MeasuringDc dc(edit);
      setScrollX(edit, dc.get(), 0);
    }
    return;
  }
  // Only a single-line edit gets this far. As in Windows, setting the text of a multi-line edit
  // sends neither notification.
  notifyParent(edit, EN_UPDATE);
  notifyParent(edit, EN_CHANGE);
}

void setSelection(HWND edit, WPARAM wParam, LPARAM lParam) {
  const int length = static_cast<int>(DefWindowProcW(edit, WM_GETTEXTLENGTH, 0, 0));
  const auto start = static_cast<int>(static_cast<INT_PTR>(wParam));
  const auto end = static_cast<int>(lParam);
  // A start of -1 removes the selection and leaves the caret where it is.
  if (start == -1) {
    select(edit, caret(edit), caret(edit));
    return;
  }
  // A negative end means the end of the text, so 0 and -1 select everything. The start becomes the
  // anchor and the end the caret, so 5 and 2 select the same range as 2 and 5 but put the caret at
  // 2.
  const int clampedEnd = end < 0 ? length : std::min(end, length);
  select(edit, std::clamp(start, 0, length), clampedEnd);
}

// ---- Clipboard --------------------------------------------------------------

void copySelection(HWND edit) {
  // A password is not copied, and an empty selection leaves the clipboard's present contents
  // alone.
  if (isPassword(edit) || selectionStart(edit) == selectionEnd(edit)) return;
  if (!OpenClipboard(edit)) return;
  const std::u16string text =
      textOf(edit).substr(static_cast<size_t>(selectionStart(edit)),
                          static_cast<size_t>(selectionEnd(edit) - selectionStart(edit)));
  EmptyClipboard();
  // One unit more than the text, for the terminator that CF_UNICODETEXT needs: 5 characters take
  // 12 bytes. LPTR zeroes the block, so the copy need not write the NUL.
  const size_t bytes = (text.size() + 1) * sizeof(char16_t);
  HLOCAL block = LocalAlloc(LPTR, bytes);
  if (block != nullptr) {
    std::copy(text.begin(), text.end(), static_cast<char16_t*>(block));
    SetClipboardData(CF_UNICODETEXT, block);
  }
  CloseClipboard();
}

void paste(HWND edit) {
  if (isReadOnly(edit) || !OpenClipboard(edit)) return;
  std::u16string text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
    text = static_cast<const char16_t*>(data);  // up to the first NUL
  }
  // The data belongs to the clipboard and may be used only while it is open, so it has been copied
  // by now. Closing before the change also means the parent's EN_CHANGE handler does not run with
  // the clipboard held open.
  CloseClipboard();
  if (!isMultiLine(edit)) {
    // A single-line edit takes the first line only: "ab\r\ncd" pastes "ab". If the text starts
    // with a break nothing is left, and the selection stays as it was.
    const size_t lineEnd = text.find_first_of(u"\r\n");
    if (lineEnd != std::u16string::npos) text.resize(lineEnd);
  }
  if (!text.empty()) replaceSelection(edit, text);
}

void clearSelection(HWND edit) {
  if (isReadOnly(edit) || selectionStart(edit) == selectionEnd(edit)) return;
  replaceSelection(edit, u"");
}

// ---- Keys and taps ------------------------------------------------------------

void typeCharacter(HWND edit, char16_t character) {
  // Ctrl+C, Ctrl+V and Ctrl+X arrive as characters 3, 22 and 24. They are sent as messages so that
  // a window procedure a program has put in front of this one sees them. They come before the
  // read-only test because copying is still allowed there, and cutting and pasting test it
  // themselves.
  switch (character) {
    case 3:
      SendMessageW(edit, WM_COPY, 0, 0);
      return;
    case 22:
      SendMessageW(edit, WM_PASTE, 0, 0);
      return;
    case 24:
      SendMessageW(edit, WM_CUT, 0, 0);
      return;
    default:
      break;
  }
  if (isReadOnly(edit)) return;
  if (character == u'\b') {
    if (selectionStart(edit) == selectionEnd(edit)) {
      const int position = caret(edit);
      if (position == 0) return;
      const std::u16string text = textOf(edit);
      int from = position - 1;
      // CR LF goes as one. In "ab\r\n" with the caret at 4, from is first 3, the LF, and then 2,
      // so no lone CR is left behind.
      if (from > 0 && text[static_cast<size_t>(from)] == u'\n' &&
          text[static_cast<size_t>(from - 1)] == u'\r') {
        --from;
      }
      // Moving only the anchor selects the range from there to the caret, which replaceSelection
      // then deletes like any other selection.
      setSlot(edit, kAnchorSlot, from);
    }
    replaceSelection(edit, u"");
  } else if (character == u'\r') {
    // Enter is stored as CR LF, the pair that the caret keys, Backspace and Delete treat as one. A
    // single-line edit ignores it.
    if (isMultiLine(edit)) replaceSelection(edit, u"\r\n");
  } else if (character == u'\t') {
    if (isMultiLine(edit)) replaceSelection(edit, u"\t");
  } else if (character >= 0x20) {
    replaceSelection(edit, std::u16string(1, character));
  }
  // replaceSelection scrolls only a single-line edit, so typing in a multi-line one brings the
  // caret into view here.
  if (isMultiLine(edit)) scrollCaretIntoView(edit);
}

void moveCaret(HWND edit, int position) {
  // GetKeyState is negative while the key is down. With Shift the anchor stays and the selection
  // grows or shrinks; without it the anchor joins the caret and the selection is gone.
  const bool extend = GetKeyState(VK_SHIFT) < 0;
  select(edit, extend ? anchor(edit) : position, position);
  scrollCaretIntoView(edit);
}

// Returns true when the key is dealt with, even if nothing moved, and false to let editProcedure
// pass it to DefWindowProcW.
bool pressKey(HWND edit, int key) {
  const std::u16string text = textOf(edit);
  const int length = static_cast<int>(text.size());
  const int position = caret(edit);
  MeasuringDc dc(edit);
  const std::vector<Line> lines = linesOf(edit, dc.get());
  const size_t line = lineOfPosition(lines, position);
  const int column = position - lines[line].start;
  switch (key) {
    case VK_LEFT: {
      int target = std::max(0, position - 1);
      // The caret must not stop between CR and LF. In "ab\r\ncd", Left from 4 reaches the LF at 3
      // and goes on to 2, and Right from 2 goes to 4.
      if (target > 0 && text[static_cast<size_t>(target)] == u'\n' &&
          text[static_cast<size_t>(target - 1)] == u'\r') {
        --target;
      }
      moveCaret(edit, target);
      return true;
    }
    case VK_RIGHT: {
      int target = std::min(length, position + 1);
      if (position < length && text[static_cast<size_t>(position)] == u'\r' && target < length &&
          text[static_cast<size_t>(target)] == u'\n') {
        ++target;
      }
      moveCaret(edit, target);
      return true;
    }
    case VK_HOME:
      moveCaret(edit, lines[line].start);
      return true;
    case VK_END:
      moveCaret(edit, lines[line].start + lines[line].length);
      return true;
    case VK_UP:
    case VK_DOWN: {
      // Up and Down have no meaning in a single line, so they are left to the default handling.
      if (!isMultiLine(edit)) return false;
      const size_t target =
          key == VK_UP ? (line == 0 ? 0 : line - 1) : std::min(lines.size() - 1, line + 1);
      // The column counts characters, not pixels, and is cut to the target line: from column 7 to
      // a line of 3 characters the caret goes to its end. Up on the first line and Down on the
      // last stay on that line.
      moveCaret(edit, lines[target].start + std::min(column, lines[target].length));
      return true;
    }
    case kVkDelete:
      if (isReadOnly(edit)) return true;
      if (selectionStart(edit) == selectionEnd(edit)) {
        if (position >= length) return true;
        int to = position + 1;
        if (text[static_cast<size_t>(position)] == u'\r' && to < length &&
            text[static_cast<size_t>(to)] == u'\n') {
          ++to;
        }
        // Without a selection the next character, or a whole CR LF, is selected first, so one call
        // deletes either kind.
        select(edit, position, to);
      }
      replaceSelection(edit, u"");
      return true;
    default:
      return false;
  }
}

// The text position under a client point.
int positionAt(HWND edit, POINT point) {
  MeasuringDc dc(edit);
  const std::vector<Line> lines = linesOf(edit, dc.get());
  size_t line = 0;
  int firstColumn = 0;
  if (isMultiLine(edit)) {
    const int row = point.y / lineHeight(dc.get()) + static_cast<int>(slot(edit, kFirstLineSlot));
    // While dragging, the point may be above or below the window. The row is held to existing
    // lines, so a point under the last line picks that line.
    line = static_cast<size_t>(std::clamp(row, 0, static_cast<int>(lines.size()) - 1));
  } else {
    firstColumn = static_cast<int>(slot(edit, kFirstColumnSlot));
  }
  const std::u16string shown = shownText(edit);
  // A single-line edit measures from its first shown column, since that character stands at the
  // left margin. In a multi-line edit firstColumn is 0 and the line's own start is used.
  const int lineStart = std::max(lines[line].start, firstColumn);
  const int lineEnd = lines[line].start + lines[line].length;
  const int x = point.x - leftMargin(edit) + scrollX(edit);
  for (int position = lineStart; position < lineEnd; ++position) {
    const std::u16string_view before(shown.data() + lineStart,
                                     static_cast<size_t>(position - lineStart));
    const std::u16string_view through(shown.data() + lineStart,
                                      static_cast<size_t>(position + 1 - lineStart));
    // The middle of the character decides. If it runs from 20 to 28, an x of 23 gives the position
    // before it and 24 the one after it.
    if (x < (widthOf(dc.get(), before) + widthOf(dc.get(), through)) / 2) return position;
  }
  return lineEnd;
}

// ---- Painting -----------------------------------------------------------------

void paintLine(HDC dc, std::u16string_view shown, int x, int y, int height, int start, int end,
               int selectionFrom, int selectionTo) {
  const std::u16string_view line =
      shown.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  ExtTextOutW(dc, x, y, 0, nullptr, line.data(), static_cast<UINT>(line.size()), nullptr);
  // Cuts the selection to this line. For a line from 10 to 20, a selection of 15 to 30 becomes 15
  // to 20, while 25 to 30 becomes 20 to 20 and draws nothing.
  const int from = std::clamp(selectionFrom, start, end);
  const int to = std::clamp(selectionTo, start, end);
  if (from >= to) return;
  const int left = x + widthOf(dc, line.substr(0, static_cast<size_t>(from - start)));
  const std::u16string_view selected =
      shown.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  const RECT area{left, y, left + widthOf(dc, selected), y + height};
  const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  const COLORREF oldBack = SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  // The selected part is drawn again over the plain line. ETO_OPAQUE fills the rectangle with the
  // highlight first, for the full line height.
  ExtTextOutW(dc, left, y, ETO_OPAQUE, &area, selected.data(), static_cast<UINT>(selected.size()),
              nullptr);
  // The same DC draws the following lines, so the normal colours must be back before returning.
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
}

void paint(HWND edit) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(edit, &ps);
  RECT client{};
  GetClientRect(edit, &client);
  // A read-only or disabled edit asks for its colours as a static control does, with
  // WM_CTLCOLORSTATIC.
  const bool dim = isReadOnly(edit) || !IsWindowEnabled(edit);
  HBRUSH brush = dim ? askColours(edit, dc, WM_CTLCOLORSTATIC, COLOR_STATIC, COLOR_STATICTEXT)
                     : askColours(edit, dc, WM_CTLCOLOREDIT, COLOR_WINDOW, COLOR_WINDOWTEXT);
  FillRect(dc, &client, brush);
  HGDIOBJ oldFont = SelectObject(dc, controlFont(edit));
  const std::u16string shown = shownText(edit);
  const std::vector<Line> lines = linesOf(edit, dc);
  const int height = lineHeight(dc);
  const int x = leftMargin(edit) - scrollX(edit);
  const bool focused = (slot(edit, kFlagsSlot) & kFocused) != 0;
  // Without focus the range is empty, so paintLine draws no highlight, although the selection
  // itself is kept in the slots.
  const int selectionFrom = focused ? selectionStart(edit) : 0;
  const int selectionTo = focused ? selectionEnd(edit) : 0;
  int caretX = -1;
  int caretY = 0;
  if (isMultiLine(edit)) {
    const int first = static_cast<int>(slot(edit, kFirstLineSlot));
    // One row more than the whole lines that fit, so a line cut off at the bottom is drawn too.
    const int visible = visibleLineCount(edit, dc) + 1;
    for (int i = first; i < static_cast<int>(lines.size()) && i < first + visible; ++i) {
      const Line& line = lines[static_cast<size_t>(i)];
      const int y = (i - first) * height;
      paintLine(dc, shown, x, y, height, line.start, line.start + line.length, selectionFrom,
                selectionTo);
      // Uses the same rule as the keys, so a caret at a wrap is drawn once, at the start of the
      // lower line.
      if (focused && static_cast<int>(lineOfPosition(lines, caret(edit))) == i) {
        caretX = x + widthOf(dc, std::u16string_view(shown).substr(
                                     static_cast<size_t>(line.start),
                                     static_cast<size_t>(caret(edit) - line.start)));
        caretY = y;
      }
    }
  } else {
    const int first = static_cast<int>(slot(edit, kFirstColumnSlot));
    // Centres the line vertically. When the font is taller than the client area it starts at the
    // top.
    const int y = std::max(0, (client.bottom - height) / 2);
    paintLine(dc, shown, x, y, height, first, static_cast<int>(shown.size()), selectionFrom,
              selectionTo);
    if (focused && caret(edit) >= first) {
      caretX = x + widthOf(dc, std::u16string_view(shown).substr(
                                   static_cast<size_t>(first),
                                   static_cast<size_t>(caret(edit) - first)));
      caretY = y;
    }
  }
  // The value is negative when the edit has no focus, or when the caret is scrolled out on the
  // left or above or below the shown lines. The caret is part of the painting, so moving it needs
  // the redraw that select asks for.
  if (caretX >= 0) {
    const RECT caretRect{caretX, caretY, caretX + 1, caretY + height};
    FillRect(dc, &caretRect, GetSysColorBrush(COLOR_WINDOWTEXT));
  }
  SelectObject(dc, oldFont);
  EndPaint(edit, &ps);
}

void scrollLines(HWND edit, WORD request) {
  MeasuringDc dc(edit);
  const int first = static_cast<int>(slot(edit, kFirstLineSlot));
  const int page = visibleLineCount(edit, dc.get());
  const int count = static_cast<int>(linesOf(edit, dc.get()).size());
  switch (request) {
    case SB_LINEUP:
      setFirstLine(edit, first - 1);
      break;
    case SB_LINEDOWN:
      setFirstLine(edit, first + 1);
      break;
    case SB_PAGEUP:
      setFirstLine(edit, first - page);
      break;
    case SB_PAGEDOWN:
      setFirstLine(edit, first + page);
      break;
    case SB_TOP:
      setFirstLine(edit, 0);
      break;
    case SB_BOTTOM:
      // One past the last possible first line; setFirstLine brings it back to the last full page.
      setFirstLine(edit, count);
      break;
    default:
      break;
  }
}

void scrollSideways(HWND edit, WORD request) {
  // The horizontal requests share the numbers of the vertical ones.
  constexpr WORD kLineLeft = SB_LINEUP, kLineRight = SB_LINEDOWN, kPageLeft = SB_PAGEUP,
                 kPageRight = SB_PAGEDOWN, kLeft = SB_TOP, kRight = SB_BOTTOM;
  MeasuringDc dc(edit);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc.get(), &metrics);
  // A line step is one average character, and at least one pixel so that the arrows always ask for
  // a move.
  const int step = std::max<int>(1, metrics.tmAveCharWidth);
  const int page = std::max(1, textWidth(edit));
  const int x = scrollX(edit);
  switch (request) {
    case kLineLeft:
      setScrollX(edit, dc.get(), x - step);
      break;
    case kLineRight:
      setScrollX(edit, dc.get(), x + step);
      break;
    case kPageLeft:
      setScrollX(edit, dc.get(), x - page);
      break;
    case kPageRight:
      setScrollX(edit, dc.get(), x + page);
      break;
    case kLeft:
      setScrollX(edit, dc.get(), 0);
      break;
    case kRight:
      // Wider than any allowed offset, so setScrollX clamps it to the right end.
      setScrollX(edit, dc.get(), widestLine(edit, dc.get()));
      break;
    default:
      break;
  }
}

LRESULT dialogCode(HWND edit) {
  LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  // In a dialog, this lets Enter and Tab reach typeCharacter, where a multi-line edit inserts
  // them, instead of pressing the default button or moving the focus.
  if (isMultiLine(edit)) code |= DLGC_WANTALLKEYS;
  return code;
}

LRESULT editProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  // Taken before handleCommon and the default handling, so that a new text also resets the
  // selection, the scroll state and the modified flag.
  if (message == WM_SETTEXT) {
    setText(edit, reinterpret_cast<LPCWSTR>(lParam));
    return TRUE;
  }
  if (const Handled common = handleCommon(edit, message, wParam, lParam); common.handled) {
    return common.answer;
  }
  switch (message) {
    case WM_CREATE:
      setSlot(edit, kLimitSlot, kDefaultLimit);
      setSlot(edit, kPasswordSlot, u'*');
      return 0;
    case WM_PAINT:
      paint(edit);
      return 0;
    case WM_GETDLGCODE:
      return dialogCode(edit);
    case WM_SETFOCUS:
      setSlot(edit, kFlagsSlot, slot(edit, kFlagsSlot) | kFocused);
      InvalidateRect(edit, nullptr, TRUE);
      notifyParent(edit, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      setSlot(edit, kFlagsSlot, slot(edit, kFlagsSlot) & ~kFocused);
      InvalidateRect(edit, nullptr, TRUE);
      notifyParent(edit, EN_KILLFOCUS);
      return 0;
    case WM_CHAR:
      typeCharacter(edit, static_cast<char16_t>(wParam));
      return 0;
    case WM_KEYDOWN:
      if (pressKey(edit, static_cast<int>(wParam))) return 0;
      return DefWindowProcW(edit, message, wParam, lParam);
    case WM_LBUTTONDOWN: {
      SetFocus(edit);
      // With the capture, mouse moves outside the window still arrive, so a drag can select beyond
      // its edge.
      SetCapture(edit);
      setSlot(edit, kFlagsSlot, slot(edit, kFlagsSlot) | kDragging);
      const int position = positionAt(edit, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      select(edit, position, position);
      return 0;
    }
    case WM_MOUSEMOVE:
      if ((slot(edit, kFlagsSlot) & kDragging) != 0) {
        // The press set both ends to the same place. Moves change only the caret end, so the
        // selection runs from the press to the pointer in either direction.
        select(edit, anchor(edit), positionAt(edit, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}));
        scrollCaretIntoView(edit);
      }
      return 0;
    case WM_LBUTTONUP:
      // The dragging bit is not cleared here: releasing the capture brings WM_CAPTURECHANGED,
      // which clears it. That also ends the drag when another window takes the capture.
      if ((slot(edit, kFlagsSlot) & kDragging) != 0) ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:
      setSlot(edit, kFlagsSlot, slot(edit, kFlagsSlot) & ~kDragging);
      return 0;
    case WM_VSCROLL:
      if (isMultiLine(edit)) scrollLines(edit, LOWORD(wParam));
      return 0;
    case WM_HSCROLL:
      if (scrollsSideways(edit)) scrollSideways(edit, LOWORD(wParam));
      return 0;
    case WM_NCDESTROY:
      forgetLayout(edit);
      return DefWindowProcW(edit, message, wParam, lParam);
    case WM_MOUSEWHEEL:
      if (isMultiLine(edit)) {
        // Three lines for each wheel step of 120. The cast to SHORT keeps the sign: +120, away
        // from the person, gives -3 and scrolls up.
        const int lines = -static_cast<SHORT>(HIWORD(wParam)) * 3 / 120;
        setFirstLine(edit, static_cast<int>(slot(edit, kFirstLineSlot)) + lines);
      }
      return 0;
    case WM_COPY:
      copySelection(edit);
      return 0;
    case WM_CUT:
      // Without the password test, clearSelection would delete text that copySelection had
      // declined to copy.
      if (!isReadOnly(edit) && !isPassword(edit)) {
        copySelection(edit);
        clearSelection(edit);
      }
      return 0;
    case WM_PASTE:
      paste(edit);
      return 0;
    case WM_CLEAR:
      clearSelection(edit);
      return 0;
    case EM_GETSEL: {
      // Either pointer may be null. The pointers receive the full positions, while the packed
      // return value stops at 65535 for each end, so a position of 70000 is exact only through
      // them.
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(selectionStart(edit));
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(selectionEnd(edit));
      return static_cast<LRESULT>(
          MAKELONG(std::min(selectionStart(edit), 0xFFFF), std::min(selectionEnd(edit), 0xFFFF)));
    }
    case EM_SETSEL:
      setSelection(edit, wParam, lParam);
      return 0;
    case EM_SCROLLCARET:
      scrollCaretIntoView(edit);
      return TRUE;
    case EM_GETMODIFY:
      return slot(edit, kModifiedSlot) != 0 ? TRUE : FALSE;
    case EM_SETMODIFY:
      setSlot(edit, kModifiedSlot, wParam != 0 ? 1 : 0);
      return 0;
    case EM_GETLINECOUNT: {
      MeasuringDc dc(edit);
      return static_cast<LRESULT>(linesOf(edit, dc.get()).size());
    }
    case EM_GETFIRSTVISIBLELINE:
      return isMultiLine(edit) ? slot(edit, kFirstLineSlot) : slot(edit, kFirstColumnSlot);
    case EM_REPLACESEL:
      if (lParam != 0) replaceSelection(edit, reinterpret_cast<LPCWSTR>(lParam));
      return 0;
    case EM_LIMITTEXT:
      // Applies to later insertions. Text already longer than the new limit is not cut.
      setSlot(edit, kLimitSlot, wParam == 0 ? kLargestLimit : static_cast<LONG_PTR>(wParam));
      return 0;
    case EM_GETLIMITTEXT:
      return slot(edit, kLimitSlot);
    case EM_SETPASSWORDCHAR: {
      const auto style = styleOf(edit);
      if (wParam == 0) {
        // Removing the style is enough to show the text, because isPassword reads it afresh at
        // each call. The mask character stays in its slot.
        SetWindowLongW(edit, GWL_STYLE, static_cast<LONG>(style & ~ES_PASSWORD));
      } else {
        setSlot(edit, kPasswordSlot, static_cast<LONG_PTR>(wParam & 0xFFFF));
        SetWindowLongW(edit, GWL_STYLE, static_cast<LONG>(style | ES_PASSWORD));
      }
      InvalidateRect(edit, nullptr, TRUE);
      return 0;
    }
    case EM_GETPASSWORDCHAR:
      return isPassword(edit) ? slot(edit, kPasswordSlot) : 0;
    case EM_SETMARGINS: {
      int left = leftMargin(edit);
      int right = rightMargin(edit);
      // A side whose flag is not in wParam keeps its margin, so both are read first and written
      // back together. Changed margins change textWidth, so a wrapping edit is laid out again at
      // its next use.
      if ((wParam & EC_LEFTMARGIN) != 0) left = LOWORD(static_cast<DWORD_PTR>(lParam));
      if ((wParam & EC_RIGHTMARGIN) != 0) right = HIWORD(static_cast<DWORD_PTR>(lParam));
      setSlot(edit, kMarginsSlot, static_cast<LONG_PTR>(MAKELONG(left, right)));
      InvalidateRect(edit, nullptr, TRUE);
      return 0;
    }
    case EM_GETMARGINS:
      return static_cast<LRESULT>(MAKELONG(leftMargin(edit), rightMargin(edit)));
    default:
      return DefWindowProcW(edit, message, wParam, lParam);
  }
}

}  // namespace

// Must run before the first edit window is created, since it ties the class name to editProcedure
// and sets how many slots each window gets.
void registerEdit() { registerControlClass(WC_EDIT, editProcedure, CS_DBLCLKS, kSlotCount); }

}  // namespace shim::controls

/*
 * Turns a dialog button into an owner-drawn one whose kind number selects its frame, triangle,
 * drop part, check mark and checked behaviour. Setters store state and ask for a repaint; DrawItem
 * later reads that state and paints the face, bitmap, mark, triangle, caption and focus in that
 * order, with the bitmap and the mark narrowing the space left for the caption. Mouse messages
 * update the checked and drop-part state before the default handling sends the click, so a click
 * handler sees the new values. The button owns its loaded bitmap and deletes it.
 */
#include "kfUiUtils/controls/ZelButton.h"

#include <algorithm>

#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/controls/ZelMenu.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/dialogs/Sounds.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/mfc/WinThread.h"
#include "shim/user/Resources.h"
#include "zelutils/DbgChk.h"
#include "zelutils/Logger.h"

namespace kfUiUtils {
namespace {

constexpr int kKindCount = 14;
constexpr int kPlacementCount = 5;
constexpr DWORD kButtonTypeMask = 0xF;
constexpr DWORD kOwnerDrawnType = 11;  // BS_OWNERDRAW

// A one-pixel rectangle: top and left in one colour, bottom and right in the
// other.
void draw3dRect(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
  // An empty rectangle draws nothing. The top strip stops one pixel short on the right and the
  // left strip one short at the bottom, so both of those corners belong to the bottom-right
  // colour.
  if (r.right <= r.left || r.bottom <= r.top) return;
  fillSolidRect(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, topLeft);
  fillSolidRect(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
  fillSolidRect(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
  fillSolidRect(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
}

void frameRect(HDC dc, const RECT& r, COLORREF colour) { draw3dRect(dc, r, colour, colour); }

RECT deflated(const RECT& r, int by) {
  return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by};
}

// One pixel right and down.
RECT shifted(const RECT& r) { return RECT{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1}; }

// Two nested 3D rectangles; flag bit 0 raises the outer one, bit 2 the inner.
void drawButtonFrame(HDC dc, const RECT& rect, int flags) {
  if ((flags & 1) != 0) {
    draw3dRect(dc, rect, schemeColour(26), schemeColour(28));
  } else {
    draw3dRect(dc, rect, schemeColour(29), schemeColour(27));
  }
  const RECT inner = deflated(rect, 1);
  if ((flags & 4) != 0) {
    draw3dRect(dc, inner, schemeColour(27), schemeColour(29));
  } else {
    draw3dRect(dc, inner, schemeColour(28), schemeColour(26));
  }
}

// Averages channel by channel and rounds down: 255 and 0 give 127.
COLORREF average(COLORREF a, COLORREF b) {
  return RGB((GetRValue(a) + GetRValue(b)) / 2, (GetGValue(a) + GetGValue(b)) / 2,
             (GetBValue(a) + GetBValue(b)) / 2);
}

// Row i from x + i, (length - 2i) pixels long, downwards (upwards when
// mirrored) from y; at most `rows` rows.
void drawTriangle(HDC dc, int x, int y, int length, int rows, bool upwards, COLORREF colour) {
  // Centres a triangle that needs fewer rows than it is given: length 8 in 8 rows moves by (8 - 4)
  // / 2 = 2 rows, while length 9 in 5 rows stays and fills them with 9, 7, 5, 3 and 1 pixels.
  if (length / 2 < rows) y += (rows - length / 2) / 2 * (upwards ? -1 : 1);
  for (int i = 0; i < rows; ++i) {
    const int rowLength = length - 2 * i;
    // A negative length, which drawGlyph can pass when there is no room, ends the loop before
    // anything is drawn.
    if (rowLength < 0) break;
    const int rowY = upwards ? y - i : y + i;
    fillSolidRect(dc, RECT{x + i, rowY, x + i + rowLength, rowY + 1}, colour);
  }
}

// A caption of two or more characters that starts or ends with "$" only
// names the button.
bool isDrawableCaption(const zelutils::CowString& text) {
  const int length = text.length();
  if (length < 2) return true;
  return text.c_str()[0] != u'$' && text.c_str()[length - 1] != u'$';
}

zelutils::CowString windowTextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return zelutils::CowString();
  std::u16string buffer(static_cast<std::size_t>(length) + 1, u'\0');
  const int read = GetWindowTextW(window, buffer.data(), length + 1);
  // The text can change between the two calls, so the buffer is cut to what was really read.
  buffer.resize(static_cast<std::size_t>(std::max(read, 0)));
  return zelutils::CowString(buffer.c_str());
}

}  // namespace

CZelButton::CZelButton()
    : textColour_(schemeColour(24)),
      metricA_(scaledToScreen(9)),
      metricB_(scaledToScreen(5)),
      metricC_(scaledToScreen(15)) {
  // Kind 2 is the starting state. No window is attached yet, so the repaint inside setKind does
  // nothing; for the same reason the setters can be called before the button is subclassed.
  setKind(2);
}

CZelButton::~CZelButton() {
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
}

// Invalidates without erasing, and does nothing while no live window is attached.
void CZelButton::repaint() {
  if (m_hWnd != nullptr && IsWindow()) Invalidate(false);
}

// Derives the drawing flags from the kind; a number outside 0 to 13 leaves the button as it was.
// Kinds 3 to 5 have a triangle, 6 and 7 a drop part, and 0 has no frame.
void CZelButton::setKind(int kind) {
  if (kind < 0 || kind >= kKindCount) {
    DBGCHK("CZelButton: no such kind");
    return;
  }
  arrow_ = kind >= 3 && kind <= 5;
  split_ = kind == 6 || kind == 7;
  frameless_ = kind == 0;
  flat_ = kind == 2 || kind == 5 || kind == 7 || kind == 9 || kind == 12;
  kind_ = kind;
  // Kinds 8, 9 and 13 start checked and other kinds start unchecked. The field is set directly,
  // not through setChecked, so the parent gets no message about it.
  checked_ = kind == 8 || kind == 9 || kind == 13;
  repaint();
}

void CZelButton::setBitmapPlacement(int placement) {
  if (placement < 0 || placement >= kPlacementCount) {
    DBGCHK("CZelButton: no such bitmap placement");
    return;
  }
  placement_ = placement;
  // Placement 0 hides the caption, and 3 and 4 wrap it over several lines.
  captionShown_ = placement != 0;
  multiLine_ = placement >= 3;
  repaint();
}

void CZelButton::setFocusStyle(int style) {
  focusStyle_ = style;
  repaint();
}

void CZelButton::setBitmap(const BitmapSet& bitmaps, HINSTANCE module, int drawMode) {
  // Asking again for the set already loaded changes nothing, so a placement chosen after the first
  // call is kept. After a failed load bitmap_ is null and the same set is tried again.
  if (bitmaps == bitmaps_ && bitmap_ != nullptr) return;
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
  bitmap_ = nullptr;
  bitmaps_ = bitmaps;
  const auto id = static_cast<int>(pickByScreenClass(bitmaps));
  if (id >= 1) {
    bitmap_ = loadBitmapOfClass(bitmaps, module);
    if (bitmap_ == nullptr) zelutils::logA("CZelButton failed to load bitmap %d", id);
  }
  // A glyph bitmap is drawn in the caption's colour, so it follows the disabled and selected
  // states, unless the draw mode is opaque.
  glyph_ = bitmap_ != nullptr && isGlyphBitmap(bitmap_);
  drawMode_ = drawMode;
  // Loading resets the placement: a set with a bitmap id hides the caption, one without shows it.
  // To show both, call setBitmapPlacement after setBitmap.
  setBitmapPlacement(id >= 1 ? 0 : 2);
}

bool CZelButton::subclassWithBitmap(UINT controlId, CWnd* parent, const BitmapSet& bitmaps,
                                    HINSTANCE module, int drawMode) {
  // The bitmap is set only once the control is attached, so a failed call leaves the button's look
  // unchanged.
  if (!SubclassDlgItem(controlId, parent)) return false;
  setBitmap(bitmaps, module, drawMode);
  return true;
}

void CZelButton::setChecked(bool checked) {
  // An unchanged state ends here, so setting the same value twice posts a single message to the
  // parent.
  if (isPushKind() || checked == checked_) return;
  checked_ = checked;
  if (m_hWnd == nullptr || !IsWindow()) return;
  // The parent hears of changes for these four kinds, with the control id in wParam and 1 or 0 in
  // lParam. The message is posted, so it arrives after the current handling, and a change made by
  // BM_SETCHECK is reported as well as a tap. Without a window the state is only stored.
  if (kind_ == 8 || kind_ == 9 || kind_ == 10 || kind_ == 13) {
    if (HWND parent = ::GetParent(m_hWnd)) {
      ::PostMessageW(parent, kMessageButtonChecked, static_cast<WPARAM>(GetDlgCtrlID()),
                     checked ? 1 : 0);
    }
  }
  repaint();
}

BOOL CZelButton::trackDropMenu(HMENU menu, UINT flags, int alignment, CWnd* owner) {
  if (alignment < 0 || alignment > 3) return 0;
  // Invalidating and then updating at once puts the button's present look on the screen before the
  // menu opens.
  repaint();
  UpdateWindow();
  RECT window{};
  GetWindowRect(&window);
  // Alignment 2 and 3 take the right edge, and odd values the bottom one: 0 is top left, 1 bottom
  // left, 2 top right and 3 bottom right.
  const int x = alignment >= 2 ? window.right : window.left;
  const int y = alignment % 2 == 1 ? window.bottom : window.top;
  return trackPopupMenu(menu, flags, x, y, owner != nullptr ? owner : GetParent(), 0);
}

// Undoes the pressed look of the drop part for code that ends the press itself; kinds without a
// drop part ignore it.
void CZelButton::releaseDropPart() {
  if (!split_) return;
  dropPressed_ = false;
  repaint();
}

void CZelButton::setTextColour(COLORREF colour) {
  textColour_ = colour;
  repaint();
}

void CZelButton::setBackgroundColour(COLORREF colour) {
  customBackground_ = true;
  backgroundColour_ = colour;
  repaint();
}

void CZelButton::setColourType(int type) {
  colourType_ = type;
  repaint();
}

RECT CZelButton::dropPartRect() const {
  RECT client{};
  if (m_hWnd != nullptr) GetClientRect(&client);
  if (!split_) return RECT{};
  // With metricA_ at 9 and metricC_ at 15 the part is 30 - 9 - 2 = 19 pixels wide. It starts right
  // after the two-pixel separator that drawGlyph puts 21 pixels from the right edge, so change the
  // two formulas together.
  return RECT{client.right - (2 * metricC_ - metricA_ - 2), client.top, client.right,
              client.bottom};
}

// ---- Messages ---------------------------------------------------------------------------

bool CZelButton::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_ERASEBKGND:
      // Nothing is erased here, so whatever DrawItem does not fill keeps the pixels its DC already
      // holds.
      result = 1;
      return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      repaint();
      result = Default();
      return true;
    case WM_LBUTTONDOWN:
      if (split_) {
        const RECT drop = dropPartRect();
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Set before Default, because the default handling repaints the button as pressed and the
        // drawing reads this flag.
        dropPressed_ =
            at.x >= drop.left && at.x < drop.right && at.y >= drop.top && at.y < drop.bottom;
      }
      result = Default();
      return true;
    case WM_LBUTTONUP: {
      RECT client{};
      GetClientRect(&client);
      const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // Letting go outside the button neither changes the check nor plays the sound, but the
      // default handling still runs to end the press.
      if (at.x >= client.left && at.x < client.right && at.y >= client.top &&
          at.y < client.bottom) {
        if (kind_ == 8 || kind_ == 9 || kind_ == 10 || kind_ == 13) {
          setChecked(!checked_);
        } else if (kind_ == 11 || kind_ == 12) {
          // A tap can check these kinds but not uncheck them; clearing the others of a group is
          // not done here.
          setChecked(true);
        }
        playClickSound();
      }
      // The click (sent by the default handling) still sees whether the
      // drop part was pressed; a menu button opens its menu only then.
      result = Default();
      dropPressed_ = false;
      repaint();
      return true;
    }
    case BM_GETCHECK:
      result = checked_ ? 1 : 0;
      return true;
    case BM_SETCHECK:
      setChecked(wParam != 0);
      result = 0;
      return true;
    case BM_SETSTYLE: {
      // The button stays owner-drawn: the asked type becomes the former type
      // the classifier reads, and a default push button keeps its frame.
      const DWORD type = static_cast<DWORD>(wParam) & kButtonTypeMask;
      // A request for the owner-drawn type goes to the base class and leaves the stored former
      // type and wasDefault_ alone.
      if (type == kOwnerDrawnType) return CButton::onMessage(message, wParam, lParam, result);
      // A dialog sends this message when it moves its default button: type 1 turns the flag on and
      // type 0 turns it off.
      wasDefault_ = type != 0;
      ::SetWindowLongPtrW(m_hWnd, GWL_USERDATA, static_cast<LONG_PTR>(type));
      if (LOWORD(static_cast<DWORD_PTR>(lParam)) != 0) repaint();
      result = 0;
      return true;
    }
    default:
      return CButton::onMessage(message, wParam, lParam, result);
  }
}

void CZelButton::PreSubclassWindow() {
  // The type must be read before ModifyStyle replaces it. It is then kept in the window's user
  // data, except when the button was owner-drawn already and has no former type to keep.
  const DWORD type = GetStyle() & kButtonTypeMask;
  if (type != 0) wasDefault_ = true;
  if (type != kOwnerDrawnType) {
    ModifyStyle(kButtonTypeMask, kOwnerDrawnType, SWP_FRAMECHANGED);
    ::SetWindowLongPtrW(m_hWnd, GWL_USERDATA, static_cast<LONG_PTR>(type));
  }
}

// ---- Drawing -----------------------------------------------------------------------------

bool CZelButton::pressedLook(UINT state) const {
  // A split button never looks pressed as a whole through selection, because its drop part has a
  // pressed look of its own. Kind 12 shows its check in other ways than a pressed face.
  return ((state & ODS_SELECTED) != 0 && !split_) || (checked_ && kind_ != 12);
}

// Tells whether bitmap and caption move one pixel right and down. Unlike pressedLook it includes a
// pressed split button, whose contents move while its face stays, unless the press is on the drop
// part.
bool CZelButton::offset(UINT state) const {
  return kind_ != 10 && kind_ != 11 && kind_ != 0 && !dropPressed_ &&
         ((state & ODS_SELECTED) != 0 || (checked_ && kind_ != 12));
}

void CZelButton::drawFrameAndFace(HDC dc, const RECT& rect, UINT state) const {
  if (kind_ == 10 || kind_ == 11) return;
  if (frameless_) {
    if (customBackground_) fillSolidRect(dc, rect, backgroundColour_);
    return;
  }
  const bool disabled = (state & ODS_DISABLED) != 0;
  const bool pressed = pressedLook(state);
  // The frame is two pixels wide, so the face starts two pixels in.
  const RECT face = deflated(rect, 2);
  // The order decides: a custom background hides the disabled and pressed colours, and disabled
  // wins over pressed.
  if (customBackground_) {
    fillSolidRect(dc, face, backgroundColour_);
  } else if (disabled) {
    fillSolidRect(dc, face, schemeColourForType(colourType_, 31));
  } else if (pressed) {
    fillSolidRect(dc, face, schemeColourForType(colourType_, 23));
  } else {
    // The raised face is two flat bands. A face from 2 to 22 splits at 12; with an odd height the
    // lower band gets the extra row.
    const int middle = face.top + (face.bottom - face.top) / 2;
    fillSolidRect(
        dc, RECT{face.left, face.top, face.right, middle},
        average(schemeColourForType(colourType_, 15), schemeColourForType(colourType_, 16)));
    fillSolidRect(
        dc, RECT{face.left, middle, face.right, face.bottom},
        average(schemeColourForType(colourType_, 17), schemeColourForType(colourType_, 18)));
  }
  if ((state & ODS_FOCUS) != 0 && !pressed) {
    // Focus replaces the frame with three rings; the third covers the outermost pixels of the
    // face, so the face must be filled first.
    for (int ring = 0; ring < 3; ++ring) frameRect(dc, deflated(rect, ring), schemeColour(23));
  } else {
    // By the bits of drawButtonFrame, 5 raises both rectangles, 6 only the inner one and 10
    // neither.
    drawButtonFrame(dc, rect, disabled ? 6 : pressed ? 10 : 5);
  }
  if (split_ && dropPressed_) {
    RECT drop{rect.right + metricA_ - 2 * metricC_ + 1, rect.top, rect.right, rect.bottom - 1};
    DrawFrameControl(dc, &drop, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_CHECKED);
  }
}

// Draws the bitmap and moves the left edge of captionArea to the bitmap's right, so the caption is
// centred in what remains. Without a bitmap, captionArea and bitmapRect_ stay as the caller set
// them.
void CZelButton::drawBitmapPart(HDC dc, const RECT& client, UINT state, RECT& captionArea) {
  if (bitmap_ == nullptr) return;
  const SIZE size = detail::bitmapSize(bitmap_);
  const bool disabled = (state & ODS_DISABLED) != 0;
  // The bitmap stands 5 pixels from the left when a caption or a mark follows it, otherwise in the
  // middle: 16 pixels in a 40-pixel button start at 12.
  int x = captionShown_ || kind_ == 10 || kind_ == 11
              ? client.left + 5
              : client.left + (client.right - client.left - size.cx) / 2;
  int y = client.top + (client.bottom - client.top - size.cy) / 2;
  if (offset(state)) {
    ++x;
    ++y;
  }
  if (drawMode_ == kDrawBitmapOpaque) {
    if (disabled) {
      // Masked by its top-left pixel and blended half with the disabled colour.
      HIMAGELIST list = ImageList_Create(size.cx, size.cy, ILC_COLORDDB | ILC_MASK, 1, 1);
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(source, bitmap_);
      const COLORREF key = GetPixel(source, 0, 0);
      // The bitmap must be out of the source DC before the image list can read it.
      SelectObject(source, old);
      DeleteDC(source);
      if (list != nullptr) {
        ImageList_AddMasked(list, bitmap_, key);
        ImageList_DrawEx(list, 0, dc, x, y, size.cx, size.cy, CLR_NONE, schemeColour(31),
                         ILD_TRANSPARENT | ILD_BLEND50);
        ImageList_Destroy(list);
      }
    } else {
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(source, bitmap_);
      BitBlt(dc, x, y, size.cx, size.cy, source, 0, 0, SRCCOPY);
      SelectObject(source, old);
      DeleteDC(source);
    }
  } else if (glyph_) {
    drawGlyphBitmap(dc, x, y, bitmap_, captionColour(state));
  } else {
    drawBitmap(dc, x, y, size.cx, size.cy, bitmap_, disabled);
  }
  // drawGlyph and the mark in DrawItem read this rectangle, so the bitmap has to be drawn before
  // them.
  bitmapRect_ = RECT{x, y, x + size.cx, y + size.cy};
  captionArea.left = bitmapRect_.right;
}

void CZelButton::drawGlyph(HDC dc, const RECT& client, UINT state, bool withCaption) const {
  if (!arrow_ && !split_) return;
  const bool disabled = (state & ODS_DISABLED) != 0;
  const bool selected = (state & ODS_SELECTED) != 0;
  const bool grayed = (state & ODS_GRAYED) != 0;
  // Disabled wins over selected, and the grayed state counts only when no caption is drawn.
  const COLORREF colour = schemeColour(disabled || (!withCaption && grayed) ? 30
                                       : selected                           ? 25
                                                                            : 24);
  const int height = client.bottom - client.top;
  int x = 0;
  int y = 0;
  int length = 0;
  int rows = 0;
  if (withCaption) {
    // Beside a caption the triangle is small: with metrics of 9, 5 and 15 it begins 15 pixels from
    // the right edge and ends 6 from it.
    x = client.right - metricC_;
    y = client.top + height / 2;
    length = metricA_;
    rows = metricB_;
    if (selected || dropPressed_) {
      ++x;
      ++y;
    }
    // A triangle that would start on the bitmap moves to the bitmap's bottom right corner and
    // shrinks to stay 2 pixels inside the button. The size can turn negative, and then no triangle
    // is drawn.
    if (bitmap_ != nullptr && x < bitmapRect_.right && y < bitmapRect_.bottom) {
      x = std::max<int>(x, bitmapRect_.right);
      y = std::max<int>(y, bitmapRect_.bottom);
      length = std::min(length, static_cast<int>(client.right) - 2 - x);
      rows = std::min(rows, static_cast<int>(client.bottom) - 2 - y);
    }
  } else {
    const int width = client.right - client.left;
    // Without a caption the triangle grows with the button, and g is its margin. A button of 100
    // by 24 gets g = 24 / 3 = 8 and a box from 84 to 92 across and 8 to 16 down.
    const int g = 2 * height < width ? height / 3 : height / 4;
    const RECT box{std::max<int>(g, client.right - height + g), client.top + g, client.right - g,
                   client.bottom - g};
    length = box.right - box.left;
    rows = box.bottom - box.top;
    if (bitmap_ != nullptr) {
      const SIZE size = detail::bitmapSize(bitmap_);
      // The bitmap needs 4 pixels beside it plus the triangle and its margin. With a 16-pixel
      // bitmap and the box above that is 16 + 4 + 8 + 8 = 36; a narrower button shows the bitmap
      // alone.
      if (width < (size.cx + 4) + (length + g)) return;
    }
    x = box.left;
    y = box.top;
    if (selected) {
      ++x;
      ++y;
    }
  }
  // Kind 4 points upwards: the start row is mirrored about the middle and the rows are then drawn
  // from there towards the top.
  if (kind_ == 4) y = height - y;
  drawTriangle(dc, x, y, length, rows, kind_ == 4, colour);
  if (split_ && !dropPressed_) {
    const int separator = client.right + metricA_ - 2 * metricC_;
    // Flag 2 sets neither bit of drawButtonFrame. At two pixels wide the inner rectangle is empty,
    // so just the outer one shows.
    drawButtonFrame(dc, RECT{separator, client.top + 3, separator + 2, client.bottom - 3}, 2);
  }
}

void CZelButton::drawCaption(HDC dc, const RECT& area, UINT state,
                             const zelutils::CowString& text) const {
  if (area.right <= area.left || area.bottom <= area.top || text.isEmpty()) return;
  RECT place = area;
  if (offset(state)) place = shifted(place);
  const bool disabled = (state & ODS_DISABLED) != 0;
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  HFONT font = GetFont();
  HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;

  UINT format = DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS;
  if (multiLine_) {
    // The wrapped block, measured, centred in the area.
    RECT block{0, 0, place.right - place.left, 0};
    // DT_VCENTER works for a single line only, so wrapped text is measured and centred by hand: a
    // 26-pixel block in a 40-pixel area moves down by 7. A block taller than the area is cut to
    // its height.
    DrawTextW(dc, text.c_str(), text.length(), &block, DT_CALCRECT | DT_WORDBREAK);
    const int blockHeight = std::min<int>(block.bottom - block.top, place.bottom - place.top);
    place.top += (place.bottom - place.top - blockHeight) / 2;
    place.bottom = place.top + blockHeight;
    format = DT_WORDBREAK | DT_CENTER | DT_WORD_ELLIPSIS;
  }

  HFONT smaller = nullptr;
  int length = text.length();
  if (arrow_) {
    RECT whole{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), length, &whole, DT_CALCRECT | DT_SINGLELINE);
    RECT first{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), 1, &first, DT_CALCRECT | DT_SINGLELINE);
    const bool fits = whole.right - whole.left <= place.right - place.left &&
                      whole.bottom - whole.top <= place.bottom - place.top;
    // The fallback needs both conditions: the text does not fit and even its first character is
    // too wide. If that character fits, the whole text is drawn and the ellipsis flags shorten it.
    if (!fits && first.right - first.left > place.right - place.left) {
      // Only the first character, smaller, beside the triangle.
      LOGFONTW shape{};
      GetObjectW(font != nullptr ? font : GetCurrentObject(dc, OBJ_FONT), sizeof(shape), &shape);
      // Three quarters of the height; this holds for negative heights too, so -16 becomes -12.
      shape.lfHeight = shape.lfHeight * 3 / 4;
      shape.lfWeight = 400;
      smaller = CreateFontIndirectW(&shape);
      SelectObject(dc, smaller);
      length = 1;
      place.left = area.left + 2;
      place.right = area.right - metricA_ - 4;
    }
  }
  auto draw = [&](RECT at, COLORREF colour) {
    SetTextColor(dc, colour);
    DrawTextW(dc, text.c_str(), length, &at, format);
  };
  // A disabled caption gets a white copy one pixel right and down. It has to come first so that
  // the caption lies over it and looks engraved.
  if (disabled) draw(shifted(place), RGB(255, 255, 255));
  draw(place, captionColour(state));
  if (oldFont != nullptr) SelectObject(dc, oldFont);
  if (smaller != nullptr) DeleteObject(smaller);
  SetBkMode(dc, oldMode);
}

// The colour set by setTextColour applies only while the button is neither disabled nor selected.
// Glyph bitmaps use this choice as well.
COLORREF CZelButton::captionColour(UINT state) const {
  if ((state & ODS_DISABLED) != 0) return schemeColour(30);
  return (state & ODS_SELECTED) != 0 ? schemeColour(25) : textColour_;
}

// Paints two rings over the outer edge: the outer one dark, the inner one light at the top and
// left with a shadow line inside its dark bottom and right. While selected both rings are plain
// dark, which looks sunken.
void CZelButton::drawDefaultFrame(HDC dc, const RECT& rect, UINT state) const {
  const COLORREF dark = GetSysColor(COLOR_3DDKSHADOW);
  const RECT r = deflated(rect, 1);
  if ((state & ODS_SELECTED) == 0) {
    fillSolidRect(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, dark);
    fillSolidRect(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, dark);
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    fillSolidRect(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, light);
    fillSolidRect(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, light);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    fillSolidRect(dc, RECT{r.right - 2, r.top + 1, r.right - 1, r.bottom - 1}, shadow);
    fillSolidRect(dc, RECT{r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1}, shadow);
  } else {
    frameRect(dc, r, dark);
  }
  frameRect(dc, rect, dark);
}

void CZelButton::DrawItem(LPDRAWITEMSTRUCT item) {
  HDC dc = item->hDC;
  const UINT state = item->itemState;
  const RECT rect = item->rcItem;
  // RestoreDC at the end undoes whatever the steps between select or set in the caller's DC, so a
  // new early return must restore it too.
  const int saved = SaveDC(dc);

  drawFrameAndFace(dc, rect, state);

  RECT captionArea = rect;
  if (arrow_) captionArea.right = rect.right - metricC_;
  if (split_) captionArea.right = rect.right - 3;
  if (kind_ == 12) captionArea.right = rect.right - 5;
  // Cleared at each drawing so that the mark and the triangle never use the place of a bitmap that
  // is gone.
  bitmapRect_ = RECT{};
  drawBitmapPart(dc, rect, state, captionArea);

  if (kind_ == 10 || kind_ == 11) {
    // The mark takes its size from the scroll bar metric: 17 gives a side of 14, placed 5 pixels
    // down in a 24-pixel button. It follows the bitmap if there is one, and the caption begins at
    // its right edge.
    const int side = GetSystemMetrics(SM_CXHSCROLL) - 3;
    const int left = (bitmap_ != nullptr ? bitmapRect_.right : rect.left) + 5;
    const int top = rect.top + (rect.bottom - rect.top - side) / 2;
    RECT mark{left, top, left + side, top + side};
    UINT flags = kind_ == 10 ? DFCS_BUTTONCHECK : DFCS_BUTTONRADIO;
    if ((state & ODS_DISABLED) != 0) flags |= DFCS_INACTIVE;
    if ((state & ODS_SELECTED) != 0) flags |= DFCS_PUSHED;
    if (checked_) flags |= DFCS_CHECKED;
    DrawFrameControl(dc, &mark, DFC_BUTTON, flags);
    captionArea.left = mark.right;
  }

  const zelutils::CowString text = windowTextOf(m_hWnd);
  // The window's text can be hidden by the placement or be a name marked with "$"; drawGlyph then
  // uses its large triangle.
  const bool withCaption = captionShown_ && isDrawableCaption(text) && !text.isEmpty();
  drawGlyph(dc, rect, state, withCaption);
  if (withCaption) drawCaption(dc, captionArea, state, text);

  if (kind_ != 0 && !flat_ && focusStyle_ != 0 && (state & ODS_FOCUS) != 0) {
    // Built from captionArea, so the focus rectangle leaves out the bitmap, the mark and the
    // triangle's column.
    const RECT focus{captionArea.left + 4, rect.top + 4, captionArea.right - 1, rect.bottom - 4};
    DrawFocusRect(dc, &focus);
  }
  // Drawn last because it covers the outer rings that drawFrameAndFace painted. It needs focus
  // style 2, the focus and wasDefault_ together.
  if ((kind_ == 1 || kind_ == 3 || kind_ == 4 || kind_ == 6) && focusStyle_ == 2 &&
      (state & ODS_FOCUS) != 0 && wasDefault_) {
    drawDefaultFrame(dc, rect, state);
  }
  RestoreDC(dc, saved);
}

void formatNarrowString(zelutils::CowStringA& out, const char* format, va_list arguments) {
  // The old text is dropped before formatting, so nothing of it can remain in the result. The
  // caller starts and ends the va_list.
  out = zelutils::CowStringA();
  out.formatV(format, arguments);
}

}  // namespace kfUiUtils

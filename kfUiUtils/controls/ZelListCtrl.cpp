/*
 * Runs a list view from its window messages: onMessage and onReflected receive them and hand over
 * to the fitting, selection, menu and drawing methods. The fit's plan and measurements live in
 * fit_. fitColumn and fitAllColumns replace that record, applyWidths carries it out, and later
 * kMessageListRefit messages lead through onRefit back to applyWidths, which reuses the cached
 * widths. Inserting or deleting a column either restarts the fit or switches it off. redrawOff_
 * follows WM_SETREDRAW and makes painting, erasing and item drawing leave the screen as it is.
 */
#include "kfUiUtils/controls/ZelListCtrl.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "kfUiUtils/controls/ColoredTreeCtrl.h"
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/controls/ZelMenu.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/dialogs/WndFuncs.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "shim/kernel/SystemInfo.h"
#include "zelutils/DbgChk.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace kfUiUtils {
namespace {

constexpr BitmapSet kTickBitmaps{15780, 15781, 15782};
constexpr BitmapSet kBallBitmaps{15783, 15784, 15785};
// Characters asked for per cell when measuring; a longer text counts with its first part.
constexpr int kMaxCellText = 260;
// Lower limit of the row window in measureRows; a list with fewer rows than the window is measured
// whole.
constexpr int kMinMeasuredRows = 300;

// Set while the single-check mode unchecks the other items.
std::atomic<bool> uncheckingOthers{false};

// The state image index sits in bits 12 to 15 of an item's state: 0x2000 gives 2, the checked box,
// and 0x1000 gives 1, the unchecked one.
UINT stateImageOf(UINT state) { return (state & LVIS_STATEIMAGEMASK) >> 12; }

}  // namespace

void resetListGuardForTests() { uncheckingOthers = false; }

CZelListCtrl::CZelListCtrl(bool singleCheck) : header_(*this), singleCheck_(singleCheck) {}

CZelListCtrl::~CZelListCtrl() = default;

// ---- Set-up and images -------------------------------------------------------------

void CZelListCtrl::PreSubclassWindow() {
  // The colours go out as messages once the window handle exists. singleCheck_ and fitTimer_ are
  // read here, so setFitTimer has no effect on the first fit after this point.
  CListCtrl::PreSubclassWindow();
  SendMessage(LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(schemeColour(3)));
  SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(schemeColour(2)));
  SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(schemeColour(2)));
  if (singleCheck_) {
    // The present extended styles are read first and kept, because SetExtendedStyle gets the full
    // set.
    const auto extended = static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE));
    SetExtendedStyle(extended | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    CBitmap tick;
    CBitmap ball;
    if (!loadBitmapOfClass(tick, kTickBitmaps) || !loadBitmapOfClass(ball, kBallBitmaps)) {
      DBGCHK("A check image of the list is missing for this screen class");
    } else {
      // The tick stands for checked and the ball for unchecked. They go in as state images, which
      // leaves the small image list free.
      makeCheckImages(tick, ball, false);
    }
  }
  // The first fit of all columns waits for the timer, so that columns and rows added before the
  // next timer message are counted. The WM_TIMER case of onMessage stops it after one shot.
  if (fitTimer_) fitTimerId_ = SetTimer(kListFitTimer, 10);
}

// Image indexes with a blank are 0 blank, 1 checked, 2 unchecked. In single-check mode
// PreSubclassWindow has normally made the images already; makeCheckImages then returns early and
// this call changes nothing.
void CZelListCtrl::setCheckImages(bool withBlank) {
  CBitmap checked;
  CBitmap unchecked;
  if (!checkMarkBitmap(checked, 0x400) || !checkMarkBitmap(unchecked, 0)) {
    DBGCHK("A check image of the list is missing for this screen class");
    return;
  }
  makeCheckImages(checked, unchecked, withBlank);
}

int CZelListCtrl::rowHeight() {
  // LVM_GETITEMRECT reads from the left field which rectangle is wanted and then overwrites the
  // whole structure, so LVIR_BOUNDS has to be in place before the call.
  RECT bounds{LVIR_BOUNDS, 0, 0, 0};
  if (GetItemCount() > 0) {
    SendMessage(LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&bounds));
    return bounds.bottom - bounds.top;
  }
  // A temporary empty item, measured with redrawing off.
  const bool wasOff = redrawOff_;
  // SetRedraw comes back as WM_SETREDRAW and changes redrawOff_, hence the earlier copy in wasOff.
  // A caller that had switched redrawing off finds it still off afterwards.
  if (!wasOff) SetRedraw(false);
  const int index = InsertItem(0, u"");
  // When the insertion fails the rectangle keeps its zeros and the height returned is 0;
  // makeCheckImages then falls back on the bitmap's height.
  if (index >= 0) {
    SendMessage(LVM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&bounds));
    DeleteItem(index);
  }
  if (!wasOff) SetRedraw(true);
  return bounds.bottom - bounds.top;
}

void CZelListCtrl::makeCheckImages(CBitmap& checked, CBitmap& unchecked, bool withBlank) {
  if (m_hWnd == nullptr) {
    DBGCHK("The list has no window for its check images");
    return;
  }
  // The image list is made once per control; a second call keeps the first images, whichever kind
  // they were.
  if (checkImages_.m_hImageList != nullptr) return;
  const SIZE size = detail::bitmapSize(checked);
  // The list view takes its row height from the images as well, so they are made at least as tall
  // as a row. A bitmap of 16 with rows of 18 gives 20, one of 12 gives 18.
  const int height = std::max(static_cast<int>(size.cy) + 4, rowHeight());
  // Both bitmaps are brought to the same size first, since the images of one list share a single
  // width and height.
  if (!fitBitmapToWidth(checked, size.cx, height) ||
      !fitBitmapToWidth(unchecked, size.cx, height) ||
      !checkImages_.Create(size.cx, height, ILC_COLORDDB, 3, 0)) {
    DBGCHK("The list's check images cannot be made");
    return;
  }
  if (withBlank) {
    CBitmap blank;
    // Filled with the list's own background colour, so that an item with image 0 shows no box but
    // keeps its text aligned with the others.
    blank.Attach(detail::makeFilledBitmap(size.cx, height, schemeColour(2)));
    checkImages_.Add(blank, static_cast<HBITMAP>(nullptr));
    checkImages_.Add(checked, static_cast<HBITMAP>(nullptr));
    checkImages_.Add(unchecked, static_cast<HBITMAP>(nullptr));
    SetImageList(checkImages_, LVSIL_SMALL);
  } else {
    // State images count from 1, with 0 meaning none, so the order of these two calls decides
    // which box is the checked one. onItemChanging relies on 1 for unchecked and 2 for checked.
    checkImages_.Add(unchecked, static_cast<HBITMAP>(nullptr));  // state 1
    checkImages_.Add(checked, static_cast<HBITMAP>(nullptr));    // state 2
    SetImageList(checkImages_, LVSIL_STATE);
  }
}

// ---- Columns -----------------------------------------------------------------------

int CZelListCtrl::listTextMargin() const { return 6 * GetSystemMetrics(SM_CXEDGE); }

int CZelListCtrl::columnCount() const {
  return header_.m_hWnd != nullptr ? header_.GetItemCount() : 0;
}

int CZelListCtrl::lastColumn() const {
  return header_.m_hWnd != nullptr ? header_.GetItemCount() - 1 : -1;
}

int CZelListCtrl::clientWidth() const {
  RECT client{};
  GetClientRect(&client);
  return client.right - client.left;
}

// The message passes through this class's own LVM_INSERTCOLUMNW case, which attaches the header
// and widens the column to its heading. A column inserted without a width therefore still shows
// its heading. The result is the index, or negative on failure.
int CZelListCtrl::insertColumn(int index, LPCWSTR heading, int format, int width, int subItem) {
  LVCOLUMNW column{};
  column.mask = LVCF_FMT | LVCF_TEXT;
  column.fmt = format;
  column.pszText = const_cast<LPWSTR>(heading);
  if (width != -1) {
    column.mask |= LVCF_WIDTH;
    column.cx = width;
  }
  if (subItem != -1) {
    column.mask |= LVCF_SUBITEM;
    column.iSubItem = subItem;
  }
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                                      reinterpret_cast<LPARAM>(&column)));
}

void CZelListCtrl::attachHeader() {
  // Set before the attempt, so that a failure is reported once and not again with each further
  // column.
  headerAttachTried_ = true;
  HWND window = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
  if (window == nullptr) {
    DBGCHK("The list has no header");
  } else if (::GetParent(window) != m_hWnd) {
    DBGCHK("The list's header belongs to another window");
  } else if (header_.SubclassWindow(window)) {
    // Without HDS_BUTTONS the headings no longer behave as push buttons.
    header_.ModifyStyle(HDS_BUTTONS, 0);
  }
}

// Cached widths belong to column positions, which have now moved. The default last-column fit
// forgets them and finds the new last column at the next applyWidths. A fit that was asked for by
// fitColumn or fitAllColumns is switched off until one of them is called again.
void CZelListCtrl::afterColumnChange() {
  if (fit_.enabled && fit_.lastColumnOnly) {
    fit_.first = fit_.end = -1;
    fit_.headerWidths.clear();
    fit_.textWidths.clear();
    fit_.rowStart = fit_.rowEnd = -1;
    fit_.lastTopIndex = fit_.lastClientWidth = -1;
  } else {
    fit_.enabled = false;
  }
}

int CZelListCtrl::fitColumn(int column, UINT flags) {
  // A fresh record drops the cached widths and the measured range and enables fitting again after
  // a column change had disabled it.
  fit_ = FitRecord{};
  // The two low flags have the same values as kFitRowTexts and kFitHeadings and pass straight
  // through. Flag 4 is translated: 7 on the last column becomes mode 0x103, on another column 0x3.
  fit_.mode = flags & 3;
  fit_.first = column;
  fit_.end = column + 1;
  fit_.lastColumnOnly = false;
  if ((flags & 4) != 0 && column == lastColumn()) {
    fit_.mode |= kFitGrow;
    fit_.growColumn = column;
  }
  applyWidths();
  // Still -1 when applyWidths turned the column down or the list has no columns.
  return fit_.totalWidth;
}

// A grow or shrink column outside the header, such as -1, means the last column. The mode stays in
// force for later refits, not just for this call.
int CZelListCtrl::fitAllColumns(UINT mode, int growColumn, int shrinkColumn) {
  const int count = columnCount();
  if (count < 1) return -1;
  fit_ = FitRecord{};
  fit_.mode = mode;
  fit_.growColumn = growColumn;
  fit_.shrinkColumn = shrinkColumn;
  fit_.lastColumnOnly = false;
  fit_.first = 0;
  fit_.end = count;
  applyWidths();
  return fit_.totalWidth;
}

// Works in three steps: complete the cached heading and text widths, leave if nothing differs from
// last time, then set the widths and let spreadDifference settle the rest against the client
// width. The default mode 258 is 0x102, kFitGrow with kFitHeadings.
void CZelListCtrl::applyWidths() {
  const int count = columnCount();
  if (!fit_.enabled || count < 1) return;
  if (fit_.lastColumnOnly) {
    // No valid range yet, as after construction or a column change: take the present last column.
    // With 4 columns the range becomes [3, 4).
    if (fit_.first < 0 || fit_.end > count || fit_.first >= fit_.end) {
      fit_.first = count - 1;
      fit_.end = count;
    } else if (fit_.first != count - 1 || fit_.end != count) {
      DBGCHK("The last-column fit covers other columns");
    }
  }
  if (fit_.first < 0 || fit_.end > count || fit_.first >= fit_.end) {
    DBGCHK("The fitted columns lie outside the header");
    return;
  }
  const size_t columns = static_cast<size_t>(fit_.end - fit_.first);
  bool newHeadings = false;
  // Empty means not measured since the record was reset. Headings are measured once and then
  // reused, so a heading changed later does not alter the fit.
  if (fit_.headerWidths.empty()) {
    newHeadings = true;
    fit_.headerWidths.assign(columns, 0);
    if ((fit_.mode & kFitHeadings) != 0) {
      for (size_t i = 0; i < columns; ++i) {
        fit_.headerWidths[i] = header_.headerTextWidth(fit_.first + static_cast<int>(i));
      }
    }
  } else if (fit_.headerWidths.size() != columns) {
    DBGCHK("The heading widths do not match the fitted columns");
    fit_.headerWidths.resize(columns, 0);
  }
  // This has to precede measureRows, which takes the number of columns from textWidths.
  if (fit_.textWidths.empty()) {
    fit_.textWidths.assign(columns, 0);
  } else if (fit_.textWidths.size() != columns) {
    DBGCHK("The text widths do not match the fitted columns");
    fit_.textWidths.resize(columns, 0);
  }
  const bool measured = (fit_.mode & kFitRowTexts) != 0 && measureRows();
  const int client = clientWidth();
  const bool resized = client != fit_.lastClientWidth;
  fit_.lastClientWidth = client;
  // Stops the cycle in which new widths bring or remove a scroll bar, that posts another refit,
  // and the refit sets widths again: once the client width is the same and no rows were added,
  // nothing is touched.
  if (!measured && !newHeadings && !resized) return;

  const bool wasOff = redrawOff_;
  if (!wasOff) SetRedraw(false);
  const int last = count - 1;
  for (size_t i = 0; i < columns; ++i) {
    const int column = fit_.first + static_cast<int>(i);
    const int width = std::max(fit_.headerWidths[i], fit_.textWidths[i]);
    // Columns other than the last get columnExtra_ on top of the wider of heading and text:
    // heading 70 and text 90 give 120 with an extra of 30, but 90 in the last column.
    SetColumnWidth(column, width + (column != last ? columnExtra_ : 0));
  }
  int total = 0;
  // Summed over the whole header, not just the fitted range, because the total is compared with
  // the full client width. Widths are read back as the control accepted them.
  for (int column = 0; column < count; ++column) total += GetColumnWidth(column);
  fit_.totalWidth = total;
  if ((fit_.mode & (kFitGrow | kFitShrink)) != 0 && total != client)
    spreadDifference(client, total);
  if (!wasOff) SetRedraw(true);
  Invalidate();
}

// The columns' total made the client width, as far as the mode allows: a
// surplus to the grow column, a shortage off the shrink column, or either
// spread over the columns in proportion, the last taking what remains. No
// column becomes narrower than 0.
void CZelListCtrl::spreadDifference(int client, int total) {
  const UINT mode = fit_.mode;
  const int diff = client - total;
  // A surplus needs kFitGrow and a shortage needs kFitShrink; otherwise the widths stay as fitted.
  if (!((diff >= 0 || (mode & kFitShrink) != 0) && (diff < 1 || (mode & kFitGrow) != 0))) return;
  const int last = columnCount() - 1;
  fit_.totalWidth = client;
  const auto addTo = [this, last](int column, int amount) {
    if (column < 0 || column > last) column = last;
    // Goes through the width at this moment, so the fitted width is kept and the difference added
    // to it.
    SetColumnWidth(column, std::max(0, GetColumnWidth(column) + amount));
  };
  const bool proportional =
      diff < 0 ? (mode & kFitSpreadShortage) != 0 : (mode & kFitSpreadSurplus) != 0;
  if (!proportional) {
    addTo(diff < 0 ? fit_.shrinkColumn : fit_.growColumn, diff);
    return;
  }
  // With no width to share out in proportion, the percentage below would divide by zero; the grow
  // column takes it instead.
  if (total <= 0) {
    addTo(fit_.growColumn, diff);
    return;
  }
  // Multiplied as long long so that a large width cannot overflow. Columns of 50, 70 and 80 in a
  // client of 240 give 120 percent: 60, 84, and 96 for the last, which absorbs the rounding.
  const int percent = static_cast<int>(static_cast<long long>(client) * 100 / total);
  int used = 0;
  for (int column = 0; column < last; ++column) {
    const int width = std::max(0, GetColumnWidth(column) * percent / 100);
    SetColumnWidth(column, width);
    used += width;
  }
  SetColumnWidth(last, std::max(0, client - used));
}

void CZelListCtrl::measureRowRange(int from, int to, std::vector<int>& widths,
                                   std::vector<bool>& hasText) {
  // The image width counts towards the cell. State images stand in when there is no small image
  // list, and just for a fit that starts at column 0, where they are drawn.
  auto images = reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, LVSIL_SMALL));
  if (images == nullptr && fit_.first == 0) {
    images = reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, LVSIL_STATE));
  }
  int iconWidth = GetSystemMetrics(SM_CXSMICON);
  if (images != nullptr) {
    int cy = 0;
    ImageList_GetIconSize(images, &iconWidth, &cy);
  }
  const bool ownerData = (GetStyle() & LVS_OWNERDATA) != 0;
  const int gap = header_.gap();
  for (size_t i = 0; i < widths.size(); ++i) {
    const int column = fit_.first + static_cast<int>(i);
    LVCOLUMNW info{};
    info.mask = LVCF_SUBITEM;
    // A column can show a sub-item with another number than its position, so the texts are read by
    // the column's iSubItem. The position serves if the query fails.
    int subItem = column;
    if (SendMessage(LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&info)) != 0) {
      subItem = info.iSubItem;
    }
    // Image room is added in column 0, and in an owner-data list in the other columns too.
    const bool showsImage = images != nullptr && (column == 0 || ownerData);
    for (int row = from; row < to; ++row) {
      // One character longer than the size passed on, so the text ends in a zero even when the
      // cell fills the buffer.
      char16_t text[kMaxCellText + 1] = {};
      LVITEMW item{};
      item.iSubItem = subItem;
      item.pszText = text;
      item.cchTextMax = kMaxCellText;
      SendMessage(LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
      int width = 0;
      if (text[0] != 0) {
        width =
            static_cast<int>(SendMessage(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text)));
        hasText[i] = true;
      }
      // Added for rows without text as well, so an image-only column keeps room for its image.
      // Text 80, gap 3 and image 16 make 99.
      if (showsImage) width += gap + iconWidth;
      widths[i] = std::max(widths[i], width);
    }
  }
}

// Keeps one contiguous measured range in fit_ and extends it as the list scrolls. Measured widths
// can grow but not shrink, and a row inside the range is not read again until the record is reset.
bool CZelListCtrl::measureRows() {
  const int count = GetItemCount();
  if (count <= 0) return false;
  const int page = std::max(1, static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)));
  // With 12 rows to a page the window is 300 rows, with 40 it is 400.
  const int window = std::max(10 * page, kMinMeasuredRows);
  int from = 0;
  int to = count;
  if (count >= window) {
    const int top = static_cast<int>(SendMessage(LVM_GETTOPINDEX));
    // The visible page lies inside the measured range, so scrolling there costs no measuring.
    if (fit_.rowStart >= 0 && top >= fit_.rowStart && top + page <= fit_.rowEnd) return false;
    // Half a window on either side of the page. With 1000 rows, a page of 12 and top row 400, rows
    // 250 to 561 are measured.
    from = std::max(0, top - window / 2);
    to = std::min(count, top + page + window / 2);
  }
  const bool haveRange = fit_.rowStart >= 0 && fit_.rowEnd > fit_.rowStart;
  // Catches a short list whose rows are all measured; rows appended to it later raise the upper
  // bound and pass this test.
  if (haveRange && from >= fit_.rowStart && to <= fit_.rowEnd) return false;

  const size_t columns = fit_.textWidths.size();
  std::vector<int> widths(columns, 0);
  std::vector<bool> hasText(columns, false);
  // Overlapping or touching ranges are joined. From [250, 562), a new range [401, 713) measures
  // just rows 562 to 712 and leaves [250, 713).
  if (haveRange && from <= fit_.rowEnd && to >= fit_.rowStart) {
    // Only the rows not measured yet; the range grows over the new one.
    if (from < fit_.rowStart) measureRowRange(from, fit_.rowStart, widths, hasText);
    if (to > fit_.rowEnd) measureRowRange(fit_.rowEnd, to, widths, hasText);
    fit_.rowStart = std::min(fit_.rowStart, from);
    fit_.rowEnd = std::max(fit_.rowEnd, to);
  } else {
    // A jump far away starts a new range, since a gap in between could not be recorded. The widths
    // found earlier stay in force.
    measureRowRange(from, to, widths, hasText);
    fit_.rowStart = from;
    fit_.rowEnd = to;
  }
  for (size_t i = 0; i < columns; ++i) {
    // Padding for the text, which LVM_GETSTRINGWIDTH does not include. A column without any text
    // in these rows gets none.
    const int width = widths[i] + (hasText[i] ? 4 * header_.gap() : 0);
    fit_.textWidths[i] = std::max(fit_.textWidths[i], width);
  }
  return true;
}

// Automatic refits stop once the header reports that the user resized a column, and they need the
// report style, whose value is 1. The result is 1 when a refit applies, even if the unchanged top
// row made it unnecessary.
LRESULT CZelListCtrl::onRefit(WPARAM wParam) {
  const bool applies =
      fit_.enabled && !header_.userResized() && (GetStyle() & 1) != 0 && columnCount() > 0;
  if (!applies) return 0;
  const int top = static_cast<int>(SendMessage(LVM_GETTOPINDEX));
  if (wParam == 0 || top != fit_.lastTopIndex) {
    fit_.lastTopIndex = top;
    applyWidths();
  }
  return 1;
}

// ---- Selection ---------------------------------------------------------------------

void CZelListCtrl::cancelSelection() {
  multiSelectMode_ = false;
  // Each search starts after the item just handled, so the loop ends even where onItemChanging
  // refuses the deselection.
  for (int item = GetNextItem(-1, LVNI_SELECTED); item >= 0;
       item = GetNextItem(item, LVNI_SELECTED)) {
    SetItemState(item, 0, LVIS_SELECTED);
  }
}

// Returning 1 refuses the change and 0 lets it happen. The notification arrives before the item
// changes, so the other items still show their old state here.
LRESULT CZelListCtrl::onItemChanging(const NMLISTVIEW& change) {
  // The SetItemState calls further down send this same notification. The guard lets them through,
  // which the rule that one item stays checked could otherwise refuse.
  if (uncheckingOthers || (change.uChanged & LVIF_STATE) == 0) return 0;
  const UINT changed = change.uOldState ^ change.uNewState;
  // Deselecting is refused too, so the selection present when it was disallowed stays as it is.
  if (!selectionAllowed_ && (changed & LVIS_SELECTED) != 0) return 1;
  if (!singleCheck_ || (changed & LVIS_STATEIMAGEMASK) == 0) return 0;
  const UINT before = stateImageOf(change.uOldState);
  const UINT after = stateImageOf(change.uNewState);
  const int count = GetItemCount();
  // An uncheck is let through if another item is checked as well; otherwise this is the last tick
  // and it stays.
  if (before == 2 && after == 1) {
    for (int item = 0; item < count; ++item) {
      if (item != change.iItem && stateImageOf(GetItemState(item, LVIS_STATEIMAGEMASK)) == 2) {
        return 0;
      }
    }
    return 1;  // one item always stays checked
  }
  if (after == 2) {
    // The clicked item is not changed here: the control checks it itself after the 0 returned
    // below.
    uncheckingOthers = true;
    for (int item = 0; item < count; ++item) {
      if (item != change.iItem && stateImageOf(GetItemState(item, LVIS_STATEIMAGEMASK)) == 2) {
        SetItemState(item, INDEXTOSTATEIMAGEMASK(1), LVIS_STATEIMAGEMASK);
      }
    }
    uncheckingOthers = false;
  }
  return 0;
}

// ---- Drawing -----------------------------------------------------------------------

void CZelListCtrl::drawItem(NMLVCUSTOMDRAW& draw, LRESULT& result) {
  if (redrawOff_) {
    // The control then paints nothing for this item and the old picture remains.
    result = CDRF_SKIPDEFAULT;
    return;
  }
  // Tells the control to take over the colours written into the structure.
  result = CDRF_NEWFONT;
  if (!IsWindowEnabled()) {
    draw.clrText = schemeColour(30);
    draw.clrTextBk = schemeColour(0);
    return;
  }
  const int item = static_cast<int>(draw.nmcd.dwItemSpec);
  bool highlighted = false;
  if (selectionAllowed_) {
    // With LVS_SHOWSELALWAYS the item's own state is asked instead of the draw state, so the
    // highlight does not depend on what the control passes in.
    highlighted = (GetStyle() & LVS_SHOWSELALWAYS) != 0
                      ? (GetItemState(item, LVIS_SELECTED) & LVIS_SELECTED) != 0
                      : (draw.nmcd.uItemState & CDIS_SELECTED) != 0;
  }
  if (highlighted) {
    draw.clrText = schemeColour(12);
    draw.clrTextBk = schemeColour(11);
    // Takes out CDIS_SELECTED, with which the control would paint its system highlight in place of
    // the colours chosen above.
    draw.nmcd.uItemState = CDIS_DEFAULT;
  } else {
    const bool cut = (GetItemState(item, LVIS_CUT) & LVIS_CUT) != 0;
    draw.clrText = schemeColour(cut ? 30 : 3);
    draw.clrTextBk = schemeColour(2);
  }
}

// ---- Context menu ------------------------------------------------------------------

void CZelListCtrl::fillContextMenu(CZelMenu& menu) {
  // An override can rely on a popup being there after calling this one, and openContextMenu gives
  // up if none exists.
  if (menu.m_hMenu == nullptr) menu.CreatePopupMenu();
}

void CZelListCtrl::openContextMenu(POINT client) {
  if (!selectionAllowed_ || !contextMenu_) return;
  CZelMenu menu;
  fillContextMenu(menu);
  if (menu.m_hMenu == nullptr) {
    DBGCHK("The list's context menu has no popup");
    return;
  }
  const int selected = static_cast<int>(SendMessage(LVM_GETSELECTEDCOUNT));
  if (multiSelectMenu_ && (GetStyle() & LVS_SINGLESEL) == 0 && GetItemCount() > 1) {
    const auto add = [&menu](UINT id, const char* text) {
      menu.appendItem(MF_STRING, id, zelutils::translateText(text).c_str());
    };
    // Does nothing in an empty menu, so the list's entries are set apart just when fillContextMenu
    // put some before them.
    menu.appendSeparator(0);
    if (selected >= 2) {
      add(kListCancelSelection, "Cancel Selection");
    } else {
      add(kListSelectAll, "Select All");
      if (selected == 1) add(kListSelectAllBelow, "Select All Below");
      add(kListSelectMultiple, "Select Multiple");
      if (multiSelectMode_) {
        menu.appendSeparator(1);
        add(kListCancelSelection, "Cancel Selection");
      }
    }
  }
  // Reached with no entries when the multi-select part does not apply and the hook added nothing.
  if (menu.GetMenuItemCount() <= 0) return;
  POINT screen = client;
  ClientToScreen(&screen);
  // TPM_RETURNCMD makes the choice the return value instead of a WM_COMMAND; 0 means that nothing
  // was chosen.
  const auto command =
      static_cast<UINT>(trackMenuPaused(menu, TPM_RETURNCMD, screen.x, screen.y, this));
  const int count = GetItemCount();
  switch (command) {
    case 0:
      break;
    case kListSelectAll:
    case kListSelectAllBelow: {
      multiSelectMode_ = true;
      // Starts at the first selected item, which is included. If the selection is gone by now, -1
      // becomes 0 and the whole list is selected.
      const int first = command == kListSelectAll ? 0 : std::max(0, GetNextItem(-1, LVNI_SELECTED));
      for (int item = first; item < count; ++item) SetItemState(item, LVIS_SELECTED, LVIS_SELECTED);
      break;
    }
    case kListSelectMultiple:
      multiSelectMode_ = true;
      break;
    case kListCancelSelection:
      cancelSelection();
      break;
    default:
      // A command outside the list's four belongs to the entries from fillContextMenu. Those
      // entries must avoid the numbers 10 to 13.
      onContextCommand(command);
      break;
  }
}

void CZelListCtrl::onButtonDown(WPARAM wParam, LPARAM lParam) {
  // The cast through SHORT keeps the sign, as a point can be negative on the left or above the
  // client area.
  const POINT point{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  if (selectionAllowed_ && contextMenu_ && isTapAndHold(m_hWnd, point.x, point.y)) {
    SetFocus();
    // Fewer than two selected: the held item becomes the selection first.
    if (SendMessage(LVM_GETSELECTEDCOUNT) < 2) DefWindowProc(WM_LBUTTONDOWN, wParam, lParam);
    openContextMenu(point);
  } else if (selectionAllowed_ && multiSelectMode_ && contextMenu_) {
    // The added Ctrl flag makes a plain tap toggle the item and leaves the rest of the selection
    // alone.
    DefWindowProc(WM_LBUTTONDOWN, wParam | MK_CONTROL, lParam);
  } else {
    DefWindowProc(WM_LBUTTONDOWN, wParam, lParam);
  }
}

// ---- Message map -------------------------------------------------------------------

bool CZelListCtrl::PreTranslateMessage(MSG* message) {
  // Key up comes after the list has moved, so the posted refit sees the new top row. The message
  // still goes on to the list unchanged.
  if (message->message == WM_KEYUP && message->hwnd == m_hWnd) {
    switch (message->wParam) {
      case VK_PRIOR:
      case VK_NEXT:
      case VK_END:
      case VK_HOME:
      case VK_UP:
      case VK_DOWN:
        PostMessage(kMessageListRefit, 1);
        break;
      default:
        break;
    }
  }
  return CListCtrl::PreTranslateMessage(message);
}

bool CZelListCtrl::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_PAINT:
      if (redrawOff_) {
        // Marks the window as painted; otherwise Windows would keep sending WM_PAINT for as long
        // as redrawing is off.
        ValidateRect(m_hWnd, nullptr);
        result = 0;
      } else {
        result = paintThenFrame(*this);
      }
      return true;
    case WM_ERASEBKGND: {
      // Reports the background as erased in either case. With redrawing off nothing is drawn, and
      // the old picture stands.
      result = 1;
      if (redrawOff_) return true;
      HDC dc = reinterpret_cast<HDC>(wParam);
      RECT box{};
      GetClipBox(dc, &box);
      HBRUSH brush = CreateSolidBrush(schemeColour(IsWindowEnabled() ? 2 : 0));
      FillRect(dc, &box, brush);
      DeleteObject(brush);
      SetBkMode(dc, TRANSPARENT);
      return true;
    }
    case WM_SETREDRAW:
      result = Default();
      redrawOff_ = wParam == 0;
      return true;
    case LVM_INSERTCOLUMNW: {
      result = Default();
      if (result != static_cast<LRESULT>(wParam)) {
        DBGCHK("The column went in at another index");
        // A negative result means no column was inserted, so the header and the fit remain
        // untouched.
        if (result < 0) return true;
      }
      if (!headerAttachTried_) attachHeader();
      afterColumnChange();
      // Widen the new column, and the one before when the new one is last,
      // to the heading; never narrower than it is.
      const int inserted = static_cast<int>(result);
      const int last = lastColumn();
      // The former last column had no columnExtra_ and now needs it. Inserting index 2 as the last
      // checks columns 2 and 1; a first column yields -1, which is skipped.
      for (int column : {inserted, inserted == last ? inserted - 1 : -1}) {
        if (column < 0 || header_.m_hWnd == nullptr) continue;
        const int wanted = header_.headerTextWidth(column) + (column != last ? columnExtra_ : 0);
        if (GetColumnWidth(column) < wanted) SetColumnWidth(column, wanted);
      }
      return true;
    }
    case LVM_DELETECOLUMN:
      result = Default();
      afterColumnChange();
      return true;
    case WM_LBUTTONDOWN:
      onButtonDown(wParam, lParam);
      result = 0;
      return true;
    case WM_LBUTTONDBLCLK:
      // A double click leaves multi-select mode: the selection is cleared, then a button press
      // without Ctrl selects the item under the pointer before the control handles the double
      // click.
      if (multiSelectMode_ && contextMenu_ && selectionAllowed_) {
        cancelSelection();
        DefWindowProc(WM_LBUTTONDOWN, wParam & ~static_cast<WPARAM>(MK_CONTROL), lParam);
      }
      result = Default();
      return true;
    case WM_MOUSEWHEEL:
      result = Default();
      PostMessage(kMessageListRefit, 1);
      return true;
    case WM_WINDOWPOSCHANGED: {
      // A new size, or a new frame: a scroll bar that came or went changes
      // the client width the columns fill.
      const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (position != nullptr &&
          ((position->flags & SWP_NOSIZE) == 0 || (position->flags & SWP_FRAMECHANGED) != 0)) {
        // Posted rather than called, so the control has taken in its new size before the client
        // width is read.
        PostMessage(kMessageListRefit, 0);
      }
      result = Default();
      return true;
    }
    case WM_VSCROLL:
      result = Default();
      // Dragging the thumb sends these codes in quick succession, and measuring rows for each
      // would slow the drag. The other scroll codes still ask for a refit.
      if (LOWORD(wParam) != SB_THUMBPOSITION && LOWORD(wParam) != SB_THUMBTRACK) {
        PostMessage(kMessageListRefit, 1);
      }
      return true;
    case WM_TIMER:
      if (wParam == kListFitTimer) {
        // Stopped before the fit, which makes it a single shot. From here on the record covers
        // every column, not just the last.
        KillTimer(kListFitTimer);
        fitTimerId_ = 0;
        fitAllColumns(kFitRowTexts | kFitHeadings | kFitGrow, -1, -1);
      }
      result = Default();
      return true;
    case kMessageListRefit:
      result = onRefit(wParam);
      return true;
    default:
      return CListCtrl::onMessage(message, wParam, lParam, result);
  }
}

CWnd::Reflect CZelListCtrl::onReflected(UINT message, WPARAM wParam, LPARAM lParam,
                                        LRESULT& result) {
  if (message != WM_NOTIFY || lParam == 0) {
    return CListCtrl::onReflected(message, wParam, lParam, result);
  }
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header->code == LVN_ITEMCHANGING) {
    result = onItemChanging(*reinterpret_cast<const NMLISTVIEW*>(lParam));
    return Reflect::Handled;
  }
  if (header->code == NM_CUSTOMDRAW) {
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
    const DWORD stage = draw->nmcd.dwDrawStage;
    if (stage == CDDS_PREPAINT) {
      // Without this answer the control sends no notifications for single items and drawItem is
      // not reached.
      result = CDRF_NOTIFYITEMDRAW;
      return Reflect::Handled;
    }
    if (stage == CDDS_ITEMPREPAINT || stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
      drawItem(*draw, result);
      return Reflect::Handled;
    }
    result = 0;
  }
  return CListCtrl::onReflected(message, wParam, lParam, result);
}

}  // namespace kfUiUtils

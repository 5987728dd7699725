/*
 * Paints the header of a list, measures its headings and notes when the user changes a column's
 * width. Erasing fills the background, and custom draw then sets the colours item by item while
 * the platform draws the contents. Measuring and fitting go through the owning list, held by
 * reference, which must therefore outlive the header.
 */
#include "kfUiUtils/controls/ZelHeaderCtrl.h"

#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/controls/ZelListCtrl.h"
#include "shim/kernel/SystemInfo.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {
namespace {

// In characters, without the terminating zero; columnText's zero-filled buffer has one more
// element, so the text always ends.
constexpr int kMaxHeading = 260;

}  // namespace

CZelHeaderCtrl::CZelHeaderCtrl(CZelListCtrl& list)
    : list_(list), gap_(3 * GetSystemMetrics(SM_CXEDGE)) {}

int CZelHeaderCtrl::columnImage(int column) const {
  HDITEMW item{};
  item.mask = HDI_FORMAT | HDI_IMAGE;
  if (!GetItem(column, &item)) {
    DBGCHK("The header item cannot be read for its image");
    return -1;
  }
  // The format is requested along with the image because iImage counts only when HDF_IMAGE is set.
  return (item.fmt & HDF_IMAGE) != 0 ? item.iImage : -1;
}

CString CZelHeaderCtrl::columnText(int column) const {
  char16_t buffer[kMaxHeading + 1] = {};
  HDITEMW item{};
  item.mask = HDI_FORMAT | HDI_TEXT;
  item.pszText = buffer;
  item.cchTextMax = kMaxHeading;
  if (!GetItem(column, &item)) {
    DBGCHK("The header item cannot be read for its text");
    return CString();
  }
  return (item.fmt & HDF_STRING) != 0 ? CString(buffer) : CString();
}

int CZelHeaderCtrl::headerTextWidth(int column) const {
  const CString text = columnText(column);
  // The list measures the text, so the width follows the list's font. A text of 80, an image of
  // 16, a gap of 6 and a margin of 6 give 80 + 16 + 6 + 12 = 114; the image alone gives 28,
  // without the gap.
  int width = text.IsEmpty()
                  ? 0
                  : static_cast<int>(list_.SendMessage(LVM_GETSTRINGWIDTHW, 0,
                                                       reinterpret_cast<LPARAM>(text.GetString())));
  const auto images = reinterpret_cast<HIMAGELIST>(SendMessage(HDM_GETIMAGELIST));
  if (images != nullptr && columnImage(column) >= 0) {
    int cx = 0;
    int cy = 0;
    ImageList_GetIconSize(images, &cx, &cy);
    width += cx + (text.IsEmpty() ? 0 : gap_);
  }
  return width + 2 * list_.listTextMargin();
}

bool CZelHeaderCtrl::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message != WM_ERASEBKGND) return CHeaderCtrl::onMessage(message, wParam, lParam, result);
  HDC dc = reinterpret_cast<HDC>(wParam);
  if (m_hWnd == nullptr || dc == nullptr) {
    DBGCHK("The header has no window or no device context to erase");
  } else {
    RECT client{};
    GetClientRect(&client);
    HBRUSH brush = CreateSolidBrush(schemeColour(6));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
  }
  // Tells the platform that the background is done, so it does not erase again.
  result = 1;
  return true;
}

CWnd::Reflect CZelHeaderCtrl::onReflected(UINT message, WPARAM wParam, LPARAM lParam,
                                          LRESULT& result) {
  if (message != WM_NOTIFY || lParam == 0 ||
      reinterpret_cast<const NMHDR*>(lParam)->code != NM_CUSTOMDRAW) {
    return CHeaderCtrl::onReflected(message, wParam, lParam, result);
  }
  const auto* draw = reinterpret_cast<const NMCUSTOMDRAW*>(lParam);
  result = 0;
  if (draw->dwDrawStage == CDDS_PREPAINT) {
    // Asks for a notification per item; without this answer the item stage below would not arrive.
    result = CDRF_NOTIFYITEMDRAW;
  } else if (draw->dwDrawStage == CDDS_ITEMPREPAINT) {
    const COLORREF background = schemeColour((draw->uItemState & CDIS_SELECTED) != 0 ? 7 : 6);
    SetTextColor(draw->hdc, schemeColour(8));
    SetBkColor(draw->hdc, background);
    const auto images = reinterpret_cast<HIMAGELIST>(SendMessage(HDM_GETIMAGELIST));
    // Image backgrounds are filled with the item's colour. The image list serves all items, so it
    // is set anew for each, pressed or not.
    if (images != nullptr) ImageList_SetBkColor(images, background);
    result = CDRF_NOTIFYITEMDRAW;
  }
  return Reflect::Handled;
}

bool CZelHeaderCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_NOTIFY && lParam != 0) {
    // For other notifications only the common hdr part is valid, so the code is checked before
    // iItem or iButton is read.
    const auto* notice = reinterpret_cast<const NMHEADERW*>(lParam);
    switch (notice->hdr.code) {
      case HDN_BEGINTRACKA:
      case HDN_BEGINTRACKW:
        // Set as soon as a drag begins, even if the width ends up unchanged; nothing in this class
        // clears it.
        userResized_ = true;
        break;
      case HDN_DIVIDERDBLCLICKW:
        userResized_ = true;
        if (notice->iButton == 0) {
          list_.fitColumn(notice->iItem, 3);
          // The fit replaces the default handling: result is 1 and the base class is not called.
          // Button 0 is the left one; other buttons go on to the base class, though the column
          // still counts as resized.
          if (result != nullptr) *result = 1;
          return true;
        }
        break;
      default:
        break;
    }
  }
  return CHeaderCtrl::OnChildNotify(message, wParam, lParam, result);
}

}  // namespace kfUiUtils

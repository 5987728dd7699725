/*
 * Carries out the control operations that need a text buffer or a filled record around their
 * message. Each one builds its record or buffer locally, sends its address in the LPARAM and turns
 * the answer into a plain value. The records start zeroed, and where a record has a mask, it tells
 * the control which fields count.
 */
#include "shim/mfc/Controls.h"

#include <algorithm>

namespace {

// A text the control gives through a length message and a copy message.
CString textOf(const CWnd& control, UINT lengthMessage, UINT textMessage, int index) {
  // The length leaves out the terminator; an error answer is negative, so it ends as empty text
  // just like a length of 0.
  const LRESULT length = control.SendMessage(lengthMessage, static_cast<WPARAM>(index));
  CString text;
  if (length <= 0) return text;
  char16_t* buffer = text.GetBuffer(static_cast<int>(length));
  const LRESULT copied = control.SendMessage(textMessage, static_cast<WPARAM>(index),
                                             reinterpret_cast<LPARAM>(buffer));
  // The copy's answer is held to the buffer: with a length of 5, an error of -1 gives 0 characters
  // and an answer of 9 gives 5.
  text.ReleaseBuffer(static_cast<int>(std::clamp<LRESULT>(copied, 0, length)));
  return text;
}

// Characters in a fixed item text buffer, terminator included, so longer item texts come back cut.
constexpr int kItemTextMax = 1024;

}  // namespace

void CListBox::GetText(int index, CString& text) const {
  text = textOf(*this, LB_GETTEXTLEN, LB_GETTEXT, index);
}

void CComboBox::GetLBText(int index, CString& text) const {
  text = textOf(*this, CB_GETLBTEXTLEN, CB_GETLBTEXT, index);
}

int CListCtrl::InsertColumn(int index, LPCWSTR heading, int format, int width) {
  LVCOLUMNW column{};
  // A negative width, the default, leaves LVCF_WIDTH out, so the control ignores the -1 in cx and
  // picks its own width.
  column.mask = LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM | (width >= 0 ? LVCF_WIDTH : 0);
  column.fmt = format;
  column.cx = width;
  column.pszText = const_cast<LPWSTR>(heading);
  column.iSubItem = index;
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column)));
}

int CListCtrl::InsertItem(int index, LPCWSTR text, int image) {
  LVITEMW item{};
  // As with the column's width, the default image of -1 is stored but not flagged, so it is never
  // taken for an image index.
  item.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0);
  item.iItem = index;
  item.pszText = const_cast<LPWSTR>(text);
  item.iImage = image;
  return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

bool CListCtrl::SetItemText(int item, int subItem, LPCWSTR text) {
  LVITEMW record{};
  record.iSubItem = subItem;
  record.pszText = const_cast<LPWSTR>(text);
  return SendMessage(LVM_SETITEMTEXTW, item, reinterpret_cast<LPARAM>(&record)) != 0;
}

CString CListCtrl::GetItemText(int item, int subItem) const {
  char16_t buffer[kItemTextMax] = {};
  LVITEMW record{};
  record.iSubItem = subItem;
  record.pszText = buffer;
  record.cchTextMax = kItemTextMax;
  const LRESULT copied = SendMessage(LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&record));
  // At most 1023 characters are taken, which leaves room for the terminator; a negative answer
  // gives empty text.
  return CString(buffer, static_cast<int>(std::clamp<LRESULT>(copied, 0, kItemTextMax - 1)));
}

bool CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  LVITEMW record{};
  record.state = state;
  record.stateMask = mask;
  return SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item),
                     reinterpret_cast<LPARAM>(&record)) != 0;
}

bool CListCtrl::SetItemData(int item, DWORD_PTR data) {
  LVITEMW record{};
  record.mask = LVIF_PARAM;
  record.iItem = item;
  record.lParam = static_cast<LPARAM>(data);
  return SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&record)) != 0;
}

DWORD_PTR CListCtrl::GetItemData(int item) const {
  LVITEMW record{};
  record.mask = LVIF_PARAM;
  record.iItem = item;
  // A failed read gives 0, which a caller cannot tell from an item whose data is 0.
  if (SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&record)) == 0) return 0;
  return static_cast<DWORD_PTR>(record.lParam);
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() const {
  HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
  if (header == nullptr) return nullptr;
  // A connected header object wins over the view, so callers reach its overrides; an object of
  // another class fails the cast and the view is used instead.
  if (auto* known = dynamic_cast<CHeaderCtrl*>(CWnd::FromHandlePermanent(header))) return known;
  // The one view is pointed at the current header on each such call. The list owns it, so callers
  // must not delete it or keep it beyond the list's life.
  headerView_.m_hWnd = header;
  return &headerView_;
}

HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<LPWSTR>(text);
  return InsertItem(&insert);
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const {
  char16_t buffer[kItemTextMax] = {};
  TVITEMW record{};
  record.mask = TVIF_TEXT | TVIF_HANDLE;
  record.hItem = item;
  record.pszText = buffer;
  record.cchTextMax = kItemTextMax;
  // The buffer is only used after a successful read; a failure gives empty text.
  if (!GetItem(&record)) return CString();
  return CString(buffer);
}

bool CTreeCtrl::SetItemText(HTREEITEM item, LPCWSTR text) {
  TVITEMW record{};
  record.mask = TVIF_TEXT | TVIF_HANDLE;
  record.hItem = item;
  record.pszText = const_cast<LPWSTR>(text);
  return SetItem(&record);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  TVITEMW record{};
  record.mask = TVIF_PARAM | TVIF_HANDLE;
  record.hItem = item;
  if (!GetItem(&record)) return 0;
  return static_cast<DWORD_PTR>(record.lParam);
}

bool CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  TVITEMW record{};
  record.mask = TVIF_PARAM | TVIF_HANDLE;
  record.hItem = item;
  record.lParam = static_cast<LPARAM>(data);
  return SetItem(&record);
}

bool CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
  TVITEMW record{};
  record.mask = TVIF_STATE | TVIF_HANDLE;
  record.hItem = item;
  record.state = state;
  // Only the bits in the mask change: state 0 with mask TVIS_BOLD clears bold and leaves the rest
  // alone.
  record.stateMask = mask;
  return SetItem(&record);
}

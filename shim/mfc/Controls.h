// Wrappers of the standard and common controls: each sends its control's
// messages. Made on a handle, a wrapper is a view of that control: in no map,
// it never destroys the window. Connected (created, subclassed, DDX_Control)
// it is the control's object.
#pragma once

#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/mfc/CString.h"
#include "shim/mfc/Wnd.h"

// Owner-drawn controls: WM_DRAWITEM and WM_MEASUREITEM reflected by the
// parent go to DrawItem and MeasureItem.
template <class Base>
class COwnerDrawn : public Base {
 public:
  // Does nothing by default, yet the message still counts as handled, so an owner-drawn control
  // stays blank until a derived class overrides this.
  virtual void DrawItem(LPDRAWITEMSTRUCT /*item*/) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT /*item*/) {}
  // The LPARAM is a pointer to the sender's structure. MeasureItem answers by writing into that
  // structure, so its changes reach the sender without a copy back.
  bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == WM_DRAWITEM) {
      DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    } else if (message == WM_MEASUREITEM) {
      MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
    } else {
      // Other notifications keep the base class's handling; a derived class that overrides this
      // must likewise pass on what it does not use, or drawing stops.
      return Base::OnChildNotify(message, wParam, lParam, result);
    }
    // The caller may pass no result slot. Returning true reports the message as handled whether or
    // not a slot was there.
    if (result != nullptr) *result = TRUE;
    return true;
  }
};

// A wrapper class: a view when made on a handle.
class CControlView : public CWnd {
 public:
  CControlView() = default;
  // Explicit, so a bare HWND does not silently turn into a wrapper where a window object is
  // expected.
  explicit CControlView(HWND window) { m_hWnd = window; }
};

class CButton : public COwnerDrawn<CControlView> {
 public:
  CButton() = default;
  // COwnerDrawn has no constructor that takes a handle, so the owner-drawn wrappers set the member
  // themselves instead of passing it up.
  explicit CButton(HWND window) { m_hWnd = window; }
  bool Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // Create here hides the one in CWnd, so the call must be qualified. The window class is fixed
    // by the wrapper; the caller chooses the rest.
    return CWnd::Create(WC_BUTTON, text, style, rect, parent, id);
  }
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  // The button's own style bits are in the low word: a window style of 0x50010003 gives 3, without
  // the general window bits above.
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  void SetButtonStyle(UINT style, bool redraw = true) {
    SendMessage(BM_SETSTYLE, style, redraw ? TRUE : FALSE);
  }
  // A derived class that does not override this reports the name of its nearest base that does.
  const char* runtimeClassName() const override { return "CButton"; }
};

class CStatic : public CControlView {
 public:
  CStatic() = default;
  explicit CStatic(HWND window) : CControlView(window) {}
  // The default id suits labels that are never looked up; statics that share it cannot be told
  // apart by id.
  bool Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF) {
    return CWnd::Create(WC_STATIC, text, style, rect, parent, id);
  }
  // Returns the bitmap that was set before, or null. The wrapper deletes neither the old nor the
  // new one, so the caller must keep track of both.
  HBITMAP SetBitmap(HBITMAP bitmap) {
    return reinterpret_cast<HBITMAP>(
        SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  }
  HBITMAP GetBitmap() const {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP));
  }
  // STM_SETICON takes the handle in the WPARAM, whereas STM_SETIMAGE above takes the image kind
  // there and the handle in the LPARAM.
  HICON SetIcon(HICON icon) {
    return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
  }
  const char* runtimeClassName() const override { return "CStatic"; }
};

class CEdit : public CControlView {
 public:
  CEdit() = default;
  explicit CEdit(HWND window) : CControlView(window) {}
  bool Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_EDIT, u"", style, rect, parent, id);
  }
  // Setting the selection does not scroll by itself, so the caret is brought into view afterwards
  // unless noScroll is set. A range of 0 to -1 selects all the text.
  void SetSel(int start, int end, bool noScroll = false) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    if (!noScroll) SendMessage(EM_SCROLLCARET);
  }
  // The positions come back through two DWORDs because the message's return value packs each into
  // 16 bits, too few for a position such as 70000. Both start at 0 in case the control writes
  // nothing.
  void GetSel(int& start, int& end) const {
    DWORD s = 0, e = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
  }
  // With an empty selection the text is inserted at the caret. By default the user cannot undo the
  // change.
  void ReplaceSel(LPCWSTR text, bool canUndo = false) {
    SendMessage(EM_REPLACESEL, canUndo ? TRUE : FALSE, reinterpret_cast<LPARAM>(text));
  }
  void SetLimitText(UINT maximum) { SendMessage(EM_LIMITTEXT, maximum); }
  UINT GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT)); }
  int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
  bool GetModify() const { return SendMessage(EM_GETMODIFY) != 0; }
  void SetModify(bool modified = true) { SendMessage(EM_SETMODIFY, modified ? TRUE : FALSE); }
  void SetPasswordChar(char16_t c) { SendMessage(EM_SETPASSWORDCHAR, c); }
  const char* runtimeClassName() const override { return "CEdit"; }
};

class CListBox : public COwnerDrawn<CControlView> {
 public:
  CListBox() = default;
  explicit CListBox(HWND window) { m_hWnd = window; }
  bool Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_LISTBOX, u"", style, rect, parent, id);
  }
  // Gives the new item's index, which in a sorted list need not be the last. Use this index, not
  // the count, to attach data with SetItemData; a negative value is an error.
  int AddString(LPCWSTR text) {
    return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
  // An index of -1 clears the selection, and the answer is then LB_ERR although nothing went
  // wrong.
  int SetCurSel(int index) { return static_cast<int>(SendMessage(LB_SETCURSEL, index)); }
  int GetTopIndex() const { return static_cast<int>(SendMessage(LB_GETTOPINDEX)); }
  int SetTopIndex(int index) { return static_cast<int>(SendMessage(LB_SETTOPINDEX, index)); }
  void GetText(int index, CString& text) const;
  // An error answer of -1 becomes a value with all bits set, so data of that same value cannot be
  // told from a failure.
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, index));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(SendMessage(LB_SETITEMDATA, index, static_cast<LPARAM>(data)));
  }
  // The search begins after `start` and wraps round to the top, so -1 searches from the first
  // item. It compares whole texts without regard to case.
  int FindStringExact(int start, LPCWSTR text) const {
    return static_cast<int>(SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(start),
                                        reinterpret_cast<LPARAM>(text)));
  }
  const char* runtimeClassName() const override { return "CListBox"; }
};

// Mirrors CListBox with the CB_ messages: indices, negative error answers and the start of a
// search follow the same rules.
class CComboBox : public COwnerDrawn<CControlView> {
 public:
  CComboBox() = default;
  explicit CComboBox(HWND window) { m_hWnd = window; }
  bool Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_COMBOBOX, u"", style, rect, parent, id);
  }
  int AddString(LPCWSTR text) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, index)); }
  void GetLBText(int index, CString& text) const;
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, index));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, index, static_cast<LPARAM>(data)));
  }
  int FindStringExact(int start, LPCWSTR text) const {
    return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start),
                                        reinterpret_cast<LPARAM>(text)));
  }
  void ShowDropDown(bool show = true) { SendMessage(CB_SHOWDROPDOWN, show ? TRUE : FALSE); }
  bool GetDroppedState() const { return SendMessage(CB_GETDROPPEDSTATE) != 0; }
  const char* runtimeClassName() const override { return "CComboBox"; }
};

class CHeaderCtrl : public CControlView {
 public:
  CHeaderCtrl() = default;
  explicit CHeaderCtrl(HWND window) : CControlView(window) {}
  int GetItemCount() const { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }
  // The caller sets the mask first to choose the fields, and for text also supplies the buffer and
  // its size. SetItem reads the same record the other way.
  bool GetItem(int index, HDITEMW* item) const {
    return SendMessage(HDM_GETITEMW, index, reinterpret_cast<LPARAM>(item)) != 0;
  }
  bool SetItem(int index, HDITEMW* item) {
    return SendMessage(HDM_SETITEMW, index, reinterpret_cast<LPARAM>(item)) != 0;
  }
  bool GetItemRect(int index, LPRECT rect) const {
    return SendMessage(HDM_GETITEMRECT, index, reinterpret_cast<LPARAM>(rect)) != 0;
  }
  const char* runtimeClassName() const override { return "CHeaderCtrl"; }
};

class CListCtrl : public CControlView {
 public:
  CListCtrl() = default;
  explicit CListCtrl(HWND window) : CControlView(window) {}
  bool Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_LISTVIEWW, u"", style, rect, parent, id);
  }
  int InsertColumn(int index, LPCWSTR heading, int format = 0, int width = -1);
  int InsertItem(int index, LPCWSTR text, int image = -1);
  bool SetItemText(int item, int subItem, LPCWSTR text);
  CString GetItemText(int item, int subItem) const;
  int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
  // The items after the deleted one move down by one: once item 2 is gone, the old item 3 is item
  // 2. Loops that delete several should run from the end.
  bool DeleteItem(int item) { return SendMessage(LVM_DELETEITEM, item) != 0; }
  bool DeleteAllItems() { return SendMessage(LVM_DELETEALLITEMS) != 0; }
  // The given item is itself left out of the search. Start with -1 and pass each answer back in to
  // visit all matches, until -1 comes back.
  int GetNextItem(int item, UINT flags) const {
    return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(item), flags));
  }
  bool SetItemState(int item, UINT state, UINT mask);
  UINT GetItemState(int item, UINT mask) const {
    return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, item, mask));
  }
  bool SetItemData(int item, DWORD_PTR data);
  DWORD_PTR GetItemData(int item) const;
  bool EnsureVisible(int item, bool partialOk) {
    return SendMessage(LVM_ENSUREVISIBLE, item, partialOk ? TRUE : FALSE) != 0;
  }
  int GetColumnWidth(int column) const {
    return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, column));
  }
  bool SetColumnWidth(int column, int width) {
    return SendMessage(LVM_SETCOLUMNWIDTH, column, width) != 0;
  }
  // The WPARAM is a mask, and 0 means that the whole extended style is replaced. Bits missing from
  // `style` are turned off, so to add one, pass the wanted old bits along with it. Returns the
  // previous style.
  DWORD SetExtendedStyle(DWORD style) {
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style));
  }
  HIMAGELIST SetImageList(HIMAGELIST list, int kind) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(LVM_SETIMAGELIST, kind, reinterpret_cast<LPARAM>(list)));
  }
  // A view of the list's header (its object when one is connected).
  CHeaderCtrl* GetHeaderCtrl() const;
  const char* runtimeClassName() const override { return "CListCtrl"; }

 private:
  // Mutable because the const GetHeaderCtrl stores the header's handle here; a member, so that the
  // pointer it returns outlives the call.
  mutable CHeaderCtrl headerView_;
};

class CTreeCtrl : public CControlView {
 public:
  CTreeCtrl() = default;
  explicit CTreeCtrl(HWND window) : CControlView(window) {}
  bool Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_TREEVIEWW, u"", style, rect, parent, id);
  }
  // Sets only the text and the place. Data or state has to be added later through the returned
  // handle, or given at once through the overload that takes a record.
  HTREEITEM InsertItem(LPCWSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = nullptr);
  HTREEITEM InsertItem(TVINSERTSTRUCTW* insert) {
    return reinterpret_cast<HTREEITEM>(
        SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(insert)));
  }
  bool DeleteItem(HTREEITEM item) {
    return SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)) != 0;
  }
  // Deleting the TVI_ROOT pseudo item removes the whole tree.
  bool DeleteAllItems() { return DeleteItem(TVI_ROOT); }
  // The getters below are this call with a fixed code. Null means there is no such item, which
  // ends a walk: take GetChildItem for the first child, then GetNextSiblingItem until null.
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(
        SendMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
  HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  // A null item takes the selection away.
  bool SelectItem(HTREEITEM item) {
    return SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)) != 0;
  }
  bool Expand(HTREEITEM item, UINT code) {
    return SendMessage(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)) != 0;
  }
  // The record needs its mask and hItem filled in beforehand; the text and data getters do this
  // with TVIF_HANDLE and the flag of the field they want.
  bool GetItem(TVITEMW* item) const {
    return SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)) != 0;
  }
  bool SetItem(TVITEMW* item) {
    return SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)) != 0;
  }
  CString GetItemText(HTREEITEM item) const;
  bool SetItemText(HTREEITEM item, LPCWSTR text);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  bool SetItemData(HTREEITEM item, DWORD_PTR data);
  UINT GetItemState(HTREEITEM item, UINT mask) const {
    return static_cast<UINT>(SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
  }
  bool SetItemState(HTREEITEM item, UINT state, UINT mask);
  HIMAGELIST SetImageList(HIMAGELIST list, int kind) {
    return reinterpret_cast<HIMAGELIST>(
        SendMessage(TVM_SETIMAGELIST, kind, reinterpret_cast<LPARAM>(list)));
  }
  const char* runtimeClassName() const override { return "CTreeCtrl"; }
};

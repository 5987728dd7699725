// Wrappers of drawing objects. CBitmap, CBrush, CPen, CFont and CImageList own
// their handle (deleted with the object unless detached). A CDC owns only a
// DC it created; Attach wraps one it does not own. SelectObject answers the
// previous handle: there are no temporary wrappers of drawing objects.
#pragma once

#include "shim/commctrl/CommonControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/mfc/Geometry.h"
#include "shim/mfc/Wnd.h"

// Holds one GDI handle and deletes it on destruction. The derived classes add creation calls and a
// typed conversion but no state, so the base destructor serves them all.
class CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject() { DeleteObject(); }
  // A copy would leave two owners of one handle, and each would delete it.
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  HGDIOBJ m_hObject = nullptr;
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  operator HGDIOBJ() const { return m_hObject; }
  // False when the object already holds one.
  bool Attach(HGDIOBJ object);
  // Ownership passes to the caller, who then has to delete the handle.
  HGDIOBJ Detach();
  bool DeleteObject();
  // Answers the number of bytes written, 0 on failure. GetBitmap and GetLogFont compare it with
  // the full record size, so a handle of another kind is reported as false.
  int GetObject(int size, void* buffer) const { return GetObjectW(m_hObject, size, buffer); }
};

class CBitmap : public CGdiObject {
 public:
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
  // From the calling thread's current resource module.
  bool LoadBitmap(UINT id);
  bool LoadBitmap(LPCWSTR name);
  bool CreateCompatibleBitmap(HDC dc, int width, int height);
  bool GetBitmap(BITMAP* bitmap) const {
    return GetObject(sizeof(BITMAP), bitmap) == static_cast<int>(sizeof(BITMAP));
  }
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  // A constructor cannot report failure; m_hObject stays null when the brush could not be made.
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
  bool CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }
  bool CreatePen(int style, int width, COLORREF color) {
    return Attach(::CreatePen(style, width, color));
  }
};

class CFont : public CGdiObject {
 public:
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
  bool CreateFontIndirect(const LOGFONTW* font) { return Attach(::CreateFontIndirectW(font)); }
  bool GetLogFont(LOGFONTW* font) const {
    return GetObject(sizeof(LOGFONTW), font) == static_cast<int>(sizeof(LOGFONTW));
  }
};

// Kept apart from CGdiObject because an image list is freed with ImageList_Destroy, not
// DeleteObject.
class CImageList {
 public:
  CImageList() = default;
  ~CImageList() { DeleteImageList(); }
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;

  HIMAGELIST m_hImageList = nullptr;
  operator HIMAGELIST() const { return m_hImageList; }
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }
  bool Create(int cx, int cy, UINT flags, int initial, int grow);
  bool Attach(HIMAGELIST list);
  HIMAGELIST Detach();
  bool DeleteImageList();
  int Add(HBITMAP image, HBITMAP mask) { return ImageList_Add(m_hImageList, image, mask); }
  // Pixels of the key color become the transparent part, so no separate mask bitmap is needed.
  int Add(HBITMAP image, COLORREF key) { return ImageList_AddMasked(m_hImageList, image, key); }
  int Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  COLORREF SetBkColor(COLORREF color) { return ImageList_SetBkColor(m_hImageList, color); }
  bool Draw(HDC dc, int index, POINT at, UINT style) {
    return ImageList_Draw(m_hImageList, index, dc, at.x, at.y, style) != FALSE;
  }
};

// Wraps a device context, with most drawing calls passed straight to the system on m_hDC. Whether
// destruction deletes the handle depends on owned_, which is false for a handle taken with Attach.
class CDC {
 public:
  CDC() = default;
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  // Wraps a DC it will not delete.
  bool Attach(HDC dc);
  HDC Detach();
  // A memory DC it owns.
  bool CreateCompatibleDC(CDC* dc);
  bool DeleteDC();

  // The caller keeps the returned handle and selects it back before the new object is deleted,
  // since GDI does not free an object properly while it is selected into a DC.
  HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
  HGDIOBJ SelectObject(const CGdiObject* object) {
    return SelectObject(object != nullptr ? object->m_hObject : nullptr);
  }
  HGDIOBJ SelectStockObject(int index) { return SelectObject(GetStockObject(index)); }
  int SaveDC() { return ::SaveDC(m_hDC); }
  // Takes the value from SaveDC, or a negative number counted back from the current state: -1
  // restores the latest save.
  bool RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved) != FALSE; }
  COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
  COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
  void FillRect(const RECT* rect, HBRUSH brush) { ::FillRect(m_hDC, rect, brush); }
  void FillSolidRect(const RECT* rect, COLORREF color);
  // Outlines with the selected pen and fills with the selected brush, unlike FillRect, which is
  // handed its brush.
  bool Rectangle(const RECT* rect) {
    return ::Rectangle(m_hDC, rect->left, rect->top, rect->right, rect->bottom) != FALSE;
  }
  CPoint MoveTo(int x, int y) {
    // Starts at zero, so a failed move answers (0, 0).
    POINT previous{};
    ::MoveToEx(m_hDC, x, y, &previous);
    return previous;
  }
  // Draws up to but not including the end point, which becomes the new current position.
  bool LineTo(int x, int y) { return ::LineTo(m_hDC, x, y) != FALSE; }
  bool DrawEdge(LPRECT rect, UINT edge, UINT flags) {
    return ::DrawEdge(m_hDC, rect, edge, flags) != FALSE;
  }
  // Drawn by XOR: a second call with the same rectangle removes it.
  void DrawFocusRect(const RECT* rect) { ::DrawFocusRect(m_hDC, rect); }
  // With DT_CALCRECT nothing is drawn and `rect` is changed to fit the text, which is why it is
  // not const. A length of -1 means text ended by a null character.
  int DrawText(LPCWSTR text, int length, LPRECT rect, UINT format) {
    return ::DrawTextW(m_hDC, text, length, rect, format);
  }
  bool ExtTextOut(int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length) {
    return ::ExtTextOutW(m_hDC, x, y, options, rect, text, length, nullptr) != FALSE;
  }
  CSize GetTextExtent(LPCWSTR text, int length) const;
  bool GetTextMetrics(TEXTMETRICW* metrics) const {
    return ::GetTextMetricsW(m_hDC, metrics) != FALSE;
  }
  bool BitBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, DWORD rop) {
    // The source may be null for raster operations that use none, such as BLACKNESS.
    return ::BitBlt(m_hDC, x, y, width, height, source != nullptr ? source->m_hDC : nullptr, xSrc,
                    ySrc, rop) != FALSE;
  }
  bool PatBlt(int x, int y, int width, int height, DWORD rop) {
    return ::PatBlt(m_hDC, x, y, width, height, rop) != FALSE;
  }
  int IntersectClipRect(const RECT* rect) {
    return ::IntersectClipRect(m_hDC, rect->left, rect->top, rect->right, rect->bottom);
  }
  int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }

 private:
  // Set only by a successful CreateCompatibleDC; Attach and Detach clear it.
  bool owned_ = false;
};

// BeginPaint and EndPaint.
class CPaintDC : public CDC {
 public:
  // The window must not be null here, unlike in CClientDC and CWindowDC, because its handle is
  // read without a test.
  explicit CPaintDC(CWnd* window);
  ~CPaintDC() override;
  // Filled by BeginPaint and needed unchanged by EndPaint. Handlers can read the area to repaint
  // from rcPaint.
  PAINTSTRUCT m_ps{};

 private:
  HWND window_;
};

// GetDC (client area) and ReleaseDC.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* window);
  ~CClientDC() override;

 private:
  // The handle is kept rather than the CWnd, so the release does not depend on that object still
  // existing.
  HWND window_;
};

// GetWindowDC and ReleaseDC.
class CWindowDC : public CDC {
 public:
  explicit CWindowDC(CWnd* window);
  ~CWindowDC() override;

 private:
  HWND window_;
};

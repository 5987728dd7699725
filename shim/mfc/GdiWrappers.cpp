/*
 * Moves GDI, image list and device context handles in and out of their wrappers. Creation and
 * loading of bitmaps and image lists pass through Attach, which refuses a null handle and a
 * wrapper that is already full. Deletion passes through Detach, so the member is empty before the
 * system call runs. For device contexts a flag set in CreateCompatibleDC decides whether DeleteDC
 * really deletes; the paint, client and window variants detach in their destructors and give the
 * handle back with the matching call.
 */
#include "shim/mfc/GdiWrappers.h"

#include "shim/mfc/WinThread.h"
#include "shim/user/Resources.h"

bool CGdiObject::Attach(HGDIOBJ object) {
  if (object == nullptr || m_hObject != nullptr) return false;
  m_hObject = object;
  return true;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ object = m_hObject;
  m_hObject = nullptr;
  return object;
}

bool CGdiObject::DeleteObject() {
  if (m_hObject == nullptr) return false;
  // Detaching first keeps the destructor from deleting the same handle a second time.
  return ::DeleteObject(Detach()) != FALSE;
}

bool CBitmap::LoadBitmap(UINT id) {
  return Attach(LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(id))));
}

bool CBitmap::LoadBitmap(LPCWSTR name) { return Attach(LoadBitmapW(AfxGetResourceHandle(), name)); }

bool CBitmap::CreateCompatibleBitmap(HDC dc, int width, int height) {
  return Attach(::CreateCompatibleBitmap(dc, width, height));
}

bool CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
  return Attach(ImageList_Create(cx, cy, flags, initial, grow));
}

bool CImageList::Attach(HIMAGELIST list) {
  if (list == nullptr || m_hImageList != nullptr) return false;
  m_hImageList = list;
  return true;
}

HIMAGELIST CImageList::Detach() {
  HIMAGELIST list = m_hImageList;
  m_hImageList = nullptr;
  return list;
}

bool CImageList::DeleteImageList() {
  if (m_hImageList == nullptr) return false;
  return ImageList_Destroy(Detach()) != FALSE;
}

CDC::~CDC() { DeleteDC(); }

bool CDC::Attach(HDC dc) {
  if (dc == nullptr || m_hDC != nullptr) return false;
  m_hDC = dc;
  owned_ = false;
  return true;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  m_hDC = nullptr;
  owned_ = false;
  return dc;
}

bool CDC::CreateCompatibleDC(CDC* dc) {
  if (m_hDC != nullptr) return false;
  // A null argument gives a memory DC compatible with the screen.
  m_hDC = ::CreateCompatibleDC(dc != nullptr ? dc->m_hDC : nullptr);
  owned_ = m_hDC != nullptr;
  return owned_;
}

bool CDC::DeleteDC() {
  if (m_hDC == nullptr) return false;
  // Read before Detach, which resets the flag. A merely wrapped DC is dropped without being
  // deleted, and the answer is then false.
  const bool owned = owned_;
  HDC dc = Detach();
  return owned && ::DeleteDC(dc) != FALSE;
}

void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
  // An opaque text call without characters fills the rectangle with the background color, so no
  // brush has to be made. The old color is put back afterwards.
  const COLORREF previous = ::SetBkColor(m_hDC, color);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, previous);
}

CSize CDC::GetTextExtent(LPCWSTR text, int length) const {
  SIZE size{};
  ::GetTextExtentPoint32W(m_hDC, text, length, &size);
  return size;
}

CPaintDC::CPaintDC(CWnd* window) : window_(window->m_hWnd) { Attach(BeginPaint(window_, &m_ps)); }
CPaintDC::~CPaintDC() {
  // Emptied first so that the base destructor finds nothing to delete; EndPaint releases the DC.
  Detach();
  EndPaint(window_, &m_ps);
}

// A null window gives the DC of the whole screen, and the stored null is passed to ReleaseDC
// again.
CClientDC::CClientDC(CWnd* window) : window_(window != nullptr ? window->m_hWnd : nullptr) {
  Attach(::GetDC(window_));
}
CClientDC::~CClientDC() { ::ReleaseDC(window_, Detach()); }

CWindowDC::CWindowDC(CWnd* window) : window_(window != nullptr ? window->m_hWnd : nullptr) {
  Attach(::GetWindowDC(window_));
}
CWindowDC::~CWindowDC() { ::ReleaseDC(window_, Detach()); }

// Wrappers: who owns a handle, views of controls, CenterWindow, ModifyStyle.
#include "shim/mfc/Controls.h"
#include "shim/mfc/GdiWrappers.h"
#include "shim/mfc/tests/MfcTestSupport.h"

namespace mfctest {
namespace {

using WrappersTest = MfcTest;

TEST_F(WrappersTest, DrawingObjectsOwnTheirHandleAndADcOnlyOneItMade) {
  HBRUSH kept = nullptr;
  HBRUSH deleted = nullptr;
  {
    CBrush brush(RGB(1, 2, 3));
    // The raw handles are copied out so they can be tried after the wrappers are gone.
    deleted = brush;
    CBrush detached(RGB(4, 5, 6));
    kept = static_cast<HBRUSH>(detached.Detach());
  }
  // Deleting fails because the brush's destructor already did it, while the detached handle is
  // still the caller's to delete.
  EXPECT_FALSE(DeleteObject(deleted));
  EXPECT_TRUE(DeleteObject(kept));

  HDC made = nullptr;
  {
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    made = dc;
  }
  EXPECT_FALSE(DeleteDC(made));
  HDC foreign = CreateCompatibleDC(nullptr);
  {
    CDC dc;
    ASSERT_TRUE(dc.Attach(foreign));
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    // The pen is destroyed before the DC wrapper, so the previous object must be selected back
    // while the pen still exists.
    HGDIOBJ previous = dc.SelectObject(&pen);
    EXPECT_NE(previous, nullptr);
    EXPECT_EQ(dc.SelectObject(previous), pen.m_hObject);
  }
  // A DC taken over with Attach outlives its wrapper, so the test deletes it.
  EXPECT_TRUE(DeleteDC(foreign));
}

TEST_F(WrappersTest, AWrapperMadeOnAHandleIsAView) {
  CDialog dialog;
  ASSERT_TRUE(dialog.Create(kPlainDialog));
  HWND edit = ::GetDlgItem(dialog.m_hWnd, kEdit);
  {
    CEdit view(edit);
    view.SetWindowText(u"abc");
    view.SetSel(0, -1);
    int start = -1, end = -1;
    // Selecting from 0 to -1 takes the whole text, so "abc" reads back as 0 to 3.
    view.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 3);
    // The view is not entered as the window's lasting object, and its end leaves the window alone.
    EXPECT_EQ(CWnd::FromHandlePermanent(edit), nullptr);
  }
  EXPECT_TRUE(IsWindow(edit));

  CListBox list;
  ASSERT_TRUE(list.Create(WS_VISIBLE, CRect(0, 0, 60, 60), &dialog, 300));
  list.AddString(u"one");
  list.AddString(u"two");
  CString text;
  list.GetText(1, text);
  EXPECT_EQ(text, u"two");
  EXPECT_EQ(list.GetCount(), 2);
  dialog.DestroyWindow();
  EXPECT_EQ(list.m_hWnd, nullptr);  // disconnected with its window
}

TEST_F(WrappersTest, CenterWindowAndModifyStyle) {
  RecordingWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, 100, 100, 100,
                             80, nullptr, nullptr));
  RecordingWnd owned;
  ASSERT_TRUE(owned.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP, 0, 0, 40, 20, owner.m_hWnd,
                             nullptr));
  owned.CenterWindow();
  CRect r;
  owned.GetWindowRect(&r);
  // The owner's centre is (150, 140); half of 40 by 20 taken off gives the corner (130, 130).
  EXPECT_EQ(r, CRect(130, 130, 170, 150));  // over the visible owner

  owner.MoveWindow(290, 220, 100, 80);  // partly off the screen
  owned.CenterWindow();
  owned.GetWindowRect(&r);
  // Centring alone would give (320, 250). The window is moved back until its right and bottom
  // edges meet 320 and 240.
  EXPECT_EQ(r, CRect(280, 220, 320, 240));  // kept on the work area

  owner.ShowWindow(SW_HIDE);
  owned.CenterWindow();
  owned.GetWindowRect(&r);
  EXPECT_EQ(r, CRect(140, 110, 180, 130));  // the work area: a hidden owner does not count

  RecordingWnd child;
  ASSERT_TRUE(
      child.Create(AfxRegisterWndClass(0), u"", WS_VISIBLE, CRect(0, 0, 20, 10), &owner, 5));
  child.CenterWindow();
  child.GetWindowRect(&r);
  // Window rectangles are in screen coordinates; a child is centred in its parent's client area:
  // (100 - 20) / 2 = 40 and (80 - 10) / 2 = 35.
  owner.ScreenToClient(&r);
  EXPECT_EQ(r, CRect(40, 35, 60, 45));

  EXPECT_TRUE(child.ModifyStyle(0, WS_BORDER, SWP_FRAMECHANGED));
  EXPECT_NE(child.GetStyle() & WS_BORDER, 0u);
  // The border is already set, so nothing changes and the answer is false.
  EXPECT_FALSE(child.ModifyStyle(0, WS_BORDER));
  EXPECT_TRUE(child.ModifyStyleEx(0, WS_EX_CLIENTEDGE));
  EXPECT_NE(child.GetExStyle() & WS_EX_CLIENTEDGE, 0u);
  owned.DestroyWindow();
  owner.DestroyWindow();
}

}  // namespace
}  // namespace mfctest

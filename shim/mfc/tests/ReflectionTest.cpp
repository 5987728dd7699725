// Commands, notifications and owner-draw messages offered to the child's
// object, and owner-drawn menus.
#include "shim/mfc/Controls.h"
#include "shim/mfc/Menu.h"
#include "shim/mfc/tests/MfcTestSupport.h"

namespace mfctest {
namespace {

constexpr UINT kChildId = 77;

class ChildButton : public CButton {
 public:
  // The tests set answer and reflectedResult before they send; onReflected hands both back
  // unchanged, whatever the message.
  Reflect answer = Reflect::NotHandled;
  LRESULT reflectedResult = 0;
  std::vector<UINT> reflected;  // message, then the code of a command or notification
  ULONG_PTR drawnData = 0;
  // A click leaves two entries, WM_COMMAND and BN_CLICKED, while a colour message leaves one. The
  // base class is not called, so the answer is the test's alone.
  Reflect onReflected(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    reflected.push_back(message);
    if (message == WM_COMMAND) reflected.push_back(HIWORD(wParam));
    if (message == WM_NOTIFY) reflected.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
    result = reflectedResult;
    return answer;
  }
  // Keeps the item data so a test can tell that this very item arrived; 0 means nothing was drawn.
  void DrawItem(LPDRAWITEMSTRUCT item) override { drawnData = item->itemData; }
};

class ParentWnd : public RecordingWnd {
 public:
  bool handleColours = false;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    // Returning here bypasses RecordingWnd, so the message has to be recorded by hand for saw() to
    // find it.
    if (message == WM_CTLCOLORSTATIC && handleColours) {
      seen.push_back(message);
      result = 0x5151;
      return true;
    }
    return RecordingWnd::onMessage(message, wParam, lParam, result);
  }
  // Runs inside UpdateData. SendMessage returns only after the message is dealt with, so the
  // child's EN_CHANGE arrives while the exchange is still in progress.
  void DoDataExchange(CDataExchange*) override {
    SendMessage(WM_COMMAND, MAKEWPARAM(kChildId, EN_CHANGE),
                reinterpret_cast<LPARAM>(GetDlgItem(kChildId)->m_hWnd));
  }
};

class ReflectionTest : public MfcTest {
 protected:
  // The parent needs its window first, because the child is created inside it.
  ReflectionTest() {
    createTopLevel(parent);
    EXPECT_TRUE(child.Create(u"child", WS_VISIBLE, CRect(0, 0, 40, 20), &parent, kChildId));
  }
  LRESULT sendCommand(WORD code) {
    return parent.SendMessage(WM_COMMAND, MAKEWPARAM(kChildId, code),
                              reinterpret_cast<LPARAM>(child.m_hWnd));
  }
  // The header is overwritten even in a caller's structure. The local stand-by may live on the
  // stack because SendMessage does not return before the message is handled.
  LRESULT sendNotify(UINT code, NMCUSTOMDRAW* draw = nullptr) {
    NMCUSTOMDRAW local{};
    if (draw == nullptr) draw = &local;
    draw->hdr = NMHDR{child.m_hWnd, kChildId, code};
    return parent.SendMessage(WM_NOTIFY, kChildId, reinterpret_cast<LPARAM>(draw));
  }

  // Members are destroyed in reverse order, so the child object goes before its parent and the
  // order of these two matters.
  ParentWnd parent;
  ChildButton child;
};

TEST_F(ReflectionTest, ClickedGoesToTheChildFirstAndToTheParentUnlessTaken) {
  struct Case {
    CWnd::Reflect answer;
    bool parentSees;
  };
  // HandledPassOn differs from Handled only in the parent's view: the child has dealt with the
  // click, yet the parent still gets it.
  for (const Case& c : {Case{CWnd::Reflect::NotHandled, true}, Case{CWnd::Reflect::Handled, false},
                        Case{CWnd::Reflect::HandledPassOn, true}}) {
    child.answer = c.answer;
    child.reflected.clear();
    // Both records start empty in each pass; otherwise a WM_COMMAND seen in the first pass would
    // make the Handled case fail.
    parent.seen.clear();
    sendCommand(BN_CLICKED);
    EXPECT_EQ(child.reflected, (std::vector<UINT>{WM_COMMAND, BN_CLICKED}));
    EXPECT_EQ(parent.saw(WM_COMMAND), c.parentSees) << static_cast<int>(c.answer);
  }
}

TEST_F(ReflectionTest, TheChildsResultIsTheNotificationsResult) {
  child.answer = CWnd::Reflect::Handled;
  child.reflectedResult = CDRF_NOTIFYITEMDRAW;
  // The value the child put into result has to come back from the parent's SendMessage, since the
  // sender of a custom draw notification acts on it.
  EXPECT_EQ(sendNotify(NM_CUSTOMDRAW), CDRF_NOTIFYITEMDRAW);
  EXPECT_EQ(child.reflected, (std::vector<UINT>{WM_NOTIFY, NM_CUSTOMDRAW}));
  EXPECT_FALSE(parent.saw(WM_NOTIFY));
}

TEST_F(ReflectionTest, OwnerDrawAndColourGoToTheChildUnlessTheParentHandlesThem) {
  DRAWITEMSTRUCT draw{ODT_BUTTON, kChildId, 0, ODA_DRAWENTIRE, 0, child.m_hWnd, nullptr, {}, 99};
  // The structure's last field, 99, is the item data. The child's answer is still NotHandled here,
  // yet DrawItem gets the item and the sender gets TRUE.
  EXPECT_EQ(parent.SendMessage(WM_DRAWITEM, kChildId, reinterpret_cast<LPARAM>(&draw)), TRUE);
  EXPECT_EQ(child.drawnData, 99u);

  child.answer = CWnd::Reflect::Handled;
  child.reflectedResult = 0x1234;
  const LPARAM control = reinterpret_cast<LPARAM>(child.m_hWnd);
  EXPECT_EQ(parent.SendMessage(WM_CTLCOLORSTATIC, 0, control), 0x1234);
  // For colours the parent comes first. Once it answers 0x5151, that value wins over the child's
  // 0x1234 and the child is not even asked, as its empty record shows.
  parent.handleColours = true;
  child.reflected.clear();
  EXPECT_EQ(parent.SendMessage(WM_CTLCOLORSTATIC, 0, control), 0x5151);
  EXPECT_TRUE(child.reflected.empty());
}

TEST_F(ReflectionTest, AnOverriddenChildNotifyDecidesAlone) {
  class Taking : public CWnd {
   public:
    int offers = 0;
    // Replaces the step that would lead to onReflected. It writes 1 into the result for both
    // messages but takes only WM_NOTIFY, so the return value alone decides whether the parent sees
    // the message.
    bool OnChildNotify(UINT message, WPARAM, LPARAM, LRESULT* result) override {
      ++offers;
      *result = 1;
      return message == WM_NOTIFY;
    }
  } taking;
  ASSERT_TRUE(taking.Create(u"Static", u"", WS_VISIBLE, CRect(0, 30, 40, 50), &parent, 78));
  NMHDR header{taking.m_hWnd, 78, static_cast<UINT>(HDN_DIVIDERDBLCLICKW)};
  parent.seen.clear();
  EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 78, reinterpret_cast<LPARAM>(&header)), 1);
  EXPECT_FALSE(parent.saw(WM_NOTIFY));
  parent.SendMessage(WM_COMMAND, MAKEWPARAM(78, 0), reinterpret_cast<LPARAM>(taking.m_hWnd));
  EXPECT_TRUE(parent.saw(WM_COMMAND));
  // One offer for the notification and one for the command: the refused command was offered to the
  // child before the parent saw it.
  EXPECT_EQ(taking.offers, 2);
}

TEST_F(ReflectionTest, NothingIsReflectedUnderAnUnknownParentOrDuringDataExchange) {
  // Made with the plain window call, so no lasting wrapper object is connected to this parent.
  // FromHandle below only lends one for the creation of the child.
  HWND plainParent = CreateWindowExW(0, AfxRegisterWndClass(0), u"", WS_POPUP, 0, 0, 50, 50,
                                     nullptr, nullptr, nullptr, nullptr);
  ChildButton orphan;
  ASSERT_TRUE(orphan.Create(u"x", 0, CRect(0, 0, 10, 10), CWnd::FromHandle(plainParent), 5));
  SendMessageW(plainParent, WM_COMMAND, MAKEWPARAM(5, BN_CLICKED),
               reinterpret_cast<LPARAM>(orphan.m_hWnd));
  EXPECT_TRUE(orphan.reflected.empty());
  orphan.DestroyWindow();
  DestroyWindow(plainParent);

  parent.seen.clear();
  // UpdateData calls DoDataExchange, whose EN_CHANGE must reach neither the child's record nor the
  // parent's.
  EXPECT_TRUE(parent.UpdateData(true));  // sends EN_CHANGE from the child
  EXPECT_TRUE(child.reflected.empty());
  EXPECT_FALSE(parent.saw(WM_COMMAND));
  // The same command sent after the exchange is reflected again, so the suppression ends with
  // UpdateData.
  sendCommand(EN_CHANGE);
  EXPECT_EQ(child.reflected, (std::vector<UINT>{WM_COMMAND, EN_CHANGE}));
}

class OwnerDrawnMenu : public CMenu {
 public:
  std::vector<ULONG_PTR> measured;
  std::vector<ULONG_PTR> drawn;
  // Owner-drawn items have no size of their own, so the menu asks for one here; 60 by 18 is what
  // each item gets.
  void MeasureItem(LPMEASUREITEMSTRUCT item) override {
    measured.push_back(item->itemData);
    item->itemWidth = 60;
    item->itemHeight = 18;
  }
  void DrawItem(LPDRAWITEMSTRUCT item) override { drawn.push_back(item->itemData); }
};

TEST_F(ReflectionTest, OwnerDrawnMenuItemsReachTheTrackedMenuOnly) {
  OwnerDrawnMenu tracked;
  OwnerDrawnMenu sub;
  OwnerDrawnMenu other;
  ASSERT_TRUE(tracked.CreatePopupMenu());
  ASSERT_TRUE(sub.CreatePopupMenu());
  ASSERT_TRUE(other.CreatePopupMenu());
  // With MF_OWNERDRAW the last argument is item data and not a text pointer. Two menus use the
  // command 501 on purpose: only the data, 11 or 13, tells whose item was measured or drawn.
  ASSERT_TRUE(tracked.AppendMenu(MF_OWNERDRAW, 501, reinterpret_cast<LPCWSTR>(11)));
  ASSERT_TRUE(sub.AppendMenu(MF_OWNERDRAW, 502, reinterpret_cast<LPCWSTR>(12)));
  ASSERT_TRUE(other.AppendMenu(MF_OWNERDRAW, 501, reinterpret_cast<LPCWSTR>(13)));
  ASSERT_TRUE(tracked.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.m_hMenu), u"More"));

  // Answers in place of a user, as the tracking call would otherwise wait for a choice.
  // TPM_RETURNCMD then makes the chosen command, 501, the return value.
  shim::ui::setPopupMenuResponder(
      [](const shim::ui::PopupMenuView&) { return shim::ui::PopupMenuAnswer::choose(501); });
  EXPECT_EQ(tracked.TrackPopupMenu(TPM_RETURNCMD, 10, 10, &parent), 501);
  EXPECT_EQ(tracked.measured, std::vector<ULONG_PTR>{11});
  // How often an item is painted is left open; only the first drawing is checked for its data.
  EXPECT_FALSE(tracked.drawn.empty());
  EXPECT_EQ(tracked.drawn.front(), 11u);
  EXPECT_TRUE(other.measured.empty());
  EXPECT_TRUE(other.drawn.empty());

  // A sub-menu's item reaches the sub-menu's object.
  MEASUREITEMSTRUCT measure{ODT_MENU, 0, 502, 0, 0, 12};
  EXPECT_EQ(parent.SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure)), 0);
  EXPECT_TRUE(sub.measured.empty());  // nothing is tracked now

  sub.Detach();  // the tracked menu owns it
}

}  // namespace
}  // namespace mfctest

// The themed button: checkable kinds, the split button's drop part and menu,
// captions and bitmaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kfUiUtils/ToolkitTesting.h"
#include "kfUiUtils/controls/ZelButton.h"
#include "kfUiUtils/tests/ControlFixture.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/mfc/Menu.h"
#include "shim/user/Harness.h"
#include "testsupport/LogCapture.h"

namespace controltest {
namespace {

using kfUiUtils::CZelButton;
using kfUiUtils::kMessageButtonChecked;

class ZelButtonTest : public ControlTest {
 protected:
  static int checkOf(HWND window) {
    return static_cast<int>(SendMessageW(window, BM_GETCHECK, 0, 0));
  }

  // The pixels of a client rectangle as painted now.
  static std::vector<COLORREF> pixels(HWND window, const RECT& area) {
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    HDC dc = GetDC(window);
    std::vector<COLORREF> all;
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) all.push_back(GetPixel(dc, x, y));
    }
    ReleaseDC(window, dc);
    return all;
  }
};

TEST_F(ZelButtonTest, CheckableKindsToggleOrSetOnAReleaseInsideOnly) {
  struct Case {
    int kind;
    int start;
    int afterFirstTap;
    int afterSecondTap;
    bool posts;
  };
  const Case cases[] = {
      {1, 0, 0, 0, false},  {8, 1, 0, 1, true},   {9, 1, 0, 1, true},  {10, 0, 1, 0, true},
      {11, 0, 1, 1, false}, {12, 0, 1, 1, false}, {13, 1, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    const int id = 100 + c.kind;
    HWND window = makeButton(u"Go", BS_PUSHBUTTON, RECT{10, 10, 110, 40}, id);
    CZelButton button;
    ASSERT_TRUE(button.SubclassWindow(window));
    button.setKind(c.kind);
    EXPECT_EQ(checkOf(window), c.start);

    // Pressed inside, released outside: the capture brings the release back.
    parent.log.clear();
    shim::ui::clearCallLog();
    shim::ui::press(window, POINT{50, 15});
    shim::ui::release(window, POINT{200, 100});
    shim::ui::pumpUntilIdle();
    EXPECT_EQ(checkOf(window), c.start);
    EXPECT_EQ(clickSounds(), 0);

    shim::ui::tap(window, POINT{50, 15});
    shim::ui::pumpUntilIdle();
    EXPECT_EQ(checkOf(window), c.afterFirstTap);
    EXPECT_EQ(clickSounds(), 1);
    ASSERT_EQ(parent.count(kMessageButtonChecked), c.posts ? 1 : 0);
    if (c.posts) {
      EXPECT_EQ(parent.last(kMessageButtonChecked)->wParam, static_cast<WPARAM>(id));
      EXPECT_EQ(parent.last(kMessageButtonChecked)->lParam, c.afterFirstTap);
    }

    shim::ui::tap(window, POINT{50, 15});
    shim::ui::pumpUntilIdle();
    EXPECT_EQ(checkOf(window), c.afterSecondTap);
    EXPECT_EQ(parent.count(kMessageButtonChecked), c.posts ? 2 : 0);
    button.DestroyWindow();
  }
}

TEST_F(ZelButtonTest, NonCheckableKindsAndUnknownKindsChangeNothing) {
  CZelButton button;
  ASSERT_TRUE(button.SubclassWindow(makeButton(u"Go", 0, RECT{10, 10, 110, 40}, 7)));
  button.setKind(3);
  button.setChecked(true);
  SendMessageW(button.m_hWnd, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_FALSE(button.isChecked());
  EXPECT_EQ(checkOf(button.m_hWnd), 0);

  const int before = checks();
  button.setKind(14);
  EXPECT_EQ(button.kind(), 3);
  EXPECT_EQ(checks(), before + 1);
  button.setBitmapPlacement(5);
  EXPECT_EQ(button.placement(), 2);
  EXPECT_EQ(checks(), before + 2);
  shim::ui::pumpUntilIdle();
  EXPECT_EQ(parent.count(kMessageButtonChecked), 0);
}

TEST_F(ZelButtonTest, SubclassingMakesTheButtonOwnerDrawnAndKeepsItsFormerType) {
  CZelButton button;
  HWND window = makeButton(u"Go", BS_DEFPUSHBUTTON, RECT{10, 10, 110, 40}, 7);
  ASSERT_TRUE(button.SubclassWindow(window));
  EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & 0xF, BS_OWNERDRAW);
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_USERDATA), BS_DEFPUSHBUTTON);
}

TEST_F(ZelButtonTest, SplitButtonDropPartPressAndMenu) {
  HWND window = makeButton(u"Split", 0, RECT{10, 10, 130, 40}, 200);
  CZelButton button;
  ASSERT_TRUE(button.SubclassWindow(window));
  button.setKind(6);
  const RECT drop = button.dropPartRect();
  EXPECT_EQ(drop.right - drop.left, 19);
  EXPECT_EQ(drop.right, 120);

  shim::ui::press(window, POINT{drop.left + 2, 10});
  shim::ui::pumpUntilIdle();
  EXPECT_TRUE(button.isDropPressed());
  button.releaseDropPart();
  EXPECT_FALSE(button.isDropPressed());
  shim::ui::release(window, POINT{drop.left + 2, 10});
  shim::ui::press(window, POINT{drop.left - 2, 10});
  shim::ui::pumpUntilIdle();
  EXPECT_FALSE(button.isDropPressed());
  shim::ui::release(window, POINT{drop.left - 2, 10});
  shim::ui::pumpUntilIdle();

  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  ASSERT_TRUE(menu.AppendMenu(MF_STRING, 301, u"One"));
  std::vector<RECT> opened;
  shim::ui::setPopupMenuResponder([&](const shim::ui::PopupMenuView& view) {
    opened.push_back(view.screen);
    return shim::ui::PopupMenuAnswer::choose(301);
  });
  EXPECT_EQ(button.trackDropMenu(menu, TPM_RETURNCMD, 1), 301);
  RECT place{};
  GetWindowRect(window, &place);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].left, place.left);
  EXPECT_EQ(opened[0].top, place.bottom);
  EXPECT_EQ(button.trackDropMenu(menu, TPM_RETURNCMD, 4), 0);
  EXPECT_EQ(opened.size(), 1u);

  // On a screen twice the QVGA's the metrics double.
  shim::ui::setScreen(640, 480, 96);
  kfUiUtils::resetToolkitStateForTesting();
  CZelButton large;
  ASSERT_TRUE(large.SubclassWindow(makeButton(u"Split", 0, RECT{10, 50, 200, 100}, 201)));
  large.setKind(7);
  const RECT largeDrop = large.dropPartRect();
  EXPECT_EQ(largeDrop.right - largeDrop.left, 40);
}

TEST_F(ZelButtonTest, CaptionsThatNameTheButtonAreNotDrawn) {
  CZelButton button;
  HWND window = makeButton(u"", 0, RECT{10, 10, 110, 40}, 9);
  ASSERT_TRUE(button.SubclassWindow(window));
  button.setKind(1);
  const RECT caption{10, 5, 90, 25};
  const std::vector<COLORREF> blank = pixels(window, caption);
  struct Case {
    const char16_t* text;
    bool drawn;
  };
  for (const Case& c :
       {Case{u"$ab", false}, Case{u"ab$", false}, Case{u"$", true}, Case{u"ab", true}}) {
    SetWindowTextW(window, c.text);
    EXPECT_EQ(pixels(window, caption) != blank, c.drawn)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }
}

TEST_F(ZelButtonTest, BitmapsLoadWithTheApplicationModuleAsFallback) {
  CZelButton button;
  ASSERT_TRUE(button.SubclassWindow(makeButton(u"Go", 0, RECT{10, 10, 110, 40}, 9)));
  testsupport::LogCapture logs;
  button.setBitmap({4321, 4321, 4321}, nullptr, -1);
  EXPECT_FALSE(button.hasBitmap());
  EXPECT_EQ(button.placement(), 0);
  int failures = 0;
  for (const std::u16string& line : logs.lines()) {
    failures += line.find(u"CZelButton failed to load bitmap 4321") != std::u16string::npos;
  }
  EXPECT_EQ(failures, 1);

  // Only the application's module holds the title bar's close bitmap.
  button.setBitmap({11002, 13003, 11003}, reinterpret_cast<HINSTANCE>(0x5151), -1);
  EXPECT_TRUE(button.hasBitmap());
  button.setBitmap({}, nullptr, -1);
  EXPECT_FALSE(button.hasBitmap());
  EXPECT_EQ(button.placement(), 2);
}

}  // namespace
}  // namespace controltest

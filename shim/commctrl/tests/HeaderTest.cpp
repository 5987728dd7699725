// The header: divider drags, divider double taps, button taps and custom
// draw with the colours a handler sets on the DC.
#include <gtest/gtest.h>

#include "shim/commctrl/tests/NotifyRecorder.h"
#include "shim/user/Harness.h"

namespace {

// Uses the base fixture's recorded `notices` and its `answer` hook, which decides what the parent
// returns to a notification.
class HeaderTest : public commontest::CommonControlTest {
 protected:
  // Makes two items, at x 0 to 49 and 50 to 109, so the dividers are at 50 and 110. The tests'
  // coordinates depend on these widths.
  HWND header(DWORD style) {
    HWND made = control(WC_HEADERW, style, {0, 0, 200, 20});
    for (const int width : {50, 60}) {
      HDITEMW item{};
      item.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
      item.cxy = width;
      item.pszText = const_cast<LPWSTR>(u"Name");
      item.fmt = HDF_STRING;
      // Index 9 is past the end, so each item is appended.
      SendMessageW(made, HDM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&item));
    }
    shim::ui::pumpUntilIdle();
    // Leaves out what creating and filling the header sent.
    notices.clear();
    return made;
  }
  static int width(HWND header, int index) {
    HDITEMW item{};
    item.mask = HDI_WIDTH;
    SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    return item.cxy;
  }
};

TEST_F(HeaderTest, DividerDragFollowsTheAnswerToBeginTrack) {
  // Zero lets the drag begin and 1 refuses it, after which no further notice may come and the
  // width must stay 50.
  for (const LRESULT refuse : {LRESULT{0}, LRESULT{1}}) {
    HWND made = header(0);
    EXPECT_EQ(SendMessageW(made, HDM_GETITEMCOUNT, 0, 0), 2);
    answer = [&](NMHDR& hdr, const commontest::Notice&) {
      return hdr.code == HDN_BEGINTRACKW ? refuse : 0;
    };
    shim::ui::press(made, {52, 5});  // within four pixels of the first item's edge
    shim::ui::moveTo(made, {80, 5});
    shim::ui::release(made, {80, 5});
    shim::ui::pumpUntilIdle();
    if (refuse != 0) {
      EXPECT_EQ(codes(), (std::vector<UINT>{HDN_BEGINTRACKW}));
      EXPECT_EQ(width(made, 0), 50);
    } else {
      EXPECT_EQ(codes(), (std::vector<UINT>{HDN_BEGINTRACKW, HDN_TRACKW, HDN_ENDTRACKW,
                                            HDN_ITEMCHANGINGW, HDN_ITEMCHANGEDW}));
      EXPECT_EQ(last().item, 0);
      EXPECT_EQ(last().subItem, 80);
      // The width follows the release point, 80, and does not subtract the two pixels between the
      // press and the divider.
      EXPECT_EQ(width(made, 0), 80);
    }
    DestroyWindow(made);
    // The lambda refers to this round's `refuse`, so it must not outlive the round.
    answer = nullptr;
  }
}

TEST_F(HeaderTest, TapsPressButtonsOnlyWithTheStyleAndDoubleTapsOnADivider) {
  for (const DWORD style : {DWORD{0}, HDS_BUTTONS}) {
    HWND made = header(style);
    // Inside item 1, hence the expected item below.
    shim::ui::tap(made, {70, 5});
    // Pressed inside, released outside: no click.
    shim::ui::press(made, {20, 5});
    shim::ui::release(made, {150, 5});
    shim::ui::pumpUntilIdle();
    if (style == HDS_BUTTONS) {
      ASSERT_EQ(codes(), (std::vector<UINT>{HDN_ITEMCLICKW}));
      EXPECT_EQ(last().item, 1);
    } else {
      EXPECT_TRUE(codes().empty());
    }
    notices.clear();
    // On the right edge of item 1, so the notice names that item.
    shim::ui::doubleTap(made, {110, 5});
    shim::ui::pumpUntilIdle();
    const auto sent = codes();
    // Only the last notice is compared, as the taps themselves may send others before it.
    EXPECT_EQ(sent.back(), HDN_DIVIDERDBLCLICKW);
    EXPECT_EQ(last().item, 1);
    DestroyWindow(made);
  }
}

TEST_F(HeaderTest, CustomDrawColoursOnTheDcFillTheItem) {
  answer = [](NMHDR& hdr, const commontest::Notice& notice) -> LRESULT {
    if (hdr.code != NM_CUSTOMDRAW) return 0;
    // Without these flags the header would send neither the item stages nor the one after
    // painting.
    if (notice.stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    auto& draw = reinterpret_cast<NMCUSTOMDRAW&>(hdr);
    if (notice.stage == CDDS_ITEMPREPAINT && notice.item == 1) {
      // Colours set on the DC in this stage are the ones the header then fills and writes the item
      // with.
      SetBkColor(draw.hdc, RGB(0, 128, 0));
      SetTextColor(draw.hdc, RGB(255, 255, 0));
    }
    return CDRF_DODEFAULT;
  };
  HWND made = header(HDS_BUTTONS);
  // `header` has cleared the notices, so the stages below come from this one repaint.
  InvalidateRect(made, nullptr, TRUE);
  shim::ui::pumpUntilIdle();
  std::vector<DWORD> stages;
  for (const auto& notice : notices) stages.push_back(notice.stage);
  EXPECT_EQ(stages, (std::vector<DWORD>{CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT,
                                        CDDS_POSTPAINT}));
  HDC dc = GetDC(made);
  // Both points lie right of the captions: x 100 in the coloured item 1, x 45 in item 0, which
  // keeps the button face.
  EXPECT_EQ(GetPixel(dc, 100, 10), RGB(0, 128, 0));
  EXPECT_EQ(GetPixel(dc, 45, 10), GetSysColor(COLOR_BTNFACE));
  ReleaseDC(made, dc);
}

}  // namespace

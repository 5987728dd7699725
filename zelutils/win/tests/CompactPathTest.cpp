/*
 * Checks how compactPathToWidth shortens a path to the width of a label. The fixture creates a
 * label with a known font, and the tests size it in pixels measured from the very text they
 * expect, so the results don't rest on fixed font metrics. Each test first sets the available
 * width, then compares the returned path.
 */
#include "zelutils/win/CompactPath.h"

#include <gtest/gtest.h>

#include "shim/gdi/Gdi.h"
#include "shim/user/Messages.h"
#include "shim/user/Painting.h"
#include "shim/user/Queues.h"
#include "shim/user/Styles.h"
#include "testsupport/UiTest.h"
#include "zelutils/tests/StringPrinters.h"

namespace zelutils {
namespace {

class CompactPathTest : public testsupport::UiTest {
 protected:
  void SetUp() override {
    LOGFONTW description{};
    description.lfHeight = -12;
    std::u16string_view face = u"DejaVu Sans";
    // The copy adds no terminator; the zeroed structure supplies it.
    face.copy(description.lfFaceName, face.size());
    font_ = CreateFontIndirectW(&description);
    ASSERT_NE(font_, nullptr);
    label_ = CreateWindowW(u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 20, parent(), nullptr,
                           nullptr, nullptr);
    ASSERT_NE(label_, nullptr);
    SendMessageW(label_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  void TearDown() override {
    // Destroying the parent takes the label with it, so the font is no longer in use when it is
    // deleted next.
    DestroyWindow(parent_);
    DeleteObject(font_);
  }

  // Creates a new window on each call and overwrites the handle, so it may be called only once per
  // test, as SetUp does.
  HWND parent() {
    parent_ = CreateWindowW(u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                            nullptr, nullptr);
    return parent_;
  }

  // The text's width in the label's font.
  int widthOf(const char16_t* text) {
    HDC dc = GetDC(label_);
    // A fresh device context doesn't carry the label's font, so it is selected for measuring and
    // the old one put back before release.
    HGDIOBJ old = SelectObject(dc, font_);
    SIZE size{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(std::u16string_view(text).size()), &size);
    SelectObject(dc, old);
    ReleaseDC(label_, dc);
    return size.cx;
  }

  // Gives the label the client width w with w - w / 10 == available.
  void makeAvailable(int available) {
    // For 90 pixels the search stops at 99, because 99 - 9 = 90, while 98 gives only 89.
    int width = available;
    while (width - width / 10 < available) ++width;
    ASSERT_EQ(width - width / 10, available);
    MoveWindow(label_, 0, 0, width, 20, FALSE);
  }

  HFONT font_ = nullptr;
  HWND parent_ = nullptr;
  HWND label_ = nullptr;
};

TEST_F(CompactPathTest, FoldsFoldersIntoTheDotsUntilThePathFits) {
  const CowString path = u"\\Storage Card\\Projects\\Site A\\2024\\job.kjf";
  // Each expected form is given exactly its own width, so the next longer form no longer fits and
  // one more folder must go.
  for (const char16_t* expected :
       {u"\\...\\Projects\\Site A\\2024\\job.kjf", u"\\...\\Site A\\2024\\job.kjf",
        u"\\...\\2024\\job.kjf", u"\\...\\job.kjf"}) {
    makeAvailable(widthOf(expected));
    EXPECT_EQ(compactPathToWidth(label_, path, true), expected);
  }
  // At one pixel nothing fits, yet the file name stays whole. Forward slashes come back as
  // backslashes, and the short leading folders "a" and "bb" are kept.
  makeAvailable(1);
  EXPECT_EQ(compactPathToWidth(label_, path, true), u"\\...\\job.kjf");
  EXPECT_EQ(compactPathToWidth(label_, u"/Storage Card/Projects/x.txt", true), u"\\...\\x.txt");
  EXPECT_EQ(compactPathToWidth(label_, u"\\a\\bb\\Projects\\x.txt", true), u"\\a\\bb\\...\\x.txt");
}

TEST_F(CompactPathTest, CutsTheFileNameAndKeepsATrailingSeparator) {
  makeAvailable(widthOf(u"\\...\\Site A"));
  EXPECT_EQ(compactPathToWidth(label_, u"\\Storage Card\\Projects\\Site A\\job.kjf", false),
            u"\\...\\Site A\\");
  EXPECT_EQ(compactPathToWidth(label_, u"\\Storage Card\\Projects\\Site A\\", false),
            u"\\...\\Site A\\");
  // With the file name cut, a file in the root leaves the bare separator, while a name without any
  // separator is returned as it is.
  EXPECT_EQ(compactPathToWidth(label_, u"\\job.kjf", false), u"\\");
  EXPECT_EQ(compactPathToWidth(label_, u"job.kjf", false), u"job.kjf");
}

TEST_F(CompactPathTest, ReturnsPathsUnchangedWhenNothingCanBeMeasured) {
  // One pixel would force shortening, so the unchanged results below come from the path or the
  // window: a bare root, a path already holding the dots, no window, an empty path and a label of
  // zero width.
  makeAvailable(1);
  const CowString longPath = u"\\Storage Card\\Projects\\job.kjf";
  EXPECT_EQ(compactPathToWidth(label_, u"\\", true), u"\\");
  EXPECT_EQ(compactPathToWidth(label_, u"\\Storage Card\\...\\job.kjf", true),
            u"\\Storage Card\\...\\job.kjf");
  EXPECT_EQ(compactPathToWidth(nullptr, longPath, true), longPath);
  EXPECT_EQ(compactPathToWidth(label_, u"", true), u"");
  MoveWindow(label_, 0, 0, 0, 20, FALSE);
  EXPECT_EQ(compactPathToWidth(label_, longPath, true), longPath);
  EXPECT_EQ(compactPathToWidth(label_, u"\\Storage Card\\Projects\\", true),
            u"\\Storage Card\\Projects\\");
}

}  // namespace
}  // namespace zelutils

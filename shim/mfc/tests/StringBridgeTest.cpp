// The class library's string and the bridge that lends one to a filling call.
#include "shim/mfc/MfcStringBridge.h"
#include "shim/mfc/tests/MfcTestSupport.h"

namespace mfctest {
namespace {

using StringBridgeTest = MfcTest;

// Each case uses the bridge in its own way. The inner scope matters because the bridge writes to
// its target when it is destroyed, so the target is checked once before and once after that.
TEST_F(StringBridgeTest, TheTargetGetsTheFilledTextOnlyWhenTheStringWasMade) {
  RecordingWnd window;
  createTopLevel(window, u"from the window");
  // The array has no terminator and a NUL in the middle, so the length 3 must be passed wherever
  // it becomes a string.
  const char16_t withNul[] = {u'a', u'\0', u'b'};
  struct Case {
    const char* what;
    std::function<void(zelutils::MfcStringBridge&)> use;
    zelutils::CowString expected;
  };
  const Case cases[] = {
      {"never got", [](zelutils::MfcStringBridge&) {}, u"before"},
      {"got, unchanged", [](zelutils::MfcStringBridge& b) { b.get(); }, u"before"},
      {"filled by GetWindowText",
       [&](zelutils::MfcStringBridge& b) { window.GetWindowText(b.get()); }, u"from the window"},
      {"embedded NUL", [&](zelutils::MfcStringBridge& b) { b.get() = CString(withNul, 3); },
       zelutils::CowString(withNul, 3)},
  };
  for (const Case& c : cases) {
    zelutils::CowString target(u"before");
    // A second owner of the same text shows that writing to the target does not change strings
    // that shared its block.
    const zelutils::CowString sharing = target;  // shares the target's block
    {
      zelutils::MfcStringBridge bridge(target);
      c.use(bridge);
      EXPECT_EQ(target, u"before") << c.what;  // written at scope end only
    }
    EXPECT_EQ(target, c.expected) << c.what;
    // The length is compared as well, so that text lost after an embedded NUL cannot go unnoticed.
    EXPECT_EQ(target.length(), c.expected.length()) << c.what;
    EXPECT_EQ(sharing, u"before") << c.what;
  }
  window.DestroyWindow();
}

TEST_F(StringBridgeTest, GetWindowTextReadsTheLengthThenTheText) {
  RecordingWnd window;
  createTopLevel(window, u"abc");
  // Longer than the new text, so a leftover tail or a stale length would show.
  CString text(u"old text that is longer");
  window.GetWindowText(text);
  EXPECT_EQ(text, u"abc");
  EXPECT_EQ(text.GetLength(), 3);
  // An empty title must clear the string too, not leave "abc" in it.
  window.SetWindowText(u"");
  window.GetWindowText(text);
  EXPECT_TRUE(text.IsEmpty());
  CString sum(u"a");
  sum += u"b";
  sum += CString(u"c");
  EXPECT_EQ(sum, u"abc");
  EXPECT_EQ(CString(nullptr), CString());
  window.DestroyWindow();
}

}  // namespace
}  // namespace mfctest

// The windows a custom page's content makes from the page's layout, on a
// plain window standing in for the page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/model/CustomPageLayout.h"
#include "core/model/InstallData.h"
#include "core/settings/InstallerVariable.h"
#include "core/values/Platforms.h"
#include "installer/dialogs/CustomPageDialog.h"
#include "installer/tests/SmallDialogFixture.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageCustomLogic.h"
#include "kfUiUtils/controls/ZelButton.h"
#include "shim/commctrl/StandardControls.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/TextConversion.h"

namespace installer::tests {
namespace {

using zelutils::CowString;

// The buffer starts zeroed, so a failed call gives an empty string, and a name longer than 63
// characters comes back cut.
std::u16string classOf(HWND window) {
  char16_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// Joins the real page logic and content to a bare window: logic_ computes the layout from the
// survey page, and content_ turns it into child windows of page_. No wizard frame or message loop
// takes part.
class CustomPageContentTest : public InstallerDialogTest {
 protected:
  // TARGETX is persistent and SESSION is not, which is why the build test finds a window for
  // path.edit but none for temp.edit.
  CustomPageContentTest()
      : platform_(std::make_shared<testsupport::DevicePlatformAccess>()),
        controller_(instlogic::InstallerOptions{}, platform_, platform_) {
    addVariable(u"TARGETX", true, u"\\Survey Data");
    addVariable(u"SESSION", false, u"first");
    logic_ = std::make_unique<instlogic::PageCustomLogic>(controller_, surveyPage());
  }
  // The child windows go before the page that holds them. A test may end before it has made the
  // page, hence the check.
  ~CustomPageContentTest() override {
    content_.destroyControls();
    if (page_.IsWindow()) page_.DestroyWindow();
  }

  void addVariable(const char16_t* name, bool persistent, const char16_t* value) {
    auto variable = std::make_shared<core::InstallerVariable>(name);
    variable->setPersistent(persistent);
    variable->setDefinition(core::PlatformAll, 0, value);
    controller_.getInstallData().installerVariables().add(variable);
  }

  // The page window at (10, 20), 300 x 200, with the extended style; the
  // content laid out in its client area.
  bool layOut(DWORD exStyle) {
    // The page is made once per test, so the style passed to a later call has no effect. The check
    // is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    if (!page_.IsWindow()) {
      EXPECT_TRUE(page_.CreateEx(exStyle, AfxRegisterWndClass(0), u"page", WS_POPUP | WS_VISIBLE,
                                 10, 20, 300, 200, nullptr, nullptr));
    }
    // Has to come before the layout, since the content cannot build windows without a parent.
    content_.setParent(&page_);
    // The area is the page's rectangle on the screen: 10 + 300 = 310 and 20 + 200 = 220.
    return logic_->layoutContent(&content_, {10, 20, 310, 220}, 2, 3) == 1;
  }

  // A layout control's rectangle on the page.
  RECT expectedPlace(const char16_t* name) {
    // The layout works in screen pixels, so the page's origin is taken off: a control laid out at
    // left 10 is at 0 on the page. The name must exist in the layout.
    const instlogic::PixelRect rect = logic_->getLayout().findControl(name)->rect;
    return RECT{rect.left - 10, rect.top - 20, rect.right - 10, rect.bottom - 20};
  }

  static RECT placeOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    // The RECT is passed as two points, its top left and bottom right corners, and both are moved
    // from the screen to the parent's client area.
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }

  // The order of these members matters: controller_ is constructed from platform_, and logic_
  // refers to controller_ and so has to be destroyed before it.
  std::shared_ptr<testsupport::DevicePlatformAccess> platform_;
  instlogic::InstallerController controller_;
  std::unique_ptr<instlogic::PageCustomLogic> logic_;
  CWnd page_;
  CustomPageContent content_;
};

TEST_F(CustomPageContentTest, BuildMakesOneWindowPerControlInNameOrder) {
  EXPECT_FALSE(content_.build(logic_->getLayout(), 0)) << "no parent yet";
  ASSERT_TRUE(layOut(0));

  struct Expected {
    int id;
    const char16_t* name;
    const char16_t* className;
    DWORD style;  // without WS_VISIBLE
    DWORD exStyle;
    const char16_t* text;
  };
  // The rows follow the order of the names, and ids run on from 9000 in that order, so id minus
  // 9000 is also the index in controls().
  const Expected expected[] = {
      {9000, u"a.static", u"Static", 0x40000000, 0x4, u"Where should the survey data go?"},
      {9001, u"path.button", u"Button", 0x40010F00 | BS_OWNERDRAW, 0x4, u"..."},
      {9002, u"path.edit", u"Edit", 0x40810080, 0x204, u"\\Survey Data"},
      {9003, u"path.static", u"Static", 0x40000000, 0x4, u"Data folder"},
      {9004, u"temp.button", u"Button", 0x40010F00 | BS_OWNERDRAW, 0x4, u"..."},
      // temp.edit: a passing variable keeps no value, so the field has no
      // window and takes no id.
      {9005, u"temp.static", u"Static", 0x40000000, 0x4, u"Session name"},
  };
  // Asserted, because the loop and the casts below index controls() by these rows.
  ASSERT_EQ(content_.controls().size(), std::size(expected));
  for (const Expected& e : expected) {
    SCOPED_TRACE(testsupport::utf8(e.name));
    HWND window = GetDlgItem(page_.m_hWnd, e.id);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(content_.controls()[static_cast<std::size_t>(e.id - 9000)]->m_hWnd, window);
    EXPECT_EQ(content_.nameOfId(e.id), e.name);
    EXPECT_EQ(content_.windowOfName(e.name), window);
    EXPECT_EQ(classOf(window), e.className);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), e.style | WS_VISIBLE);
    // Only the low 16 bits are compared; higher extended style bits may differ without failing the
    // test.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)) & 0xFFFF, e.exStyle);
    char16_t text[64] = {};
    GetWindowTextW(window, text, 64);
    EXPECT_EQ(std::u16string(text), e.text);
    const RECT place = placeOf(window);
    const RECT wanted = expectedPlace(e.name);
    EXPECT_EQ(place.left, wanted.left);
    EXPECT_EQ(place.top, wanted.top);
    EXPECT_EQ(place.right, wanted.right);
    EXPECT_EQ(place.bottom, wanted.bottom);
  }
  // The window class alone says just "Edit" or "Button"; the casts make sure that the objects
  // behind them are the types with the special behaviour.
  EXPECT_NE(dynamic_cast<CustomPageEdit*>(content_.controls()[2].get()), nullptr);
  EXPECT_NE(dynamic_cast<kfUiUtils::CZelButton*>(content_.controls()[1].get()), nullptr);
  EXPECT_EQ(content_.windowOfName(u"temp.edit"), nullptr);
  EXPECT_EQ(content_.windowOfName(u""), nullptr);
  // A name is looked up per control, but ownership of an id is not: 12000 is owned although no
  // control has it, and 8999 lies just below the first id.
  EXPECT_EQ(content_.nameOfId(9006), u"");
  EXPECT_FALSE(content_.ownsControlId(8999));
  EXPECT_TRUE(content_.ownsControlId(9000));
  EXPECT_TRUE(content_.ownsControlId(12000));
  // The content's windows use the dialog font.
  EXPECT_NE(SendMessageW(GetDlgItem(page_.m_hWnd, 9002), WM_GETFONT, 0, 0), 0);

  // Laid out again, the windows are made anew with the same ids; a changed
  // value shows.
  HWND firstEdit = GetDlgItem(page_.m_hWnd, 9002);
  // Changes the variable through the page logic and not through the window, so the new text can
  // only come from the next layout.
  logic_->setVariableFromField(u"path.edit", u"\\Storage Card\\Survey");
  ASSERT_TRUE(layOut(0));
  EXPECT_EQ(content_.controls().size(), std::size(expected));
  EXPECT_FALSE(IsWindow(firstEdit));
  char16_t text[64] = {};
  GetWindowTextW(GetDlgItem(page_.m_hWnd, 9002), text, 64);
  EXPECT_EQ(std::u16string(text), u"\\Storage Card\\Survey");

  // Destroying the controls also forgets their names, so an old id no longer leads to anything.
  content_.destroyControls();
  EXPECT_TRUE(content_.controls().empty());
  EXPECT_EQ(GetDlgItem(page_.m_hWnd, 9000), nullptr);
  EXPECT_EQ(content_.nameOfId(9000), u"");
}

// Each test has its own fixture, so the page does not exist yet and the mirrored style passed here
// takes effect.
TEST_F(CustomPageContentTest, ARightToLeftPageSwapsTheLeftAndRightEdges) {
  ASSERT_TRUE(layOut(WS_EX_LAYOUTRTL));
  const RECT wanted = expectedPlace(u"path.edit");
  RECT place{};
  // Taken in screen coordinates, so the checks below subtract the page's origin themselves.
  GetWindowRect(GetDlgItem(page_.m_hWnd, 9002), &place);
  // The stand-in does not mirror coordinates: the window starts at the
  // right edge the page's mirrored client area would give its left one.
  EXPECT_EQ(place.left - 10, wanted.right);
  EXPECT_EQ(place.top - 20, wanted.top);
}

TEST_F(CustomPageContentTest, EnterInASingleLineFieldBecomesTab) {
  ASSERT_TRUE(layOut(0));
  auto* field = dynamic_cast<CustomPageEdit*>(content_.controls()[2].get());
  ASSERT_NE(field, nullptr);
  // Each later row changes one condition of the first, or the key, and expects the key unchanged:
  // only Return going down in a single-line field is turned into Tab.
  const struct {
    UINT message;
    WPARAM key;
    bool multiLine;
    WPARAM seen;
  } cases[] = {
      {WM_KEYDOWN, VK_RETURN, false, VK_TAB},
      {WM_KEYDOWN, VK_RETURN, true, VK_RETURN},
      {WM_KEYUP, VK_RETURN, false, VK_RETURN},
      {WM_KEYDOWN, 'A', false, 'A'},
  };
  for (const auto& c : cases) {
    // Takes the bits to remove first and those to add second, so one field serves as both kinds by
    // switching its style.
    field->ModifyStyle(c.multiLine ? 0 : ES_MULTILINE, c.multiLine ? ES_MULTILINE : 0);
    MSG message{field->m_hWnd, c.message, c.key, 0, 0, {0, 0}};
    // The key is rewritten in the message itself, so wParam is what to look at and the return
    // value is not needed.
    field->PreTranslateMessage(&message);
    EXPECT_EQ(message.wParam, c.seen) << c.message << " " << c.key << " " << c.multiLine;
  }
}

}  // namespace
}  // namespace installer::tests

// The wizard on screens of the other classes: the portrait ones with the
// program's portrait templates, the wide one with the QVGA templates laid
// out on it, and the QVGA bitmaps standing in for the classes' own, all at
// the screen's one scale. Through the real frame and controller over a fresh
// device, each page, the open location list, the title bar's menu and the
// cancel question: every control inside the screen and as tall as its text
// needs, captions whole, the title bar's buttons not blank, text, marks and
// the bar at the screen's scale (on the portrait screen of the QVGA screen's
// density as large as there), letters that keep their shapes, the licence's
// text clear of its frame, and each feature's mark as the pixels show it.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/Feature.h"
#include "installer/pages/FeatureSelectionPage.h"
#include "installer/wizard/InstallerWizardDlg.h"
#include "instlogic/engine/PackageRegistry.h"
#include "instlogic/wizard/PageSequence.h"
#include "kfUiUtils/ToolkitTesting.h"
#include "kfUiUtils/controls/ZelCheckRadioButton.h"
#include "kfUiUtils/controls/ZelCheckTriStateTreeCtrl.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/dialogs/Titlebar.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/user/Harness.h"
#include "shim/user/Resources.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PackageBuilder.h"
#include "testsupport/ScreenChecks.h"
#include "testsupport/TextConversion.h"
#include "testsupport/WizardFixture.h"

namespace installer {
namespace {

using Tree = kfUiUtils::CZelCheckTriStateTreeCtrl;

// The licence page's text and acceptance, the destination page's location
// list and its check box.
constexpr int kLicenceTextId = 1028;
constexpr int kLicenceAcceptId = 1027;
constexpr int kDestinationLocationId = 1058;
constexpr int kDestinationWipeId = 1063;

// A title-bar button shows more than its face: inside its frame some pixel
// differs from the face's colour of its row (the face's first pixel there).
bool showsABitmap(HWND button) {
  RECT place{};
  GetWindowRect(button, &place);
  HDC screen = GetDC(nullptr);
  int drawn = 0;
  for (int y = place.top + 3; y < place.bottom - 3; ++y) {
    const COLORREF face = GetPixel(screen, place.left + 3, y);
    for (int x = place.left + 3; x < place.right - 3; ++x) {
      drawn += GetPixel(screen, x, y) != face ? 1 : 0;
    }
  }
  ReleaseDC(nullptr, screen);
  return drawn > 0;
}

void expectTitleBarButtonsDrawn(kfUiUtils::CDlgBase& dialog) {
  kfUiUtils::Titlebar& bar = dialog.getTitleBar();
  for (const char letter : {'A', 'Y', 'Z'}) {
    HWND button = bar.itemWindow(letter);
    if (button == nullptr || IsWindowVisible(button) == FALSE) continue;
    EXPECT_TRUE(showsABitmap(button)) << "title-bar item " << letter;
  }
}

// The left end of an item's mark, in the tree's client coordinates, at the
// middle of its row; x is -1 when the item has no mark.
POINT markOf(Tree& tree, HTREEITEM item) {
  RECT text{};
  TreeView_GetItemRect(tree.m_hWnd, item, &text, TRUE);
  const int y = (text.top + text.bottom) / 2;
  for (int x = 0; x < text.left; ++x) {
    TVHITTESTINFO hit{};
    hit.pt = POINT{x, y};
    tree.SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if ((hit.flags & TVHT_ONITEMSTATEICON) != 0) return POINT{x, y};
  }
  return POINT{-1, y};
}

// The state a tree item's mark shows on the screen: the one of the three
// QVGA mark bitmaps (checked, empty, mixed), brought to the size the tree
// draws its marks at, whose drawn pixels (those not in its key colour, the
// top-left one) most of the mark's pixels match.
UINT shownMark(Tree& tree, HTREEITEM item) {
  POINT origin = markOf(tree, item);
  if (origin.x < 0) return 0;
  ClientToScreen(tree.m_hWnd, &origin);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(nullptr);
  UINT best = 0;
  int bestScore = -1;
  const std::array<std::pair<UINT, UINT>, 3> marks = {
      {{Tree::kChecked, 15704}, {Tree::kUnchecked, 15710}, {Tree::kMixed, 15752}}};
  const int side = tree.stateImageWidth();
  for (const auto& [state, id] : marks) {
    HBITMAP original = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
    const SIZE size = kfUiUtils::detail::bitmapSize(original);
    HBITMAP bitmap = kfUiUtils::detail::copyOf(original, RECT{0, 0, size.cx, size.cy}, side, side);
    DeleteObject(original);
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const COLORREF key = GetPixel(memory, 0, 0);
    const int top = origin.y - info.bmHeight / 2;
    int score = 0;
    for (int row = 0; row < info.bmHeight; ++row) {
      for (int column = 0; column < info.bmWidth; ++column) {
        const COLORREF drawn = GetPixel(memory, column, row);
        if (drawn != key && GetPixel(screen, origin.x + column, top + row) == drawn) ++score;
      }
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    if (score > bestScore) {
      bestScore = score;
      best = state;
    }
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return best;
}

// The check failures and missing resources the log tells, each line with
// how often it came.
std::map<std::u16string, int> reportsIn(const testsupport::LogCapture& log) {
  std::map<std::u16string, int> reports;
  for (const std::u16string& line : log.lines()) {
    if (line.starts_with(u"DBGCHK") || line.find(u" is missing; ") != std::u16string::npos) {
      ++reports[line];
    }
  }
  return reports;
}

class ScreenSizesTest : public testsupport::WizardTest,
                        public testing::WithParamInterface<testsupport::ScreenSize> {
 protected:
  // As a program started on this device: nothing of the toolkit was read
  // on another screen. The product has a short name for the narrow portrait
  // class's captions, as a product for such screens has.
  ScreenSizesTest() {
    testsupport::useScreen(GetParam());
    product().settings.emplace_back("ProgramShortName", "Test");
  }

  int scale() const { return testsupport::expectedScalePercent(GetParam()); }

  testsupport::LogCapture log_;

  std::string picture(const char* page) const {
    return std::string("screen_") + GetParam().name + "_" + page + ".png";
  }

  // The frame and its page as a person sees them: inside the screen, no
  // control over another, each as tall as its text and its caption whole,
  // the title bar's buttons drawn, the caption whole, the bar and the page's
  // text at the screen's scale, letters in their shapes.
  void expectWholeOnTheScreen(const char* page) {
    then([this, page] {
      SCOPED_TRACE(page);
      testsupport::expectInsideTheScreen(frame()->m_hWnd);
      testsupport::expectNoOverlaps(frame()->currentPage()->m_hWnd);
      testsupport::expectControlsFitTheirText(frame()->m_hWnd);
      expectTitleBarButtonsDrawn(*frame());
      testsupport::expectCaptionReadsWhole(*frame());
      testsupport::expectScaled(kfUiUtils::Titlebar::getTitleBarHeight(), kfUiUtils::kQvgaBarHeight,
                                scale(), "title bar");
      HWND title = GetDlgItem(frame()->currentPage()->m_hWnd, kPageTitleId);
      const int textHeight = testsupport::textHeightOf(title);
      testsupport::expectScaled(textHeight, testsupport::qvgaTextHeight(), scale(),
                                "the page's text");
      if (scale() == 100) {
        EXPECT_EQ(textHeight, testsupport::qvgaTextHeight());
      }
      testsupport::expectLettersKeepTheirShapes(title);
      saveSnapshot(picture(page).c_str());
    });
  }
};

TEST_P(ScreenSizesTest, EveryControlIsOnTheScreenAndEveryMarkTellsItsState) {
  // Tools is mixed: the viewer chosen, the converter not.
  product().features = {"Main"};
  testsupport::PackageBuilder licenceFiles;
  const auto top = licenceFiles.folder(testsupport::PackageBuilder::kTopLevel, u"<TARGETDIR>");
  const std::string terms = "Korvan terms of use\r\nNo warranty.";
  licenceFiles.file(top, u"License.txt", testsupport::Bytes(terms.begin(), terms.end()));
  addPayloadEntry(u"ExtraData/EULA/English", licenceFiles.build());
  ASSERT_NO_FATAL_FAILURE(startController());
  auto licence = std::make_shared<core::Feature>();
  licence->setName(u"English");
  licence->setLocaleId(1033);
  controller().getInstallData().eulaFeature()->addSubFeature(licence);
  controller().getPackageRegistry()->addSource(*licence, instlogic::PackageSourcePayloadEntry,
                                               u"ExtraData/EULA/English", 0);
  const auto add = [this](const std::shared_ptr<core::Feature>& parent, const char16_t* name,
                          std::int32_t presel) {
    auto feature = std::make_shared<core::Feature>();
    feature->setName(name);
    feature->setPresel(presel);
    feature->setMode(core::FeatureModeExpanded);
    feature->setCompressedSize(100);
    parent->addSubFeature(feature);
    controller().getPackageRegistry()->addSource(*feature, instlogic::PackageSourcePayloadEntry,
                                                 feature->name(), 100);
    return feature;
  };
  const auto main = controller().getFeatureRoot()->subFeature(0);
  main->setCompressedSize(100);
  controller().getPackageRegistry()->addSource(*main, instlogic::PackageSourcePayloadEntry,
                                               main->name(), 100);
  const auto tools = add(controller().getFeatureRoot(), u"Tools", core::FeaturePreselDefault);
  add(tools, u"Viewer", core::FeaturePreselDefault);
  add(tools, u"Converter", core::FeaturePreselNotPreselected);
  setSequence({instlogic::PageKindWelcome, instlogic::PageKindLicense,
               instlogic::PageKindDestination, instlogic::PageKindFeatureSelection,
               instlogic::PageKindEndInstall});

  waitForPage(instlogic::PageKindWelcome);
  expectWholeOnTheScreen("welcome");
  tapControl(kPageNextId);
  waitForPage(instlogic::PageKindLicense);
  expectWholeOnTheScreen("licence");
  // The licence's first column stands clear of the edit's frame: the
  // columns just inside it are the edit's background alone.
  then([this] {
    HWND edit = GetDlgItem(frame()->currentPage()->m_hWnd, kLicenceTextId);
    RECT client{};
    GetClientRect(edit, &client);
    MapWindowPoints(edit, nullptr, reinterpret_cast<POINT*>(&client), 2);
    HDC screen = GetDC(nullptr);
    const COLORREF background = GetPixel(screen, client.right - 3, client.bottom - 3);
    int text = 0;
    for (int y = client.top + 1; y < client.bottom - 1; ++y) {
      for (int x = client.left + 1; x < client.left + 3; ++x) {
        text += GetPixel(screen, x, y) != background ? 1 : 0;
      }
    }
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(text, 0) << "text pixels under or beside the licence's frame";
    tapCentre(GetDlgItem(frame()->currentPage()->m_hWnd, kLicenceAcceptId));
  });
  tapControl(kPageNextId);
  waitForPage(instlogic::PageKindDestination);
  expectWholeOnTheScreen("destination");
  then([this] {
    auto* wipe = dynamic_cast<kfUiUtils::CZelCheckRadioButton*>(
        CWnd::FromHandlePermanent(GetDlgItem(frame()->currentPage()->m_hWnd, kDestinationWipeId)));
    ASSERT_NE(wipe, nullptr);
    testsupport::expectScaled(wipe->markWidth(), 13, scale(), "the check box's mark");
  });
  // The location list, open, shows its two storages whole, without a
  // scroll bar, inside the screen.
  tapControl(kDestinationLocationId);
  then([this] {
    HWND combo = GetDlgItem(frame()->currentPage()->m_hWnd, kDestinationLocationId);
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_NE(GetComboBoxInfo(combo, &info), FALSE);
    ASSERT_NE(IsWindowVisible(info.hwndList), FALSE) << "the list did not open";
    saveSnapshot(picture("location-list").c_str());
    testsupport::expectInsideTheScreen(info.hwndList);
    const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    const auto row = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
    EXPECT_EQ(count, 2);
    RECT client{};
    GetClientRect(info.hwndList, &client);
    EXPECT_EQ(client.bottom - client.top, count * row) << "the list's rows and its height";
    EXPECT_EQ(GetWindowLongW(info.hwndList, GWL_STYLE) & WS_VSCROLL, 0) << "a scroll bar";
  });
  pressKey(VK_ESCAPE);
  tapControl(kPageNextId);
  waitForPage(instlogic::PageKindFeatureSelection);
  const auto tree = [this]() -> Tree& {
    return dynamic_cast<FeatureSelectionPage&>(*frame()->currentPage()).tree();
  };
  // The converter unticked by a tap on its mark: its group shows mixed.
  then([&] {
    HTREEITEM converter = tree().GetChildItem(tree().GetNextSiblingItem(tree().GetRootItem()));
    POINT mark = markOf(tree(), converter);
    mark.x += 2;
    shim::ui::tap(tree().m_hWnd, mark);
  });
  expectWholeOnTheScreen("features");
  then([this] {
    auto* page = dynamic_cast<FeatureSelectionPage*>(frame()->currentPage());
    ASSERT_NE(page, nullptr);
    Tree& tree = page->tree();
    tree.UpdateWindow();
    testsupport::expectScaled(tree.stateImageWidth(), 13, scale(), "the tree's marks");
    testsupport::expectScaled(static_cast<int>(tree.SendMessage(TVM_GETINDENT)), 16, scale(),
                              "the tree's indent");
    std::vector<std::pair<std::u16string, UINT>> shown;
    std::vector<std::pair<std::u16string, UINT>> states;
    std::function<void(HTREEITEM)> read = [&](HTREEITEM first) {
      for (HTREEITEM item = first; item != nullptr; item = tree.GetNextSiblingItem(item)) {
        const std::u16string name = page->tree().featureOf(item)->name().c_str();
        states.emplace_back(name, tree.itemCheck(item));
        shown.emplace_back(name, shownMark(tree, item));
        read(tree.GetChildItem(item));
      }
    };
    read(tree.GetRootItem());
    EXPECT_EQ(shown, states);
    EXPECT_EQ(states,
              (std::vector<std::pair<std::u16string, UINT>>{{u"Main", Tree::kChecked},
                                                            {u"Tools", Tree::kMixed},
                                                            {u"Converter", Tree::kUnchecked},
                                                            {u"Viewer", Tree::kChecked}}));
  });
  // What the resources lack is told once, not at every paint.
  then([this] {
    const std::map<std::u16string, int> before = reportsIn(log_);
    for (int repaint = 0; repaint < 10; ++repaint) {
      RedrawWindow(frame()->m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    EXPECT_EQ(reportsIn(log_), before);
    for (const auto& [line, count] : before) {
      EXPECT_EQ(count, 1) << std::string(line.begin(), line.end());
      // The portrait class's templates are the program's own.
      if (kfUiUtils::getScreenClass() == kfUiUtils::ScreenClassPpc) {
        EXPECT_EQ(line.find(u"Dialog template"), std::u16string::npos)
            << std::string(line.begin(), line.end());
      }
    }
  });
  // The title bar's menu opens inside the screen, below its button.
  then([this] {
    std::optional<RECT> opened;
    shim::ui::setPopupMenuResponder([&](const shim::ui::PopupMenuView& popup) {
      opened = popup.screen;
      saveSnapshot(picture("menu").c_str());
      return shim::ui::PopupMenuAnswer::cancel();
    });
    tapCentre(frame()->getTitleBar().itemWindow('A'));
    shim::ui::pumpUntilIdle();
    shim::ui::setPopupMenuResponder({});
    ASSERT_TRUE(opened.has_value()) << "no menu opened";
    const RECT screen{0, 0, GetParam().width, GetParam().height};
    EXPECT_TRUE(opened->left >= 0 && opened->top >= kfUiUtils::Titlebar::getTitleBarHeight() &&
                opened->right <= screen.right && opened->bottom <= screen.bottom);
  });
  // The question a cancel asks, inside the screen too.
  boxes().beforeAnswer([this](HWND box) {
    testsupport::expectInsideTheScreen(box);
    saveSnapshot(picture("question").c_str());
  });
  tapCancel();
  answerBox(u"Yes");
  EXPECT_EQ(runWizard(), IDCANCEL);
}

// The maintenance choices, two of three with the wipe box under them,
// stand apart on every screen: their marks grow with the screen once, not
// once more when the page is laid out.
TEST_P(ScreenSizesTest, TheMaintenanceChoicesStandApart) {
  ASSERT_NO_FATAL_FAILURE(startController());
  setSequence({instlogic::PageKindWelcome, instlogic::PageKindDestination},
              instlogic::WizardModeChange);
  waitForPage(instlogic::PageKindWelcome);
  expectWholeOnTheScreen("maintenance");
  tapCancel();
  answerBox(u"Yes");
  EXPECT_EQ(runWizard(), IDCANCEL);
}

INSTANTIATE_TEST_SUITE_P(OtherScreenClasses, ScreenSizesTest,
                         testing::ValuesIn(testsupport::kOtherScreens),
                         [](const testing::TestParamInfo<testsupport::ScreenSize>& info) {
                           return std::string("Screen") + info.param.name;
                         });

}  // namespace
}  // namespace installer

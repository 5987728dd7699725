// Custom pages in the wizard: the real frame and controller over a product
// whose install data places a custom page after the welcome page (a label,
// a path field bound to the persistent TARGETX with its browse button, a
// field bound to a passing variable), with activation, Next and Back scripts
// that count their runs in variables and refuse while REFUSE is "1".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/model/CustomPageLayout.h"
#include "core/model/InstallData.h"
#include "core/settings/InstallerVariable.h"
#include "core/values/Platforms.h"
#include "installer/dialogs/CustomPageDialog.h"
#include "installer/tests/SmallDialogFixture.h"
#include "installer/wizard/PageFactory.h"
#include "instlogic/wizard/PageCustomLogic.h"
#include "instlogic/wizard/PageSequence.h"
#include "instlogic/wizard/PageSwitching.h"
#include "kfUiUtils/dialogs/WaitCursor.h"
#include "kfUiUtils/filedialog/OpenFileDlgBase.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/Waits.h"
#include "shim/user/Dialogs.h"
#include "shim/user/Harness.h"
#include "testsupport/TextConversion.h"
#include "testsupport/WizardFixture.h"

namespace installer {
namespace {

using zelutils::CowString;

constexpr int kLabel = 9000;          // a.static
constexpr int kBrowse = 9001;         // path.button
constexpr int kPathField = 9002;      // path.edit
constexpr int kPathLabel = 9003;      // path.static
constexpr int kSessionBrowse = 9004;  // temp.button (temp.edit has no window)
constexpr int kSessionLabel = 9005;   // temp.static

// "NAME" counted up by one each time the script runs; it then refuses while
// REFUSE is "1".
CowString countingScript(const char16_t* counter) {
  return CowString(
             u"function execEx()\n"
             u"  local n = tonumber(KI_GetVariableValue('") +
         counter +
         u"')) or 0\n"
         u"  KI_SetVariableValue('" +
         counter +
         u"', tostring(n + 1))\n"
         u"  KI_SetVariableValue('SEEN', KI_GetVariableValue('TARGETX'))\n"
         u"  if KI_GetVariableValue('REFUSE') == '1' then return '1', 'refused' end\n"
         u"  return '0', ''\n"
         u"end\n";
}

// The survey page with scripts that count their runs.
std::shared_ptr<core::CustomPage> scriptedSurveyPage() {
  std::shared_ptr<core::CustomPage> page = tests::surveyPage();
  page->setOnActivationScript(countingScript(u"ACTIVATIONS"));
  page->setOnNextScript(countingScript(u"NEXTS"));
  page->setOnBackScript(countingScript(u"BACKS"));
  return page;
}

class CustomPageTest : public testsupport::WizardTest {
 protected:
  ~CustomPageTest() override {
    instlogic::setPageLogicFactoryForTesting({});
    setWizardPageFactoryForTesting({});
    kfUiUtils::stopWaitCursor();
  }

  // The product with the custom page, shown first. The other kinds get test
  // logics; with testPages, test pages too (else only the factory's rows).
  void start(bool testPages) {
    instlogic::setPageLogicFactoryForTesting(
        [](instlogic::InstallerController& controller,
           std::int32_t kind) -> std::unique_ptr<instlogic::PageLogic> {
          if (kind >= instlogic::PageKindFirstCustom) {
            return instlogic::makePageLogic(controller, kind);
          }
          return std::make_unique<testsupport::TestPageLogic>(controller);
        });
    if (testPages) {
      setWizardPageFactoryForTesting([](std::int32_t kind, instlogic::PageLogic* logic,
                                        InstallerWizardDlg& frame) -> std::unique_ptr<WizardPage> {
        if (kind >= instlogic::PageKindFirstCustom) {
          return std::make_unique<CustomPageDialog>(logic, frame);
        }
        return std::make_unique<testsupport::TestWizardPage>(kind, logic, frame);
      });
    }
    ASSERT_NO_FATAL_FAILURE(startController());
    core::InstallData& data = controller().getInstallData();
    setVariable(u"TARGETX", u"\\Survey Data", true);
    setVariable(u"SESSION", u"first", false);
    data.addCustomPage(scriptedSurveyPage());
    data.setCustomPagesSequence(u"[Welcome page]Survey;");
    instlogic::PageSequence& sequence = controller().getPageSequence();
    sequence.setMode(instlogic::WizardModeNone);
    sequence.setMode(instlogic::WizardModeInstall);
    sequence.jumpToKind(instlogic::PageKindFirstCustom);
    ASSERT_EQ(sequence.getCurrentKind(), instlogic::PageKindFirstCustom);
  }

  void setVariable(const char16_t* name, const char16_t* value, bool persistent) {
    core::InstallerVariableList& variables = controller().getInstallData().installerVariables();
    std::shared_ptr<core::InstallerVariable> variable = variables.findByName(name);
    if (!variable) {
      variable = std::make_shared<core::InstallerVariable>(name);
      variables.add(variable);
    }
    variable->setPersistent(persistent);
    variable->clearDefinitions();
    variable->setDefinition(core::PlatformAll, 0, value);
  }
  std::u16string variable(const char16_t* name) {
    std::shared_ptr<core::InstallerVariable> found =
        controller().getInstallData().installerVariables().findByName(name);
    return found ? std::u16string(found->value(core::PlatformAll, 0).view()) : u"<none>";
  }

  CustomPageDialog* customPage() const {
    return frame() != nullptr ? dynamic_cast<CustomPageDialog*>(frame()->currentPage()) : nullptr;
  }
  HWND control(int id) const { return GetDlgItem(customPage()->m_hWnd, id); }
  std::u16string textOf(int id) const {
    return std::u16string(kfUiUtils::getWindowTextString(control(id)).view());
  }
  // The path field focused with its text replaced by typing.
  void typeIntoPathField(const char16_t* text) {
    then([this] {
      SetFocus(control(kPathField));
      SendMessageW(control(kPathField), EM_SETSEL, 0, -1);
    });
    then([text] { shim::ui::type(text); });
  }
  // A Next that moves no focus (a key of the device, not a tap).
  void postNext() {
    then([this] {
      customPage()->PostMessage(WM_COMMAND, MAKEWPARAM(kPageNextId, BN_CLICKED),
                                reinterpret_cast<LPARAM>(control(kPageNextId)));
    });
  }
  void endWithCancel() {
    tapCancel();
    answerBox(u"Yes");
  }
};

TEST_F(CustomPageTest, TheFactoryMakesThePageAndItShowsItsControlsBuiltAnewOnEveryRefresh) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  waitForPage(instlogic::PageKindFirstCustom);
  HWND firstField = nullptr;
  then([&] {
    ASSERT_NE(customPage(), nullptr);
    for (std::int32_t kind : {instlogic::PageKindFirstCustom, instlogic::PageKindLastCustom}) {
      EXPECT_NE(dynamic_cast<CustomPageDialog*>(makeWizardPage(kind, nullptr, *frame()).get()),
                nullptr);
    }
    EXPECT_EQ(textOf(kPageTitleId), u"Survey data");
    EXPECT_EQ(textOf(kLabel), u"Where should the survey data go?");
    EXPECT_EQ(textOf(kBrowse), u"...");
    EXPECT_EQ(textOf(kPathField), u"\\Survey Data");
    EXPECT_EQ(textOf(kPathLabel), u"Data folder");
    EXPECT_EQ(textOf(kSessionLabel), u"Session name");
    EXPECT_EQ(customPage()->content()->windowOfName(u"temp.edit"), nullptr);
    EXPECT_EQ(control(kSessionLabel + 1), nullptr);
    // The controls lie where the layout put them in the invisible content
    // area (the layout lets the last one run past its bottom).
    RECT area{};
    GetWindowRect(control(1122), &area);
    for (int id = kLabel; id <= kSessionLabel; ++id) {
      RECT place{};
      GetWindowRect(control(id), &place);
      const instlogic::PixelRect wanted =
          customPage()->content()->nameOfId(id).isEmpty()
              ? instlogic::PixelRect{}
              : static_cast<instlogic::PageCustomLogic*>(customPage()->logic())
                    ->getLayout()
                    .findControl(customPage()->content()->nameOfId(id))
                    ->rect;
      EXPECT_EQ((instlogic::PixelRect{place.left, place.top, place.right, place.bottom}), wanted)
          << id;
      EXPECT_TRUE(place.left >= area.left && place.right <= area.right && place.top >= area.top)
          << id;
      EXPECT_TRUE(IsWindowVisible(control(id))) << id;
    }
    EXPECT_FALSE(IsWindowVisible(control(1122)));
    EXPECT_EQ(variable(u"ACTIVATIONS"), u"1");
    saveSnapshot("custom_page.png");
    firstField = control(kPathField);
    customPage()->refresh();
  });
  then([&] {
    EXPECT_EQ(variable(u"ACTIVATIONS"), u"2");
    EXPECT_FALSE(IsWindow(firstField));
    EXPECT_EQ(textOf(kPathField), u"\\Survey Data");
    EXPECT_EQ(customPage()->content()->controls().size(), 6u);
  });
  endWithCancel();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

TEST_F(CustomPageTest, OnAPortraitScreenTheContentFollowsTheAreaAndUnitOfTheFallbackTemplate) {
  shim::ui::setScreen(480, 640, 192);
  ASSERT_NO_FATAL_FAILURE(start(true));
  waitForPage(instlogic::PageKindFirstCustom);
  then([&] {
    auto* logic = static_cast<instlogic::PageCustomLogic*>(customPage()->logic());
    ASSERT_NE(logic, nullptr);
    RECT area{};
    RECT unit{};
    GetWindowRect(control(1122), &area);
    GetWindowRect(control(1123), &unit);
    EXPECT_EQ(logic->getLayout().area(),
              (instlogic::PixelRect{area.left, area.top, area.right, area.bottom}));
    EXPECT_EQ(logic->getLayout().hScale(), unit.right - unit.left);
    EXPECT_EQ(logic->getLayout().vScale(), unit.bottom - unit.top);
    // The page is larger than on the small screen and so is its unit.
    EXPECT_GT(area.right - area.left, 320);
    EXPECT_GT(unit.right - unit.left, 1);
    RECT field{};
    GetWindowRect(control(kPathField), &field);
    const instlogic::PixelRect wanted = logic->getLayout().findControl(u"path.edit")->rect;
    EXPECT_EQ((instlogic::PixelRect{field.left, field.top, field.right, field.bottom}), wanted);
    saveSnapshot("custom_page_portrait.png");
  });
  endWithCancel();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

TEST_F(CustomPageTest, TypedValuesReachTheirVariableOnFocusLossAndOnANextWithoutOne) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  waitForPage(instlogic::PageKindFirstCustom);
  typeIntoPathField(u"\\Field One");
  pressKey(VK_TAB);
  then([&] { EXPECT_EQ(variable(u"TARGETX"), u"\\Field One"); });
  // Typed, not left, and Next: the Next script already sees the value.
  typeIntoPathField(u"\\Field Two");
  postNext();
  waitForPage(instlogic::PageKindDestination);
  then([&] {
    EXPECT_EQ(variable(u"SEEN"), u"\\Field Two");
    EXPECT_EQ(variable(u"TARGETX"), u"\\Field Two");
    EXPECT_EQ(variable(u"NEXTS"), u"1");
  });
  endWithCancel();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

TEST_F(CustomPageTest, ScriptsThatRefuseKeepThePage) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  setVariable(u"REFUSE", u"1", false);
  waitForPage(instlogic::PageKindFirstCustom);
  tapControl(kPageNextId);
  tapControl(kPageBackId);
  then([&] {
    EXPECT_EQ(controller().getPageSequence().getCurrentKind(), instlogic::PageKindFirstCustom);
    EXPECT_NE(customPage(), nullptr);
    EXPECT_EQ(variable(u"NEXTS"), u"1");
    EXPECT_EQ(variable(u"BACKS"), u"1");
    setVariable(u"REFUSE", u"0", false);
  });
  tapControl(kPageBackId);
  waitForPage(instlogic::PageKindWelcome);
  then([&] { EXPECT_EQ(variable(u"BACKS"), u"2"); });
  endWithCancel();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

TEST_F(CustomPageTest, EnterInAFieldMovesTheFocusOnAndDoesNotGoToTheNextPage) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  waitForPage(instlogic::PageKindFirstCustom);
  typeIntoPathField(u"\\Typed");
  pressKey(VK_RETURN);
  then([&] {
    EXPECT_NE(GetFocus(), control(kPathField));
    EXPECT_EQ(variable(u"TARGETX"), u"\\Typed");
  });
  then([&] {
    EXPECT_EQ(controller().getPageSequence().getCurrentKind(), instlogic::PageKindFirstCustom);
    EXPECT_EQ(variable(u"NEXTS"), u"<none>");
  });
  endWithCancel();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

// A folder field's text must name a folder the device can make: Next with a
// character a folder name cannot hold keeps the page, names the characters
// and puts the focus back into the field. Separators are fine.
TEST_F(CustomPageTest, AFolderFieldRefusesCharactersTheDeviceForbidsAndNamesThem) {
  struct Row {
    const char16_t* typed;
    const char16_t* refused;  // the characters the box names; null: Next goes on
  };
  const Row rows[] = {
      {u"\\Bad<>|?*:name", u"< > | ? * :"},
      {u"\\Reports \"2024\"", u"\""},
      {u"\\My Documents\\Korvan Reports", nullptr},
      {u"/A/B/", nullptr},
  };
  bool pictured = false;
  boxes().beforeAnswer([&](HWND) {
    if (!pictured) saveSnapshot("custom_page_forbidden_folder.png");
    pictured = true;
  });
  for (const Row& row : rows) {
    SCOPED_TRACE(testsupport::utf8(row.typed));
    ASSERT_NO_FATAL_FAILURE(start(true));
    waitForPage(instlogic::PageKindFirstCustom);
    typeIntoPathField(row.typed);
    postNext();
    if (row.refused != nullptr) {
      answerBox(u"Close");
      then([&] {
        EXPECT_EQ(controller().getPageSequence().getCurrentKind(), instlogic::PageKindFirstCustom);
        EXPECT_EQ(variable(u"NEXTS"), u"<none>");
        EXPECT_EQ(GetFocus(), control(kPathField));
        ASSERT_FALSE(boxes().shown().empty());
        EXPECT_EQ(boxes().shown().back().text,
                  std::u16string(u"The folder ") + row.typed +
                      u" cannot be used.\nA folder name cannot contain these characters:\n" +
                      row.refused);
      });
    } else {
      waitForPage(instlogic::PageKindDestination);
      then([&] { EXPECT_EQ(variable(u"TARGETX"), row.typed); });
    }
    endWithCancel();
    EXPECT_EQ(runWizard(), IDCANCEL);
  }
}

// The focus frame stands on what Return presses: once the page is shown
// Next has the focus (Back, its template's first control, framed while
// Return pressed Next before); moved to Back, Return goes back.
TEST_F(CustomPageTest, TheFocusFrameStandsOnTheButtonThatReturnPresses) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  waitForPage(instlogic::PageKindFirstCustom);
  then([&] {
    EXPECT_EQ(GetFocus(), control(kPageNextId));
    saveSnapshot("custom_page_focus_on_next.png");
    SetFocus(control(kPageBackId));
  });
  pressKey(VK_RETURN);
  waitForPage(instlogic::PageKindWelcome);
  then([&] {
    EXPECT_EQ(variable(u"BACKS"), u"1");
    EXPECT_EQ(variable(u"NEXTS"), u"<none>");
  });
  endWithCancel();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

// The folder dialog lists folders only. OK takes the folder highlighted in
// the list, else the one shown; the path comes back in the field's own
// form (a separator behind it only where the field's path had one).
TEST_F(CustomPageTest, BrowsingPutsTheChosenFolderIntoTheFieldAndItsVariable) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  std::filesystem::create_directories(deviceFsRoot() / "A" / "B");
  std::ofstream(deviceFsRoot() / "readme.txt") << "a file in the device's root";
  int dialogsShown = 0;
  HWND lastDialog = nullptr;
  enum class Choice { Shown, Highlighted, Cancel };
  Choice choice = Choice::Shown;
  const auto hook = shim::ui::answerWindows(
      [](HWND window) {
        return dynamic_cast<kfUiUtils::COpenFileDlgBase*>(CWnd::FromHandlePermanent(window)) !=
               nullptr;
      },
      [&](HWND window) {
        ++dialogsShown;
        lastDialog = window;
        shim::ui::advanceClock(kfUiUtils::millisecondsBeforePressesAct(window));
        auto* dialog =
            dynamic_cast<kfUiUtils::COpenFileDlgBase*>(CWnd::FromHandlePermanent(window));
        EXPECT_EQ(dialog->caption(), u"Select a folder");
        if (choice == Choice::Cancel) {
          shim::ui::tapControl(window, IDCANCEL);
          return;
        }
        SendMessageW(window, WM_COMMAND, kfUiUtils::kCommandGoMyDevice, 0);
        EXPECT_FALSE(dialog->items().empty());
        for (const auto& item : dialog->items()) {
          EXPECT_TRUE(item->isFolder()) << testsupport::utf8(item->name());
        }
        if (choice == Choice::Highlighted) {
          // A tap on the folder "A" highlights it, as a person picks it.
          kfUiUtils::CFileListCtrl& list = dialog->fileList();
          for (int row = 0; row < list.GetItemCount(); ++row) {
            if (std::u16string(list.GetItemText(row, 0).GetString()) != u"A") continue;
            RECT bounds{LVIR_BOUNDS, 0, 0, 0};
            list.SendMessage(LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
            shim::ui::tap(list.m_hWnd, POINT{bounds.left + 8, (bounds.top + bounds.bottom) / 2});
          }
        } else {
          saveSnapshot("custom_page_folder_dialog.png");
          dialog->navigateTo(u"\\A/B");
        }
        shim::ui::tapControl(window, IDOK);
      });
  // The script also runs while a dialog is open over the wizard: each check
  // waits until the folder dialog has gone.
  const auto dialogGone = [&](int shown) {
    return [&, shown] { return dialogsShown == shown && IsWindow(lastDialog) == FALSE; };
  };
  waitForPage(instlogic::PageKindFirstCustom);
  // The field's default path has no separator behind it.
  tapControl(kBrowse);
  waitUntil(dialogGone(1));
  then([&] {
    EXPECT_EQ(textOf(kPathField), u"\\A\\B");
    EXPECT_EQ(variable(u"TARGETX"), u"\\A\\B");
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(control(kPathField), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(end, 4u);
    EXPECT_EQ(WaitForSingleObject(kfUiUtils::waitCursor()->m_hThread, 0), WAIT_OBJECT_0);
    choice = Choice::Highlighted;
  });
  tapControl(kBrowse);
  waitUntil(dialogGone(2));
  then([&] {
    EXPECT_EQ(textOf(kPathField), u"\\A");
    EXPECT_EQ(variable(u"TARGETX"), u"\\A");
    choice = Choice::Shown;
  });
  // A path the person wrote with a separator behind it keeps that form.
  typeIntoPathField(u"\\Survey\\");
  tapControl(kBrowse);
  waitUntil(dialogGone(3));
  then([&] {
    EXPECT_EQ(textOf(kPathField), u"\\A\\B\\");
    EXPECT_EQ(variable(u"TARGETX"), u"\\A\\B\\");
    choice = Choice::Cancel;
  });
  tapControl(kBrowse);
  waitUntil(dialogGone(4));
  // The passing variable's field has no window: its button does nothing.
  tapControl(kSessionBrowse);
  then([&] {
    EXPECT_EQ(dialogsShown, 4);
    EXPECT_EQ(textOf(kPathField), u"\\A\\B\\");
    EXPECT_EQ(variable(u"TARGETX"), u"\\A\\B\\");
  });
  endWithCancel();
  EXPECT_EQ(runWizard(), IDCANCEL);
}

}  // namespace
}  // namespace installer

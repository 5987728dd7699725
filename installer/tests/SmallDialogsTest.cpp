// The installer's small dialogs shown directly: the About box, the
// files-in-use and file-exists questions, the release notes and the list of
// missing files.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "installer/dialogs/AboutDlg.h"
#include "installer/dialogs/FileExistsDlg.h"
#include "installer/dialogs/FilesInUseDlg.h"
#include "installer/dialogs/ReadOnlyTextDlg.h"
#include "installer/resources/SmallDialogIds.h"
#include "installer/tests/SmallDialogFixture.h"
#include "instlogic/wizard/InstallerController.h"
#include "instlogic/wizard/PageSequence.h"
#include "instlogic/wizard/PageWelcomeLogic.h"
#include "kfUiUtils/controls/ZelColors.h"
#include "kfUiUtils/dialogs/Titlebar.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/user/Dialogs.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/RecordingUserQuestions.h"
#include "testsupport/ScreenChecks.h"
#include "testsupport/TextConversion.h"

namespace installer::tests {
namespace {

using zelutils::CowString;
namespace ids = resources;

// Also false when the dialog has no control of that id or when a parent window is hidden.
bool visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }

// How many pixels of the screen's area show another colour than `colour`.
int pixelsNotOf(const RECT& place, COLORREF colour) {
  // The screen's own device context gives the pixels as finally shown, with any window lying on
  // top included, so the rectangle must be in screen coordinates.
  HDC screen = GetDC(nullptr);
  int count = 0;
  for (int y = place.top; y < place.bottom; ++y) {
    for (int x = place.left; x < place.right; ++x) {
      // The mask drops the high byte of the pixel only. A colour passed in must have its high byte
      // cleared too, or every pixel would count as different.
      if ((GetPixel(screen, x, y) & 0xFFFFFF) != colour) ++count;
    }
  }
  ReleaseDC(nullptr, screen);
  return count;
}

// The area less the other pixels: a place of 10 x 4 with 37 pixels of other colours gives 3. The
// right and bottom edges lie outside the place, as in the loops above.
int pixelsOf(const RECT& place, COLORREF colour) {
  return (place.right - place.left) * (place.bottom - place.top) - pixelsNotOf(place, colour);
}

// The same for the control's whole window.
int pixelsNotOf(HWND dialog, int id, COLORREF colour) {
  // Stays empty when the control is missing, so the count is then 0 and a check for "more than"
  // fails.
  RECT place{};
  GetWindowRect(GetDlgItem(dialog, id), &place);
  return pixelsNotOf(place, colour);
}

// An empty build leaves out the whole bracket, while an empty version keeps its place in the line,
// hence the two spaces in the third row.
TEST(AboutTextsTest, VersionLinesAndRevisionDates) {
  const struct {
    const char16_t* version;
    const char16_t* build;
    const char16_t* line;
  } versions[] = {
      {u"5.1", u"", u"Version 5.1"},
      {u"5.1", u"168891", u"Version 5.1 (build 168891)"},
      {u"", u"2.0.7", u"Version  (build 2.0.7)"},
  };
  for (const auto& c : versions) {
    EXPECT_EQ(formatVersionLine(c.version, core::VersionNumber(c.build)), c.line);
  }

  // Language 0 hands the stored text back unread, so even "not a date" passes through. With
  // another language the text must be a date the function accepts, otherwise the line is empty, as
  // for month 13 and for the 1999 row. Language 1031 is expected to give the same English wording
  // as 1033.
  const struct {
    std::uint16_t language;
    const char16_t* date;
    const char16_t* shown;
  } dates[] = {
      {0, u"2018-12-18", u"2018-12-18"},
      {0, u"not a date", u"not a date"},
      {1033, u"2018-12-18", u"Tuesday, December 18, 2018"},
      {1031, u"2018-12-18", u"Tuesday, December 18, 2018"},
      {1033, u"1999-12-31", u""},
      {1033, u"2018-13-01", u""},
      // Passes the reading of the text (the day is not checked against the
      // month) but is no date.
      {1033, u"2018-02-31", u""},
      // A language the device does not know.
      {0x7777, u"2018-12-18", u""},
  };
  for (const auto& c : dates) {
    // The language and date are added to the message because the rows have no trace of their own
    // to tell which one failed.
    EXPECT_EQ(formatRevisionDate(c.language, c.date), c.shown)
        << c.language << " " << testsupport::utf8(c.date);
  }
}

class SmallDialogsTest : public InstallerDialogTest {};

// The About box of a product with every line filled.
AboutDlg::Content surveyorAbout() {
  // Returned by value, so each dialog is built from its own content. The version and build are
  // shown as one line, "Version 3.2 (build 41)", and the date as "Friday, March 1, 2019".
  return {.language = 1033,
          .caption = u"About Surveyor Installer",
          .productName = u"Surveyor",
          .version = u"3.2",
          .build = core::VersionNumber(u"41"),
          .date = u"2019-03-01",
          .notice = u"Copyright 2019 Example Works"};
}

TEST_F(SmallDialogsTest, AboutShowsTheProductAndATapOnThePictureTogglesTheInstallersOwnVersion) {
  AboutDlg about(surveyorAbout(), nullptr);
  // One entry per step, compared as a whole after the dialog has closed.
  std::vector<bool> ownVersionShown;
  auto look = [&](HWND dialog) {
    // The installer's own version and date must appear and vanish together, so only the version's
    // state is recorded and the date is checked against it.
    ownVersionShown.push_back(visible(dialog, ids::kAboutOwnVersion));
    EXPECT_EQ(visible(dialog, ids::kAboutOwnDate), ownVersionShown.back());
  };
  runSteps(about,
           {
               [&](HWND dialog) {
                 EXPECT_EQ(textOf(dialog, 0), u"About Surveyor Installer");
                 EXPECT_EQ(textOf(dialog, ids::kAboutProductName), u"Surveyor");
                 EXPECT_EQ(textOf(dialog, ids::kAboutVersion), u"Version 3.2 (build 41)");
                 EXPECT_EQ(textOf(dialog, ids::kAboutDate), u"Friday, March 1, 2019");
                 // The own version and date already hold their texts here although the lines are
                 // still hidden; the tap on the picture only changes whether they show.
                 EXPECT_EQ(textOf(dialog, ids::kAboutOwnVersion), u"Version 5.1 (build 168891)");
                 EXPECT_EQ(textOf(dialog, ids::kAboutOwnDate), u"Tuesday, December 18, 2018");
                 EXPECT_EQ(textOf(dialog, ids::kAboutNotice), u"Copyright 2019 Example Works");
                 // The icon is drawn: most of its square is not the
                 // plain background the bitmap is filled with.
                 EXPECT_GT(
                     pixelsNotOf(dialog, ids::kAboutIcon, kfUiUtils::schemeColour(2) & 0xFFFFFF),
                     32 * 32 / 2);
                 // Recorded before the tap, so the entry is the state on opening. What the tap
                 // does is seen by the next step, once the loop is idle again.
                 look(dialog);
                 saveSnapshot(nullptr, "about_box.png");
                 shim::ui::tapControl(dialog, ids::kAboutPicture);
               },
               [&](HWND dialog) {
                 look(dialog);
                 saveSnapshot(nullptr, "about_box_own_version.png");
                 shim::ui::tapControl(dialog, ids::kAboutPicture);
               },
               [&](HWND dialog) {
                 look(dialog);
                 // A tap elsewhere changes nothing.
                 shim::ui::tapControl(dialog, ids::kAboutNotice);
               },
               [&](HWND dialog) {
                 look(dialog);
                 // Ends the modal loop; without it runSteps would have no step left and would not
                 // return.
                 shim::ui::tapControl(dialog, IDOK);
               },
           });
  // Hidden at first, shown after the first tap on the picture, hidden after the second, and still
  // hidden after the tap on the notice.
  EXPECT_EQ(ownVersionShown, (std::vector<bool>{false, true, false, false}));
  EXPECT_FALSE(about.IsWindow());
}

TEST_F(SmallDialogsTest, AboutKeepsTheStoredDateForLanguageZeroAndShowsNoBuildWhenThereIsNone) {
  AboutDlg about({.language = 0,
                  .caption = u"About",
                  .productName = u"Surveyor",
                  .version = u"3.2",
                  .build = {},
                  .date = u"2019-03-01",
                  .notice = u""},
                 nullptr);
  runSteps(about, {[&](HWND dialog) {
             // The empty build leaves no bracket behind the version.
             EXPECT_EQ(textOf(dialog, ids::kAboutVersion), u"Version 3.2");
             EXPECT_EQ(textOf(dialog, ids::kAboutDate), u"2019-03-01");
             // Language 0 applies to the installer's own date as well, not just to the product's.
             EXPECT_EQ(textOf(dialog, ids::kAboutOwnDate), u"2018-12-18");
             shim::ui::tapControl(dialog, IDOK);
           }});
}

// Answers the exit confirmation from a queue and counts the questions.
class ExitAnswers : public testsupport::RecordingUserQuestions {
 public:
  // Takes the next answer off the front of the queue. With the queue empty the answer is no, yet
  // the question still counts, so an unexpected question shows up in the count.
  bool confirmExit() override {
    ++asked;
    const bool answer = !answers.empty() && answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return answer;
  }
  std::vector<bool> answers;
  int asked = 0;
};

TEST_F(SmallDialogsTest, FilesInUseListsTheProgramsAndEndsWithTheButtonPressed) {
  struct Case {
    const char* what;
    bool retryOnly;
    int button;  // tapped in the end
    std::vector<bool> exitAnswers;
    int taps;  // how often the button is tapped
    INT_PTR result;
    int asked;
  };
  // The result is not always the button tapped. The close cross acts as Exit and needs the
  // confirmation, but in a retry-only dialog it ends with Retry and asks nothing. In the refused
  // case the first tap gets false and the dialog stays open; the second gets true and closes it,
  // so two questions are counted.
  const Case cases[] = {
      {"ignore", false, ids::kFilesInUseIgnore, {}, 1, ids::kFilesInUseIgnore, 0},
      {"retry", false, ids::kFilesInUseRetry, {}, 1, ids::kFilesInUseRetry, 0},
      {"exit refused, then agreed",
       false,
       ids::kFilesInUseExit,
       {false, true},
       2,
       ids::kFilesInUseExit,
       2},
      {"the close cross asks too", false, IDCANCEL, {true}, 1, ids::kFilesInUseExit, 1},
      {"retry only: the cross retries unasked", true, IDCANCEL, {}, 1, ids::kFilesInUseRetry, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExitAnswers questions;
    // A copy, as confirmExit erases the answers it has used while the table is const.
    questions.answers = c.exitAnswers;
    FilesInUseDlg dialog(questions, twoPrograms(), c.retryOnly, nullptr);
    std::vector<InstallerDialogTest::Step> steps;
    // Capturing the case by reference is enough, because runSteps returns before the loop moves on
    // to the next case.
    steps.push_back([&](HWND window) {
      EXPECT_EQ(listLines(GetDlgItem(window, ids::kFilesInUseList)),
                (std::vector<std::u16string>{u"app (PID: 12)", u"viewer (PID: 40)"}));
      EXPECT_TRUE(visible(window, ids::kFilesInUseList));
      // Retry-only takes away the Exit button alone; Ignore stays visible in both forms.
      EXPECT_EQ(visible(window, ids::kFilesInUseExit), !c.retryOnly);
      EXPECT_TRUE(visible(window, ids::kFilesInUseIgnore));
      if (!c.retryOnly && c.button == ids::kFilesInUseIgnore) {
        saveSnapshot(nullptr, "files_in_use.png");
      }
      shim::ui::tapControl(window, c.button);
    });
    // Starts at 1 because the first step has already tapped once: 2 taps add one step, 1 tap adds
    // none.
    for (int tap = 1; tap < c.taps; ++tap) {
      steps.push_back([&](HWND window) { shim::ui::tapControl(window, c.button); });
    }
    EXPECT_EQ(runSteps(dialog, steps), c.result);
    EXPECT_EQ(questions.asked, c.asked);
  }
}

TEST_F(SmallDialogsTest, FilesInUseWithoutProgramsShowsTheSecondTextAndNoList) {
  ExitAnswers questions;
  // The empty list of programs is what selects the other text; the false leaves the dialog in its
  // ordinary form, not retry-only.
  FilesInUseDlg dialog(questions, {}, false, nullptr);
  EXPECT_EQ(runSteps(dialog, {[&](HWND window) {
                       EXPECT_FALSE(visible(window, ids::kFilesInUseList));
                       EXPECT_EQ(
                           textOf(window, ids::kFilesInUseText),
                           u"Some files that should be updated are locked. Close all the "
                           u"applications and then click Retry or click Ignore to continue the "
                           u"setup. If you select ignore a reboot will be required at the end of "
                           u"the setup.");
                       saveSnapshot(nullptr, "files_in_use_none.png");
                       shim::ui::tapControl(window, ids::kFilesInUseRetry);
                     }}),
            ids::kFilesInUseRetry);
}

TEST_F(SmallDialogsTest, FileExistsEndsWithTheButtonAndTheApplyToAllState) {
  struct Case {
    const char* what;
    bool tick;
    int button;
    INT_PTR result;
    bool applyToAll;
  };
  // The tick counts only together with one of the buttons. In the last row the box is ticked, but
  // closing the dialog with Cancel must still report false, so that no choice is carried over to
  // other files.
  const Case cases[] = {
      {"skip for all", true, ids::kFileExistsSkip, ids::kFileExistsSkip, true},
      {"overwrite this one", false, ids::kFileExistsOverwrite, ids::kFileExistsOverwrite, false},
      {"rename", false, ids::kFileExistsRename, ids::kFileExistsRename, false},
      {"closed, ticked", true, IDCANCEL, IDCANCEL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileExistsDlg dialog(u"\\Program Files\\Surveyor\\survey.dat", nullptr);
    std::vector<InstallerDialogTest::Step> steps;
    // Ticking and pressing are separate steps, so the box has handled its tap before the button
    // ends the dialog.
    steps.push_back([&](HWND window) {
      EXPECT_EQ(textOf(window, 0), u"File Exists");
      EXPECT_EQ(textOf(window, ids::kFileExistsText),
                u"The file \\Program Files\\Surveyor\\survey.dat already exists.\n\nWhat do you "
                u"want to do with it?");
      // On the box, where a person taps.
      if (c.tick) shim::ui::tap(GetDlgItem(window, ids::kFileExistsApplyToAll), POINT{6, 10});
    });
    steps.push_back([&](HWND window) {
      // Taken in the one case that ticks the box and then presses a button, so the picture shows
      // the tick.
      if (c.button == ids::kFileExistsSkip) saveSnapshot(nullptr, "file_exists.png");
      shim::ui::tapControl(window, c.button);
    });
    EXPECT_EQ(runSteps(dialog, steps), c.result);
    // Read after the modal loop has ended, so the dialog object has to keep the state beyond its
    // window.
    EXPECT_EQ(dialog.applyToAll(), c.applyToAll);
  }
}

// The text keeps a margin from the edit's frame on the left, reads in the
// text colour, and Escape closes the dialog from the text.
TEST_F(SmallDialogsTest, TextDialogsShowTheirTextFullScreen) {
  const char16_t* notes = u"Version 3.3\r\n\r\n- Faster survey import\r\n- New coordinate systems";
  const char16_t* files = u"\\Program Files\\Surveyor\\survey.exe\r\n\\Windows\\geo.dll";
  ReleaseNotesDlg releaseNotes(notes, nullptr);
  MissingFilesDlg missingFiles(files, nullptr);
  struct Case {
    // The common base class lets one body check both dialogs, which differ only in caption, edit
    // control and text.
    CDialog* dialog;
    const char16_t* caption;
    int edit;
    const char16_t* text;
    const char* snapshot;
  };
  const Case cases[] = {
      {&releaseNotes, u"Release Notes", ids::kReleaseNotesText, notes, "release_notes.png"},
      {&missingFiles, u"Details", ids::kMissingFilesText, files, "missing_files.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snapshot);
    const INT_PTR result = runSteps(*c.dialog, {[&](HWND window) {
      EXPECT_EQ(textOf(window, 0), c.caption);
      // An exact comparison, line breaks included: the edit must hand back the \r\n pairs as they
      // were given.
      EXPECT_EQ(textOf(window, c.edit), c.text);
      HWND edit = GetDlgItem(window, c.edit);
      EXPECT_NE(GetWindowLongW(edit, GWL_STYLE) & ES_READONLY, 0);
      RECT place{};
      GetWindowRect(window, &place);
      // The window covers the whole 320 x 240 screen of the fixture.
      EXPECT_EQ(place.right - place.left, 320);
      EXPECT_EQ(place.bottom - place.top, 240);
      // The edit draws its frame on the outer pixels of its client area;
      // the two columns inside it stay clear of the text.
      RECT client{};
      GetClientRect(edit, &client);
      // Converts the client rectangle to screen coordinates, which the pixel counts need. A RECT
      // is passed as two points, hence the 2.
      MapWindowPoints(edit, nullptr, reinterpret_cast<POINT*>(&client), 2);
      // Leaves out the one-pixel frame. With the client area starting at x = 10 this covers
      // columns 11 and 12, as the right edge of 13 is not included.
      const RECT margin{client.left + 1, client.top + 1, client.left + 3, client.bottom - 1};
      EXPECT_EQ(pixelsNotOf(margin, kfUiUtils::schemeColour(2) & 0xFFFFFF), 0);
      // Without this an edit that draws no text at all would pass the margin check above.
      EXPECT_GT(pixelsOf(client, kfUiUtils::schemeColour(3) & 0xFFFFFF), 0);
      saveSnapshot(nullptr, c.snapshot);
      // Gives the edit the focus so that the key goes to it, which shows that the text control
      // does not swallow Escape.
      SetFocus(edit);
      shim::ui::keyPress(VK_ESCAPE);
    }});
    // Escape ends these dialogs with IDOK, not with IDCANCEL.
    EXPECT_EQ(result, IDOK);
  }
}

// Laid out from their QVGA templates on the screens of the other classes,
// every small dialog lies inside the screen with its controls below the
// title bar and none over another, reads its caption whole and shows its
// text at the screen's scale.
TEST_F(SmallDialogsTest, OnEveryScreenEachDialogIsLaidOutBelowItsTitleBar) {
  for (const testsupport::ScreenSize& screen : testsupport::kOtherScreens) {
    SCOPED_TRACE(screen.name);
    // Must come before the dialogs are built and shown, since their layout is checked against this
    // screen.
    testsupport::useScreen(screen);
    const int scale = testsupport::expectedScalePercent(screen);
    // New for each screen, so the single answer is there again for every run of the files-in-use
    // dialog.
    ExitAnswers questions;
    questions.answers = {true};  // the files-in-use dialog's Escape asks to exit
    AboutDlg about(surveyorAbout(), nullptr);
    FilesInUseDlg filesInUse(questions, twoPrograms(), false, nullptr);
    FileExistsDlg fileExists(u"\\Program Files\\Surveyor\\survey.dat", nullptr);
    ReleaseNotesDlg notes(u"Version 3.3\r\n\r\n- Faster survey import", nullptr);
    MissingFilesDlg missing(u"\\Program Files\\Surveyor\\survey.exe", nullptr);
    // Held as CDlgBase rather than CDialog because the checks below need getTitleBar.
    const struct {
      kfUiUtils::CDlgBase* dialog;
      const char* name;
      int text;  // a control whose text is read
    } dialogs[] = {
        {&about, "about", ids::kAboutProductName},
        {&filesInUse, "files_in_use", ids::kFilesInUseList},
        {&fileExists, "file_exists", ids::kFileExistsText},
        {&notes, "release_notes", ids::kReleaseNotesText},
        {&missing, "missing_files", ids::kMissingFilesText},
    };
    for (const auto& shown : dialogs) {
      SCOPED_TRACE(shown.name);
      runSteps(*shown.dialog, {[&](HWND window) {
        testsupport::expectInsideTheScreen(window);
        testsupport::expectNoOverlaps(window);
        testsupport::expectCaptionReadsWhole(*shown.dialog);
        testsupport::expectControlsFitTheirText(window);
        // Measured against the text height on the QVGA screen, so a text that kept its QVGA size
        // on a larger scale would fail.
        testsupport::expectScaled(testsupport::textHeightOf(GetDlgItem(window, shown.text)),
                                  testsupport::qvgaTextHeight(), scale, "the dialog's text");
        testsupport::expectLettersKeepTheirShapes(GetDlgItem(window, shown.text));
        // The title bar's items are child windows of the dialog too and lie inside the bar, so
        // they are collected here to be left out of the check below. A null entry does no harm, as
        // the loop over the children ends at null.
        std::set<HWND> barItems;
        for (const char letter : std::string("ABCDEFGHIRSTUVWXYZ")) {
          barItems.insert(shown.dialog->getTitleBar().itemWindow(letter));
        }
        const int bar = kfUiUtils::Titlebar::getTitleBarHeight();
        // Walks the direct children only, in their window order.
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
          if (IsWindowVisible(child) == FALSE || barItems.count(child) != 0) continue;
          RECT place{};
          GetWindowRect(child, &place);
          // The control's id is added to the message, as the loop does not otherwise tell which
          // child lies too high.
          EXPECT_GE(place.top, bar) << GetDlgCtrlID(child);
        }
        saveSnapshot(
            nullptr,
            ("small_dialog_" + std::string(screen.name) + "_" + shown.name + ".png").c_str());
        // Each has a way out: Escape takes it.
        shim::ui::keyPress(VK_ESCAPE);
      }});
    }
  }
}

TEST_F(SmallDialogsTest, TheWelcomePagesDetailsListTheMissingFiles) {
  // One object serves as both platform arguments of the controller.
  auto platform = std::make_shared<testsupport::DevicePlatformAccess>();
  instlogic::InstallerController controller(instlogic::InstallerOptions{}, platform, platform);
  controller.setInstalledStateForTesting(
      0, false, true, true, {u"\\Program Files\\Surveyor\\survey.exe", u"\\Windows\\geo.dll"});
  instlogic::PageWelcomeLogic logic(controller, instlogic::WizardModeRepairBroken);
  // Holds the text read and also marks that the dialog has been handled.
  std::u16string shown;
  // runSteps cannot be used here, because showMissingFiles creates the dialog itself. The hook
  // finds it by its template id instead, and is kept in a variable so that it lasts through that
  // call.
  const auto hook = shim::ui::onIdle([&] {
    HWND dialog = shim::ui::findDialog(ids::kMissingFilesTemplate);
    // The loop may turn idle before the dialog exists or again after the tap, and both must be
    // passed over.
    if (dialog == nullptr || !shown.empty()) return;
    shown = textOf(dialog, ids::kMissingFilesText);
    // Moves the clock on before the tap, as runSteps does for its steps.
    shim::ui::advanceClock(kfUiUtils::millisecondsBeforePressesAct(dialog));
    shim::ui::tapControl(dialog, IDOK);
  });
  showMissingFiles(logic, nullptr);
  // The paths handed to the controller come out in the same order, joined by \r\n with none after
  // the last.
  EXPECT_EQ(shown, u"\\Program Files\\Surveyor\\survey.exe\r\n\\Windows\\geo.dll");
}

}  // namespace
}  // namespace installer::tests

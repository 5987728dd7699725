// The walk runner on a small scene: a dialog of a test module with an edit,
// a check box, a list and two buttons, shown modally on the test's thread.
#include "shim/screen/WalkRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/Modules.h"
#include "shim/kernel/Threads.h"
#include "shim/user/Dialogs.h"
#include "shim/user/Harness.h"
#include "shim/user/Menus.h"
#include "shim/user/Messages.h"
#include "shim/user/Resources.h"
#include "shim/user/Styles.h"
#include "testsupport/UiTest.h"

namespace shim::screen {
namespace {

// The walks and the expected log lines below write these ids as bare numbers ("tap 1050",
// "template 700"), so a changed value has to be changed there too.
constexpr int kScene = 700;
constexpr int kEdit = 1010;
constexpr int kCheck = 1020;
constexpr int kLabel = 1030;
constexpr int kList = 1040;
constexpr int kAsk = 1050;
constexpr int kTree = 1060;
constexpr int kMenu = 1070;
// The scene's message box: a template of its own, described to the runner
// by a layout as the toolkit's box is.
constexpr int kBox = 701;
constexpr int kBoxText = 20095;
// The box's buttons count up from here: Yes is 20005, No 20006 and Later 20007.
constexpr int kBoxFirstButton = 20005;
// Each visible control starts from this; the box's third button leaves it out so as to stay
// hidden.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// OK and Cancel carry IDOK and IDCANCEL, which is why the walks press them with "tap 1" and "tap
// 2". The check box is laid out much wider than its text, which matters to markAndTextOnly. The
// list has a scroll bar because seven items do not fit its 30 units.
constexpr DialogItemTemplate kSceneItems[] = {
    {.className = u"Static",
     .text = u"The scene",
     .id = kLabel,
     .x = 4,
     .y = 4,
     .cx = 100,
     .cy = 10,
     .style = kChild},
    {.className = u"Edit",
     .text = u"abc",
     .id = kEdit,
     .x = 4,
     .y = 18,
     .cx = 100,
     .cy = 14,
     .style = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    {.className = u"Button",
     .text = u"Tick",
     .id = kCheck,
     .x = 4,
     .y = 36,
     .cx = 100,
     .cy = 12,
     .style = kChild | WS_TABSTOP | BS_AUTOCHECKBOX},
    {.className = u"ListBox",
     .text = u"",
     .id = kList,
     .x = 4,
     .y = 52,
     .cx = 100,
     .cy = 30,
     .style = kChild | WS_BORDER | WS_VSCROLL | LBS_NOTIFY},
    {.className = u"Button",
     .text = u"Ask",
     .id = kAsk,
     .x = 110,
     .y = 18,
     .cx = 40,
     .cy = 14,
     .style = kChild | WS_TABSTOP | BS_PUSHBUTTON},
    {.className = u"Button",
     .text = u"Menu",
     .id = kMenu,
     .x = 4,
     .y = 90,
     .cx = 40,
     .cy = 14,
     .style = kChild | WS_TABSTOP | BS_PUSHBUTTON},
    {.className = u"SysTreeView32",
     .text = u"",
     .id = kTree,
     .x = 110,
     .y = 36,
     .cx = 46,
     .cy = 46,
     .style = kChild | WS_BORDER | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_CHECKBOXES},
    {.className = u"Button",
     .text = u"OK",
     .id = IDOK,
     .x = 110,
     .y = 90,
     .cx = 40,
     .cy = 14,
     .style = kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {.className = u"Button",
     .text = u"Cancel",
     .id = IDCANCEL,
     .x = 60,
     .y = 90,
     .cx = 40,
     .cy = 14,
     .style = kChild | WS_TABSTOP | BS_PUSHBUTTON},
};
// Later has no WS_VISIBLE and lies at the same place as Yes. It is there so that a walk can ask
// for a button that the template has but the box does not show.
constexpr DialogItemTemplate kBoxItems[] = {
    {.className = u"Static",
     .text = u"Go on?",
     .id = kBoxText,
     .x = 4,
     .y = 4,
     .cx = 80,
     .cy = 10,
     .style = kChild},
    {.className = u"Button",
     .text = u"Yes",
     .id = kBoxFirstButton,
     .x = 4,
     .y = 20,
     .cx = 36,
     .cy = 14,
     .style = kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {.className = u"Button",
     .text = u"No",
     .id = kBoxFirstButton + 1,
     .x = 44,
     .y = 20,
     .cx = 36,
     .cy = 14,
     .style = kChild | WS_TABSTOP | BS_PUSHBUTTON},
    {.className = u"Button",
     .text = u"Later",
     .id = kBoxFirstButton + 2,
     .x = 4,
     .y = 20,
     .cx = 36,
     .cy = 14,
     .style = WS_CHILD | BS_PUSHBUTTON},
};
// The captions are part of the tests: "Scene" is what `dialog` and `gone` look for, and "Question"
// appears in the logged line of the box.
constexpr DialogTemplate kSceneTemplates[] = {
    {.id = kScene,
     .cx = 160,
     .cy = 110,
     .style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT,
     .title = u"Scene",
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kSceneItems,
     .itemCount = std::size(kSceneItems)},
    {.id = kBox,
     .cx = 90,
     .cy = 40,
     .style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT,
     .title = u"Question",
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kBoxItems,
     .itemCount = std::size(kBoxItems)},
};

// Tells the runner which template is a message box, where its text is and which ids are its
// buttons. The count of 3 takes in the hidden button, so the range is 20005 to 20007.
shim::ui::BoxLayout boxLayout() {
  shim::ui::BoxLayout layout;
  layout.templates = {kBox};
  layout.text = kBoxText;
  layout.firstButton = kBoxFirstButton;
  layout.buttonCount = 3;
  layout.closeCross = IDCANCEL;
  return layout;
}

// What the scene held when OK ended it.
struct Ended {
  std::u16string edit;
  bool ticked = false;
  // -1 is also what the list reports when nothing is chosen; 0 would mean the first item.
  LRESULT chosen = -1;
  // The pressed button's id, 20005 for Yes, or IDCANCEL when a failed walk ended the box's loop.
  INT_PTR answered = 0;  // what the box answered
  UINT samplesState = 0;
  BOOL menuChoice = 0;  // the popup menu's command
};
// Global because the dialog procedures are plain functions with no way to the fixture. The
// fixture's constructor resets it, so a test does not see what an earlier one left.
Ended gEnded;
HMODULE gModule = nullptr;
// Set anew each time the scene is initialised; the handle belongs to that dialog's tree and means
// nothing once the dialog is gone.
HTREEITEM gSamples = nullptr;

// Any command ends the box with the control's id as its result, and sceneProcedure stores that as
// the answer.
INT_PTR boxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND) {
    EndDialog(box, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

// TVI_LAST keeps the items in the order of the calls. The cast is needed because the structure
// serves for reading texts as well and so has a non-const pointer; inserting only reads it.
HTREEITEM addTreeItem(HWND tree, HTREEITEM parent, const char16_t* text) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  insert.item.pszText = const_cast<LPWSTR>(text);
  return reinterpret_cast<HTREEITEM>(
      SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// The scene's check box takes a tap on its mark and text only, as the
// toolkit's check box does: laid out wider than its text, it takes no tap
// right of it.
WNDPROC gCheckProcedure = nullptr;
// Swallows both the press and the release, so the button does not see half a tap. A `check` step
// that tapped the middle of the control would leave it unticked, and the test of the whole walk
// would fail.
LRESULT markAndTextOnly(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) && GET_X_LPARAM(lParam) > 40) {
    return 0;
  }
  return CallWindowProcW(gCheckProcedure, box, message, wParam, lParam);
}

INT_PTR sceneProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    // The call returns the procedure it replaces, which markAndTextOnly needs for everything it
    // lets through. Each showing creates a new check box, so what is saved is the control's own
    // procedure and not markAndTextOnly itself.
    gCheckProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        GetDlgItem(dialog, kCheck), GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&markAndTextOnly)));
    HWND list = GetDlgItem(dialog, kList);
    // The index counts from 0, so choosing "six" has to give 5.
    for (const char16_t* item : {u"one", u"two", u"three", u"four", u"five", u"six", u"seven"}) {
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    HWND tree = GetDlgItem(dialog, kTree);
    HTREEITEM program = addTreeItem(tree, TVI_ROOT, u"Program");
    addTreeItem(tree, program, u"Help");
    // Samples comes second under Program, so a `tree` step that merely took the first child would
    // tick Help and leave this item's state unticked.
    gSamples = addTreeItem(tree, program, u"Samples");
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == kMenu) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 11, u"&First");
    AppendMenuW(menu, MF_STRING, 12, u"&Second\tCtrl+S");
    // TPM_RETURNCMD makes the call return the chosen command instead of sending it as WM_COMMAND.
    // The menu runs a loop of its own until then, and the walk's `item` step is carried out inside
    // it. The step names the item "Second", without the ampersand and the shortcut after the tab.
    gEnded.menuChoice = TrackPopupMenu(menu, TPM_RETURNCMD, 20, 20, 0, dialog, nullptr);
    DestroyMenu(menu);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == kAsk) {
    // Opens a second modal loop inside the scene's. The steps that answer the box run in there,
    // and this line finishes only when the box has ended.
    gEnded.answered = DialogBoxParamW(gModule, MAKEINTRESOURCEW(kBox), dialog, &boxProcedure, 0);
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    // Only OK records the fields, while the controls still exist to be asked. After Cancel, or a
    // failed walk that ends the loop, they keep their initial values.
    if (LOWORD(wParam) == IDOK) {
      gEnded.edit = shim::ui::windowText(GetDlgItem(dialog, kEdit));
      gEnded.ticked = SendMessageW(GetDlgItem(dialog, kCheck), BM_GETCHECK, 0, 0) == BST_CHECKED;
      gEnded.chosen = SendMessageW(GetDlgItem(dialog, kList), LB_GETCURSEL, 0, 0);
      // The mask leaves just the state image's number, which is how a tree with check boxes keeps
      // its ticks.
      gEnded.samplesState =
          static_cast<UINT>(SendMessageW(GetDlgItem(dialog, kTree), TVM_GETITEMSTATE,
                                         reinterpret_cast<WPARAM>(gSamples), TVIS_STATEIMAGEMASK));
    }
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

class WalkRunnerTest : public testsupport::UiTest {
 protected:
  WalkRunnerTest() {
    module_ = shim::registerResourceModule(u"WalkScene.dll");
    gModule = module_;
    InitCommonControls();
    // Emptied first, so that each test registers the templates into a bare module, whatever was
    // there before.
    shim::unregisterResources(module_);
    EXPECT_TRUE(shim::registerResources(module_, ResourceSet{.dialogs = kSceneTemplates}));
    gEnded = {};
  }
  ~WalkRunnerTest() override {
    // Must come before the members go: the walk's log callback holds `this` and writes to lines_
    // under mutex_, so a walk still running would use a destroyed fixture.
    stopWalk();
    shim::unregisterResources(module_);
  }

  // Starts the walk over the scene and shows it until its loop ends.
  INT_PTR walkScene(const std::string& text, std::uint32_t timeoutMilliseconds = 8000,
                    std::function<bool()> beforeStep = {},
                    std::function<std::string(const std::string&)> checkSnapshot = {}) {
    // The walk is started before there is any window. Its steps get their turn only in the modal
    // loop that showScene enters, so the first step normally waits for the dialog to appear.
    startSceneWalk(text, timeoutMilliseconds, std::move(beforeStep), std::move(checkSnapshot));
    return showScene();
  }

  void startSceneWalk(const std::string& text, std::uint32_t timeoutMilliseconds = 8000,
                      std::function<bool()> beforeStep = {},
                      std::function<std::string(const std::string&)> checkSnapshot = {}) {
    Walk walk;
    std::string error;
    EXPECT_TRUE(parseWalk("scene.walk", text, walk, error)) << error;
    WalkOptions options;
    // Locked because steps, and with them their log lines, can run on any thread that is idle in a
    // message loop, not just the test's.
    options.log = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
    options.timeoutMilliseconds = timeoutMilliseconds;
    options.snapshots = deviceFolder();
    options.boxes = boxLayout();
    // Time passes while the walk waits, as for a person (a tap waits the
    // double-tap time after its dialog appeared).
    options.beforeStep = [beforeStep = std::move(beforeStep)] {
      // The clock moves on at every attempt, also when the caller's own beforeStep then holds the
      // walk. An empty beforeStep must be tested for, since calling an empty std::function throws.
      shim::ui::advanceClock(50);
      return !beforeStep || beforeStep();
    };
    options.checkSnapshot = std::move(checkSnapshot);
    EXPECT_TRUE(startWalk(std::move(walk), std::move(options)));
  }

  // Returns IDOK when the walk pressed OK, and IDCANCEL when it pressed Cancel or when the runner
  // ended the loop after a failure. A test that needs to tell these last two apart looks at
  // walkState().
  INT_PTR showScene() {
    return DialogBoxParamW(module_, MAKEINTRESOURCEW(kScene), nullptr, &sceneProcedure, 0);
  }

  // Hands out a copy, so that callers can go through it without holding the lock.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The first log line that starts so; "" when none does.
  std::string lineStarting(const std::string& start) {
    for (const std::string& line : lines()) {
      // rfind from position 0 can match only at the very start, so this is a test for a prefix.
      if (line.rfind(start, 0) == 0) return line;
    }
    return {};
  }

 private:
  HMODULE module_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(WalkRunnerTest, ParseErrorsNameTheFileAndLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"# a walk\n\nfrob 12\n", "w.walk:3: unknown step \"frob\""},
      {"tap\n", "w.walk:1: missing argument: \"tap\" takes 1"},
      {"menu\nmenu now\n", "w.walk:2: surplus argument: \"menu\" takes 0"},
      {"dialog \"About\n", "w.walk:1: unterminated quote"},
      {"type 1010 \"a\\\"\n", "w.walk:1: unterminated quote"},
      {"type 1010 \"\\Storage\"\n", "w.walk:1: bad escape \\S (write \\\\ for a backslash)"},
      {"tap next\n", "w.walk:1: bad number \"next\""},
      {"timeout 0\n", "w.walk:1: bad number \"0\""},
      {"check 1020 yes\n", "w.walk:1: expected on or off, not \"yes\""},
      {"key F1\n", "w.walk:1: unknown key \"F1\""},
      {"snapshot ../x\n", "w.walk:1: bad snapshot name \"../x\""},
      {"dialog \"A\"B\n", "w.walk:1: text right after a closing quote"},
  };
  for (const auto& c : cases) {
    Walk walk;
    std::string error;
    EXPECT_FALSE(parseWalk("w.walk", c.text, walk, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  Walk walk;
  std::string error;
  // Two layers of escapes: the parser sees "\\Storage Card\\a \"b\"" and has to resolve it to
  // \Storage Card\a "b". The text also mixes line ends, CR LF on the first two lines and LF on the
  // others, and has a timeout with a fraction.
  ASSERT_TRUE(parseWalk("w.walk",
                        "  # steps\r\ntype 1010 \"\\\\Storage Card\\\\a \\\"b\\\"\"\r\n"
                        "timeout 1.5\nkey RETURN\n",
                        walk, error))
      << error;
  ASSERT_EQ(walk.steps.size(), 3u);
  EXPECT_EQ(walk.steps[0].line, 2);
  EXPECT_EQ(walk.steps[0].verb, "type");
  EXPECT_EQ(walk.steps[0].arguments, (std::vector<std::string>{"1010", "\\Storage Card\\a \"b\""}));
  EXPECT_EQ(walk.steps[2].text, "key RETURN");
}

TEST_F(WalkRunnerTest, AWalkTypesTicksChoosesChecksAndEnds) {
  // The second "check 1020 on" must find the box ticked and leave it so; if it merely tapped, the
  // box would end up unticked. "tap 1050" and "tap 1070" open the message box and the menu, and
  // the step after each runs in that inner loop. OK comes near the end because it is what copies
  // the scene's state into gEnded.
  const INT_PTR result = walkScene(
      "dialog \"Scene\"\n"
      "expect 1010 \"abc\"\n"
      "type 1010 \"walked \\\\ here\"\n"
      "check 1020 on\n"
      "check 1020 on\n"
      "choose 1040 \"six\"\n"
      "tree 1060 \"Program/Samples\"\n"
      "tap 1050\n"
      "answer \"Yes\"\n"
      "tap 1070\n"
      "item \"Second\"\n"
      "expect-contains 1030 \"scene\"\n"
      "snapshot scene\n"
      "tap 1\n"
      "gone \"Scene\"\n");
  // Joined so that a wrong result prints the whole walk, which shows the step it stopped at.
  std::string log;
  for (const std::string& line : lines()) log += line + "\n";
  EXPECT_EQ(result, IDOK) << log;
  // The last step needs no loop: it ends once the window is gone.
  EXPECT_EQ(waitForWalkEnd(std::chrono::seconds(5)), WalkState::Done);
  EXPECT_EQ(toUtf8(gEnded.edit), "walked \\ here");
  EXPECT_TRUE(gEnded.ticked);
  EXPECT_EQ(gEnded.chosen, 5);
  EXPECT_EQ(gEnded.answered, kBoxFirstButton);
  EXPECT_EQ(gEnded.menuChoice, 12);
  // State image 1 is an empty box and 2 a ticked one.
  EXPECT_EQ(gEnded.samplesState, INDEXTOSTATEIMAGEMASK(2));  // ticked
  EXPECT_EQ(lineStarting("Walk box: "), "Walk box: message box \"Question\": \"Go on?\"");
  EXPECT_EQ(lineStarting("Walk step scene.walk:4: "), "Walk step scene.walk:4: check 1020 on");
  EXPECT_EQ(lineStarting("Walk done"), "Walk done: scene.walk");
  EXPECT_TRUE(std::filesystem::exists(deviceFolder() / "scene.png"));
  // With this variable set, the picture is also kept outside the test's own folder, replacing one
  // from an earlier run.
  if (const char* keep = std::getenv("KORVAN_SNAPSHOT_DIR")) {
    std::filesystem::copy_file(deviceFolder() / "scene.png",
                               std::filesystem::path(keep) / "walk-scene.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  EXPECT_EQ(lineStarting("Walk failed"), "");
}

// Two dialogs of one caption in a row, the second shown before the thread is
// idle again (two questions of a run): `gone` waits for the first alone.
TEST_F(WalkRunnerTest, GoneWaitsForTheWindowsThereAsItBegins) {
  // If `gone` waited until no window had this caption, the second scene would keep it waiting
  // until the 2 s were over and the walk would fail. It has to remember the first window and let
  // go when that one closes.
  startSceneWalk("dialog \"Scene\"\ntap 1\ngone \"Scene\"\ndialog \"Scene\"\ntap 2\n", 2000);
  EXPECT_EQ(showScene(), IDOK);
  // "tap 2" is Cancel, so the differing results show that each scene was ended by its own step.
  EXPECT_EQ(showScene(), IDCANCEL);
  EXPECT_EQ(walkState(), WalkState::Done);
  EXPECT_EQ(lineStarting("Walk failed"), "");
}

TEST_F(WalkRunnerTest, AWaitThatTimesOutSaysWhatItSawAndEndsTheLoop) {
  // The `timeout` step replaces the 8 s given at the start for the steps after it, so the wait for
  // a page that does not exist ends after 0.2 s.
  const INT_PTR result = walkScene("dialog \"Scene\"\ntimeout 0.2\npage 143\n");
  EXPECT_EQ(result, IDCANCEL);  // ended by the runner, as by the watchdog
  EXPECT_EQ(walkState(), WalkState::Failed);
  EXPECT_EQ(lineStarting("Walk failed"),
            "Walk failed at scene.walk:3: page 143: timed out after 0.2 s; saw window \"Scene\" "
            "(template 700)");
  // After the failure's own line the log lists the open windows, each indented by two blanks.
  EXPECT_NE(lineStarting("Open top-level windows:"), "");
  EXPECT_NE(lineStarting("  window "), "");
  EXPECT_EQ(lineStarting("Walk done"), "");
}

// Another thread that waits for messages (a wait cursor's) runs the walk's
// steps too: a picture still waits for the dialog's own thread, which is the
// one that is idle only once it has painted.
TEST_F(WalkRunnerTest, APictureIsTakenOnTheDialogsThread) {
  std::atomic<bool> otherAsked{false};
  std::atomic<DWORD> other{0};
  std::thread waiter([&] {
    MSG message;
    // The first call that looks for messages gives the thread its queue. It has to come before the
    // id is made known, or the WM_QUIT posted at the end could be lost and the join would hang.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    other = GetCurrentThreadId();
    // Ends on WM_QUIT, for which GetMessageW returns 0, and also on an error, for which it returns
    // -1.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    }
  });
  while (other == 0) std::this_thread::yield();
  // The dialog's thread is let go at the picture only once the other thread
  // has been asked there, so the other thread always has its chance first.
  const DWORD dialogThread = GetCurrentThreadId();
  DWORD takenOn = 0;
  // The step's line in the log tells that the walk has reached the picture.
  auto atPicture = [this] { return lineStarting("Walk step scene.walk:2: ") != ""; };
  const INT_PTR result = walkScene(
      "dialog \"Scene\"\nsnapshot scene\ntap 1\n", 8000,
      [&] {
        // Up to the picture neither thread is held. From then on the other thread is always let
        // through, while the dialog's waits until the other has been asked. A runner that took the
        // picture on any idle thread would therefore take it on the wrong one.
        if (!atPicture()) return true;
        if (GetCurrentThreadId() != dialogThread) otherAsked = true;
        return GetCurrentThreadId() != dialogThread || otherAsked.load();
      },
      [&](const std::string&) {
        // Records the thread at the moment before the picture is written; the empty string lets it
        // be taken.
        takenOn = GetCurrentThreadId();
        return std::string();
      });
  // Ends the waiter's loop. The join must happen before the thread object goes out of scope, since
  // destroying one that can still be joined terminates the program.
  PostThreadMessageW(other, WM_QUIT, 0, 0);
  waiter.join();
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(otherAsked);
  EXPECT_EQ(takenOn, dialogThread);
}

// The program that runs the walk may hold it before a step (until a state
// it fixes is reached): the step waits, bounded as every wait, and runs once
// let go.
TEST_F(WalkRunnerTest, TheProgramThatRunsTheWalkHoldsItBeforeAStep) {
  int asked = 0;
  // Let go at every third try.
  EXPECT_EQ(walkScene("dialog \"Scene\"\ntap 1\n", 8000, [&] { return ++asked % 3 == 0; }), IDOK);
  EXPECT_EQ(walkState(), WalkState::Done);
  // Two steps, each let go at the third try, need at least 3 + 3 = 6 questions. It may be more, as
  // a step that is let go but does not find its window yet is asked about again.
  EXPECT_GE(asked, 6);

  // Never let go, the first step runs into the limit of 200 ms, which the message gives as 0.2 s.
  // The message names the hold as the cause, not a missing window, though the scene is on the
  // screen.
  EXPECT_EQ(walkScene("dialog \"Scene\"\ntap 1\n", 200, [] { return false; }), IDCANCEL);
  EXPECT_EQ(walkState(), WalkState::Failed);
  EXPECT_EQ(lineStarting("Walk failed"),
            "Walk failed at scene.walk:1: dialog \"Scene\": timed out after 0.2 s; saw the walk "
            "held by the program that runs it");
}

// A walk for screens of more than one class names a window by its caption
// on each; the program that takes the pictures checks each first, and what
// it finds wrong fails the walk before the picture is written.
TEST_F(WalkRunnerTest, ADialogGoesByAnyOfItsCaptionsAndAPictureByItsCheck) {
  // No window has the first caption; the step is met by the second.
  EXPECT_EQ(walkScene("dialog \"Scene on a wide screen\" \"Scene\"\ntap 1\n"), IDOK);
  EXPECT_EQ(walkState(), WalkState::Done);

  std::vector<std::string> asked;
  const INT_PTR result =
      walkScene("dialog \"Scene\"\nsnapshot good\nsnapshot cut\ntap 1\n", 8000, {},
                [&](const std::string& name) {
                  asked.push_back(name);
                  // A text fails the step and an empty one lets the picture be written.
                  return name == "cut" ? std::string("a cut caption") : std::string();
                });
  EXPECT_EQ(result, IDCANCEL);
  // Each picture is asked about once and in the walk's order. "tap 1" is not reached after the
  // failure, hence IDCANCEL above.
  EXPECT_EQ(asked, (std::vector<std::string>{"good", "cut"}));
  EXPECT_TRUE(std::filesystem::exists(deviceFolder() / "good.png"));
  EXPECT_FALSE(std::filesystem::exists(deviceFolder() / "cut.png"));
  EXPECT_EQ(lineStarting("Walk failed"),
            "Walk failed at scene.walk:3: snapshot cut: the snapshot cut shows a cut caption");
}

TEST_F(WalkRunnerTest, AWrongTextFailsTheWalk) {
  // `expect` compares the whole text, so one different letter fails it. OK is not pressed
  // afterwards, which the result shows.
  const INT_PTR result = walkScene("dialog \"Scene\"\nexpect 1010 \"abd\"\ntap 1\n");
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(walkState(), WalkState::Failed);
  EXPECT_EQ(lineStarting("Walk failed"),
            "Walk failed at scene.walk:2: expect 1010 \"abd\": control 1010 shows \"abc\"");
}

TEST_F(WalkRunnerTest, AnAnswerWithNoSuchButtonFailsAndEndsBothLoops) {
  // The box's template does have a button "Later", but hidden; the step must go by what a person
  // could see.
  const INT_PTR result = walkScene("dialog \"Scene\"\ntap 1050\nanswer \"Later\"\n");
  EXPECT_EQ(result, IDCANCEL);
  // Neither visible button gives IDCANCEL, so the value shows that the runner ended the inner loop
  // as well as the scene's.
  EXPECT_EQ(gEnded.answered, IDCANCEL);
  EXPECT_EQ(lineStarting("Walk failed"),
            "Walk failed at scene.walk:3: answer \"Later\": message box \"Question\": \"Go on?\" "
            "has no button \"Later\"");
}

TEST_F(WalkRunnerTest, AStepOnAMissingControlFails) {
  walkScene("dialog \"Scene\"\ntap 4242\n");
  EXPECT_EQ(lineStarting("Walk failed"),
            "Walk failed at scene.walk:2: tap 4242: no control 4242 in the dialog (template 700)");
}

TEST_F(WalkRunnerTest, X11InputWithoutTheLiveWindowIsRefusedWithOneLine) {
  Walk walk;
  std::string error;
  ASSERT_TRUE(parseWalk("w.walk", "tap 1\n", walk, error));
  std::vector<std::string> logged;
  WalkOptions options;
  options.log = [&](const std::string& line) { logged.push_back(line); };
  options.x11Input = true;
  EXPECT_FALSE(startWalk(std::move(walk), std::move(options)));
  // Compares the whole log, so a second line would fail the test too.
  EXPECT_EQ(logged, (std::vector<std::string>{"Walk refused: KORVAN_WALK_INPUT=x11 needs the open "
                                              "live window (KORVAN_SCREEN=window)"}));
  // A refused walk does not count as started, so its state is None and not Failed.
  EXPECT_EQ(walkState(), WalkState::None);
}

TEST_F(WalkRunnerTest, AWalkCutShortByTheRunFails) {
  Walk walk;
  std::string error;
  ASSERT_TRUE(parseWalk("w.walk", "page 101\n", walk, error));
  std::vector<std::string> logged;
  WalkOptions options;
  options.log = [&](const std::string& line) { logged.push_back(line); };
  // No dialog is shown, so no modal loop carries out the step and it is still waiting when
  // stopWalk is called.
  ASSERT_TRUE(startWalk(std::move(walk), std::move(options)));
  EXPECT_EQ(stopWalk(), WalkState::Failed);
  // Stops the test here if nothing was logged, as front() on an empty vector is undefined.
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.front(), "Walk failed at w.walk:1: page 101: the run ended before this step");
}

}  // namespace
}  // namespace shim::screen

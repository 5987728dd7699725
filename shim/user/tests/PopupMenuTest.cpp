// TrackPopupMenu: the responder, owner-drawn popups, input and the loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "shim/gdi/Gdi.h"
#include "shim/kernel/Errors.h"
#include "shim/user/tests/UserTestSupport.h"

namespace usertest {
namespace {

using shim::ui::PopupMenuAnswer;
using shim::ui::PopupMenuView;

// The owner sits at the origin with a size of 320 x 240, the same limits the placement test uses
// for the screen, so taps beside the popup land on the owner or one of its children. The menu is
// built when a test first asks for it.
class PopupMenuTest : public WindowTestBase {
 protected:
  PopupMenuTest() { owner_ = create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 320, 240}); }
  ~PopupMenuTest() override {
    // Responders in these tests capture locals of the test body by reference, so none may stay
    // installed once that body has ended.
    shim::ui::setPopupMenuResponder(nullptr);
    if (menu_ != nullptr) DestroyMenu(menu_);
    DestroyWindow(owner_);
  }

  // Open 10, Grayed 11 (grayed), separator, Sub ▸ {Inner 20}, Close 12.
  HMENU menu() {
    // Later calls give back the same handle. Tests rely on this when they compare the menu a
    // responder saw with menu().
    if (menu_ != nullptr) return menu_;
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 20, u"Inner");
    menu_ = CreatePopupMenu();
    AppendMenuW(menu_, MF_STRING, 10, u"Open");
    AppendMenuW(menu_, MF_GRAYED, 11, u"Grayed");
    AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
    // With MF_POPUP the id argument carries the sub-menu's handle. The sub-menu then belongs to
    // menu_, so the one DestroyMenu in the destructor frees both.
    AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Sub");
    AppendMenuW(menu_, MF_STRING, 12, u"Close");
    return menu_;
  }

  // "#32768" is the window class of menus. A null result means that no popup is up, and with a
  // sub-menu open the topmost one is found.
  static HWND popup() { return FindWindowW(u"#32768", nullptr); }

  // Gives the command ids recorded since the last clearRecords, in order. A posted WM_COMMAND
  // shows up here after the queue has been pumped, not before.
  std::vector<UINT> commands() {
    std::vector<UINT> ids;
    for (const Record& r : records({WM_COMMAND})) ids.push_back(LOWORD(r.wParam));
    return ids;
  }

  // Has to be a live window again at the end of a test that destroys it, because the destructor
  // destroys whatever is stored here.
  HWND owner_ = nullptr;
  // Filled by menu() or directly by a derived constructor; menu() then returns that one instead of
  // building its own.
  HMENU menu_ = nullptr;
};

// The responder stands in for the user. With TPM_RETURNCMD the chosen id is the return value and
// nothing is posted; without it the call gives TRUE and the id goes to the owner as a WM_COMMAND.
TEST_F(PopupMenuTest, ResponderChoicesAndTheOwnersMessages) {
  struct Case {
    const char* name;
    UINT flags;
    PopupMenuAnswer answer;
    BOOL result;
    // One WM_INITMENUPOPUP even when the choice lies in the sub-menu, since the responder picks it
    // without opening a second popup. TPM_NONOTIFY brings the count to 0.
    std::size_t initMenuPopups;
    // Empty for TPM_NONOTIFY too: the call still answers TRUE, but the owner hears nothing of the
    // choice.
    std::vector<UINT> posted;
  };
  // chooseAt takes a path of positions counted from 0, separators included. In {3, 0} the 3 is
  // Sub, after Open, Grayed and the separator, and the 0 is Inner, hence id 20.
  const Case cases[] = {
      {"return command", TPM_RETURNCMD, PopupMenuAnswer::choose(12), 12, 1, {}},
      {"posted command", 0, PopupMenuAnswer::choose(12), TRUE, 1, {12}},
      {"inside a sub-menu", 0, PopupMenuAnswer::choose(20), TRUE, 1, {20}},
      {"by positions", TPM_RETURNCMD, PopupMenuAnswer::chooseAt({3, 0}), 20, 1, {}},
      {"no notification", TPM_NONOTIFY, PopupMenuAnswer::choose(10), TRUE, 0, {}},
      {"cancelled", TPM_RETURNCMD, PopupMenuAnswer::cancel(), 0, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The message counts below are per case, so what the previous case recorded has to go first.
    clearRecords();
    std::optional<PopupMenuView> seen;
    shim::ui::setPopupMenuResponder([&](const PopupMenuView& view) {
      seen = view;
      // When the responder is asked, the popup window already exists and is shown.
      EXPECT_TRUE(IsWindowVisible(popup()));
      return c.answer;
    });
    EXPECT_EQ(TrackPopupMenu(menu(), c.flags, 10, 10, 0, owner_, nullptr), c.result);
    EXPECT_EQ(popup(), nullptr) << "the popup is gone before the call returns";
    // The command is posted, not sent, so it is still in the queue when TrackPopupMenu returns.
    shim::ui::pumpUntilIdle();
    EXPECT_EQ(records({WM_INITMENUPOPUP}).size(), c.initMenuPopups);
    EXPECT_EQ(commands(), c.posted);
    // Proves that the responder ran; the checks that follow read through the optional.
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->menu, menu());
    EXPECT_EQ(seen->owner, owner_);
    ASSERT_EQ(seen->items.size(), 5u);
    EXPECT_EQ(seen->items[1].flags, MF_GRAYED);
    ASSERT_EQ(seen->items[3].subMenu.size(), 1u);
    EXPECT_EQ(seen->items[3].subMenu[0].text, u"Inner");
    EXPECT_EQ(seen->screen.left, 10);
    EXPECT_EQ(seen->screen.top, 10);
  }
}

// In order: a grayed item, an id that is not in the menu, the separator by position, and Sub
// itself, which has no command of its own. Each gives 0, as a cancelled menu does, plus one
// report.
TEST_F(PopupMenuTest, AnImpossibleChoiceFailsTheTestAndCancels) {
  std::vector<std::string> failures;
  // Collects the reports in a list, so that the test can count them and read their text.
  shim::ui::setWatchdogFailureHandler([&](const std::string& text) { failures.push_back(text); });
  const PopupMenuAnswer answers[] = {PopupMenuAnswer::choose(11), PopupMenuAnswer::choose(99),
                                     PopupMenuAnswer::chooseAt({2}),
                                     PopupMenuAnswer::chooseAt({3})};
  for (const PopupMenuAnswer& answer : answers) {
    shim::ui::setPopupMenuResponder([&](const PopupMenuView&) { return answer; });
    EXPECT_EQ(TrackPopupMenu(menu(), TPM_RETURNCMD, 0, 0, 0, owner_, nullptr), 0);
  }
  // One report per answer, in the order of the answers array, so the indexes below match it.
  ASSERT_EQ(failures.size(), 4u);
  EXPECT_NE(failures[0].find("grayed"), std::string::npos) << failures[0];
  EXPECT_NE(failures[1].find("no command item"), std::string::npos) << failures[1];
  EXPECT_NE(failures[3].find("opens a sub-menu"), std::string::npos) << failures[3];
  // A command posted by mistake would still be waiting in the queue; pumping brings it into the
  // records.
  shim::ui::pumpUntilIdle();
  EXPECT_TRUE(commands().empty());
}

// The first three calls have no responder and no input, so they can answer only by refusing before
// the loop starts.
TEST_F(PopupMenuTest, RefusalsAnswerAtOnce) {
  HMENU empty = CreatePopupMenu();
  EXPECT_EQ(TrackPopupMenu(empty, 0, 0, 0, 0, owner_, nullptr), FALSE);
  // The empty menu is refused before the owner is notified.
  EXPECT_TRUE(records({WM_INITMENUPOPUP}).empty());
  DestroyMenu(empty);
  // The handle is used after DestroyMenu on purpose: a stale handle is an error with a code.
  EXPECT_EQ(TrackPopupMenu(empty, 0, 0, 0, 0, owner_, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
  EXPECT_EQ(TrackPopupMenu(menu(), 0, 0, 0, 0, reinterpret_cast<HWND>(0x1234), nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

  // A second popup while one is tracked.
  BOOL nested = -1;
  // The responder runs while the outer call is tracking, which makes the call inside it the nested
  // one. Were that call let in, it would ask this same responder again and recurse.
  shim::ui::setPopupMenuResponder([&](const PopupMenuView&) {
    nested = TrackPopupMenu(menu(), TPM_RETURNCMD, 0, 0, 0, owner_, nullptr);
    return PopupMenuAnswer::cancel();
  });
  TrackPopupMenu(menu(), TPM_RETURNCMD, 0, 0, 0, owner_, nullptr);
  // nested started at -1, so FALSE also shows that the responder was reached.
  EXPECT_EQ(nested, FALSE);
}

TEST_F(PopupMenuTest, PlacedByTheAlignmentFlagsInsideTheScreen) {
  struct Case {
    UINT flags;
    int x;
    int y;
    bool right;   // the popup's right edge at x
    bool bottom;  // its bottom at y
  };
  // The last case leaves 10 pixels to the right of x and 10 below y, too few for the five items,
  // so the popup has to move both left and up.
  const Case cases[] = {
      {TPM_RIGHTALIGN, 200, 50, true, false},
      {TPM_BOTTOMALIGN, 50, 200, false, true},
      {0, 310, 230, false, false},  // pushed back inside the screen
  };
  for (const Case& c : cases) {
    RECT placed{};
    // Cancelling at once is enough here: the popup has its final place by the time the responder
    // sees the view.
    shim::ui::setPopupMenuResponder([&](const PopupMenuView& view) {
      placed = view.screen;
      return PopupMenuAnswer::cancel();
    });
    TrackPopupMenu(menu(), c.flags, c.x, c.y, 0, owner_, nullptr);
    // An edge is compared with the given point just where the flag ties it there. The limits
    // further down hold for each case.
    if (c.right) {
      EXPECT_EQ(placed.right, c.x);
    }
    if (c.bottom) {
      EXPECT_EQ(placed.bottom, c.y);
    }
    EXPECT_LE(placed.right, 320);
    EXPECT_LE(placed.bottom, 240);
    EXPECT_GE(placed.left, 0);
  }
}

// An owner that measures and draws its items: item data is the height.
class OwnerDrawnPopupTest : public PopupMenuTest {
 protected:
  // A copy of what one WM_DRAWITEM carried, since the structure behind lParam is good only while
  // that message is handled.
  struct Drawn {
    UINT id;
    UINT state;
    // For a menu item this is the menu's handle, not a window; the test compares it with menu_.
    HWND item;
    RECT rect;
  };

  OwnerDrawnPopupTest() {
    // Messages other than the two handled here give an empty optional, meaning that the handler
    // did not take them.
    setHandler([this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      if (message == WM_MEASUREITEM) {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // Copied before the size is filled in, so the list shows what the menu passed to the
        // owner.
        measured.push_back(*measure);
        // Item 1 becomes 61 wide and item 2 becomes 62. The test for zero data matters for the
        // first item: 60 + 0xFFFFFFFF would wrap round to 59 instead of giving no width.
        measure->itemWidth = measure->itemData == 0 ? 0 : 60 + measure->itemID;
        measure->itemHeight = static_cast<UINT>(measure->itemData);
        return TRUE;
      }
      if (message == WM_DRAWITEM) {
        auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        EXPECT_EQ(draw->CtlType, ODT_MENU);
        drawn.push_back({draw->itemID, draw->itemState, draw->hwndItem, draw->rcItem});
        // The brush depends on the selection, so a highlighted item gives a different picture in
        // the two snapshots.
        FillRect(
            draw->hDC, &draw->rcItem,
            GetSysColorBrush((draw->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        return TRUE;
      }
      return std::nullopt;
    });
    // Stored in menu_ directly, so the base destructor destroys it.
    menu_ = CreatePopupMenu();
    // The invisible first item measures 0 x 0.
    AppendMenuW(menu_, MF_OWNERDRAW, 0xFFFFFFFF, nullptr);
    // With MF_OWNERDRAW the last argument is not text but a value handed back as itemData; here 20
    // is the height the handler will answer.
    AppendMenuW(menu_, MF_OWNERDRAW, 1, reinterpret_cast<LPCWSTR>(std::uintptr_t{20}));
    AppendMenuW(menu_, MF_OWNERDRAW | MF_GRAYED, 2, reinterpret_cast<LPCWSTR>(std::uintptr_t{24}));
  }

  // An item may be drawn several times while the popup is up; the last entry holds its latest
  // state. The result is empty if the id was not drawn at all.
  std::optional<Drawn> lastDrawOf(UINT id) {
    std::optional<Drawn> last;
    for (const Drawn& d : drawn) {
      if (d.id == id) last = d;
    }
    return last;
  }

  // One entry per WM_MEASUREITEM, in menu order, so an index here is the item's position.
  std::vector<MEASUREITEMSTRUCT> measured;
  std::vector<Drawn> drawn;
};

// The idle hook plays the user in three rounds: a snapshot and a press on the empty item, a press
// on item 1, then a second snapshot and the release that chooses it. The menu's loop runs between
// the rounds and handles the input and drawing.
TEST_F(OwnerDrawnPopupTest, MeasuredDrawnHighlightedAndSnapshot) {
  const auto file = deviceFolder() / "popup.png";
  const auto before = deviceFolder() / "before.png";
  RECT window{};
  bool pressed = false;
  bool tappedZeroItem = false;
  auto idle = shim::ui::onIdle([&] {
    HWND p = popup();
    if (p == nullptr) return;
    if (!tappedZeroItem) {
      // Set before the work, so that this round is not repeated. A failing ASSERT_TRUE inside the
      // hook leaves the hook, not the whole test.
      tappedZeroItem = true;
      ASSERT_TRUE(shim::ui::snapshot(p, before));
      GetWindowRect(p, &window);
      shim::ui::press(p, POINT{10, 0});  // on the 0 x 0 item: nothing
      return;
    }
    if (!pressed) {
      pressed = true;
      shim::ui::press(p, POINT{10, 5});  // the first visible item
      return;
    }
    // Taken one round after the press, with the stylus still down, so the highlight has been
    // drawn.
    ASSERT_TRUE(shim::ui::snapshot(p, file));
    shim::ui::release(p, POINT{10, 5});
  });
  EXPECT_EQ(TrackPopupMenu(menu_, TPM_RETURNCMD, 20, 20, 0, owner_, nullptr), 1);

  ASSERT_EQ(measured.size(), 3u);
  EXPECT_EQ(measured[1].CtlType, ODT_MENU);
  EXPECT_EQ(measured[1].CtlID, 0u);
  EXPECT_EQ(measured[1].itemID, 1u);
  EXPECT_EQ(measured[2].itemData, 24u);
  // The widest item is 62, from 60 plus id 2, which makes the window 90 wide. The height is 0 + 20
  // + 24 for the items plus 2, so 46.
  EXPECT_EQ(window.right - window.left, 62 + 28) << "the widest item and 28 pixels";
  EXPECT_EQ(window.bottom - window.top, 20 + 24 + 2);

  EXPECT_FALSE(lastDrawOf(0xFFFFFFFF).has_value()) << "a 0 x 0 item is never drawn";
  const auto first = lastDrawOf(1);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->state & ODS_SELECTED, ODS_SELECTED);
  EXPECT_EQ(first->item, static_cast<HWND>(menu_));
  EXPECT_EQ(first->rect.top, 0);
  // The window's 90 less 2 gives a client width of 88. Item 1 measured 61 but is drawn across all
  // of it.
  EXPECT_EQ(first->rect.right, 62 + 28 - 2) << "over the whole client width";
  const auto grayed = lastDrawOf(2);
  ASSERT_TRUE(grayed.has_value());
  // Compared as a whole, not by one bit, so the grayed item must not be marked as selected either.
  EXPECT_EQ(grayed->state, ODS_GRAYED | ODS_DISABLED);
  // Item 1 ends at 20 and the 0 x 0 item adds nothing above it.
  EXPECT_EQ(grayed->rect.top, 20);
  EXPECT_NE(std::filesystem::file_size(file), 0u);
  // The highlight changed the pixels.
  std::ifstream a(before, std::ios::binary), b(file, std::ios::binary);
  const std::string bytesBefore((std::istreambuf_iterator<char>(a)), {});
  const std::string bytesAfter((std::istreambuf_iterator<char>(b)), {});
  EXPECT_NE(bytesBefore, bytesAfter);
}

TEST_F(PopupMenuTest, TheLoopDispatchesOtherMessagesMeanwhile) {
  constexpr UINT kPing = WM_APP + 5;
  int pings = 0;
  int ticks = 0;
  setHandler([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == kPing) ++pings;
    if (message == WM_TIMER) ++ticks;
    return std::nullopt;
  });
  // The timer runs on the fake clock, so advanceClock in the hook makes it due without real
  // waiting.
  SetTimer(owner_, 1, 100, nullptr);
  bool sent = false;
  auto idle = shim::ui::onIdle([&] {
    if (popup() == nullptr) return;
    if (!sent) {
      sent = true;
      PostMessageW(owner_, kPing, 0, 0);
      shim::ui::advanceClock(100);
      return;
    }
    // Escape is pressed once both messages have reached the owner. If the menu's loop held them
    // back, the menu would not be closed from here.
    if (pings == 1 && ticks >= 1) shim::ui::keyPress(VK_ESCAPE);
  });
  EXPECT_EQ(TrackPopupMenu(menu(), TPM_RETURNCMD, 0, 0, 0, owner_, nullptr), 0);
  EXPECT_EQ(pings, 1);
  EXPECT_GE(ticks, 1);
  KillTimer(owner_, 1);
}

TEST_F(PopupMenuTest, TapsAndKeysDriveThePopup) {
  // Lies under the point (250, 200) tapped further down, so a tap passed on by the menu would show
  // up in its records or in the owner's.
  HWND below = create(WS_CHILD | WS_VISIBLE, owner_, {200, 150, 300, 230});
  // Opens the menu and calls the step at each idle moment while a popup is up. The stage counts
  // those calls from 0, so a step can wait for its last input to take effect before giving the
  // next.
  auto run = [&](std::function<void(HWND, int, int)> step) {
    int stage = 0;
    auto idle = shim::ui::onIdle([&] {
      HWND p = popup();
      if (p == nullptr) return;
      HDC dc = GetDC(nullptr);
      TEXTMETRICW metrics{};
      SelectObject(dc, GetStockObject(SYSTEM_FONT));
      GetTextMetricsW(dc, &metrics);
      ReleaseDC(nullptr, dc);
      // A text item is as high as the system font plus 8 pixels. The steps work out their tap
      // points from this height instead of fixed numbers.
      step(p, metrics.tmHeight + 8, stage++);
    });
    return TrackPopupMenu(menu(), TPM_RETURNCMD, 10, 10, 0, owner_, nullptr);
  };

  // Sub (position 3: two text items, a separator of 8, then Sub), then Inner.
  EXPECT_EQ(run([&](HWND p, int h, int stage) {
              if (stage == 0) {
                // The middle of Sub's row. If h were 24, Open and Grayed would end at 48, the
                // separator at 56 and Sub at 80, and the tap would be at y = 68.
                POINT sub{20, 2 * h + 8 + h / 2};
                ClientToScreen(p, &sub);
                shim::ui::tap(sub);
              } else if (stage == 1) {
                HWND inner = FindWindowW(u"#32768", nullptr);  // the topmost: the sub-menu
                RECT r;
                GetWindowRect(inner, &r);
                // These are screen coordinates of the window, not its client area, so 1 more pixel
                // steps over the border into the middle of Inner.
                shim::ui::tap(POINT{r.left + 10, r.top + h / 2 + 1});
              }
            }),
            20);

  clearRecords();
  EXPECT_EQ(run([&](HWND, int, int stage) {
              // A tap outside the popup cancels it and is swallowed: neither window under it may
              // see the button messages.
              if (stage == 0) shim::ui::tap(POINT{250, 200});
            }),
            0);
  EXPECT_TRUE(messagesTo(below, {WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());
  EXPECT_TRUE(messagesTo(owner_, {WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());

  // Down: Open; Down: Sub (the grayed item and the separator skipped); Right
  // opens it on Inner; Left closes it; Down: Close; Enter.
  EXPECT_EQ(run([&](HWND, int, int stage) {
              if (stage == 0) {
                for (int key : {VK_DOWN, VK_DOWN, VK_RIGHT, VK_LEFT, VK_DOWN, VK_RETURN}) {
                  shim::ui::keyPress(key);
                }
              }
            }),
            12);
  // Right into the sub-menu and Enter there.
  EXPECT_EQ(run([&](HWND, int, int stage) {
              if (stage == 0) {
                // With nothing highlighted, Up starts from the end at Close and a second Up
                // reaches Sub. Right then opens the sub-menu on Inner and Enter chooses it.
                for (int key : {VK_UP, VK_UP, VK_RIGHT, VK_RETURN}) shim::ui::keyPress(key);
              }
            }),
            20);
  // Escape closes the sub-menu first, then the popup.
  EXPECT_EQ(run([&](HWND, int, int stage) {
              if (stage == 0) {
                // Two Escapes are needed, one for each open level; the second ends the call with
                // 0.
                for (int key : {VK_UP, VK_UP, VK_RIGHT, VK_ESCAPE, VK_ESCAPE}) {
                  shim::ui::keyPress(key);
                }
              }
            }),
            0);
  DestroyWindow(below);
}

// A menu opened by a hold lies under the stylus: lifting it there chooses
// nothing; the next tap does.
TEST_F(PopupMenuTest, TheReleaseOfTheHoldThatOpenedTheMenuChoosesNothing) {
  const POINT held{60, 40};
  UINT chosen = 0;
  // The menu is opened from inside the button-down message, so its loop runs within this handler,
  // before the hold has been released.
  setHandler([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_LBUTTONDOWN) return std::nullopt;
    // "Open" right under the stylus.
    chosen = static_cast<UINT>(
        TrackPopupMenu(menu(), TPM_RETURNCMD, held.x - 20, held.y - 6, 0, owner_, nullptr));
    return 0;
  });
  bool tapped = false;
  auto idle = shim::ui::onIdle([&] {
    if (popup() == nullptr || tapped) return;
    tapped = true;
    shim::ui::tap(held);
  });
  shim::ui::press(held);
  shim::ui::release(held);
  shim::ui::pumpUntilIdle();
  // Both checks count. Had the release chosen "Open", chosen would be 10 as well, but the popup
  // would have gone before the hook could tap.
  EXPECT_TRUE(tapped) << "the menu went with the hold's release";
  EXPECT_EQ(chosen, 10u);
}

// A box that a message dispatched by the menu's loop opens disables the
// owner: the menu goes at once and the keys reach the box, not the menu.
TEST_F(PopupMenuTest, ABoxOpenedInsideTheMenusLoopEndsTheMenuAndGetsTheKeys) {
  constexpr UINT kAsk = WM_APP + 6;
  int answer = 0;
  bool menuUpUnderTheBox = false;
  setHandler([&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != kAsk) return std::nullopt;
    // Runs the box's own loop inside the menu's loop: TrackPopupMenu cannot return until this call
    // has ended.
    answer = MessageBoxW(owner_, u"Go on?", u"Ask", MB_OKCANCEL);
    return 0;
  });
  bool asked = false;
  bool answered = false;
  // The first round posts the question once the menu is up. Later rounds wait until the box can be
  // seen and then answer it.
  auto idle = shim::ui::onIdle([&] {
    if (!asked && popup() != nullptr) {
      asked = true;
      PostMessageW(owner_, kAsk, 0, 0);
      return;
    }
    HWND box = FindWindowW(nullptr, u"Ask");
    if (answered || box == nullptr || IsWindowVisible(box) == FALSE) return;
    answered = true;
    // Read before the key is pressed, so that Escape cannot be what closed the menu.
    menuUpUnderTheBox = popup() != nullptr;
    shim::ui::keyPress(VK_ESCAPE);
  });
  EXPECT_EQ(TrackPopupMenu(menu(), TPM_RETURNCMD, 10, 10, 0, owner_, nullptr), 0);
  EXPECT_FALSE(menuUpUnderTheBox);
  // Escape on a box with a Cancel button gives IDCANCEL; a menu that took the key would have left
  // the box open.
  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_EQ(popup(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(PopupMenuTest, CancelledByCancelModeTheOwnersEndQuitAndTheWatchdog) {
  // WM_CANCELMODE posted to a top-level window of the thread.
  auto once = [&](std::function<void()> action) {
    bool done = false;
    auto idle = shim::ui::onIdle([&] {
      if (popup() == nullptr || done) return;
      done = true;
      action();
    });
    return TrackPopupMenu(menu(), 0, 0, 0, 0, owner_, nullptr);
  };
  EXPECT_EQ(once([&] { PostMessageW(owner_, WM_CANCELMODE, 0, 0); }), FALSE);
  EXPECT_EQ(once([&] { SendMessageW(owner_, WM_CANCELMODE, 0, 0); }), FALSE);
  EXPECT_EQ(once([&] { PostQuitMessage(3); }), FALSE);
  MSG quit;
  // Taking the quit out of the queue also matters for the rest of the test, since one left there
  // would end the next menu as well.
  ASSERT_TRUE(PeekMessageW(&quit, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(quit.message, WM_QUIT) << "posted again for the loop outside";
  EXPECT_EQ(quit.wParam, 3u);

  std::string report;
  shim::ui::setWatchdogFailureHandler([&](const std::string& text) { report = text; });
  // The next menu has no responder and no input, so nothing but the watchdog can end it.
  shim::ui::setWatchdogMilliseconds(100);
  EXPECT_EQ(TrackPopupMenu(menu(), 0, 0, 0, 0, owner_, nullptr), FALSE);
  EXPECT_TRUE(shim::ui::watchdogTripped());
  EXPECT_NE(report.find("#32768"), std::string::npos) << report;
  // The tripped state must be cleared before another menu is opened below.
  shim::ui::resetWatchdog();
  EXPECT_EQ(popup(), nullptr);

  EXPECT_EQ(once([&] { DestroyWindow(owner_); }), FALSE);
  // The action destroyed the owner, and the fixture's destructor needs a live window to destroy.
  owner_ = create(WS_POPUP | WS_VISIBLE, nullptr, {0, 0, 320, 240});
}

}  // namespace
}  // namespace usertest

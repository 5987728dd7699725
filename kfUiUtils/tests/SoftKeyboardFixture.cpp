/*
 * Gives the toolkit the keyboard's resource module and a settings store, then finds and drives the
 * key-input dialog that is open. No window handle is kept: the helpers look the dialog up by
 * template id at each call, so they follow a switch from one grid to another. A modal loop blocks
 * the test's own code, so drive hands the steps to an idle hook, which shares its counter with
 * stepsRun. The toolkit is given a plain pointer to the store, which is therefore cleared before
 * the store is replaced or destroyed.
 */
#include "kfUiUtils/tests/SoftKeyboardFixture.h"

#include <fstream>
#include <iterator>

#include "installer/resources/KeyboardResources.h"
#include "kfUiUtils/dialogs/DlgBase.h"
#include "kfUiUtils/keyboard/KeyTables.h"
#include "kfUiUtils/keyboard/KeyboardSetup.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/Modules.h"
#include "shim/user/Answers.h"
#include "shim/user/Dialogs.h"

namespace keyboardtest {
namespace {

// The templates of every grid: the key sets' letters and the numeric pads.
const kfUiUtils::TemplateIdSet kGrids[] = {
    kfUiUtils::keyboard::keyInputTemplates(0, kfUiUtils::keyboard::kKeySetCompact),
    kfUiUtils::keyboard::keyInputTemplates(0, kfUiUtils::keyboard::kKeySetQwerty),
    kfUiUtils::keyboard::keyInputTemplates(0, kfUiUtils::keyboard::kKeySetQwertz),
    kfUiUtils::keyboard::keyInputTemplates(0, kfUiUtils::keyboard::kKeySetCyrillic),
    kfUiUtils::keyboard::keyInputTemplates(kfUiUtils::keyboard::kFirstNumericLayout, 0),
    kfUiUtils::keyboard::keyInputTemplates(15, 0),
    kfUiUtils::keyboard::keyInputTemplates(30, 0),
};

}  // namespace

SoftKeyboardTest::SoftKeyboardTest() {
  module_ = installer::resources::registerKeyboardResources();
  // Null alone is no failure: the module is then looked up by name, as it may already be
  // registered in this process.
  if (module_ == nullptr) module_ = GetModuleHandleW(installer::resources::kKeyboardModuleName);
  EXPECT_NE(module_, nullptr);
  kfUiUtils::keyboard::setKeyboardResourceModule(module_);
  useSettings("");
  const COLORREF plain = RGB(228, 232, 236);
  writeBackground("bkgnd_KorVan_cs3.bmp", 320, 240, plain, {plain, plain, plain, plain});
}

// The toolkit's pointer is cleared here because store_, a member, is destroyed only after this
// body.
SoftKeyboardTest::~SoftKeyboardTest() { kfUiUtils::keyboard::setKeyboardSettings(nullptr); }

void SoftKeyboardTest::useSettings(const std::string& ini) {
  kfUiUtils::keyboard::setKeyboardSettings(nullptr);
  // The old store goes before the file is rewritten, so whatever its destruction does to the file
  // cannot touch the new text.
  store_.reset();
  const std::filesystem::path file = deviceFsRoot() / "data" / "KORVAN_Field.ini";
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream closes at the end of the statement, so the store made next reads the
  // complete text.
  std::ofstream(file, std::ios::binary) << ini;
  store_ =
      std::make_unique<kfutils::SettingsStore>(zelutils::CowString(u"\\data\\KORVAN_Field.ini"));
  kfUiUtils::keyboard::setKeyboardSettings(store_.get());
}

std::string SoftKeyboardTest::settingsFile() const {
  std::ifstream in(deviceFsRoot() / "data" / "KORVAN_Field.ini", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

HWND SoftKeyboardTest::keyboard() const {
  for (const kfUiUtils::TemplateIdSet& grid : kGrids) {
    for (UINT id : {grid.qvga.id, grid.ppc.id}) {
      if (HWND found = shim::ui::findDialog(static_cast<int>(id), module_)) return found;
    }
  }
  return nullptr;
}

int SoftKeyboardTest::keyboardTemplate() const {
  for (const kfUiUtils::TemplateIdSet& grid : kGrids) {
    for (UINT id : {grid.qvga.id, grid.ppc.id}) {
      if (shim::ui::findDialog(static_cast<int>(id), module_) != nullptr) {
        return static_cast<int>(grid.qvga.id);
      }
    }
  }
  return 0;
}

HWND SoftKeyboardTest::picker(int letterIndex) const {
  // Unlike keyboard(), which tries the QVGA and PPC members, this looks only for the template of
  // the current screen class.
  return shim::ui::findDialog(static_cast<int>(kfUiUtils::templateForScreenClass(
                                  kfUiUtils::keyboard::accentPickerTemplates(letterIndex))),
                              module_);
}

shim::ui::IdleHookScope SoftKeyboardTest::drive(std::vector<Step> steps) {
  // A counter of its own: a hook still installed keeps its own.
  ran_ = std::make_shared<int>(0);
  auto list = std::make_shared<std::vector<Step>>(std::move(steps));
  return shim::ui::onIdle([this, list, ran = ran_] {
    if (static_cast<std::size_t>(*ran) >= list->size()) return;
    // Only the first step waits for a keyboard; later ones run even after it has closed.
    if (*ran == 0 && keyboard() == nullptr) return;
    // A person presses on what they have seen: a keyboard or picker that
    // has just appeared is given the toolkit's guard time first.
    for (HWND shown : shim::ui::topLevelWindows()) {
      if (IsWindowVisible(shown) != FALSE) {
        shim::ui::advanceClock(kfUiUtils::millisecondsBeforePressesAct(shown));
      }
    }
    // The counter is raised and the step copied before it runs. If the step itself reaches an idle
    // moment, the hook then takes the next step instead of repeating this one.
    const Step step = (*list)[static_cast<std::size_t>((*ran)++)];
    step();
  });
}

void SoftKeyboardTest::tapAndRun(HWND control) {
  shim::ui::tap(control, POINT{4, 4});
  pumpWithPreTranslation();
}

void SoftKeyboardTest::tapKey(int id) const { shim::ui::tapControl(keyboard(), id); }

std::u16string SoftKeyboardTest::keyText(int id) const {
  HWND control = GetDlgItem(keyboard(), id);
  char16_t buffer[256] = {};
  GetWindowTextW(control, buffer, 256);
  return buffer;
}

bool SoftKeyboardTest::keyShown(int id) const {
  return IsWindowVisible(GetDlgItem(keyboard(), id)) != FALSE;
}

bool SoftKeyboardTest::keyEnabled(int id) const {
  return IsWindowEnabled(GetDlgItem(keyboard(), id)) != FALSE;
}

void SoftKeyboardTest::setEdit(const std::u16string& text, int start, int end) const {
  HWND edit = GetDlgItem(keyboard(), 5001);
  SetWindowTextW(edit, text.c_str());
  // Set after the text, since the positions refer to it.
  SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(start), end);
}

std::pair<int, int> SoftKeyboardTest::editSelection() const {
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(GetDlgItem(keyboard(), 5001), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  return {static_cast<int>(start), static_cast<int>(end)};
}

}  // namespace keyboardtest

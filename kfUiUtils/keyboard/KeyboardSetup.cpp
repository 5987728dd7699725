/*
 * Holds the keyboard's process-wide module and settings pointers, and turns input kinds and stored
 * settings into layouts and key sets. The current key set and its mask live in uiState():
 * loadKeySets fills them, nextKeySet advances the set, so a stored choice counts only once
 * loadKeySets has run.
 */
#include "kfUiUtils/keyboard/KeyboardSetup.h"

#include <atomic>

#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "kfutils/ProductIdentity.h"
#include "kfutils/SettingsStore.h"
#include "shim/mfc/WinThread.h"

namespace kfUiUtils::keyboard {
namespace {

std::atomic<HINSTANCE> resourceModule{nullptr};
std::atomic<kfutils::SettingsAccess*> settings{nullptr};

bool isKeySet(std::int32_t set) { return set == 1 || set == 2 || set == 4 || set == 8; }

}  // namespace

void setKeyboardResourceModule(HINSTANCE module) { resourceModule = module; }

HINSTANCE keyboardResourceModule() { return resourceModule; }

KeyboardResourceScope::KeyboardResourceScope() : previous_(AfxGetResourceHandle()) {
  // With no module registered the handle stays as it is, and the destructor merely sets the same
  // one again.
  if (HINSTANCE module = resourceModule) AfxSetResourceHandle(module);
}

KeyboardResourceScope::~KeyboardResourceScope() { AfxSetResourceHandle(previous_); }

void setKeyboardSettings(kfutils::SettingsAccess* access) { settings = access; }

kfutils::SettingsAccess& keyboardSettings() {
  // Read once into a local, so the null test and the dereference use the same pointer even if
  // setKeyboardSettings runs in between.
  kfutils::SettingsAccess* access = settings;
  return access != nullptr ? *access : kfutils::SettingsStore::instance();
}

std::int32_t layoutForInputKind(std::int32_t inputKind,
                                const kfutils::InputFormatProvider& provider) {
  // Kinds 2 to 11 shift down by one, so 7 gives layout 6. Kinds without a case fall to the
  // default: 1 gives 0 and 18 gives 11.
  if (inputKind >= 2 && inputKind <= 11) return inputKind - 1;
  switch (inputKind) {
    case 19:
    case 20: {
      const std::int32_t answer = provider.query4();
      return answer == 1 ? 13 : answer == 2 ? 14 : 12;
    }
    case 21:
    case 22:
    case 27: {
      const std::int32_t answer = provider.query5();
      return answer == 3 || answer == 4 ? 30 : 11;
    }
    case 23:
      return provider.query1() != 0 ? 16 : 15;
    case 24:
    case 26: {
      const std::int32_t answer = provider.query3();
      return answer == 3 ? 20 : answer == 4 ? 21 : 22;
    }
    case 25: {
      const std::int32_t answer = provider.query2();
      return answer == 3 ? 17 : answer == 4 ? 18 : 19;
    }
    default:
      return inputKind < 18 ? 0 : 11;
  }
}

std::int32_t layoutForInputKind(std::int32_t inputKind) {
  return layoutForInputKind(inputKind, kfutils::getInputFormatProvider());
}

void loadKeySets(std::int32_t screenClass) {
  kfutils::SettingsAccess& access = keyboardSettings();
  std::int32_t set = 2;
  if (!access.tryGetInt(kSettingQwertyKeyboard, set) || !isKeySet(set)) set = 2;
  if (screenClass == ScreenClassIc && set == 1) set = 2;
  std::int32_t mask = 2;
  // The mask is taken unchecked; nextKeySet copes with one that enables no set.
  if (!access.tryGetInt(kSettingKeyboardSet, mask)) mask = 2;
  uiState().keySet = set;
  uiState().keySetMask = mask;
}

std::int32_t nextKeySet(std::int32_t screenClass) {
  const std::int32_t current = uiState().keySet;
  const std::int32_t mask = uiState().keySetMask;
  std::int32_t set = current;
  // Four steps visit every set once; a mask that enables none keeps the set.
  for (int step = 0; step < 4; ++step) {
    // With mask 10 and set 2, the first step tries 4, which is not enabled, and the second finds
    // 8. From 8, doubling gives 16, which wraps to 1, and the next step reaches 2. The choice goes
    // to the UI state only, not to the settings.
    set *= 2;
    if (set > 8 || set <= 0) set = 1;
    if (screenClass == ScreenClassIc && set == 1) set = 2;
    if ((set & mask) != 0) {
      uiState().keySet = set;
      return set;
    }
  }
  return current;
}

namespace detail {

void forgetKeyboardSetup() {
  resourceModule = nullptr;
  settings = nullptr;
  uiState().keySet = 2;
  uiState().keySetMask = 2;
}

}  // namespace detail

}  // namespace kfUiUtils::keyboard

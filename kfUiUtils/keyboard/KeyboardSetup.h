// What the soft keyboard needs from outside and the rules it keeps between
// its dialogs: the resource module with its templates and bitmaps, the
// settings it shares with the field application, the layout for an edit's
// input kind, and the key sets the user may switch between.
#pragma once

#include <cstdint>

#include "shim/kernel/Types.h"

namespace kfutils {
class InputFormatProvider;
class SettingsAccess;
}  // namespace kfutils

namespace kfUiUtils::keyboard {

// The keyboard's resource module (the application registers it); without one
// the keyboard does not open.
void setKeyboardResourceModule(HINSTANCE module);
HINSTANCE keyboardResourceModule();
// While it lives, the keyboard's module is the class library's current
// resource module (the keyboard's dialogs run inside one).
class KeyboardResourceScope {
 public:
  KeyboardResourceScope();
  ~KeyboardResourceScope();
  KeyboardResourceScope(const KeyboardResourceScope&) = delete;
  KeyboardResourceScope& operator=(const KeyboardResourceScope&) = delete;

 private:
  HINSTANCE previous_;
};

// The settings the keyboard reads and writes: by default the field
// application's store (SettingsStore::instance); null puts the default back.
void setKeyboardSettings(kfutils::SettingsAccess* settings);
kfutils::SettingsAccess& keyboardSettings();

// Setting ids shared with the field application.
inline constexpr std::uint32_t kSettingQwertyKeyboard = 2024;
inline constexpr std::uint32_t kSettingKeyboardCapslock = 2025;
inline constexpr std::uint32_t kSettingKeyboardSet = 2026;

// The keyboard layout for an edit's input kind (0 to 10 letters, 11 and up
// numeric pads), by the input-format provider's answers.
std::int32_t layoutForInputKind(std::int32_t inputKind,
                                const kfutils::InputFormatProvider& provider);
std::int32_t layoutForInputKind(std::int32_t inputKind);

// Reads the current key set and the mask of enabled key sets from the
// settings into the UI state: a set other than 1, 2, 4 or 8 becomes 2 (on IC
// screens 1 becomes 2 as well); settings that cannot be read give set 2 and
// mask 2.
void loadKeySets(std::int32_t screenClass);
// Makes the next enabled key set after the current one current (1, 2, 4, 8,
// then 1 again; on IC screens never 1) and answers it. When the mask enables
// none of them, the current set stays.
std::int32_t nextKeySet(std::int32_t screenClass);

namespace detail {
// The module and the settings back to their defaults (the toolkit's test
// reset).
void forgetKeyboardSetup();
}  // namespace detail

}  // namespace kfUiUtils::keyboard

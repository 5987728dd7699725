// "_config.xml" of a target folder, on arbitrary bytes: the reader refuses or
// reads it, never crashes. A failed read leaves the settings alone; what was
// read is a language and a theme the writer can write, and reads back the
// same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/values/Themes.h"
#include "instlogic/wizard/SavedConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr instlogic::LanguageThemeSettings kUntouched{4242, 4242};
  instlogic::LanguageThemeSettings settings = kUntouched;
  if (!instlogic::readSavedConfig(std::span<const std::uint8_t>(data, size), settings)) {
    if (settings.languageId != kUntouched.languageId || settings.themeId != kUntouched.themeId) {
      std::abort();
    }
    return 0;
  }
  if (settings.languageId == 0 || settings.themeId == core::ThemeNone) std::abort();
  std::vector<std::uint8_t> written;
  if (!instlogic::writeSavedConfig(settings, written)) std::abort();
  instlogic::LanguageThemeSettings again = kUntouched;
  if (!instlogic::readSavedConfig(written, again) || again.languageId != settings.languageId ||
      again.themeId != settings.themeId) {
    std::abort();
  }
  return 0;
}

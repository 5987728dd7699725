// The language and background theme of an installation, recorded in
// "_config.xml" in the target folder:
//
//   <data>
//    <Lang>de-DE</Lang>
//    <Theme>Blue</Theme>
//   </data>
//
// "Lang" is the culture tag of the language id ("custm" for the custom
// language 972), "Theme" the theme's name.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace instlogic {

struct LanguageThemeSettings {
  // An LCID; 0 for none.
  std::uint16_t languageId = 0;
  // A core::Theme; -1 for none.
  std::int32_t themeId = 0;
};

// Writes the document into bytes (replacing their content) only when the
// language id is not 0, the theme is not -1 and the language id has a
// culture tag; otherwise, and when writing fails, the bytes stay as they were
// and the answer is false.
bool writeSavedConfig(const LanguageThemeSettings& settings, std::vector<std::uint8_t>& bytes);

// Reads such a document (the file lies in the target folder: untrusted). The
// root must be "data"; its children "Lang" and "Theme" may come in any order
// and must both be there, other elements are ignored. "Lang" must be a
// culture tag or "custm", "Theme" a theme name other than "NoTheme" (unknown
// names read as Dark). On any failure the settings stay as they were.
bool readSavedConfig(std::span<const std::uint8_t> bytes, LanguageThemeSettings& settings);

}  // namespace instlogic

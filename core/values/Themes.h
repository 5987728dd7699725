// The colour themes of the installer's pages and the suffixes of the
// background image names built from them.
#pragma once

#include <cstdint>
#include <vector>

#include "zelutils/zeltext/CowString.h"

namespace core {

enum Theme : std::int32_t {
  ThemeNone = -1,
  ThemeDark = 0,
  ThemeYellow = 1,
  ThemeBlue = 2,
  ThemeGray = 3,
  ThemeGreen = 4,
  ThemeVerdanix = 5,
  ThemeVerdanix2ndSkin = 6,
  ThemeDovrel = 7,
};

// The theme's name compared without regard to case; ThemeDark for any other
// text.
Theme themeFromName(const zelutils::CowString& name);

// The theme's name; "Dark" for numbers outside the table.
zelutils::CowString themeName(std::int32_t theme);

// "_cs1" to "_cs4" for the coloured themes (Verdanix 2nd Skin shares "_cs1");
// empty for the others and for numbers outside the table.
zelutils::CowString colourSchemeSuffix(std::int32_t theme);

// Replaces the list's content by the screen-size suffixes in order: "", "_ic",
// "_ppc", "_ppc_wide".
void screenSizeSuffixes(std::vector<zelutils::CowString>& suffixes);

// The one name of a theme's background bitmap, written by the extraction and
// read by the dialog painter: "bkgnd_KorVan", the screen-size suffix, the
// colour-scheme suffix, ".bmp".
zelutils::CowString backgroundFileName(const zelutils::CowString& screenSuffix,
                                       const zelutils::CowString& schemeSuffix);

}  // namespace core

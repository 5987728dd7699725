/*
 * Turns theme numbers into names and suffixes, and names into numbers, by searching two constant
 * tables from the front. No state is kept, so the calls need no order.
 */
#include "core/values/Themes.h"

#include "core/values/WordTable.h"

namespace core {

using zelutils::CowString;

namespace {

constexpr WordValue kThemeNames[] = {
    {ThemeNone, u"NoTheme"},      {ThemeDark, u"Dark"},
    {ThemeYellow, u"Yellow"},     {ThemeBlue, u"Blue"},
    {ThemeGray, u"Gray"},         {ThemeGreen, u"Green"},
    {ThemeVerdanix, u"Verdanix"}, {ThemeVerdanix2ndSkin, u"Verdanix 2nd Skin"},
    {ThemeDovrel, u"Dovrel"},
};

// A theme missing here gets no suffix: with "_ic", ThemeBlue gives "bkgnd_KorVan_ic_cs2.bmp" but
// ThemeDark "bkgnd_KorVan_ic.bmp".
constexpr WordValue kColourSchemeSuffixes[] = {
    {ThemeYellow, u"_cs1"},
    {ThemeBlue, u"_cs2"},
    {ThemeGray, u"_cs3"},
    {ThemeGreen, u"_cs4"},
    {ThemeVerdanix2ndSkin, u"_cs1"},
};

}  // namespace

Theme themeFromName(const CowString& name) {
  // The cast only meets declared enumerators, since the result is a row's value or ThemeDark.
  return static_cast<Theme>(valueForWord(kThemeNames, name, ThemeDark));
}

CowString themeName(std::int32_t theme) {
  return CowString(wordForValue(kThemeNames, theme, u"Dark"));
}

CowString colourSchemeSuffix(std::int32_t theme) {
  return CowString(wordForValue(kColourSchemeSuffixes, theme, u""));
}

void screenSizeSuffixes(std::vector<CowString>& suffixes) {
  suffixes = {CowString(), CowString(u"_ic"), CowString(u"_ppc"), CowString(u"_ppc_wide")};
}

CowString backgroundFileName(const CowString& screenSuffix, const CowString& schemeSuffix) {
  return CowString(u"bkgnd_KorVan") + screenSuffix + schemeSuffix + u".bmp";
}

}  // namespace core

/*
 * Round-trips the saved language and theme choice through a small XML document and pins its exact
 * bytes. The tests hand settings to writeSavedConfig, documents to readSavedConfig, and compare
 * ids or text. Both functions return a bool and fill an output argument, which must stay untouched
 * on refusal. The tests share no state.
 */
#include "instlogic/wizard/SavedConfig.h"

#include <gtest/gtest.h>

#include <string>

#include "core/values/Themes.h"

namespace instlogic {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::uint8_t> bytesOf(const std::string& document) {
  return {document.begin(), document.end()};
}

TEST(SavedConfig, FreshSettingsHoldNoLanguageAndThemeZero) {
  const LanguageThemeSettings settings;
  EXPECT_EQ(settings.languageId, 0);
  EXPECT_EQ(settings.themeId, 0);
}

TEST(SavedConfig, WritesTheTagAndTheThemeName) {
  struct Case {
    std::uint16_t languageId;
    std::int32_t themeId;
    const char* lang;
    const char* theme;
  };
  // Language 972 is written with the tag custm rather than a locale tag, and theme number 42 comes
  // out as Dark.
  const Case cases[] = {
      {1031, core::ThemeBlue, "de-DE", "Blue"},
      {972, core::ThemeDovrel, "custm", "Dovrel"},
      {1033, 42, "en-US", "Dark"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(writeSavedConfig({c.languageId, c.themeId}, bytes)) << c.languageId;
    EXPECT_EQ(text(bytes), std::string("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                       "<data>\n <Lang>") +
                               c.lang + "</Lang>\n <Theme>" + c.theme + "</Theme>\n</data>\n");
  }
}

TEST(SavedConfig, WritesNothingWithoutLanguageThemeOrTag) {
  // Each row spoils one thing: no language, no theme, or a language id that has no tag.
  const LanguageThemeSettings refused[] = {
      {0, core::ThemeBlue}, {1031, core::ThemeNone}, {12345, core::ThemeBlue}};
  for (const LanguageThemeSettings& settings : refused) {
    // Filled beforehand, so a writer that cleared or appended before refusing would show.
    std::vector<std::uint8_t> bytes = {'o', 'l', 'd'};
    EXPECT_FALSE(writeSavedConfig(settings, bytes)) << settings.languageId;
    EXPECT_EQ(text(bytes), "old");
  }
}

TEST(SavedConfig, ReadsBackWhatItWrote) {
  const LanguageThemeSettings written[] = {
      {1031, core::ThemeBlue}, {972, core::ThemeDovrel}, {2055, core::ThemeVerdanix2ndSkin}};
  for (const LanguageThemeSettings& settings : written) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(writeSavedConfig(settings, bytes));
    LanguageThemeSettings read{0, 0};
    ASSERT_TRUE(readSavedConfig(bytes, read)) << text(bytes);
    EXPECT_EQ(read.languageId, settings.languageId);
    EXPECT_EQ(read.themeId, settings.themeId);
  }
}

TEST(SavedConfig, ReadsEitherOrderAndPassesOverOtherElements) {
  struct Case {
    const char* document;
    std::uint16_t languageId;
    std::int32_t themeId;
  };
  // The second row nests a Lang inside Note, which must not count as the setting; its DE-de and
  // green show that values match in either case.
  const Case cases[] = {
      {"<data><Theme>Gray</Theme><Lang>fr-FR</Lang></data>", 1036, core::ThemeGray},
      {"<data><Note a=\"1\"><Lang>xx</Lang></Note><Lang>DE-de</Lang><Theme>green</Theme></data>",
       1031, core::ThemeGreen},
      // An unknown theme name is the dark theme.
      {"<data><Lang>custm</Lang><Theme>Purple</Theme></data>", 972, core::ThemeDark},
  };
  for (const Case& c : cases) {
    LanguageThemeSettings read{1, 5};
    ASSERT_TRUE(readSavedConfig(bytesOf(c.document), read)) << c.document;
    EXPECT_EQ(read.languageId, c.languageId) << c.document;
    EXPECT_EQ(read.themeId, c.themeId) << c.document;
  }
}

TEST(SavedConfig, DamagedDocumentsChangeNothing) {
  // The last row differs only in the capital of its end tag: element names, unlike the values, are
  // matched by case.
  const char* const refused[] = {
      "",
      "<data><Lang>de-DE</Lang><Theme>NoTheme</Theme></data>",
      "<data><Lang>German</Lang><Theme>Blue</Theme></data>",
      "<data><Lang></Lang><Theme>Blue</Theme></data>",
      "<data><Lang>de-DE</Lang></data>",
      "<data><Theme>Blue</Theme></data>",
      "<config><Lang>de-DE</Lang><Theme>Blue</Theme></config>",
      "<data><Lang>de-DE</Lang><Theme>Blue</Theme>",
      "<data><Lang>de-DE</Lang><Theme>Blue</Theme></Data>",
  };
  for (const char* document : refused) {
    // The first NoTheme row holds a valid de-DE, so storing the language before checking the theme
    // would turn 1033 into 1031.
    LanguageThemeSettings read{1033, core::ThemeYellow};
    EXPECT_FALSE(readSavedConfig(bytesOf(document), read)) << document;
    EXPECT_EQ(read.languageId, 1033) << document;
    EXPECT_EQ(read.themeId, core::ThemeYellow) << document;
  }
}

}  // namespace
}  // namespace instlogic

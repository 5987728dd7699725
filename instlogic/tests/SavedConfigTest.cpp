#include "instlogic/wizard/SavedConfig.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Themes.h"

namespace instlogic {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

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
  const LanguageThemeSettings refused[] = {
      {0, core::ThemeBlue}, {1031, core::ThemeNone}, {12345, core::ThemeBlue}};
  for (const LanguageThemeSettings& settings : refused) {
    std::vector<std::uint8_t> bytes = {'o', 'l', 'd'};
    EXPECT_FALSE(writeSavedConfig(settings, bytes)) << settings.languageId;
    EXPECT_EQ(text(bytes), "old");
  }
}

}  // namespace
}  // namespace instlogic

/*
 * Pins down the lookups between ids and text for Windows versions, themes and languages. The three
 * areas answer bad ids differently: versions report an assertion, themes fall back to Dark and
 * languages return false. A test that counts reports needs its AssertionRecorder alive before the
 * calls.
 */
#include <gtest/gtest.h>

#include "core/values/LanguageNames.h"
#include "core/values/OSVersion.h"
#include "core/values/Themes.h"
#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"

namespace {

using namespace core;
using zelutils::CowString;
using zelutils::tests::AssertionRecorder;

TEST(OSVersion, KindsNamesAndNumbers) {
  // Matching ignores case but not spaces, so a trailing blank already gives 0, the result for an
  // unknown name.
  EXPECT_EQ(osVersionKind(u"windows 7"), 22);
  EXPECT_EQ(osVersionKind(u"WINDOWS 10 SERVER"), 31);
  EXPECT_EQ(osVersionKind(u"Windows 7 "), 0);
  EXPECT_EQ(osVersionKind(u""), 0);
  // This holds only while the names are distinct, since a shared name would lead back to one kind.
  for (std::int32_t kind = 1; kind <= kOsVersionKindCount; ++kind) {
    EXPECT_EQ(osVersionKind(osVersionName(kind)), kind);
  }

  // Kinds 10 and 13 share 5.2.0, so a number doesn't identify a kind.
  EXPECT_EQ(osVersionNumber(10).toString(), u"5.2.0");
  EXPECT_EQ(osVersionNumber(13).toString(), u"5.2.0");
  EXPECT_EQ(osVersionNumber(1).toString(), u"5.0.0");
  EXPECT_EQ(osVersionNumber(25).toString(), u"6.1.1");
  EXPECT_EQ(osVersionNumber(31).toString(), u"10.0.0");
  EXPECT_EQ(osVersionName(28), u"Windows 8.1");
}

TEST(OSVersion, OutOfRangeKindsAreReported) {
  AssertionRecorder reports;
  // Kind 0 has a name and goes unreported here, but asking for its number below is reported. The
  // count is cumulative: 2 + 2 = 4.
  EXPECT_EQ(osVersionName(0), u"Unknown Windows version");
  EXPECT_EQ(reports.count(), 0);

  EXPECT_EQ(osVersionName(32), u"");
  EXPECT_EQ(osVersionName(-1), u"");
  EXPECT_EQ(reports.count(), 2);

  EXPECT_EQ(osVersionNumber(0).partCount(), 0u);
  EXPECT_EQ(osVersionNumber(32).partCount(), 0u);
  EXPECT_EQ(reports.count(), 4);
}

TEST(Themes, NamesAndSuffixes) {
  EXPECT_EQ(themeFromName(u"verdanix 2nd skin"), ThemeVerdanix2ndSkin);
  EXPECT_EQ(themeFromName(u"NOTHEME"), ThemeNone);
  EXPECT_EQ(themeFromName(u"Purple"), ThemeDark);
  EXPECT_EQ(themeName(ThemeNone), u"NoTheme");
  EXPECT_EQ(themeName(ThemeDovrel), u"Dovrel");
  EXPECT_EQ(themeName(8), u"Dark");
  EXPECT_EQ(themeName(-2), u"Dark");

  // The index is theme + 1, so that theme -1 lands on entry 0; theme 6 reads entry 7, _cs1.
  const char16_t* suffixes[] = {u"",     u"", u"_cs1", u"_cs2", u"_cs3",
                                u"_cs4", u"", u"_cs1", u"",     u""};
  for (std::int32_t theme = -1; theme <= 8; ++theme) {
    EXPECT_EQ(colourSchemeSuffix(theme), suffixes[theme + 1]) << theme;
  }

  std::vector<CowString> list = {u"old"};
  // The earlier entry must be gone afterwards: the list is replaced, not extended.
  screenSizeSuffixes(list);
  EXPECT_EQ(list, (std::vector<CowString>{u"", u"_ic", u"_ppc", u"_ppc_wide"}));
}

TEST(LanguageNames, CustomAndCultureLanguages) {
  CowString text;
  std::uint32_t id = 1;

  EXPECT_TRUE(languageTag(kCustomLanguageId, text));
  EXPECT_EQ(text, u"custm");
  EXPECT_TRUE(languageIdFromTag(u"CUSTM", id));
  EXPECT_EQ(id, 972u);
  EXPECT_TRUE(languageDisplayName(972, text));
  EXPECT_EQ(text, u"Custom language");
  EXPECT_TRUE(languageNativeName(972, text));
  EXPECT_EQ(text, u"Custom language");

  EXPECT_TRUE(languageIdFromTag(u"es-es", id));
  // Ids 1034 and 3082 share the tag es-ES and the reverse lookup settles on 3082, so 1034 doesn't
  // survive a round trip.
  EXPECT_EQ(id, 3082u);
  EXPECT_TRUE(languageTag(1034, text));
  EXPECT_EQ(text, u"es-ES");
  EXPECT_TRUE(languageDisplayName(1034, text));
  EXPECT_EQ(text, u"Spanish");
  EXPECT_TRUE(languageNativeName(1034, text));
  EXPECT_EQ(text, u"Espa\u00F1ol");
  EXPECT_TRUE(languageTag(1033, text));
  EXPECT_EQ(text, u"en-US");

  // A failed lookup leaves the text as it was, but sets the id to 0.
  text = u"kept";
  EXPECT_FALSE(languageTag(1, text));
  EXPECT_FALSE(languageDisplayName(1, text));
  EXPECT_FALSE(languageNativeName(1, text));
  EXPECT_EQ(text, u"kept");
  EXPECT_FALSE(languageIdFromTag(u"xx-XX", id));
  EXPECT_EQ(id, 0u);
}

}  // namespace

/*
 * Checks a store of text properties that reads through a chain of parents, refuses some texts, and
 * offers the rest in several forms. Text goes in through set or a named setter and comes back from
 * lookup, from get with variables expanded, or from typed readers as flags, numbers, lists and
 * themes. A store without an entry of its own asks its parent, and the chain ends in shared
 * defaults. Several tests keep one store through many steps, so later checks depend on what
 * earlier ones left in it.
 */
#include "core/settings/ProjectSettings.h"

#include <gtest/gtest.h>

#include "core/values/Themes.h"
#include "zelutils/tests/StringPrinters.h"

namespace core {
namespace {

using zelutils::CowString;

TEST(ProjectSettings, DefaultsAndParentChain) {
  const ProjectSettings document;
  EXPECT_FALSE(document.hasOwnEntries());
  // Compares addresses, so defaults() has to hand out the one shared object and not an equal copy.
  EXPECT_EQ(document.parent(), &ProjectSettings::defaults());
  EXPECT_EQ(document.lookup(PropertyAllowWipe), u"Yes");
  EXPECT_EQ(document.lookup(PropertyAllow32bitsOn64Os), u"Yes");
  EXPECT_EQ(document.lookup(PropertyAskForWhichUsers), u"Prompt");
  EXPECT_EQ(document.lookup(PropertyInstallFolderBaseWindows), u"<USERDEP_PROGRAM_FILES>");
  EXPECT_EQ(document.lookup(PropertyOldMsiInstallerType), u"InstallShield");
  EXPECT_EQ(document.lookup(PropertyProgramName), u"");
  EXPECT_TRUE(document.isWipeAllowed());
  EXPECT_FALSE(document.isBkGndThemeOverride());
  // The default text "Prompt" reads as 2, the same result that unrecognised text gives in
  // TypedReaders.
  EXPECT_EQ(document.whichUsers(), 2);

  ProjectSettings withName;
  ASSERT_TRUE(withName.setProgramName(u"Survey"));
  ASSERT_TRUE(withName.set(PropertyLaunchApp, u"survey.exe"));
  // Reads on platform go through the pointer to withName. Locals are destroyed in reverse order,
  // so declaring withName first keeps the parent alive for as long as platform exists.
  ProjectSettings platform(&withName);
  EXPECT_EQ(platform.programName(), u"Survey");
  // An own empty entry hides the parent's value.
  ASSERT_TRUE(platform.set(PropertyLaunchApp, u""));
  EXPECT_EQ(platform.launchApp(), u"");
  EXPECT_EQ(withName.launchApp(), u"survey.exe");

  // Dropping the own entries also drops the empty one that hid the parent, while the link to the
  // parent stays, so "survey.exe" shows through again.
  platform.clear();
  EXPECT_FALSE(platform.hasOwnEntries());
  EXPECT_EQ(platform.launchApp(), u"survey.exe");
}

TEST(ProjectSettings, Validation) {
  struct Case {
    ProjectProperty key;
    const char16_t* text;
    bool accepted;
  } cases[] = {
      {PropertyProgramVersion, u"1.2.3", true},
      {PropertyProgramVersion, u"7", true},
      {PropertyProgramVersion, u"1.2.3.4", false},
      {PropertyProgramVersion, u"", false},
      {PropertyProgramVersion, u"1.2b", false},
      {PropertyRevisionNumber, u"12.0.1", true},
      {PropertyRevisionNumber, u"1.0.0.1", false},
      {PropertyRevisionDate, u"2024-02-31", true},
      {PropertyRevisionDate, u"2000-1-1", true},
      {PropertyRevisionDate, u"3000-12-31", true},
      {PropertyRevisionDate, u"1999-12-31", false},
      {PropertyRevisionDate, u"2024-13-01", false},
      {PropertyRevisionDate, u"2024-00-10", false},
      {PropertyRevisionDate, u"2024-01-32", false},
      {PropertyRevisionDate, u"2024/01/01", false},
      {PropertyRevisionDate, u"2024-01", false},
      // 67560 would become 2024 if it were narrowed to 16 bits first.
      {PropertyRevisionDate, u"67560-01-01", false},
      {PropertyRevisionDate, u"2024--1", false},
      {PropertyRevisionDate, u"2024-99999999999-1", false},
      {PropertyAuthor, u"", true},
      {PropertyAllowWipe, u"whatever", true},
  };
  for (const Case& c : cases) {
    // A new store for each row makes hasOwnEntries equal to the result of set: a refused text must
    // not leave even an empty entry behind.
    ProjectSettings settings;
    EXPECT_EQ(settings.set(c.key, c.text), c.accepted) << int(c.key) << " " << shim::toUtf8(c.text);
    EXPECT_EQ(settings.hasOwnEntries(), c.accepted) << int(c.key) << " " << shim::toUtf8(c.text);
  }

  // A refused text keeps the entry as it was.
  ProjectSettings settings;
  ASSERT_TRUE(settings.setProgramVersion(u"2.1"));
  EXPECT_FALSE(settings.setProgramVersion(u"2.1.0.5"));
  EXPECT_EQ(settings.programVersionText(), u"2.1");
  EXPECT_FALSE(settings.setRevisionNumber(VersionNumber(u"1.2.3.4")));
  EXPECT_TRUE(settings.setRevisionNumber(VersionNumber::fromParts(4, 0, 2, 0)));
  EXPECT_EQ(settings.lookup(PropertyRevisionNumber), u"4.0.2");

  RevisionDate date;
  // The parsed day stays 31 for February; it is neither clamped nor carried over into March.
  ASSERT_TRUE(parseRevisionDate(u"2024-02-31", date));
  EXPECT_EQ(date.year, 2024);
  EXPECT_EQ(date.month, 2);
  EXPECT_EQ(date.day, 31);
}

TEST(ProjectSettings, TypedReaders) {
  ProjectSettings settings;
  struct FlagCase {
    ProjectProperty key;
    const char16_t* text;
    // A pointer to a const member function lets one loop drive different flag readers; the call
    // below binds it to settings with the .* operator.
    bool (ProjectSettings::*reader)() const;
    bool expected;
  } flags[] = {
      {PropertyAllowWipe, u"", &ProjectSettings::isWipeAllowed, true},
      {PropertyAllowWipe, u"no", &ProjectSettings::isWipeAllowed, true},
      {PropertyAllowWipe, u"No", &ProjectSettings::isWipeAllowed, false},
      {PropertyBkGndThemeOverride, u"yes", &ProjectSettings::isBkGndThemeOverride, false},
      {PropertyBkGndThemeOverride, u"Yes", &ProjectSettings::isBkGndThemeOverride, true},
      {PropertyDailyBuild, u"Yes", &ProjectSettings::isDailyBuild, true},
      {PropertyMergeProject, u"YES", &ProjectSettings::isMergeProject, false},
      {PropertyTreatQn6AsKs300e, u"Yes", &ProjectSettings::treatQn6AsKs300e, true},
  };
  // The compared text is case sensitive, and unrecognised text falls to a different side per flag.
  // Wiping is on unless the text is exactly "No", so "" and "no" still allow it. The theme
  // override needs exactly "Yes", so "yes" leaves it off.
  for (const FlagCase& c : flags) {
    ASSERT_TRUE(settings.set(c.key, c.text));
    EXPECT_EQ((settings.*c.reader)(), c.expected) << int(c.key) << " " << shim::toUtf8(c.text);
  }

  // Both lists split at semicolons and drop empty pieces. The exceptions also lose their
  // asterisks, so "*.log" becomes ".log" and "data*" becomes "data", while folders keep theirs, as
  // "\\b*" shows.
  ASSERT_TRUE(settings.set(PropertyWipeExceptions, u";*.log;;data*"));
  EXPECT_EQ(settings.wipeExceptions(), (std::vector<CowString>{u".log", u"data"}));
  ASSERT_TRUE(settings.set(PropertyWipeExtraFolders, u"\\Temp\\a;;\\b*"));
  EXPECT_EQ(settings.wipeExtraFolders(), (std::vector<CowString>{u"\\Temp\\a", u"\\b*"}));

  struct PlatformsCase {
    const char16_t* text;
    std::int32_t mask;
  } masks[] = {{u"48x", 48}, {u"", 0}, {u"x48", 0}, {u"-1", -1}, {u"99999999999", 0}};
  // The number is read from the front and stops at the first other character, so "48x" gives 48
  // and "x48" gives 0. A value too large for 32 bits, such as 99999999999, also gives 0 and is not
  // clamped.
  for (const PlatformsCase& c : masks) {
    ASSERT_TRUE(settings.set(PropertyAvailablePlatforms, c.text));
    EXPECT_EQ(settings.availablePlatforms(), c.mask) << shim::toUtf8(c.text);
  }
  ASSERT_TRUE(settings.setAvailablePlatforms(-2));
  EXPECT_EQ(settings.lookup(PropertyAvailablePlatforms), u"-2");

  struct UsersCase {
    const char16_t* text;
    std::int32_t users;
  } users[] = {{u"For Everyone", 0}, {u"For Current", 1}, {u"for everyone", 2}, {u"Prompt", 2}};
  for (const UsersCase& c : users) {
    ASSERT_TRUE(settings.set(PropertyAskForWhichUsers, c.text));
    EXPECT_EQ(settings.whichUsers(), c.users) << shim::toUtf8(c.text);
  }

  // The CAB provider and program name fall back along their chains.
  EXPECT_EQ(settings.mobileCabProvider(), u"");
  ASSERT_TRUE(settings.setAuthor(u"Maker"));
  EXPECT_EQ(settings.mobileCabProvider(), u"Maker");
  // Entries are added from the weakest to the strongest and none is removed, so each step proves
  // that the new one outranks those already present. In reverse order the later steps would change
  // nothing and prove nothing.
  ASSERT_TRUE(settings.set(PropertyCabProvider, u"Cab Maker"));
  EXPECT_EQ(settings.mobileCabProvider(), u"Cab Maker");
  ASSERT_TRUE(settings.set(PropertyOldMobileCabProvider, u"Old Maker"));
  EXPECT_EQ(settings.mobileCabProvider(), u"Old Maker");
  ASSERT_TRUE(settings.setProgramName(u"Survey"));
  EXPECT_EQ(settings.mobileCabProgramName(), u"Survey");
  ASSERT_TRUE(settings.set(PropertyCabProgramName, u"SurveyCab"));
  EXPECT_EQ(settings.mobileCabProgramName(), u"SurveyCab");

  ASSERT_TRUE(settings.set(PropertyCopyright, u"(c) Maker"));
  EXPECT_EQ(settings.notice(), u"(c) Maker");

  EXPECT_EQ(settings.bkGndTheme(), ThemeDark);
  ASSERT_TRUE(settings.setBkGndTheme(ThemeBlue));
  EXPECT_EQ(settings.lookup(PropertyBkGndTheme), u"Blue");
  EXPECT_EQ(settings.bkGndTheme(), ThemeBlue);
  // A number that names no theme is accepted but stored as "Dark", so a true result does not mean
  // that the given number was kept.
  ASSERT_TRUE(settings.setBkGndTheme(77));
  EXPECT_EQ(settings.lookup(PropertyBkGndTheme), u"Dark");

  ASSERT_TRUE(settings.setProgramVersion(u"3.4"));
  EXPECT_EQ(settings.programVersion().toString(), u"3.4");

  EXPECT_EQ(engineRevision(), 168891);
}

TEST(ProjectSettings, ProgramUuid) {
  ProjectSettings settings;
  for (const char16_t* good :
       {u"0123456789abcdef0123456789ABCDEF", u"{01234567-89ab-cdef-0123-456789abcdef}",
        u"{0123456789abcdef0123456789abcdef}"}) {
    // Braces, dashes and letter case are optional in the input and stay as typed, since the text
    // is stored without being normalised.
    EXPECT_TRUE(settings.setProgramUuid(good)) << shim::toUtf8(good);
    EXPECT_EQ(settings.programUuidText(), good);
  }
  // The refusals cover 31 and 33 digits, a shortened form, a letter outside the hex range, and an
  // extra non-ASCII character among otherwise valid digits.
  for (const char16_t* bad :
       {u"", u"0123456789abcdef0123456789abcde", u"{01234567-89ab}",
        u"01234567-89ab-cdef-0123-456789abcdeg", u"0123456789abcdef0123456789abcdef0",
        u"01234567\u00e9-89ab-cdef-0123-456789abcdef"}) {
    EXPECT_FALSE(settings.setProgramUuid(bad)) << shim::toUtf8(bad);
  }
  // The last text accepted above survives the whole run of refusals.
  EXPECT_EQ(settings.programUuidText(), u"{0123456789abcdef0123456789abcdef}");
}

// Names are matched without regard to case but are not trimmed: "programversion" is found,
// "ProgramVersion " is not. Two banner aliases map crosswise, Vert to the VGA key and VGA to the
// Vert key, so a key cannot be derived from the alias's spelling.
TEST(ProjectSettings, PropertyNames) {
  struct Case {
    const char16_t* name;
    ProjectProperty key;
  } cases[] = {
      {u"OutputFolder", PropertyOutputFolder},
      {u"programversion", PropertyProgramVersion},
      {u"INSTALLERUNTETHEREDVGA", PropertyInstallerUntetheredVGA},
      {u"InstallerBannerIC", PropertyWelcomeBannerIC},
      {u"InstallerBannerVert", PropertyWelcomeBannerVGA},
      {u"InstallerBannerQVGA", PropertyWelcomeBannerQVGA},
      {u"InstallerBannerVGA", PropertyWelcomeBannerVert},
      {u"ProgramVersion ", PropertyUnknown},
      {u"", PropertyUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(propertyKind(c.name), c.key) << shim::toUtf8(c.name);

  // Every key's name reads back as the key; aliases are never written.
  for (std::int32_t key = 0; key < PropertyUnknown; ++key) {
    // Walks the key numbers from 0 up to PropertyUnknown, so the keys must be numbered without
    // gaps, and a key added before PropertyUnknown is covered here without an edit.
    const CowString name = propertyName(key);
    EXPECT_FALSE(name.isEmpty()) << key;
    EXPECT_EQ(propertyKind(name), key) << key;
  }
  EXPECT_EQ(propertyName(PropertyWelcomeBannerVGA), u"WelcomeBannerVGA");
  EXPECT_EQ(propertyName(PropertyUnknown), u"");
  EXPECT_EQ(propertyName(-1), u"");
}

TEST(ProjectSettings, ExpandedReads) {
  ProjectSettings settings;
  ASSERT_TRUE(settings.setProgramName(u"Survey"));
  ASSERT_TRUE(settings.setProgramVersion(u"5.2"));
  ASSERT_TRUE(settings.setRevisionNumber(VersionNumber(u"5.2.7")));
  // Nothing was set for this key; its value still follows the program name.
  EXPECT_EQ(settings.get(PropertyProgramsAndFeaturesName), u"Survey");

  struct Case {
    ProjectProperty key;
    const char16_t* stored;
    const char16_t* read;
  } cases[] = {
      {PropertyLiveUpdateUrl, u"http://a//b", u"http://a/b"},
      {PropertyLiveUpdateUrl, u"HTTPS://host//<PROGRAMNAME>/", u"HTTPS://host/Survey/"},
      {PropertyReleaseNotes, u"<programname> <PROGRAMVERSION_MAJOR>.<PROGRAMVERSION_MINOR>",
       u"Survey 5.2"},
      {PropertyReleaseNotes, u"<PROGRAMVERSION_PATCH/[/]>r<PROGRAMVERSION_REVISION>", u"r5.2.7"},
      {PropertyReleaseNotes, u"<PROGRAMNAME/(/)>", u"(Survey)"},
      // Anything but a program variable fails: read unexpanded, separators kept.
      {PropertyInstallFolderWindows, u"<USERDEP_PROGRAM_FILES>\\\\x",
       u"<USERDEP_PROGRAM_FILES>\\\\x"},
      {PropertyReleaseNotes, u"<PROGRAMNAME>\\\\<APPDATA>", u"Survey\\\\<APPDATA>"},
      // A name may be used once per expansion.
      {PropertyReleaseNotes, u"<PROGRAMNAME><PROGRAMNAME>", u"Survey<PROGRAMNAME>"},
  };
  // Doubled slashes in the URLs shrink to one except after the scheme. The texts between slashes
  // after a variable's name go before and after its value and vanish when that is empty: "5.2" has
  // no patch part, so "[" and "]" are left out, while the name becomes "(Survey)".
  for (const Case& c : cases) {
    ASSERT_TRUE(settings.set(c.key, c.stored));
    EXPECT_EQ(settings.get(c.key), c.read) << shim::toUtf8(c.stored);
  }
}

TEST(ProjectSettings, SelfReferenceEnds) {
  ProjectSettings settings;
  ASSERT_TRUE(settings.setProgramName(u"My <PROGRAMNAME>"));
  // The variable is replaced once by the stored text, and the copy of it inside that text stays as
  // it is because its one use is spent. That gives "My " twice.
  EXPECT_EQ(settings.programName(), u"My My <PROGRAMNAME>");
  // One "My " fewer than above: reaching the program name from this key already uses up the
  // variable.
  EXPECT_EQ(settings.get(PropertyProgramsAndFeaturesName), u"My <PROGRAMNAME>");

  // A program variable inside another one is expanded.
  ASSERT_TRUE(settings.setProgramName(u"<PROGRAMVERSION>"));
  ASSERT_TRUE(settings.set(PropertyProgramVersion, u"1"));
  EXPECT_EQ(settings.programName(), u"1");
}

TEST(ProjectSettings, IteratorWalksOwnEntriesInKeyOrder) {
  ProjectSettings settings;
  ProjectSettings::Iterator empty(settings);
  // An empty store yields nothing, although lookups on it would find the parent's defaults.
  EXPECT_FALSE(empty.next());

  ASSERT_TRUE(settings.set(PropertyLaunchApp, u"a.exe"));
  ASSERT_TRUE(settings.setProgramName(u"<PROGRAMVERSION>"));
  ProjectSettings::Iterator it(settings);
  // An iterator starts before the first entry, so next() has to succeed before property() or
  // value() is read. The launch entry was set first but comes second, because the order follows
  // the keys, and value() returns the variable unexpanded.
  ASSERT_TRUE(it.next());
  EXPECT_EQ(it.property(), PropertyProgramName);
  EXPECT_EQ(it.value(), u"<PROGRAMVERSION>");
  ASSERT_TRUE(it.next());
  EXPECT_EQ(it.property(), PropertyLaunchApp);
  EXPECT_FALSE(it.next());
  // Calling next() again after the end keeps returning false.
  EXPECT_FALSE(it.next());
}

}  // namespace
}  // namespace core

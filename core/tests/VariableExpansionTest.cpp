/*
 * Exercises installer variables and the expansion of <NAME> references in text, from storing a
 * value per platform and user flag up to the finished path. Variable lookup and list handling are
 * tested on their own; the fixture then combines program settings, a variable list and a fake
 * device, and feeds them to the expansion functions. GoogleTest builds a new fixture object for
 * every test, so a device kind or folder changed in one test never reaches the next. Separator
 * collapsing and target folder names are checked without the fixture.
 */
#include "core/settings/VariableExpansion.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>
#include <map>
#include <string>

#include "core/settings/InstallerVariable.h"
#include "core/settings/ProjectSettings.h"
#include "core/values/Platforms.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/SystemInfo.h"
#include "zelutils/tests/StringPrinters.h"

namespace core {
namespace {

using zelutils::CowString;

// A machine with canned special folders and device kind.
class FakeEnvironment : public ExpansionEnvironment {
 public:
  std::int32_t deviceKind() override { return kind; }
  bool isWindowsCe() override { return windowsCe; }
  // An id missing from the map fails and leaves path untouched, while an id mapped to empty text
  // succeeds. The two cases differ for the expansion: an unknown folder is a failure, an empty one
  // simply adds nothing.
  bool specialFolderPath(std::int32_t folderId, CowString& path) override {
    const auto found = folders.find(folderId);
    if (found == folders.end()) return false;
    path = found->second;
    return true;
  }

  std::int32_t kind = 5;  // a Q8 controller: platform 3
  bool windowsCe = true;
  // The paths end in a separator, which the expected texts rely on: "<APPDATA>Survey" becomes
  // "\Application Data\Survey" without one in the variable. The empty x86 entry lets
  // "<PROGRAM_FILESX86/x/y>z" come out as "z", with prefix and suffix dropped along with the
  // folder.
  std::map<std::int32_t, CowString> folders = {
      {CSIDL_APPDATA, u"\\Application Data\\"},
      {CSIDL_PROGRAM_FILES, u"\\Program Files\\"},
      {CSIDL_COMMON_APPDATA, u"\\Common Data\\"},
      {CSIDL_WINDOWS, u"\\Windows\\"},
      {CSIDL_PROGRAM_FILESX86, u""},
  };
};

// Each tuple is platform, user flag (1 for the current user) and text. An empty list gives a
// variable without any value, which some cases below need.
std::shared_ptr<InstallerVariable> makeVariable(
    const char16_t* name, std::initializer_list<std::tuple<int, int, const char16_t*>> values) {
  auto variable = std::make_shared<InstallerVariable>(name);
  for (const auto& [platform, flag, text] : values) variable->setDefinition(platform, flag, text);
  return variable;
}

// Shows the order of the lookup: the platform itself, then its group, then 1000 for all platforms.
// With values for 1200 and 1000, platform 2 takes 1200; with 1100 and 1000 it takes 1000, because
// 1100 covers only Windows. A group asked for directly does not fall back to a narrower one, so
// 1000 finds nothing when only 1200 is defined.
TEST(InstallerVariable, PerPlatformLookup) {
  struct Case {
    std::initializer_list<std::tuple<int, int, const char16_t*>> definitions;
    std::int32_t platform;
    std::int32_t flag;
    bool found;
    std::int32_t keyPlatform;
    std::int32_t keyFlag;
  } cases[] = {
      // A current-user value is found only under the Windows group.
      {{{4, 1, u"x"}}, 4, 1, false, PlatformUnknown, 0},
      {{{4, 1, u"x"}, {1100, 1, u"y"}}, 4, 1, true, 1100, 1},
      {{{1100, 1, u"y"}, {4, 0, u"x"}}, 4, 0, true, 4, 0},
      {{{1100, 1, u"y"}, {1100, 0, u"x"}}, 3, 1, false, PlatformUnknown, 0},
      {{{1200, 0, u"c"}, {1000, 0, u"a"}}, 2, 0, true, 1200, 0},
      {{{1100, 0, u"w"}, {1000, 0, u"a"}}, 2, 0, true, 1000, 0},
      {{{1100, 0, u"w"}, {1200, 0, u"c"}}, 5, 0, true, 1100, 0},
      {{{1000, 0, u"a"}}, 1000, 0, true, 1000, 0},
      {{{1200, 0, u"c"}}, 1000, 0, false, PlatformUnknown, 0},
      {{{1200, 0, u"c"}}, 1200, 0, true, 1200, 0},
      {{{1000, 0, u"a"}}, PlatformUnknown, 0, true, 1000, 0},
  };
  for (const Case& c : cases) {
    const auto variable = makeVariable(u"V", c.definitions);
    // Starting from -5, which no case expects, proves that a failed lookup really writes
    // PlatformUnknown and 0 instead of leaving the caller's values alone.
    std::int32_t keyPlatform = -5;
    std::int32_t keyFlag = -5;
    const bool found = variable->definitionKeyFor(c.platform, c.flag, keyPlatform, keyFlag);
    const auto where = testing::Message() << c.platform << "/" << c.flag;
    EXPECT_EQ(found, c.found) << where;
    EXPECT_EQ(keyPlatform, c.keyPlatform) << where;
    EXPECT_EQ(keyFlag, c.keyFlag) << where;
    // value must agree with the key lookup: it is the text stored under the key found, or empty
    // text when there is none.
    EXPECT_EQ(variable->value(c.platform, c.flag),
              found ? variable->exactValue(keyPlatform, keyFlag) : CowString())
        << where;
  }

  const auto variable = makeVariable(u"V", {{3, 0, u"one"}});
  // The same platform and flag again overwrites the text; it does not add a second definition.
  variable->setDefinition(3, 0, u"two");
  variable->setPersistent(true);
  EXPECT_EQ(variable->exactValue(3, 0), u"two");
  EXPECT_EQ(variable->exactValue(3, 1), u"");
  // The clone has its own definitions: "three", set on the source afterwards, must not show up in
  // the copy.
  const auto copy = variable->clone();
  variable->setDefinition(3, 0, u"three");
  EXPECT_EQ(copy->name(), u"V");
  EXPECT_TRUE(copy->isPersistent());
  EXPECT_EQ(copy->exactValue(3, 0), u"two");
  // shared_from_this works only on an object already owned by a shared_ptr, so this checks that
  // clone hands out a properly owned object.
  EXPECT_EQ(copy->shared_from_this(), copy);
}

TEST(InstallerVariableList, FindReplaceRemoveAndShare) {
  InstallerVariableList list;
  const auto data = makeVariable(u"DataDir", {{1000, 0, u"\\Data"}});
  const auto temp = makeVariable(u"TEMPDIR", {{1000, 0, u"\\Temp"}});
  list.add(data);
  list.add(temp);
  // A null variable is ignored, so the count stays 2 and index 2 below is out of range, which
  // gives null.
  list.add(nullptr);
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.findByName(u"DATADIR"), data);
  EXPECT_EQ(list.findByName(u"tempdir"), temp);
  EXPECT_EQ(list.findByName(u"Other"), nullptr);
  EXPECT_EQ(list.variable(2), nullptr);

  // replace drops the first variable of the same name and appends.
  const auto newData = makeVariable(u"datadir", {{1000, 0, u"\\New"}});
  list.replace(newData);
  EXPECT_EQ(list.count(), 2);
  // Replacing changes the order: the list was DataDir, TEMPDIR and is now TEMPDIR, datadir,
  // because the new variable goes to the end and not into the old slot.
  EXPECT_EQ(list.variable(0), temp);
  EXPECT_EQ(list.variable(1), newData);

  // remove goes by identity, not by name.
  EXPECT_FALSE(list.remove(data));
  EXPECT_TRUE(list.remove(temp));
  EXPECT_EQ(list.count(), 1);

  newData->setPersistent(true);
  // Not persistent, so it must be missing from kept below.
  list.add(makeVariable(u"Plain", {}));
  InstallerVariableList kept;
  kept.add(makeVariable(u"DATADIR", {{1000, 0, u"\\Old"}}));
  list.copyPersistentTo(kept);
  ASSERT_EQ(kept.count(), 1);
  EXPECT_EQ(kept.variable(0), newData);
  // The lists share the variable object and do not clone it, so a change made through newData is
  // seen through kept. Platform 3 has no value of its own here and reads the one for 1000.
  newData->setDefinition(1000, 0, u"\\Changed");
  EXPECT_EQ(kept.findByName(u"DataDir")->value(3, 0), u"\\Changed");

  // Source and target are the same list here, so replacing entries would alter the sequence being
  // walked. Both variables must survive.
  list.copyPersistentTo(list);
  EXPECT_EQ(list.count(), 2);
  list.clear();
  EXPECT_EQ(list.count(), 0);
}

class VariableExpansionTest : public testing::Test {
 protected:
  // The values are picked to tell lookups apart: SUBDIR differs between controllers and the rest,
  // USERPART has a current-user value for Windows only, and EMPTY has an explicitly empty text for
  // platform 3 that must win over "x".
  VariableExpansionTest() {
    settings.setProgramName(u"Survey");
    settings.setProgramVersion(u"5.2.1");
    variables.add(makeVariable(u"DATADIR", {{1000, 0, u"<APPDATA>Survey"}}));
    variables.add(makeVariable(u"SUBDIR", {{1000, 0, u"data"}, {1200, 0, u"ctrl"}}));
    variables.add(makeVariable(u"USERPART", {{1000, 0, u"all"}, {1100, 1, u"mine"}}));
    variables.add(makeVariable(u"EMPTY", {{1000, 0, u"x"}, {3, 0, u""}}));
  }

  // The target folder is fixed to "\Program Files\App", and every call starts anew with only the
  // text and the user choice varying.
  bool expandForDevice(const CowString& text, CowString& out, bool forAllUsers = true) {
    return expandVariablesForDevice(text, settings, variables, forAllUsers, environment,
                                    u"\\Program Files\\App", out);
  }

  ProjectSettings settings;
  InstallerVariableList variables;
  FakeEnvironment environment;
};

// The form <NAME/prefix/suffix> splits at the first two slashes only, so "<TARGETDIR/a/b/c>" gives
// prefix "a" and suffix "b/c". An empty value drops both, as with "<EMPTY/[/]>". A name may be
// used once per text, which is why the second <PROGRAMNAME> fails. A missing closing bracket at
// the end of the text is tolerated for a known name.
TEST_F(VariableExpansionTest, ExpandsForTheDevice) {
  struct Case {
    const char16_t* text;
    bool ok;
    const char16_t* out;
  } cases[] = {
      {u"<TARGETDIR>\\bin", true, u"\\Program Files\\App\\bin"},
      {u"<installdir>/bin", true, u"\\Program Files\\App/bin"},
      {u"<USERDEP_PROGRAM_FILES/x/y>", true, u"x\\Program Files\\y"},
      {u"<PROGRAM_FILESX86/x/y>z", true, u"z"},
      {u"<TARGETDIR>;<TARGETDIR>", false, u"\\Program Files\\App;<TARGETDIR>"},
      {u"<PROGRAMNAME>-<PROGRAMNAME>", false, u"Survey-<PROGRAMNAME>"},
      {u"<PROGRAMNAME> <PROGRAMVERSION>", true, u"Survey 5.2.1"},
      {u"lit<TARGETDIR>", true, u"lit\\Program Files\\App"},
      {u"<TARGETDIR>\\<APPDATA>", false, u"\\Program Files\\App\\<APPDATA>"},
      {u"<DATADIR>\\x", true, u"\\Application Data\\Survey\\x"},
      // The path variable took the start flag: its folder may not follow.
      {u"a\\<DATADIR>", false, u"a\\<APPDATA>Survey"},
      {u"<TARGETDIR>\\<DATADIR>", false, u"\\Program Files\\App\\<DATADIR>"},
      {u"<TARGETDIR>\\<SUBDIR>", true, u"\\Program Files\\App\\ctrl"},
      {u"<TARGETDIR>\\<EMPTY/[/]>", true, u"\\Program Files\\App\\"},
      {u"<Q8_SYSTEMCF>\\x", true, u"\\SystemCF\\x"},
      {u"<ROMDISK>", true, u"\\ROMdisk"},
      {u"<SYSTEMDRIVE>x", true, u"\\x"},
      {u"<STARTUP>", false, u"<STARTUP>"},
      {u"<NOSUCH>", false, u"<NOSUCH>"},
      {u"x<TARGETDIR", true, u"x\\Program Files\\App"},
      {u"x<abc", false, u"x<abc"},
      {u"<TARGETDIR/a/b/c>", true, u"a\\Program Files\\Appb/c"},
      {u"", true, u""},
  };
  for (const Case& c : cases) {
    CowString out;
    EXPECT_EQ(expandForDevice(c.text, out), c.ok) << shim::toUtf8(c.text);
    // The output is compared for failures too: what was expanded before the failing variable
    // stays, and that variable is left as written.
    EXPECT_EQ(out, c.out) << shim::toUtf8(c.text);
  }
}

// Kind 21 is platform 4, so a current user gets USERPART's value from the Windows group, "mine".
// Kind 5 is platform 3, outside that group, and falls back to "all". Kind 0 maps to no platform,
// which leaves SUBDIR only its value for 1000, "data".
TEST_F(VariableExpansionTest, UserDependentChoices) {
  struct Case {
    std::int32_t kind;
    bool forAllUsers;
    const char16_t* text;
    const char16_t* out;
  } cases[] = {
      {5, true, u"<USERDEP_PROGRAM_FILES>", u"\\Program Files\\"},
      {5, false, u"<USERDEP_PROGRAM_FILES>", u"\\Application Data\\"},
      {5, false, u"<USERDEP_APPDATA>", u"\\Application Data\\"},
      {5, true, u"<USERDEP_APPDATA>", u"\\Common Data\\"},
      {21, false, u"<USERPART>", u"mine"},
      {21, true, u"<USERPART>", u"all"},
      {5, false, u"<USERPART>", u"all"},
      {0, true, u"<SUBDIR>", u"data"},
  };
  for (const Case& c : cases) {
    environment.kind = c.kind;
    CowString out;
    EXPECT_TRUE(expandForDevice(c.text, out, c.forAllUsers)) << shim::toUtf8(c.text);
    EXPECT_EQ(out, c.out) << shim::toUtf8(c.text) << " " << c.kind << " " << c.forAllUsers;
  }
}

TEST_F(VariableExpansionTest, SystemDrive) {
  // The device kind stays 5, so the change from "\" to a drive letter comes from this flag alone.
  environment.windowsCe = false;
  CowString out;
  environment.folders[CSIDL_WINDOWS] = u"D:\\Windows\\";
  EXPECT_TRUE(expandForDevice(u"<SYSTEMDRIVE>", out));
  EXPECT_EQ(out, u"D:\\");
  // Neither a Windows folder without a drive letter nor, further down, an unknown one makes the
  // expansion fail; both give "C:\".
  environment.folders[CSIDL_WINDOWS] = u"\\Windows\\";
  EXPECT_TRUE(expandForDevice(u"<SYSTEMDRIVE>", out));
  EXPECT_EQ(out, u"C:\\");
  environment.folders.erase(CSIDL_WINDOWS);
  EXPECT_TRUE(expandForDevice(u"<SYSTEMDRIVE>", out));
  EXPECT_EQ(out, u"C:\\");
}

TEST_F(VariableExpansionTest, SettingsAndPlatformEntryPoints) {
  CowString out;
  // Only program variables expand among the settings; the start flag begins
  // clear there, so no special folder would be taken in mid-text either.
  EXPECT_FALSE(expandSettingsVariables(u"lit<TARGETDIR>", settings, out));
  EXPECT_EQ(out, u"lit<TARGETDIR>");
  // With version 5.2.1 the text first becomes "5//1"; this entry point then collapses the doubled
  // slash.
  EXPECT_TRUE(
      expandSettingsVariables(u"<PROGRAMVERSION_MAJOR>//<PROGRAMVERSION_PATCH>", settings, out));
  EXPECT_EQ(out, u"5/1");

  // canExpandForPlatform keeps the caller's guard and collapses nothing.
  ExpansionGuard guard;
  EXPECT_TRUE(canExpandForPlatform(u"<SUBDIR>//<PROGRAMNAME>", settings, variables, &environment,
                                   PlatformWin32, guard, &out));
  EXPECT_EQ(out, u"data//Survey");
  EXPECT_TRUE(guard.contains(u"SUBDIR"));
  // The guard still holds SUBDIR from the call before, and names match without regard to case, so
  // "<subdir>" counts as a repeat and is refused.
  EXPECT_FALSE(expandVariablesForPlatform(u"<subdir>", settings, variables, &environment,
                                          PlatformWin32, guard));
  ExpansionGuard fresh;
  // This entry point takes no target folder; the variable is accepted and adds nothing, leaving
  // "x".
  EXPECT_TRUE(canExpandForPlatform(u"<TARGETDIR>x", settings, variables, &environment,
                                   PlatformWin32, fresh, &out));
  EXPECT_EQ(out, u"x");
  // Without an environment no special folder is known.
  fresh.clear();
  EXPECT_FALSE(
      canExpandForPlatform(u"<APPDATA>", settings, variables, nullptr, PlatformWin32, fresh));
}

// A variable is a path when its values begin with a special folder, directly or through another
// variable. One plain value that a platform would really use spoils it, as with platform 3. The
// current-user value stored under 4 does not, in line with the lookup, which finds such values
// only under 1100. No values at all count as a path.
TEST_F(VariableExpansionTest, PathVariables) {
  struct Case {
    std::initializer_list<std::tuple<int, int, const char16_t*>> definitions;
    bool path;
  } cases[] = {
      {{{1000, 0, u"<APPDATA>Survey"}}, true},
      {{{1000, 0, u"Survey<APPDATA>"}}, false},
      {{}, true},
      {{{1000, 0, u"<<appdata>"}}, true},
      {{{1000, 0, u"<APPDATA"}}, false},
      {{{1000, 0, u"<PROGRAMNAME>"}}, false},
      {{{1000, 0, u"<NOSUCH>"}}, false},
      {{{1000, 0, u"<APPDATA>"}, {3, 0, u"plain"}}, false},
      {{{1000, 0, u"<APPDATA>"}, {4, 1, u"plain"}}, true},
      {{{1000, 0, u"<DATADIR>\\x"}}, true},
      {{{1000, 0, u"<SUBDIR>"}}, false},
      // A named variable without a value for the platform counts as a path.
      {{{5, 0, u"<WINONLY>"}}, true},
  };
  InstallerVariableList list;
  list.add(makeVariable(u"DATADIR", {{1000, 0, u"<APPDATA>Survey"}}));
  list.add(makeVariable(u"SUBDIR", {{1000, 0, u"data"}}));
  list.add(makeVariable(u"WINONLY", {{3, 0, u"x"}}));
  for (const Case& c : cases) {
    const auto variable = makeVariable(u"TESTED", c.definitions);
    EXPECT_EQ(isPathVariable(*variable, list), c.path);
  }

  // Variables naming each other end the test instead of recursing.
  const auto first = makeVariable(u"FIRST", {{1000, 0, u"<SECOND>"}});
  const auto second = makeVariable(u"SECOND", {{1000, 0, u"<FIRST>"}});
  const auto self = makeVariable(u"SELF", {{1000, 0, u"<self>"}});
  list.add(first);
  list.add(second);
  list.add(self);
  EXPECT_FALSE(isPathVariable(*first, list));
  EXPECT_FALSE(isPathVariable(*self, list));

  // A long chain of variables naming the next one is followed without
  // growing the stack: the test runs on a thread with a small stack.
  InstallerVariableList chain;
  // V0 names V1 and so on up to V1499, which holds <APPDATA>. Only that last link makes the chain
  // a path, so the result is true only if the walk gets to the end.
  constexpr int kChainLength = 1500;
  for (int i = 0; i < kChainLength; ++i) {
    const std::u16string next =
        i + 1 < kChainLength ? u"<V" + shim::fromUtf8(std::to_string(i + 1)) + u">" : u"<APPDATA>";
    chain.add(makeVariable((u"V" + shim::fromUtf8(std::to_string(i))).c_str(),
                           {{1000, 0, next.c_str()}}));
  }
  bool chainIsPath = false;
  boost::thread::attributes smallStack;
  // 128 KiB for 1500 links is about 87 bytes each, which leaves no room for a nested call per
  // variable.
  smallStack.set_stack_size(128 * 1024);
  boost::thread walker(smallStack,
                       [&] { chainIsPath = isPathVariable(*chain.variable(0), chain); });
  // The join must come before the result is read: the thread writes chainIsPath and refers to
  // locals of this test.
  walker.join();
  EXPECT_TRUE(chainIsPath);

  // And their expansion fails on the repeated name.
  CowString out;
  EXPECT_FALSE(expandVariablesForDevice(u"<FIRST>", settings, list, true, environment, u"", out));
  EXPECT_EQ(out, u"<FIRST>");
}

// A run of separators shrinks to its first character, so "a/\/b" becomes "a/b" and "\/y" becomes
// "\y". The pair after http:, https: and ftp: is kept in either slash style and any case; file: is
// not among them, and a leading "\\" of a network path shrinks too.
TEST(CollapseSeparators, Table) {
  struct Case {
    const char16_t* text;
    const char16_t* collapsed;
  } cases[] = {
      {u"http://a//b", u"http://a/b"},
      {u"HTTPS://x//y", u"HTTPS://x/y"},
      {u"ftp:\\\\x\\/y", u"ftp:\\\\x\\y"},
      {u"ftp:", u"ftp:"},
      {u"ftp://", u"ftp://"},
      {u"file://x", u"file:/x"},
      {u"a/\\/b", u"a/b"},
      {u"\\\\srv\\share", u"\\srv\\share"},
      {u"x//", u"x/"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    // Collapsing works in place, so each row needs its own modifiable copy.
    CowString text(c.text);
    collapseSeparators(text);
    EXPECT_EQ(text, c.collapsed) << shim::toUtf8(c.text);
  }
}

// Angle brackets are accepted only as a pair, so "<TARGETDIR" is refused although the bare name is
// accepted.
TEST(IsTargetFolderName, Names) {
  for (const char16_t* name : {u"TARGETDIR", u"installdir", u"<TargetDir>", u"<INSTALLDIR>"}) {
    EXPECT_TRUE(isTargetFolderName(name)) << shim::toUtf8(name);
  }
  for (const char16_t* name : {u"", u"TARGET", u"<TARGETDIR", u"APPDATA"}) {
    EXPECT_FALSE(isTargetFolderName(name)) << shim::toUtf8(name);
  }
}

}  // namespace
}  // namespace core

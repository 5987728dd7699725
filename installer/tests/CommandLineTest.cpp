/*
 * Exercises both directions of the installer's command line: ParseOptions filling InstallerOptions
 * from one command text, and commandTextFromArguments building such a text from UTF-8 arguments.
 * Most tests are tables driven by one loop, so a new case is usually a new row. The round trip
 * joins the two halves: what commandTextFromArguments writes must split back into the same tokens
 * and then parse. The two fail differently, and the tests hold on to that: a parse that fails
 * keeps the options stored before the bad word, while a refused argument list leaves the output
 * text untouched.
 */
#include "installer/CommandLine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/values/Platforms.h"
#include "zelutils/tests/StringPrinters.h"
#include "zelutils/zeltext/PlatformFormat.h"

namespace installer {
namespace {

using instlogic::InstallerOptions;
using zelutils::CowString;

// What "%p" of the project's formatter prints for the value.
CowString printedPointer(const void* value) {
  // The row that uses this text is built with the project's own formatter, so it follows whatever
  // digits and width "%p" gives instead of fixing them here.
  std::u16string text;
  zelutils::platformFormat<char16_t>(text, u"%p", zelutils::makeFormatArgs(value));
  return CowString(text.c_str());
}

// Gives the arguments in the form splitCommandText returns, for a direct comparison. The
// conversion goes through c_str(), so an argument holding a NUL would be cut there; the caller's
// rows hold none.
std::vector<CowString> utf16Arguments(const std::vector<std::string>& arguments) {
  std::vector<CowString> converted;
  for (const std::string& argument : arguments) converted.emplace_back(argument.c_str(), CP_UTF8);
  return converted;
}

TEST(CommandLine, ParsesTheOptionWords) {
  using Check = std::function<void(const InstallerOptions&, const CowString&)>;
  // The check gets the full installer path as a second parameter because ParseOptions hands it
  // back apart from the options.
  struct Case {
    CowString text;
    bool parses;
    Check check;
  };
  // The blank-text rows capture this by reference, so it has to be declared before the table and
  // outlive the loop.
  const InstallerOptions defaults;
  // The value fits a 32-bit pointer, so the cast loses nothing whatever the pointer size.
  void* const process = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7FFF1234));
  const Case cases[] = {
      {u"SILENT_MODE", true, [](auto& o, auto&) { EXPECT_TRUE(o.silent); }},
      {u"/QuIeT", true, [](auto& o, auto&) { EXPECT_TRUE(o.silent); }},
      {u"/qn take_times", true,
       [](auto& o, auto&) {
         EXPECT_TRUE(o.silent);
         EXPECT_TRUE(o.takeTimes);
       }},
      {u"\"use_config\" \"C:\\a b\\c.xml\"", true,
       [](auto& o, auto&) {
         // Quotes are taken off an option word as well as an argument, and keep the blank in the
         // path from ending the token.
         EXPECT_EQ(o.configurationMode, instlogic::ConfigurationModeUse);
         EXPECT_EQ(o.configurationFile, u"C:\\a b\\c.xml");
       }},
      {u"make_config out.xml", true,
       [](auto& o, auto&) {
         EXPECT_EQ(o.configurationMode, instlogic::ConfigurationModeMake);
         EXPECT_EQ(o.configurationFile, u"out.xml");
       }},
      {u"update_mode newversion update_mode features", true,
       [](auto& o, auto&) { EXPECT_EQ(o.updateMode, instlogic::UpdateModeFeatures); }},
      {u"update_mode NewVersion", true,
       [](auto& o, auto&) { EXPECT_EQ(o.updateMode, instlogic::UpdateModeNewVersion); }},
      {u"update_mode foo", false,
       [](auto& o, auto&) { EXPECT_EQ(o.updateMode, instlogic::UpdateModeNone); }},
      {u"admin_stub_mode abc", true,
       [](auto& o, auto&) {
         // An argument that is not a number still counts as given: the mode is set, the number is
         // 0 and the parse succeeds, unlike update_mode with an unknown word.
         EXPECT_TRUE(o.adminStubMode);
         EXPECT_EQ(o.adminStubNumber, 0u);
       }},
      {u"admin_stub_mode 12", true, [](auto& o, auto&) { EXPECT_EQ(o.adminStubNumber, 12u); }},
      {u"reboot_as_admin nosuch", false,
       [](auto& o, auto&) {
         // The unknown platform name fails the parse with the flag still off, so no half-set
         // request to reboot is left behind.
         EXPECT_FALSE(o.rebootAsAdmin);
         EXPECT_EQ(o.targetPlatform, core::PlatformUnknown);
       }},
      {u"reboot_as_admin wm6", true,
       [](auto& o, auto&) {
         EXPECT_TRUE(o.rebootAsAdmin);
         EXPECT_EQ(o.targetPlatform, core::PlatformWm6);
       }},
      {u"", true, [&](auto& o, auto&) { EXPECT_TRUE(o == defaults); }},
      {u"    ", true, [&](auto& o, auto&) { EXPECT_TRUE(o == defaults); }},
      {u"empty_installer \"\" x", true,
       [](auto& o, auto&) {
         // The quoted empty token holds the place of the process to wait for. Without it x would
         // be read as that process and the target would be missing.
         EXPECT_TRUE(o.emptyInstaller);
         EXPECT_EQ(o.waitProcess, nullptr);
         EXPECT_EQ(o.emptyInstallerTarget, u"x");
       }},
      {u"empty_installer " + printedPointer(process) + u" \\Temp\\setup.exe", true,
       [&](auto& o, auto&) {
         EXPECT_EQ(o.waitProcess, process);
         EXPECT_EQ(o.emptyInstallerTarget, u"\\Temp\\setup.exe");
       }},
      {u"empty_installer 0x1a2B x", true,
       [](auto& o, auto&) { EXPECT_EQ(o.waitProcess, reinterpret_cast<void*>(0x1A2B)); }},
      // Not what "%p" prints: no handle, the rest stored all the same.
      {u"empty_installer 12g4 x", true,
       [](auto& o, auto&) {
         // One bad digit voids the whole number; the leading 12 is not used. The rows below reach
         // the same null from 0x without digits and from a 1 with sixteen zeros, which in
         // hexadecimal is 2^64 and one too large for 64 bits.
         EXPECT_EQ(o.waitProcess, nullptr);
         EXPECT_TRUE(o.emptyInstaller);
       }},
      {u"empty_installer 0x x", true, [](auto& o, auto&) { EXPECT_EQ(o.waitProcess, nullptr); }},
      {u"empty_installer 10000000000000000 x", true,
       [](auto& o, auto&) { EXPECT_EQ(o.waitProcess, nullptr); }},
      {u"no_welcome use_config", false,
       [](auto& o, auto&) {
         // The missing argument is noticed before the mode is stored, while no_welcome, read
         // earlier, stays set.
         EXPECT_TRUE(o.noWelcome);
         EXPECT_EQ(o.configurationMode, instlogic::ConfigurationModeNone);
       }},
      {u"create_backup only_one", false, [](auto& o, auto&) { EXPECT_FALSE(o.createBackup); }},
      // An unterminated quote: the end of the text where an option word is
      // expected, a missing argument where an argument is.
      {u"silent_mode \"no_welcome", true,
       [](auto& o, auto&) {
         EXPECT_TRUE(o.silent);
         EXPECT_FALSE(o.noWelcome);
       }},
      {u"use_config \"a b", false,
       [](auto& o, auto&) { EXPECT_TRUE(o.configurationFile.isEmpty()); }},
      // A tab is part of the token: "silent_mode\tno_welcome" is no option.
      {u"silent_mode\tno_welcome use_config a\tb", true,
       [](auto& o, auto&) {
         EXPECT_FALSE(o.silent);
         EXPECT_EQ(o.configurationFile, u"a\tb");
       }},
      {u"use_config \"a\"b", true, [](auto& o, auto&) { EXPECT_EQ(o.configurationFile, u"a"); }},
      {u"no_such_option silent_mode", true, [](auto& o, auto&) { EXPECT_TRUE(o.silent); }},
      {u"uninstall_feature \"Help Files\"", true,
       [](auto& o, auto&) {
         EXPECT_EQ(o.uninstallFeature, u"Help Files");
         EXPECT_TRUE(o.silent);
         // The option sets three fields by itself: nothing else in this text asks for silence or
         // forbids updates.
         EXPECT_FALSE(o.updateAllowed);
       }},
      {u"update_silently no_update", true,
       [](auto& o, auto&) {
         EXPECT_TRUE(o.updateSilently);
         EXPECT_TRUE(o.silent);
         EXPECT_FALSE(o.updateAllowed);
       }},
      {u"use_full_installer \\Storage Card\\setup.exe", true,
       [&](auto& o, auto& fullInstallerPath) {
         // The unquoted path ends at its blank, so only "\Storage" is taken. The rest,
         // "Card\setup.exe", is an unknown word and is skipped, which the comparison of all
         // options confirms.
         InstallerOptions expected;
         expected.useFullInstaller = true;
         EXPECT_TRUE(o == expected);
         EXPECT_EQ(fullInstallerPath, u"\\Storage");
       }},
      {u"query_min_ver_for_uninst 2.1 wait_for_shutdown Ev", true,
       [](auto& o, auto&) {
         EXPECT_EQ(o.minVersionQuery, u"2.1");
         // The text has no dont_check_unique_instance, so the flag is a side effect of one of its
         // two options.
         EXPECT_TRUE(o.skipUniqueInstanceCheck);
         EXPECT_EQ(o.shutdownEvent, u"Ev");
       }},
      {u"check_for_updates \\Temp tethered", true,
       [](auto& o, auto&) {
         EXPECT_TRUE(o.checkForUpdates);
         EXPECT_EQ(o.updateReportFolder, u"\\Temp");
         EXPECT_EQ(o.tetherMode, instlogic::TetherModeTethered);
       }},
      {u"create_backup def.xml \"\\My Backups\\a.7z\" untethered", true,
       [](auto& o, auto&) {
         EXPECT_TRUE(o.createBackup);
         EXPECT_EQ(o.backupDefinitionFile, u"def.xml");
         EXPECT_EQ(o.backupArchive, u"\\My Backups\\a.7z");
         EXPECT_EQ(o.tetherMode, instlogic::TetherModeUntethered);
       }},
      {u"override_live_update_url http://u/ formobile uninstall_mode use_hal_win "
       u"dont_check_unique_instance show_message_for_debug check_installer_also_daily "
       u"dont_remove_orig_installer finalize_registrations validate_registrations "
       u"purge_shared_data query_version_info",
       true,
       [](auto& o, auto&) {
         EXPECT_EQ(o.liveUpdateUrl, u"http://u/");
         // Running the plain switches together also shows that none takes its neighbour as an
         // argument, since the neighbour's flag would then stay off.
         EXPECT_TRUE(o.forMobile && o.uninstallMode && o.useHalWin && o.skipUniqueInstanceCheck &&
                     o.showMessageForDebug && o.checkInstallerAlsoDaily && o.keepSourceInstaller &&
                     o.finalizeRegistrations && o.validateRegistrations && o.purgeSharedData &&
                     o.queryVersionInfo);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    // Fresh for each row, so a flag set by one text cannot satisfy the check of the next.
    InstallerOptions options;
    CowString fullInstallerPath;
    EXPECT_EQ(ParseOptions(c.text, options, fullInstallerPath), c.parses);
    // Runs for the failing rows too, which pins down what a failed parse leaves in the options.
    c.check(options, fullInstallerPath);
  }
}

// Parsing stops at "bad" without undoing anything: no_welcome before it is kept and silent_mode
// after it is not reached.
TEST(CommandLine, AFailureKeepsWhatWasStoredBefore) {
  InstallerOptions options;
  CowString fullInstallerPath;
  EXPECT_FALSE(ParseOptions(u"no_welcome update_mode bad silent_mode", options, fullInstallerPath));
  EXPECT_TRUE(options.noWelcome);
  EXPECT_FALSE(options.silent);
}

// A quote opens a quoted token only where a token starts, and the closing quote ends the token
// even without a blank, so "a"b gives a and b. Inside a bare token a quote is an ordinary
// character, as in a"b. An unterminated quoted token is dropped.
TEST(CommandLine, SplitsTokensAtBlanksAndQuotes) {
  struct Case {
    CowString text;
    std::vector<CowString> tokens;
  };
  const Case cases[] = {
      {u"\"a\"b", {u"a", u"b"}},
      {u"a\"b c\"", {u"a\"b", u"c\""}},
      {u"  x   \"\"  y ", {u"x", u"", u"y"}},
      {u"x \"open", {u"x"}},
      {u"\t", {u"\t"}},
      {CowString(u"a b\0c d", 7), {u"a", u"b"}},  // the text ends at its first NUL
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitCommandText(c.text), c.tokens) << testing::PrintToString(c.text);
  }
}

TEST(CommandLine, ArgumentsReadBackThroughTheCommandText) {
  struct Case {
    std::vector<std::string> arguments;
    const char16_t* expectedText;  // null: not compared
  };
  const Case cases[] = {
      {{"use_config", "cfg dir/a b.xml", "empty_installer", "", "/x"},
       u"use_config \"cfg dir/a b.xml\" empty_installer \"\" /x"},
      {{"use_config", "a\tb"}, u"use_config a\tb"},
      {{"use_config", "a\"b"}, u"use_config a\"b"},
      {{"use_config", "\xC3\x84rger/\xE6\x97\xA5\xF0\x9F\x98\x80 x.xml"}, nullptr},
      {{}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    CowString text;
    std::string error;
    // Asserted, because everything below reads the text this call produces.
    ASSERT_TRUE(commandTextFromArguments(c.arguments, text, error)) << error;
    if (c.expectedText != nullptr) {
      EXPECT_EQ(text, c.expectedText);
    }
    // The main property: splitting undoes the joining, including the empty argument, which is
    // written as a pair of quotes. It also covers the row with non-ASCII names, whose text is not
    // compared.
    EXPECT_EQ(splitCommandText(text), utf16Arguments(c.arguments));

    InstallerOptions options;
    CowString fullInstallerPath;
    EXPECT_TRUE(ParseOptions(text, options, fullInstallerPath));
    // Each row with arguments starts with use_config, so the second argument is the configuration
    // file. A new row has to keep to that.
    if (c.arguments.size() >= 2) {
      EXPECT_EQ(options.configurationFile, CowString(c.arguments[1].c_str(), CP_UTF8));
    }
    // Picks out the first row by its length; another row of five arguments would have to meet
    // these checks as well.
    if (c.arguments.size() == 5) {
      EXPECT_TRUE(options.emptyInstaller);
      EXPECT_EQ(options.waitProcess, nullptr);
      EXPECT_EQ(options.emptyInstallerTarget, u"/x");
    }
  }
}

TEST(CommandLine, RefusesArgumentsTheCommandTextCannotCarry) {
  // Each entry would read back as something else or has no UTF-16 form: a leading quote would open
  // a quoted token, a blank calls for quotes that the inner quote would close early, two are not
  // valid UTF-8, and a NUL ends the text. The last needs its explicit length, or the string would
  // stop at the NUL.
  const std::string refused[] = {"\"x", "a\" b", "\xFF", "\xC0\xAF", std::string("a\0b", 3)};
  for (const std::string& argument : refused) {
    const std::vector<std::string> arguments = {"silent_mode", argument};
    // Starts non-empty so that a refusal which cleared or partly filled the text would show.
    CowString text = u"before";
    std::string error;
    EXPECT_FALSE(commandTextFromArguments(arguments, text, error)) << argument;
    // The message counts arguments from 1, so the one at index 1 is argument 2.
    EXPECT_NE(error.find("argument 2 ("), std::string::npos) << error;
    EXPECT_EQ(text, u"before");
  }
}

}  // namespace
}  // namespace installer

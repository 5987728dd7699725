/*
 * Checks how the message methods of UserQuestions turn their arguments into a text, a message kind
 * and log lines. The recording object in the fixture catches the messages and LogCapture catches
 * the log, so a test calls a method and compares what arrived in both. The controller supplies the
 * program's name "P"; without a controller fixed names step in. A text is translated first and its
 * numbered placeholders are filled afterwards, and the last test depends on that order.
 */
#include "instlogic/engine/UserQuestions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/ControllerFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/RecordingUserQuestions.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace instlogic {
namespace {

using testsupport::LogCapture;
using zelutils::CowString;

class UserQuestionsTest : public testsupport::ControllerTest {
 protected:
  UserQuestionsTest() {
    testsupport::InstallDataSpec spec;
    spec.programName = "P";
    EXPECT_TRUE(loadInstallData(spec));
    questions.setController(&controller());
  }

  testsupport::RecordingUserQuestions questions;
};

TEST_F(UserQuestionsTest, MessagesAreShownOnceWithTheirKindAndLogged) {
  struct Case {
    std::function<void(UserQuestions&)> call;
    std::u16string text;
    std::int32_t kind;
  };
  // Texts are compared in full, spelling included. "Access %s denied" must come through unchanged,
  // so an argument is not taken as a printf format, and 1536 bytes appear as 1536 / 1024 = 1.50
  // kB.
  const Case cases[] = {
      {[](UserQuestions& q) { q.mustUninstallProgram(); },
       u"You must uninstall the program before continuing.", MessageInformation},
      {[](UserQuestions& q) { q.updateServerUnreachable(); },
       u"Failed estabilishing a connection to the update server.\nThe installation cannot "
       u"continue.",
       MessageError},
      {[](UserQuestions& q) { q.backupInvalid(); }, u"The selected full backup is not valid.",
       MessageError},
      {[](UserQuestions& q) { q.backupMissingConfiguration(); },
       u"The selected full backup doesn't contain required configuration files.\nPlease "
       u"regenerate the backup.",
       MessageError},
      {[](UserQuestions& q) { q.backupInvalidConfiguration(); },
       u"The selected full backup contains invalid configuration files.\nPlease regenerate the "
       u"backup.",
       MessageError},
      {[](UserQuestions& q) { q.backupIncompatible(); },
       u"The selected full backup is not compatible with this installer version.\nPlease "
       u"regenerate the backup.",
       MessageError},
      {[](UserQuestions& q) { q.backupFromFutureVersion(); },
       u"The selected full backup is made for a future program version. It cannot be used for "
       u"this program version.",
       MessageError},
      {[](UserQuestions& q) { q.postInstallationError(); },
       u"Error executing post installation routines.", MessageError},
      {[](UserQuestions& q) { q.executionError(u"setup.exe", -5, u"Access %s denied"); },
       u"An error occurred while executing setup.exe.\n\nError (-5): Access %s denied",
       MessageError},
      {[](UserQuestions& q) { q.uninstallError(u"Old"); },
       u"An error occurred while uninstalling Old.\nThe installation cannot continue.",
       MessageError},
      {[](UserQuestions& q) { q.mustUninstall(u"Old"); },
       u"You must uninstall Old before continuing.", MessageInformation},
      {[](UserQuestions& q) { q.installError(u"Runtime", u"42"); },
       u"An error occurred while installing Runtime.\nThe installation cannot continue\n\n\nThe "
       u"error reported was 42",
       MessageError},
      {[](UserQuestions& q) { q.noWriteRights(); },
       u"An error occurred while installing P.\nYou have no write rights to complete the "
       u"installation. Try to install the program as an administrator.",
       MessageError},
      {[](UserQuestions& q) { q.registrationError(u"a.dll", true); },
       u"An error occured while registering a.dll.\n\nThe program may not work properly without "
       u"registering it.",
       MessageWarning},
      {[](UserQuestions& q) { q.diskSpaceError(1536, u"\\Storage Card"); },
       u"Cannot install P. There is not enough free disk space.\n\nPlease free at least an "
       u"additional 1.50 kB of disk space on \\Storage Card to continue.",
       MessageError},
  };
  for (const Case& c : cases) {
    // The recorder is shared by the cases, so messages left from the case before would break the
    // count of one.
    questions.messages.clear();
    LogCapture capture;
    c.call(questions);
    ASSERT_EQ(questions.messages.size(), 1u) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(questions.messages[0].text, c.text);
    EXPECT_EQ(questions.messages[0].kind, c.kind);
    EXPECT_EQ(questions.messages[0].preferShortTitle, 1);
    // The log line: the text itself, framed as an error line for errors. A
    // text spanning lines comes out as one log line per line.
    std::u16string logged;
    for (const std::u16string& line : capture.lines()) {
      if (!logged.empty()) logged += u'\n';
      logged += line;
    }
    // The error frame surrounds the whole text, not each line: for a text with line breaks the
    // opening stars stand on the first log line and the closing ones on the last.
    EXPECT_EQ(logged, c.kind == MessageError ? u"********** " + c.text + u" **********" : c.text);
  }
}

TEST_F(UserQuestionsTest, UnregistrationIsOnlyLogged) {
  LogCapture capture;
  // The argument false selects unregistration: its line is logged without the error frame, and no
  // message reaches the user.
  questions.registrationError(u"a.dll", false);
  EXPECT_TRUE(questions.messages.empty());
  EXPECT_EQ(capture.lines(),
            std::vector<std::u16string>{u"An error occured while unregistering a.dll."});
}

TEST_F(UserQuestionsTest, NamesComeFromTheControllerOrFixedTexts) {
  EXPECT_EQ(questions.programName(), u"P");
  EXPECT_EQ(questions.getInstallerTitle(false), u"P Installer");
  questions.setController(nullptr);
  EXPECT_EQ(questions.programName(), u"Program");
  EXPECT_EQ(questions.getInstallerTitle(false), u"KORVAN Installer");
  // Without a controller the program's name is the fixed one in messages too.
  questions.noWriteRights();
  ASSERT_EQ(questions.messages.size(), 1u);
  // 44 characters: 35 up to the name, 8 for "Program." and one for the line break.
  EXPECT_EQ(questions.messages[0].text.substr(0, 44),
            u"An error occurred while installing Program.\n");
}

TEST_F(UserQuestionsTest, FormatMessageFillsOrEmpties) {
  EXPECT_EQ(UserQuestions::formatMessage(u"{2}-{1}", u"a", u"b"), u"b-a");
  // Inserted text is not scanned again: the "{2}" that fills the second placeholder stays as it
  // is, and "%s" has no special meaning.
  EXPECT_EQ(UserQuestions::formatMessage(u"{1}{2}{3}", u"%s", u"{2}", u"c"), u"%s{2}c");
  // A placeholder that cannot be filled empties the text; it is still shown.
  EXPECT_EQ(UserQuestions::formatMessage(u"{4}", u"a"), u"");
  questions.mustUninstall(u"{1}");
  ASSERT_EQ(questions.messages.size(), 1u);
  EXPECT_EQ(questions.messages[0].text, u"You must uninstall {1} before continuing.");
}

TEST_F(UserQuestionsTest, TextIsTranslatedBeforeItIsFilled) {
  // A source text in brackets is followed by its translation in brackets. The source still holds
  // {1} and {2}, so it matches just as long as nothing is filled in; the translation swaps their
  // order.
  const std::u16string pairs =
      u"[Please free at least an additional {1} of disk space on {2} to continue.]"
      u"[Auf {2} fehlen {1}.]";
  {
    // The inner block closes the file, and so flushes it, before it is loaded.
    std::ofstream file(deviceFsRoot() / "de.lng", std::ios::binary);
    // Writes UTF-16 with the low byte first: '[' becomes 5B 00.
    for (char16_t c : pairs) file << static_cast<char>(c & 0xFF) << static_cast<char>(c >> 8);
  }
  ASSERT_TRUE(zelutils::loadTranslation(u"\\de.lng"));
  questions.diskSpaceError(1536, u"\\Storage Card");
  // The table outlives the test's own objects; unloading it ahead of the assertions keeps a
  // failing one from leaving German texts to later tests.
  zelutils::unloadTranslation();
  ASSERT_EQ(questions.messages.size(), 1u);
  // The first paragraph has no entry in the table and stays English, so the parts of a message are
  // looked up separately.
  EXPECT_EQ(questions.messages[0].text,
            u"Cannot install P. There is not enough free disk space.\n\n"
            u"Auf \\Storage Card fehlen 1.50 kB.");
}

}  // namespace
}  // namespace instlogic

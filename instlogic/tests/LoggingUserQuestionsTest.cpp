/*
 * Pins down how a controller answers its questions when nobody is there to ask: with a fixed value
 * and, for some questions, a log line. The tests take the message sink from the fixture's
 * controller and call it as a plain UserQuestions. A table drives one question per row and
 * compares the returned value and the captured lines. The existing-file question has its own test
 * because it also answers through a reference argument.
 */
#include "instlogic/engine/LoggingUserQuestions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/ControllerFixture.h"
#include "testsupport/LogCapture.h"

namespace instlogic {
namespace {

using testsupport::LogCapture;
using zelutils::CowString;

class LoggingUserQuestionsTest : public testsupport::ControllerTest {};

TEST_F(LoggingUserQuestionsTest, TheControllerStartsWithUnattendedAnswersBoundToItself) {
  const std::shared_ptr<UserQuestions> sink = controller().getMessageSink();
  // The cast gives null for an empty sink as well as for a sink of another class, so this
  // assertion also guards the dereference that follows.
  ASSERT_NE(dynamic_cast<LoggingUserQuestions*>(sink.get()), nullptr);
  EXPECT_EQ(sink->getController(), &controller());
  ASSERT_NE(controller().getPackageRegistry(), nullptr);

  // A sink can be built without a controller. Comparing the shared pointers shows that the
  // controller hands back this very object.
  auto replacement = std::make_shared<LoggingUserQuestions>(nullptr);
  controller().setMessageSink(replacement);
  EXPECT_EQ(controller().getMessageSink(), replacement);
}

// What later runs rely on: a failed download is neither retried nor skipped,
// a failed uninstall step is not forced, every existing file is skipped,
// files in use are ignored, a failed update rolls back and the reboot
// question is answered no.
TEST_F(LoggingUserQuestionsTest, EveryQuestionHasItsFixedAnswerAndLogLine) {
  // One row of the table. The answer is a 32-bit integer so that yes/no and enumerated questions
  // share a column: true is stored as 1, false as 0, an enumerator as its value.
  struct Case {
    const char* operation;
    std::function<std::int32_t(UserQuestions&)> ask;
    std::int32_t answer;
    std::vector<std::u16string> lines;
  };
  // An empty list is a real expectation: the question must write no log line at all.
  const std::vector<std::u16string> none;
  const core::VersionNumber version(u"2.0.1");
  // The name "Help %s" in the askRetryDownload row must reach the log with its percent sign
  // intact, so it must not be used as a format string. The two showMessage rows show that an error
  // is framed in asterisks, that information is logged as it stands, and that both return 1.
  const Case cases[] = {
      {"confirmExit", [](UserQuestions& q) { return q.confirmExit(); }, true, none},
      {"askFixRapiSettings", [](UserQuestions& q) { return q.askFixRapiSettings(); }, false, none},
      {"askDowngrade", [](UserQuestions& q) { return q.askDowngrade(u"1.0"); }, true, none},
      {"askRemoveInstalled",
       [](UserQuestions& q) { return q.askRemoveInstalled(u"Old Tool"); },
       true,
       {u"Old Tool has already been installed. Continuing with the installation will remove it."}},
      {"askUseProxy",
       [](UserQuestions& q) { return q.askUseProxy(); },
       false,
       {u"Proxy settings set for this device. Ignored."}},
      {"confirmStopUpdateSearch", [](UserQuestions& q) { return q.confirmStopUpdateSearch(); },
       true, none},
      {"askProceedWithoutServer", [](UserQuestions& q) { return q.askProceedWithoutServer(); },
       true, none},
      {"askDownloadRevision", [&](UserQuestions& q) { return q.askDownloadRevision(version); },
       false, none},
      {"askRevertToRevision", [&](UserQuestions& q) { return q.askRevertToRevision(version); },
       false, none},
      {"askUpdateInstaller", [](UserQuestions& q) { return q.askUpdateInstaller(); }, true, none},
      {"confirmStopEulaDownload", [](UserQuestions& q) { return q.confirmStopEulaDownload(); },
       true, none},
      {"askRetryDownload",
       [](UserQuestions& q) { return q.askRetryDownload(u"Help %s"); },
       false,
       {u"********** An error occurred while trying to download the feature: Help %s "
        u"**********"}},
      {"askResumeInstallation",
       [](UserQuestions& q) { return q.askResumeInstallation(); },
       false,
       {u"********** An error occurred while trying to installing program's features "
        u"**********"}},
      {"askSkipFailedDownload", [](UserQuestions& q) { return q.askSkipFailedDownload(u"Help"); },
       false, none},
      {"askSkipFailedFeature", [](UserQuestions& q) { return q.askSkipFailedFeature(u"Help"); },
       false, none},
      {"askRetryUninstall",
       [](UserQuestions& q) { return q.askRetryUninstall(); },
       false,
       {u"********** An error occurred while trying to uninstall program's features "
        u"**********"}},
      {"askForceUninstall",
       [](UserQuestions& q) { return q.askForceUninstall(); },
       false,
       {u"********** An error occurred while trying to uninstall the program. **********"}},
      {"askResumeUninstall",
       [](UserQuestions& q) { return q.askResumeUninstall(); },
       false,
       {u"********** An error occurred while trying to uninstall the program. Device not "
        u"connected. **********"}},
      {"askRollback",
       [](UserQuestions& q) { return q.askRollback(); },
       true,
       {u"********** An error occurred while upgrading the program. Rolling back... "
        u"**********"}},
      {"filesInUse",
       [](UserQuestions& q) {
         platform::ProcessRecord program;
         program.imageName = u"tool.exe";
         return q.filesInUse({program}, 0);
       },
       FilesInUseIgnore,
       {u"System reboot is required to finalize the installation."}},
      {"askReboot",
       [](UserQuestions& q) { return q.askReboot(); },
       false,
       {u"System reboot is required to finalize the installation"}},
      {"showMessage error",
       [](UserQuestions& q) { return q.showMessage(u"Broken", MessageError, 1); },
       1,
       {u"********** Broken **********"}},
      {"showMessage information",
       [](UserQuestions& q) { return q.showMessage(u"Fine", MessageInformation, 0); },
       1,
       {u"Fine"}},
  };
  // The reference stays usable through the loop because the controller keeps its sink; replacing
  // the sink in between could leave it dangling.
  UserQuestions& questions = *controller().getMessageSink();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    // A capture per row keeps the lines of earlier questions out of the comparison.
    LogCapture capture;
    EXPECT_EQ(c.ask(questions), c.answer);
    EXPECT_EQ(capture.lines(), c.lines);
  }
}

TEST_F(LoggingUserQuestionsTest, ExistingFilesAreSkippedForGood) {
  UserQuestions& questions = *controller().getMessageSink();
  LogCapture capture;
  // Starts as false, so the true expected below must have been written by the call.
  bool applyToAll = false;
  EXPECT_EQ(questions.fileExists(u"\\Program Files\\P\\a.txt", applyToAll), FileExistsSkip);
  EXPECT_TRUE(applyToAll);
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace instlogic

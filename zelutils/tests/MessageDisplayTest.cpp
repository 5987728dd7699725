/*
 * Checks the replaceable hooks for talking to the user: the message display, the text provider and
 * the message box handler. Each is installed process-wide and passing null brings back its
 * default, so a test that installs one must remove it before it ends. Results are read from
 * captured log lines or from a recording display that is installed for as long as it lives.
 */
#include "zelutils/MessageDisplay.h"

#include <gtest/gtest.h>

#include "zelutils/tests/LogCapture.h"
#include "zelutils/tests/RecordingMessageDisplay.h"
#include "zelutils/tests/StringPrinters.h"

namespace zelutils {
namespace {

using Shown = std::vector<std::string>;

TEST(MessageDisplayTest, DefaultsShowNothingAnswerYesAndLogEveryText) {
  tests::LogCapture log;
  MessageDisplay& display = messageDisplay();
  EXPECT_EQ(display.ask(u"Continue?", kBoxYesNo), kAnswerYes);
  display.showWarning(u"Low battery");
  display.showError(u"Disk full");  // through showWarning
  display.showInfo(u"Done");
  display.showOther(u"Other");
  EXPECT_EQ(display.translate(u"Next"), CowString(u"Next"));
  for (const char* line :
       {"MessageDisplay question: Continue? (answer 6)", "MessageDisplay warning: Low battery",
        "MessageDisplay warning: Disk full", "MessageDisplay info: Done",
        "MessageDisplay other: Other"}) {
    EXPECT_TRUE(log.contains(line)) << line;
  }

  // The byte 0xE9 becomes the code point U+00E9, so bytes are widened by value; read as UTF-8, a
  // lone 0xE9 would be malformed.
  EXPECT_EQ(textProvider().fromAscii("Caf\xe9"), CowString(u"Caf\u00e9"));
  EXPECT_EQ(textProvider().fromWide(u"Weiter"), CowString(u"Weiter"));
}

TEST(MessageDisplayTest, InstalledDisplayIsUsedUntilNullRestoresTheDefault) {
  // The address is kept so that the end of the test can prove the same object is back, not just
  // one that behaves alike.
  MessageDisplay* defaultDisplay = &messageDisplay();
  {
    tests::RecordingMessageDisplay recording;
    EXPECT_EQ(&messageDisplay(), &recording);
    messageDisplay().showError(u"Disk full");  // the default error reaches its warning
    EXPECT_EQ(recording.shown, Shown{"warning: Disk full"});
  }
  EXPECT_EQ(&messageDisplay(), defaultDisplay);

  struct Translating : TextProvider {
    CowString fromAscii(const char*) override { return u"TRANSLATED"; }
  } translating;
  // The provider is a local object, so it must be uninstalled before the test returns or the
  // global would point at a dead object.
  setTextProvider(&translating);
  EXPECT_EQ(textProvider().fromAscii("x"), CowString(u"TRANSLATED"));
  setTextProvider(nullptr);
  EXPECT_EQ(textProvider().fromAscii("x"), CowString(u"x"));
}

TEST(MessageDisplayTest, CheckFreeMemoryComparesInSixtyFourBits) {
  tests::LogCapture log;
  EXPECT_TRUE(checkFreeMemory(0));
  EXPECT_LE(availablePhysicalMemory(), 0xFFFFFFFFULL);
  // 5 << 30 is 5368709120 and exceeds the 32-bit bound checked above, so the answer must be false.
  // Cut to 32 bits it would be 1073741824, which a device may well have free.
  EXPECT_FALSE(checkFreeMemory(5ULL << 30));
  EXPECT_TRUE(log.contains(", needed: 5368709120"));
}

TEST(MessageDisplayTest, MessageBoxWithoutWindowsAnswersByItsType) {
  struct Case {
    std::uint32_t type;
    std::int32_t answer;
    const char* shown;  // what the default display logs
  };
  // The icon picks the log level: error and warning icons log a warning, an information icon or
  // none logs info. Yes/no boxes answer no here, although the default display's ask answers yes,
  // so without an installed display they are not routed through ask.
  const Case cases[] = {
      {kBoxOk, kAnswerOk, "MessageDisplay info: text"},
      {kBoxOk | kBoxIconError, kAnswerOk, "MessageDisplay warning: text"},
      {kBoxOkCancel | kBoxIconWarning, kAnswerOk, "MessageDisplay warning: text"},
      {kBoxOkCancel | kBoxIconInformation, kAnswerOk, "MessageDisplay info: text"},
      {kBoxAbortRetryIgnore, kAnswerAbort, "MessageDisplay info: text"},
      {kBoxRetryCancel | kBoxIconError, kAnswerCancel, "MessageDisplay warning: text"},
      {kBoxYesNo | kBoxIconQuestion, kAnswerNo, "Message box answered 7"},
      {kBoxYesNoCancel, kAnswerNo, "Message box answered 7"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each row keeps a line logged by an earlier row from satisfying a later
    // one.
    tests::LogCapture log;
    EXPECT_EQ(showMessageBox(nullptr, u"text", u"Caption", c.type), c.answer) << c.type;
    EXPECT_TRUE(log.contains("Message box \"Caption\": text")) << c.type;
    EXPECT_TRUE(log.contains(c.shown)) << c.type;
  }

  // With a display installed, a yes/no box is its question.
  tests::RecordingMessageDisplay recording;
  recording.answer = kAnswerYes;
  EXPECT_EQ(showMessageBox(nullptr, u"Go on?", u"Setup", kBoxYesNo), kAnswerYes);
  EXPECT_EQ(showMessageBox(nullptr, u"Retry?", u"Setup", kBoxRetryCancel), kAnswerCancel);
  // The 4 is the kBoxYesNo type handed on to ask. The retry/cancel box is shown as info and keeps
  // its fixed answer, cancel, instead of taking recording.answer.
  EXPECT_EQ(recording.shown, (Shown{"ask 4: Go on?", "info: Retry?"}));

  // The application replaces the body.
  setMessageBoxHandler(
      [](HWND, const CowString&, const CowString&, std::uint32_t) { return kAnswerRetry; });
  EXPECT_EQ(showMessageBox(nullptr, u"x", u"y", kBoxRetryCancel), kAnswerRetry);
  setMessageBoxHandler(nullptr);
  EXPECT_EQ(showMessageBox(nullptr, u"x", u"y", kBoxRetryCancel), kAnswerCancel);
}

}  // namespace
}  // namespace zelutils

/*
 * Pins the exact wording of the engine's log lines by calling each log function while a capture is
 * active and comparing the captured text. Ordinary lines are expected bare or after an arrow,
 * errors between rows of asterisks. Several inputs contain percent signs, because the functions
 * have to write the text they get literally and never treat it as a format. The odd spellings in
 * the expected lines are part of what is compared.
 */
#include "instlogic/engine/EngineLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/model/Feature.h"
#include "shim/kernel/Errors.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TextConversion.h"

namespace instlogic {
namespace {

using testsupport::LogCapture;

using testsupport::utf16Bytes;

TEST(EngineLogTest, FixedWordings) {
  auto feature = std::make_shared<core::Feature>();
  ASSERT_TRUE(feature->setName(u"Tools"));
  struct Case {
    // Kept as a callable so that the log call runs inside the loop, once the capture for its case
    // exists.
    std::function<void()> write;
    std::u16string line;
  };
  // System error codes print as unsigned, so 0xFFFFFFFF becomes 4294967295, while download results
  // keep their sign, as -3 shows.
  const Case cases[] = {
      {[] { logInfo(u"Plain %s %d text"); }, u"Plain %s %d text"},
      {[] { logError(u"Broken %s"); }, u"********** Broken %s **********"},
      {[] { logSystemError(u"x", 0xFFFFFFFF); },
       u"********** Error invoking x. Error code is 4294967295 **********"},
      {[&] { logFeatureStart(*feature); }, u"<--- Starting installation of Tools"},
      {[&] { logFeatureResult(*feature, true); }, u"<--- Installation of Tools successfull"},
      {[&] { logFeatureResult(*feature, false); }, u"<--- Installation of Tools failed!"},
      {[&] { logFeatureSkipped(*feature); }, u"<--- Installation of Tools skipped"},
      {[] { logFolderCreated(u"\\Program Files\\P", true); }, u"Created folder \\Program Files\\P"},
      {[] { logFolderCreated(u"\\P", false); },
       u"********** Failed to create folder \\P **********"},
      {[] { logFileCreated(u"\\P\\a.txt", true); }, u"Created file \\P\\a.txt"},
      {[] { logFileCreated(u"\\P\\a.txt", false); },
       u"********** Failed to create file \\P\\a.txt **********"},
      {[] { logWriteFailed(); }, u"********** Failed writing to file **********"},
      {[] { logCloseFailed(); }, u"********** Failed closing the file **********"},
      {[] { logDownloadStart(u"http://h/a%20b"); },
       u"<--- Starting downloading file at http://h/a%20b"},
      {[] { logDownloadResult(u"http://h/a", -3); },
       u"<--- Download of file at http://h/a returned -3"},
      {[] { logDownloadResult(u"http://h/a", 200); },
       u"<--- Download of file at http://h/a returned 200"},
      {[] { logRestoreStart(u"full.7z"); }, u"<--- Starting restoring full backup full.7z"},
      {[] { logRestoreFileStart(u"data.7z"); }, u"Starting restoring full backup file data.7z"},
      {[] { logFileRestored(u"\\P\\a", true); }, u"Restored file \\P\\a"},
      {[] { logFileRestored(u"\\P\\a", false); },
       u"********** Failed to restore \\P\\a **********"},
  };
  for (const Case& c : cases) {
    // A fresh capture per case means the comparison also proves that each call writes exactly one
    // line.
    LogCapture capture;
    c.write();
    EXPECT_EQ(capture.lines(), std::vector<std::u16string>{c.line});
  }
}

TEST(EngineLogTest, LastErrorLineNamesTheCallAndTheUnsignedCode) {
  LogCapture capture;
  // Set directly before the log call, since any system call in between could replace the thread's
  // last error.
  SetLastError(12029);
  logLastError(u"HttpSendRequest");
  SetLastError(0xFFFFFFFF);
  // Used as a format, this name would fetch arguments that nobody passed; it must come out
  // unchanged.
  logLastError(u"%s%d%n");
  EXPECT_EQ(capture.lines(),
            (std::vector<std::u16string>{
                u"********** Error invoking HttpSendRequest. Error code is 12029 **********",
                u"********** Error invoking %s%d%n. Error code is 4294967295 **********"}));
}

TEST(EngineLogTest, HttpHeaderErrorLines) {
  {
    LogCapture capture;
    logHttpHeaderError({});
    EXPECT_EQ(capture.lines(),
              (std::vector<std::u16string>{
                  u"********** parseForHttpResultOk returned empty headers **********"}));
  }
  {
    LogCapture capture;
    // Three lines are expected: the error, the header text as received, and a closing error line
    // with nothing between its marks.
    logHttpHeaderError(utf16Bytes(u"OK"));
    EXPECT_EQ(capture.lines(), (std::vector<std::u16string>{
                                   u"********** Error during parseForHttpResultOk **********",
                                   u"OK", u"**********  **********"}));
  }
  {
    // The header text is written as it is, even when it looks like a pattern.
    LogCapture capture;
    logHttpHeaderError(utf16Bytes(u"HTTP/1.1 404 %s\u00e9"));
    // Stops the test here if lines are missing, because the next check indexes into the list.
    ASSERT_EQ(capture.lines().size(), 3u);
    EXPECT_EQ(capture.lines()[1], u"HTTP/1.1 404 %s\u00e9");
  }
}

}  // namespace
}  // namespace instlogic

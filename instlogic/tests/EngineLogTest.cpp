#include "instlogic/engine/EngineLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shim/kernel/Errors.h"
#include "testsupport/LogCapture.h"

namespace instlogic {
namespace {

using testsupport::LogCapture;

std::vector<std::uint8_t> utf16Bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

TEST(EngineLogTest, LastErrorLineNamesTheCallAndTheUnsignedCode) {
  LogCapture capture;
  SetLastError(12029);
  logLastError(u"HttpSendRequest");
  SetLastError(0xFFFFFFFF);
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
    logHttpHeaderError(utf16Bytes(u"OK"));
    EXPECT_EQ(capture.lines(), (std::vector<std::u16string>{
                                   u"********** Error during parseForHttpResultOk **********",
                                   u"OK", u"**********  **********"}));
  }
  {
    // The header text is written as it is, even when it looks like a pattern.
    LogCapture capture;
    logHttpHeaderError(utf16Bytes(u"HTTP/1.1 404 %s\u00e9"));
    ASSERT_EQ(capture.lines().size(), 3u);
    EXPECT_EQ(capture.lines()[1], u"HTTP/1.1 404 %s\u00e9");
  }
}

}  // namespace
}  // namespace instlogic

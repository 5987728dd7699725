/*
 * Checks a logger that numbers its files, gathers lines in a buffer and sends a copy of them to
 * the debug output. Most tests start their own Logger on the fixture's fake clock, then read the
 * log file straight from the host, so they see what has been written and not what is still
 * buffered. The helpers split the file into lines and cut off the time and the hex field. The
 * debug copies collect in the fixture, and takeDebugPieces empties that list before a step whose
 * output matters. The last tests use the shared process log instead and read it through the
 * device.
 */
#include "zelutils/Logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/DebugOutput.h"
#include "testsupport/Crashes.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/FakeClock.h"
#include "zelutils/DbgChk.h"
#include "zelutils/fs/PlatformFile.h"
#include "zelutils/tests/StringPrinters.h"

namespace zelutils {
namespace {

namespace fs = std::filesystem;

const char kMark[] = "\xEF\xBB\xBF";
// Time to the millisecond, eight hex digits, then text free of line breaks up to a closing CR LF.
// Two lines mixed together would not fit it.
const std::regex kLinePattern(R"(^T\d\d:\d\d:\d\d\.\d{3}Z ; [0-9a-f]{8} ; [^\r\n]*\r\n$)");

std::string readHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Keeps a missing log apart from one that exists but has nothing written yet.
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of a log file behind its mark, each with its CR LF.
std::vector<std::string> linesOf(const std::string& content) {
  std::vector<std::string> lines;
  // Searching backwards from 0 can match just at the start, so this tests for a prefix. The 3
  // skips the bytes of the mark.
  std::size_t start = content.rfind(kMark, 0) == 0 ? 3 : 0;
  while (start < content.size()) {
    std::size_t end = content.find("\r\n", start);
    // A last line without CR LF is kept as it is, so a cut-off line shows up in the result.
    end = end == std::string::npos ? content.size() : end + 2;
    lines.push_back(content.substr(start, end - start));
    start = end;
  }
  return lines;
}

// The text of a line behind its prefix, without CR LF.
std::string textOf(const std::string& line) {
  // Skips the first two separators: in T00:00:00.000Z ; 0000002a ; text they stand at 14 and 25,
  // so the text starts at 28. A later separator belongs to the text.
  const std::size_t start = line.find(" ; ", line.find(" ; ") + 3) + 3;
  return line.substr(start, line.size() - start - 2);
}

class LoggerTest : public testsupport::DeviceTest {
 protected:
  void SetUp() override {
    clock_.install();
    shim::setDebugOutputSink([this](const std::u16string& text) {
      // Loggers may write from several threads, so the list is guarded here and in
      // takeDebugPieces.
      std::lock_guard<std::mutex> lock(debugMutex_);
      debugPieces_.push_back(text);
    });
  }
  // The sink holds this and must be gone before the fixture is.
  void TearDown() override { shim::setDebugOutputSink(nullptr); }

  fs::path hostPath(const std::string& devicePath) const { return deviceFsRoot() / devicePath; }
  std::string logFile(const char* name = "Logs/setup1.log.txt") const {
    return readHostFile(hostPath(name));
  }
  std::vector<std::u16string> takeDebugPieces() {
    std::lock_guard<std::mutex> lock(debugMutex_);
    // Moving the list out also leaves it empty, so the next call gives just what came later.
    return std::move(debugPieces_);
  }

  testsupport::FakeClock clock_;
  std::mutex debugMutex_;
  std::vector<std::u16string> debugPieces_;
};

TEST_F(LoggerTest, SequenceFileChoosesTheNextOfTenFiles) {
  struct Case {
    const char* stored;  // nullptr: no sequence file
    int expected;
  };
  // The stored number is the one used last. 3 leads to 4 and 9 to 10; after 10 the count starts
  // again at 1, as it does for 57, for text that is no number and for no file.
  const Case cases[] = {{nullptr, 1}, {"10", 1}, {"57", 1}, {"abc", 1}, {"3", 4}, {"9", 10}};
  fs::create_directories(hostPath("Logs"));
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored != nullptr ? c.stored : "no file");
    // A title of its own for each row keeps its sequence file and logs apart from those of the
    // other rows.
    const std::string title = "case" + std::to_string(index++);
    if (c.stored != nullptr) std::ofstream(hostPath("Logs/" + title + ".seq.ini")) << c.stored;

    Logger log;
    ASSERT_TRUE(log.start(u"\\Logs", CowString(title.c_str()), u"\\setup.exe"));
    const std::string expectedName = title + std::to_string(c.expected) + ".log.txt";
    EXPECT_EQ(log.logPath(), CowString(("\\Logs/" + expectedName).c_str()));
    EXPECT_TRUE(fs::exists(hostPath("Logs/" + expectedName)));
    // The number just chosen is stored at once, ready for the next start.
    EXPECT_EQ(readHostFile(hostPath("Logs/" + title + ".seq.ini")), std::to_string(c.expected));
  }
}

TEST_F(LoggerTest, LinesAreBufferedUntilAPauseAFullBufferOrAFlush) {
  Logger log;
  ASSERT_TRUE(log.start(u"\\Logs", u"setup", u"\\Storage Card\\setup.exe"));
  clock_.advanceMilliseconds(5000);
  log.logW(u"second %d", 2);
  // The file exists already but is empty. 5000 ms is still not a pause; the 5001 ms below are.
  EXPECT_EQ(logFile(), "") << "the mark and two lines 5000 ms apart stay in the buffer";

  clock_.advanceMilliseconds(5001);
  log.logA("late %s", "line");
  const std::string afterPause = logFile();
  ASSERT_EQ(linesOf(afterPause).size(), 3u) << "a line after a pause writes out all before it";
  EXPECT_EQ(textOf(linesOf(afterPause)[2]), "late line");

  log.logW(u"buffered");
  // The text alone has the buffer's size, so with its prefix and CR LF the line cannot fit.
  const std::string longText(Logger::kBufferCapacity, 'x');
  log.logA("%s", longText.c_str());
  const std::vector<std::string> lines = linesOf(logFile());
  ASSERT_EQ(lines.size(), 5u) << "a line above the buffer's size follows the buffered ones";
  EXPECT_EQ(textOf(lines[3]), "buffered");
  EXPECT_EQ(textOf(lines[4]), longText);

  // Lines that together overflow the buffer: the one that does not fit writes
  // out those before it and stays behind.
  const std::string thousand(1000, 'y');
  for (int i = 0; i < 4; ++i) log.logA("%d %s", i, thousand.c_str());
  // Each line has 28 + 2 + 1000 + 2 = 1032 bytes. Five lines were in the file before; three of the
  // four new ones are written and the last waits for the flush, which makes nine.
  EXPECT_EQ(linesOf(logFile()).size(), 8u);
  log.flush();
  EXPECT_EQ(linesOf(logFile()).size(), 9u);

  const std::string content = logFile();
  EXPECT_EQ(content.substr(0, 3), kMark);
  for (const std::string& line : linesOf(content)) {
    EXPECT_TRUE(std::regex_match(line, kLinePattern)) << line.substr(0, 80);
  }
  EXPECT_EQ(linesOf(content)[0].substr(0, 17), "T00:00:00.000Z ; ");
  EXPECT_EQ(textOf(linesOf(content)[0]),
            "Program \\Storage Card\\setup.exe started on 2026/01/01 00:00:00.000 UTC");
  // The two steps of 5000 and 5001 ms add up to this time.
  EXPECT_EQ(linesOf(content)[2].substr(0, 15), "T00:00:10.001Z ");
}

TEST_F(LoggerTest, TimesRunOnTheTicksUntilTheSystemClockMovesMoreThanASecond) {
  Logger log;
  ASSERT_TRUE(log.start(u"\\Logs", u"setup", u"\\setup.exe"));
  clock_.setTickMilliseconds(clock_.monotonicMilliseconds() + 250);
  // File times count units of 100 ns, so this is one second. The ticks moved by 250 ms, which
  // leaves the clocks 750 ms apart: below the limit, so the line shows 00.250.
  clock_.setUtcFileTime(testsupport::FakeClock::kDefaultUtc + 1000 * 10000);  // 1 s on
  log.logW(u"small drift");
  // Now the system clock is almost an hour ahead of the ticks, and the line takes its time over.
  clock_.setUtcFileTime(testsupport::FakeClock::kDefaultUtc + 3600ull * 10000000);  // 1 h on
  log.logW(u"clock set");
  log.flush();
  const std::vector<std::string> lines = linesOf(logFile());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(0, 14), "T00:00:00.250Z");
  EXPECT_EQ(lines[2].substr(0, 14), "T01:00:00.000Z");
}

TEST_F(LoggerTest, ExplicitLengthKeepsNulAndDebugCopiesComeInPieces) {
  Logger log;
  ASSERT_TRUE(log.start(u"\\Logs", u"setup", u"\\setup.exe"));
  takeDebugPieces();
  std::u16string text(600, u'a');
  // With the length passed to write, the NUL is ordinary text and does not end the line.
  text[10] = u'\0';
  text[20] = 0xD800;  // an unpaired surrogate
  log.write(Logger::kLevelNormal, static_cast<int>(text.size()), text.data());
  log.flush();

  const std::vector<std::string> lines = linesOf(logFile());
  ASSERT_EQ(lines.size(), 2u);
  std::string expected(600, 'a');
  // One unit becomes the three bytes of the replacement character. The position of the NUL is not
  // moved by this, since 10 lies before 20.
  expected.replace(20, 1, "\xEF\xBF\xBD");
  expected[10] = '\0';
  EXPECT_EQ(textOf(lines[1]), expected);

  const std::vector<std::u16string> pieces = takeDebugPieces();
  std::u16string joined;
  for (const std::u16string& piece : pieces) {
    EXPECT_LE(piece.size(), Logger::kDebugPieceLength);
    joined += piece;
  }
  EXPECT_EQ(pieces.size(), 3u);
  // The text has 600 units and CR LF two more. The surrogate is still one unit here, because the
  // debug copy is UTF-16.
  const std::size_t textStart = joined.size() - 602;
  // Five units around position 10: the debug copy shows a dot where the file keeps the NUL.
  EXPECT_EQ(joined.substr(textStart + 8, 5), u"aa.aa");
  EXPECT_EQ(joined.substr(joined.size() - 2), u"\r\n");
}

TEST_F(LoggerTest, CheckReportIsWrittenAndFlushedAtOnce) {
  Logger log;
  ASSERT_TRUE(log.start(u"\\Logs", u"setup", u"\\setup.exe"));
  // No flush follows, so the line can be in the file just because the report wrote it out. The
  // empty message leaves two blanks in the expected text.
  log.reportCheck("src/some/file.cpp", 42, "");
  const std::vector<std::string> lines = linesOf(logFile());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(textOf(lines[1]), "DBGCHK  src/some/file.cpp:42");
}

TEST_F(LoggerTest, UncreatableFolderFallsBackToTheCurrentFolder) {
  fs::create_directories(deviceFsRoot());
  // A regular file where the folder's parent should be makes it impossible to create
  // \blocker\Logs.
  std::ofstream(hostPath("blocker")) << "a file, not a folder";
  ASSERT_TRUE(fs::is_regular_file(hostPath("blocker")));
  Logger log;
  ASSERT_TRUE(log.start(u"\\blocker\\Logs", u"setup", u"\\setup.exe"));
  // The current folder is the root. The sequence file moves there together with the log.
  EXPECT_EQ(log.logPath(), CowString(u"\\setup1.log.txt"));
  EXPECT_EQ(readHostFile(hostPath("setup.seq.ini")), "1");
  log.flush();
  EXPECT_EQ(linesOf(readHostFile(hostPath("setup1.log.txt"))).size(), 1u);
}

TEST_F(LoggerTest, WithoutAFileLinesOnlyReachTheDebugOutput) {
  Logger log;
  // The bar is not allowed in a file name, so no log file can be opened.
  EXPECT_FALSE(log.start(u"\\Logs", u"bad|title", u"\\setup.exe"));
  EXPECT_TRUE(log.logPath().isEmpty());
  takeDebugPieces();
  log.logW(u"dropped");
  log.flush();
  ASSERT_EQ(takeDebugPieces().size(), 1u);
}

TEST_F(LoggerTest, FinishWritesTheLastLineAndDropsLaterOnes) {
  Logger log;
  ASSERT_TRUE(log.start(u"\\Logs", u"setup", u"\\setup.exe"));
  // Also writes out the buffered first line, so no flush is needed before reading.
  log.finish();
  const std::string content = logFile();
  ASSERT_EQ(linesOf(content).size(), 2u);
  EXPECT_EQ(textOf(linesOf(content)[1]), "Logging finished");
  EXPECT_TRUE(log.logPath().isEmpty());

  takeDebugPieces();
  // After finish, lines, reports and a second finish reach neither the file nor the debug output.
  log.logW(u"too late");
  log.reportCheck("file.cpp", 1, "too late");
  log.finish();
  EXPECT_EQ(logFile(), content);
  EXPECT_TRUE(takeDebugPieces().empty());
}

TEST_F(LoggerTest, ConcurrentWritersNeverTearALine) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 1000;
  Logger log;
  ASSERT_TRUE(log.start(u"\\Logs", u"setup", u"\\setup.exe"));
  // Replaces the collecting sink, so thousands of copies do not pile up and the writers do not
  // wait for each other at its mutex.
  shim::setDebugOutputSink([](const std::u16string&) {});
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // The number is captured by value because t changes while the threads run. The logger can be
    // captured by reference, as the threads are joined before it goes away.
    writers.emplace_back([&log, t] {
      for (int i = 0; i < kLinesEach; ++i) log.logW(u"writer %d line %d %s", t, i, u"payload");
    });
  }
  for (std::thread& writer : writers) writer.join();
  log.flush();

  const std::vector<std::string> lines = linesOf(logFile());
  // One opening line and 8 times 1000 from the writers: 8001.
  ASSERT_EQ(lines.size(), 1u + kThreads * kLinesEach);
  std::map<int, int> nextLine;
  const std::regex text(R"(writer (\d) line (\d+) payload)");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_TRUE(std::regex_match(lines[i], kLinePattern)) << lines[i];
    std::smatch parts;
    const std::string body = textOf(lines[i]);
    ASSERT_TRUE(std::regex_match(body, parts, text)) << body;
    const int writer = std::stoi(parts[1]);
    // The map starts each writer at 0, so this expects its numbers without gaps or repeats; lines
    // of different writers may be mixed in any order.
    EXPECT_EQ(std::stoi(parts[2]), nextLine[writer]++) << "lines of one writer stay in order";
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextLine[t], kLinesEach);
}

// ---- the process log, which the test main has put into the process's
// scratch device

std::string readDeviceFile(const CowString& path) {
  FileHandle file;
  if (!file.openRead(path)) return "<missing>";
  std::string content;
  char chunk[4096];
  // Ends at 0, the end of the file, and also at a negative result.
  for (std::int32_t count; (count = PlatformFile::read(file.raw(), chunk, sizeof chunk)) > 0;) {
    content.append(chunk, static_cast<std::size_t>(count));
  }
  return content;
}

TEST(ProcessLog, ReceivesLinesAndEveryCheckReport) {
  logW(u"marker %d", 7);
  // Holds the line of the DBGCHK, so the two must stay directly one below the other.
  const int checkLine = __LINE__ + 1;
  DBGCHK("a failed check");
  CowString buffer;
  buffer.getBuffer(4);
  // Far more than the 4 units asked for, which makes the string report a check without help from
  // the test.
  buffer.releaseBuffer(100);  // reported by the string itself

  const CowString path = Logger::instance().logPath();
  ASSERT_FALSE(path.isEmpty());
  EXPECT_EQ(path.left(6), CowString(u"\\Logs/"));
  // Read without a flush: the reports above wrote out the buffer, and the marker line before them
  // with it.
  const std::string content = readDeviceFile(path);
  EXPECT_EQ(content.substr(0, 3), kMark);
  const std::vector<std::string> lines = linesOf(content);
  // The opening line, the marker and two reports. Other tests in the process may have added more.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(textOf(lines[0]).rfind("Program ", 0), 0u);
  EXPECT_NE(content.find(" ; marker 7\r\n"), std::string::npos);
  EXPECT_NE(content.find(" ; DBGCHK a failed check " + std::string(__FILE__) + ":" +
                         std::to_string(checkLine) + "\r\n"),
            std::string::npos);
  EXPECT_NE(content.find(" ; DBGCHK releaseBuffer: length outside the buffer "), std::string::npos);
}

TEST(ProcessLogDeathTest, WritesItsLastLineAtExit) {
  // The statement runs in a child process, and its standard error is matched against the pattern.
  // The log is sent there inside the child for that reason. std::exit still runs the cleanup at
  // process end, which is where the closing line must come from.
  EXPECT_EXIT(
      {
        testsupport::logToStandardError();
        logW(u"before exit");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "before exit\r\n.* ; Logging finished\r\n");
}

}  // namespace
}  // namespace zelutils

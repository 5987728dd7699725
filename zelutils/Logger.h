// The diagnostic log: one line per event, in one of ten files used in turn.
//
// Each line reads "T<hh:mm:ss.mmm>Z ; <thread id, 8 hex digits> ; <text>"
// followed by CR LF, in UTF-8; the file starts with a byte-order mark. The
// process log lives in the data folder (AppPaths) as "<title><n>.log.txt",
// where n runs 1..10 and is kept in "<title>.seq.ini" beside it.
//
// Lines are gathered in a 4096-byte buffer. The buffer is written out when a
// line would not fit, or right after a line that came more than 5000 ms after
// the one before it; there is no timer. Only flush() (flushLog) asks the
// platform to put the file on storage. Every line is also sent to the
// debugger output, in pieces of at most 250 characters.
//
// All writers on all threads take one recursive lock, so a report raised while
// the log is writing (a DBGCHK in the file layer) does not deadlock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "shim/kernel/Types.h"
#include "zelutils/zeltext/CowString.h"
#include "zelutils/zeltext/PlatformFormat.h"

namespace zelutils {

class Logger {
 public:
  // The level of every line; the log's mask (1) lets it through, and its bit
  // 4 sends the line to the debugger output as well.
  static constexpr std::uint32_t kLevelNormal = 7;
  static constexpr std::size_t kBufferCapacity = 4096;
  // A line later than this after the previous one writes the buffer out.
  static constexpr std::uint32_t kWriteOutPauseMs = 5000;
  static constexpr std::uint32_t kLogFileCount = 10;
  static constexpr std::size_t kDebugPieceLength = 250;

  // The process log. Made on first use: the next of the ten files in the data
  // folder (created when missing), else in the current folder; when neither
  // can be created every line is dropped (the debugger output still gets it).
  // It is never destroyed: at exit it writes "Logging finished", writes out
  // its buffer and closes the file, and drops every line written after that.
  static Logger& instance();

  // A log without a file: it drops every line until open or start succeeds.
  // Tests and tools make their own; the process log is one of these.
  Logger();
  // Finishes the log (see finish).
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Opens the next of the ten files of the title (nextLogPath) in the folder,
  // creating the folder with its parents; when the folder cannot be made or
  // the file cannot be created there, in the current folder. Then writes the
  // first line, "Program <programPath> started on <UTC date and time> UTC".
  bool start(const CowString& folder, const CowString& title, const CowString& programPath);

  // Creates the file (replacing an old one) and puts the byte-order mark
  // into the buffer. False, and the log stays closed, when it cannot.
  bool open(const CowString& path);

  // Writes exactly length characters of text (NUL characters included) as
  // one line. Nothing for length <= 0 or a null text, or once finished.
  void write(std::uint32_t level, int length, const char16_t* text);

  // A line formatted with the platform's wide printf rules (PlatformFormat.h).
  template <class... Args>
  void logW(const char16_t* pattern, const Args&... args) {
    std::u16string text;
    platformFormat(text, pattern, std::span<const FormatArg>(makeFormatArgs(args...)));
    write(kLevelNormal, static_cast<int>(text.size()), text.data());
  }

  // A line formatted with the narrow printf rules, read in the ANSI code page.
  template <class... Args>
  void logA(const char* pattern, const Args&... args) {
    std::string text;
    platformFormat(text, pattern, std::span<const FormatArg>(makeFormatArgs(args...)));
    writeAnsi(text);
  }

  // The report of a failed consistency check: the line
  // "DBGCHK <message> <sourceFile>:<line>", then flush().
  void reportCheck(const char* sourceFile, int line, const char* message);

  // Writes out the buffer and asks the platform to put the file on storage;
  // nothing when no file is open.
  void flush();

  // The open file's path; empty when none is open.
  CowString logPath() const;

  // Writes "Logging finished", writes out the buffer and closes the file.
  // Every later line is dropped, including its debugger copy. Runs once.
  void finish();

  // Writes out the buffer and closes the file, so that its folder can go;
  // later lines still reach the debugger output. Nothing when no file is
  // open.
  void closeFile();

 private:
  void startProcessLog();
  void writeAnsi(const std::string& text);
  void formatLine(std::u16string& line, int length, const char16_t* text);
  static void encodeLine(const std::u16string& line, std::string& bytes);
  static void sendToDebugOutput(const std::u16string& line);
  void putIntoBuffer(const std::string& bytes);
  void writeOutBuffer();
  SYSTEMTIME currentUtcTime();

  mutable std::recursive_mutex mutex_;
  HANDLE file_;
  CowString path_;
  bool open_ = false;
  bool finished_ = false;
  std::uint32_t mask_ = 1;
  std::uint32_t previousLineTick_ = 0;
  std::uint32_t lastLineTick_ = 0;
  // The line and its bytes, reused from line to line; a line written while
  // another is being written (a report from inside the log) uses its own.
  std::u16string line_;
  std::string lineBytes_;
  int writeDepth_ = 0;
  std::vector<char> buffer_;

  // The UTC clock: a pair of system time (100 ns units since 1601) and tick
  // count taken together; times run from it on the tick count until the two
  // drift apart by more than 1100 ms.
  bool clockBased_ = false;
  std::uint64_t baseSystemTime_ = 0;
  std::uint32_t baseTick_ = 0;

  // Process log only: 0 not started, 1 starting, 2 started.
  std::atomic<int> processLogState_{0};
};

// The path of the next log file of the title in the folder: the number kept in
// "<folder>\<title>.seq.ini" plus one, back to 1 after count (a missing file,
// an unreadable number or one of count or more count as 0); the new number is
// stored. The result is "<folder>/<title><number><extension>".
CowString nextLogPath(const CowString& folder, const CowString& title, const CowString& extension,
                      std::uint32_t count);

// Lines into the process log.
template <class... Args>
void logW(const char16_t* pattern, const Args&... args) {
  Logger::instance().logW(pattern, args...);
}

template <class... Args>
void logA(const char* pattern, const Args&... args) {
  Logger::instance().logA(pattern, args...);
}

void flushLog();

}  // namespace zelutils

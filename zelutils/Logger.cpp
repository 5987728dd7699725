/*
 * Turns log calls into time-stamped UTF-8 lines and gathers them in a memory buffer on their way
 * to a numbered file. A call ends in write, which takes the lock, formats and encodes the line,
 * puts the bytes into the buffer and then sends a copy to the debugger output. The process log
 * starts itself on the first call of instance and is finished by an exit-time function; other logs
 * need start or open before lines reach a file. The lock guards the buffer, the reused strings,
 * the ticks and the clock base, so private helpers that touch them rely on their caller holding
 * it.
 */
#include "zelutils/Logger.h"

#include <algorithm>
#include <cstdlib>

#include "shim/kernel/CodePages.h"
#include "shim/kernel/DebugOutput.h"
#include "shim/kernel/Threads.h"
#include "shim/kernel/Time.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/fs/PlatformFile.h"
#include "zelutils/zeltext/TextConversion.h"
#include "zelutils/zeltext/TextUtils.h"

namespace zelutils {
namespace {

constexpr char16_t kLogExtension[] = u".log.txt";
constexpr char16_t kDefaultTitle[] = u"zel";
constexpr char kUtf8Mark[] = {'\xEF', '\xBB', '\xBF'};
constexpr char16_t kReplacementCharacter = 0xFFFD;
// The tick clock follows the system time again once they differ by more.
constexpr std::int64_t kClockDriftLimitMs = 1100;
constexpr std::uint64_t kFileTimeUnitsPerMs = 10000;

// folder + "/" + name; no separator is added behind an empty folder or one
// that ends with a separator (the root "\").
CowString inFolder(const CowString& folder, const CowString& name) {
  if (folder.isEmpty() || isSeparator(folder[folder.length() - 1])) return folder + name;
  return folder + u"/" + name;
}

// The number stored in a sequence file; 0 when the file is missing or does
// not start with one.
std::uint32_t readSequenceNumber(const CowString& path) {
  FileHandle file;
  if (!file.openRead(path)) return 0;
  char bytes[64];
  const std::int32_t count = PlatformFile::read(file.raw(), bytes, sizeof bytes);
  if (count <= 0) return 0;
  char16_t text[sizeof bytes + 1];
  // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended where char is
  // signed: 0xEF becomes 0x00EF and not 0xFFEF. The array has one element more than bytes, so the
  // terminator fits even after a full read of 64.
  for (std::int32_t i = 0; i < count; ++i) text[i] = static_cast<unsigned char>(bytes[i]);
  text[count] = 0;
  std::uint32_t value = 0;
  return parseUInt(text, value) ? value : 0;
}

void writeSequenceNumber(const CowString& path, std::uint32_t number) {
  bool created = false;
  int error = 0;
  HANDLE file =
      PlatformFile::open(path, PlatformFile::kCreateAlways | PlatformFile::kWrite, created, error);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = shim::toUtf8(formatUInt(number).view());
  PlatformFile::write(file, text.data(), static_cast<std::uint32_t>(text.size()));
  PlatformFile::close(file);
}

void finishProcessLog() { Logger::instance().finish(); }

}  // namespace

CowString nextLogPath(const CowString& folder, const CowString& title, const CowString& extension,
                      std::uint32_t count) {
  const CowString sequencePath = toBackslashes(inFolder(folder, title + u".seq.ini"));
  const std::uint32_t last = readSequenceNumber(sequencePath);
  // With a count of 10, a stored 9 gives 10, and a stored 10 or 57 gives 1. The number is stored
  // before the log file is created, so a file that then fails to open has still used up its turn.
  const std::uint32_t number = last < count ? last + 1 : 1;
  writeSequenceNumber(sequencePath, number);
  return inFolder(folder, title + formatUInt(number) + extension);
}

// ---- the process log

Logger& Logger::instance() {
  // Never destroyed: objects torn down after the exit step may still log.
  static Logger* const processLog = new Logger();
  // The acquire load pairs with the release store at the end of startProcessLog, so a thread that
  // reads 2 here sees the finished start without taking the lock.
  if (processLog->processLogState_.load(std::memory_order_acquire) != 2) {
    processLog->startProcessLog();
  }
  return *processLog;
}

// The lock is held for the whole start, so a second thread making its first call waits here and
// then leaves at the state check; the start runs once.
void Logger::startProcessLog() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A report raised while the log is being started (from the folder or file
  // calls) finds it starting and is only sent to the debugger output.
  if (processLogState_.load(std::memory_order_relaxed) != 0) return;
  processLogState_.store(1, std::memory_order_relaxed);

  AppPaths& paths = AppPaths::instance();
  CowString title = fileTitle(paths.programPath());
  if (title.isEmpty()) title = kDefaultTitle;
  if (start(paths.dataFolder(), title, paths.programPath())) {
    const CowString note = paths.dataFolderNote();
    if (!note.isEmpty()) write(kLevelNormal, note.length(), note.c_str());
  }
  // Registered and marked as started even when no file could be opened, so a failed start is not
  // tried again.
  std::atexit(&finishProcessLog);
  processLogState_.store(2, std::memory_order_release);
}

void flushLog() { Logger::instance().flush(); }

// ---- one log

Logger::Logger() : file_(INVALID_HANDLE_VALUE) { buffer_.reserve(kBufferCapacity); }

Logger::~Logger() { finish(); }

bool Logger::start(const CowString& folder, const CowString& title, const CowString& programPath) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const CowString fallback = currentDirectory();
  const bool folderUsable = !folder.isEmpty() && ensureDirectory(folder);
  bool opened = false;
  if (folderUsable) opened = open(nextLogPath(folder, title, kLogExtension, kLogFileCount));
  if (!opened) opened = open(nextLogPath(fallback, title, kLogExtension, kLogFileCount));
  if (!opened) return false;

  const SYSTEMTIME now = currentUtcTime();
  logW(u"Program %ls started on %d/%02d/%02d %02d:%02d:%02d.%03d UTC", programPath, now.wYear,
       now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  return true;
}

bool Logger::open(const CowString& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (open_ || finished_) return false;
  bool created = false;
  int error = 0;
  file_ =
      PlatformFile::open(path, PlatformFile::kCreateAlways | PlatformFile::kWrite, created, error);
  if (file_ == INVALID_HANDLE_VALUE) return false;
  // Equal ticks make the pause 0, so the mark stays in the buffer for now. open_ has to be true
  // before it goes in, because putIntoBuffer ignores bytes while no file is open.
  lastLineTick_ = previousLineTick_ = GetTickCount();
  path_ = path;
  open_ = true;
  putIntoBuffer(std::string(kUtf8Mark, sizeof kUtf8Mark));
  return true;
}

void Logger::write(std::uint32_t level, int length, const char16_t* text) {
  // With the mask at 1, a level of 7 passes (7 & 1 = 1), while a level of 4 alone is dropped
  // before it reaches even the debugger output.
  if ((level & mask_) == 0 || length <= 0 || text == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (finished_) return;
  previousLineTick_ = lastLineTick_;
  lastLineTick_ = GetTickCount();

  std::u16string nestedLine;
  std::string nestedBytes;
  // A check that fails in the file layer during putIntoBuffer comes back here on the same thread.
  // Local strings keep that inner line from overwriting line_, which the outer call still has to
  // send to the debugger output.
  const bool nested = writeDepth_ > 0;
  std::u16string& line = nested ? nestedLine : line_;
  std::string& bytes = nested ? nestedBytes : lineBytes_;
  ++writeDepth_;
  formatLine(line, length, text);
  if (open_) {
    encodeLine(line, bytes);
    putIntoBuffer(bytes);
  }
  if ((level & 4) != 0) sendToDebugOutput(line);
  --writeDepth_;
}

void Logger::writeAnsi(const std::string& text) {
  const int size = static_cast<int>(text.size());
  const int needed = narrowToWide(CP_ACP, text.data(), size, nullptr, 0);
  if (needed <= 0) return;
  std::u16string wide(static_cast<std::size_t>(needed), u'\0');
  const int length = narrowToWide(CP_ACP, text.data(), size, wide.data(), needed);
  write(kLevelNormal, length, wide.data());
}

void Logger::reportCheck(const char* sourceFile, int line, const char* message) {
  logA("DBGCHK %s %s:%d", message != nullptr ? message : "",
       sourceFile != nullptr ? sourceFile : "", line);
  flush();
}

void Logger::flush() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!open_) return;
  writeOutBuffer();
  PlatformFile::flush(file_);
}

CowString Logger::logPath() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return open_ ? path_ : CowString();
}

void Logger::finish() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (finished_) return;
  // Has to come before finished_ is set, since write drops each line after that. After closeFile
  // this last line still goes to the debugger output.
  logW(u"Logging finished");
  finished_ = true;
  if (!open_) return;
  writeOutBuffer();
  PlatformFile::close(file_);
  file_ = INVALID_HANDLE_VALUE;
  open_ = false;
}

void Logger::closeFile() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!open_) return;
  writeOutBuffer();
  PlatformFile::close(file_);
  file_ = INVALID_HANDLE_VALUE;
  open_ = false;
}

// ---- lines

void Logger::formatLine(std::u16string& line, int length, const char16_t* text) {
  const SYSTEMTIME now = currentUtcTime();
  platformFormat(
      line, u"T%02d:%02d:%02d.%03dZ ; %08x ; ",
      std::span<const FormatArg>(makeFormatArgs(now.wHour, now.wMinute, now.wSecond,
                                                now.wMilliseconds, GetCurrentThreadId())));
  line.append(text, static_cast<std::size_t>(length));
  line.append(u"\r\n");
}

// UTF-8 of the whole line: NUL characters become NUL bytes, and an unpaired
// surrogate becomes U+FFFD, so no line is ever lost to its text.
void Logger::encodeLine(const std::u16string& line, std::string& bytes) {
  // Example: 'a', 0xD83D, 0xDE00, 0xD800, 'b'. The first run takes the letter and the pair and
  // stops at the lone 0xD800, giving 5 bytes; U+FFFD adds 3 and the second run 1, so 9 bytes in
  // all.
  bytes.clear();
  std::size_t start = 0;
  while (start < line.size()) {
    // A run without NUL characters and with surrogates in pairs only.
    std::size_t end = start;
    while (end < line.size() && line[end] != 0) {
      const char16_t c = line[end];
      if (c >= 0xD800 && c <= 0xDBFF && end + 1 < line.size() && line[end + 1] >= 0xDC00 &&
          line[end + 1] <= 0xDFFF) {
        end += 2;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        break;
      } else {
        ++end;
      }
    }
    if (end > start) {
      const int count = static_cast<int>(end - start);
      const int needed = utf16ToUtf8(line.data() + start, count, nullptr, 0);
      const std::size_t offset = bytes.size();
      bytes.resize(offset + static_cast<std::size_t>(needed));
      utf16ToUtf8(line.data() + start, count, bytes.data() + offset, needed);
    }
    if (end < line.size()) {
      if (line[end] == 0) {
        bytes.push_back('\0');
      } else {
        const char16_t replacement = kReplacementCharacter;
        char encoded[3];
        utf16ToUtf8(&replacement, 1, encoded, sizeof encoded);
        bytes.append(encoded, sizeof encoded);
      }
      ++end;
    }
    start = end;
  }
}

void Logger::sendToDebugOutput(const std::u16string& line) {
  char16_t piece[kDebugPieceLength + 1];
  for (std::size_t start = 0; start < line.size(); start += kDebugPieceLength) {
    const std::size_t count = std::min(kDebugPieceLength, line.size() - start);
    // OutputDebugStringW stops at the first NUL, so NULs inside the line are shown as dots. A line
    // of 600 characters goes out as pieces of 250, 250 and 100.
    std::replace_copy(line.begin() + static_cast<std::ptrdiff_t>(start),
                      line.begin() + static_cast<std::ptrdiff_t>(start + count), piece, u'\0',
                      u'.');
    piece[count] = 0;
    OutputDebugStringW(piece);
  }
}

// ---- the buffer

void Logger::putIntoBuffer(const std::string& bytes) {
  if (!open_) return;
  // A line larger than the whole buffer bypasses it; the buffer goes out first so that the file
  // keeps the lines in order.
  if (bytes.size() > kBufferCapacity) {
    writeOutBuffer();
    PlatformFile::write(file_, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return;
  }
  bool wroteOut = false;
  // With 4000 bytes held, a line of 120 does not fit into the 96 left: the 4000 are written and
  // the buffer starts again with the 120. wroteOut then keeps them there, even after a long pause.
  if (bytes.size() > kBufferCapacity - buffer_.size()) {
    writeOutBuffer();
    wroteOut = true;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  if (!wroteOut && lastLineTick_ - previousLineTick_ > kWriteOutPauseMs) writeOutBuffer();
}

void Logger::writeOutBuffer() {
  if (buffer_.empty()) return;
  // A failed write is not retried: the bytes are dropped all the same.
  PlatformFile::write(file_, buffer_.data(), static_cast<std::uint32_t>(buffer_.size()));
  buffer_.clear();
}

// ---- the clock

SYSTEMTIME Logger::currentUtcTime() {
  FILETIME systemTime{};
  GetSystemTimeAsFileTime(&systemTime);
  const std::uint64_t system =
      (static_cast<std::uint64_t>(systemTime.dwHighDateTime) << 32) | systemTime.dwLowDateTime;
  const std::uint32_t tick = GetTickCount();
  if (clockBased_) {
    // Unsigned subtraction bridges a wrap of the 32-bit tick count: from 0xFFFFFF00 to 0x00000100
    // is 0x200, or 512 ms. After a full turn byTicks is far behind bySystem, and the base is taken
    // anew.
    const std::int64_t byTicks = static_cast<std::uint32_t>(tick - baseTick_);
    const std::int64_t bySystem = (static_cast<std::int64_t>(system - baseSystemTime_)) /
                                  static_cast<std::int64_t>(kFileTimeUnitsPerMs);
    if (byTicks - bySystem > kClockDriftLimitMs || bySystem - byTicks > kClockDriftLimitMs) {
      clockBased_ = false;
    }
  }
  if (!clockBased_) {
    baseSystemTime_ = system;
    baseTick_ = tick;
    clockBased_ = true;
  }
  // Right after a new base the tick difference is 0 and the result is the system time itself; 1500
  // ticks later it is the base plus 15,000,000 units. Changes of the system time within the drift
  // limit therefore do not make the line times jump.
  const std::uint64_t now =
      baseSystemTime_ + static_cast<std::uint64_t>(static_cast<std::uint32_t>(tick - baseTick_)) *
                            kFileTimeUnitsPerMs;
  FILETIME nowFileTime{};
  nowFileTime.dwLowDateTime = static_cast<DWORD>(now & 0xFFFFFFFFu);
  nowFileTime.dwHighDateTime = static_cast<DWORD>(now >> 32);
  SYSTEMTIME fields{};
  FileTimeToSystemTime(&nowFileTime, &fields);
  return fields;
}

}  // namespace zelutils

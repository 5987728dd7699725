#include "shim/kernel/WriteFaults.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "shim/kernel/CaseTable.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/DeviceProfile.h"

namespace shim {

namespace {

// The counts of the writes' bytes sit beside those of the calls' kinds.
constexpr int kWriteKind = kFaultedCallCount;

std::mutex stateLock;  // guards the counts and the trace's order
std::uint64_t writtenBytes = 0;
bool diskFullUsed = false;
std::uint64_t callCounts[kFaultedCallCount] = {};
// The bytes or calls of a kind on the paths that hold a part (folded), for
// the parts the profile named.
std::map<std::pair<int, std::u16string>, std::uint64_t> partCounts;
// The files written since their last flush, with their length then (host
// paths).
std::map<std::string, off_t> unflushedFiles;

// A path or part as the points compare it: folded, "/" read as "\".
std::u16string anchorForm(std::u16string_view text) {
  std::u16string result;
  result.reserve(text.size());
  for (const char16_t c : text) result += c == u'/' ? u'\\' : caseFold(c);
  return result;
}

// Whether the call changes the file or folder another program holds (a
// folder renamed with what it holds included).
bool touchesHeld(const DeviceProfile& profile, FaultedCall call, std::u16string_view what) {
  if (profile.heldPath.empty() || call == FaultedCall::RegistryWrite) return false;
  const std::u16string held = anchorForm(profile.heldPath);
  const std::u16string path = anchorForm(what);
  if (path == held) return true;
  return call == FaultedCall::Rename && held.size() > path.size() &&
         held.compare(0, path.size(), path) == 0 && held[path.size()] == u'\\';
}

bool covers(std::uint64_t first, std::uint64_t size, std::uint64_t byte) {
  return size != 0 && byte >= first && byte - first < size;
}

// Appends one line to the profile's trace file, when it names one.
void trace(const DeviceProfile& profile, const std::string& line) {
  if (profile.traceFile.empty()) return;
  const int fd = ::open(profile.traceFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

bool hasFaults(const DeviceProfile& profile) {
  if (profile.failWriteAtByte || profile.endAtByte || !profile.traceFile.empty() ||
      !profile.heldPath.empty())
    return true;
  for (int call = 0; call < kFaultedCallCount; ++call) {
    if (profile.failAtCall[call] || profile.endAtCall[call]) return true;
  }
  return false;
}

// The two points of a kind: the one that fails and the one that ends the
// process.
struct KindPoints {
  const std::optional<FaultPoint>& fail;
  const std::optional<FaultPoint>& end;
};

KindPoints pointsOf(const DeviceProfile& profile, int kind) {
  if (kind == kWriteKind) return {profile.failWriteAtByte, profile.endAtByte};
  return {profile.failAtCall[kind], profile.endAtCall[kind]};
}

// Where the point's count stands for an event on `path`: null when the
// point's part is not in the path. `processCount` is the whole process's.
std::uint64_t* countOf(const FaultPoint& point, int kind, std::u16string_view path,
                       std::uint64_t& processCount) {
  if (point.pathPart.empty()) return &processCount;
  const std::u16string part = anchorForm(point.pathPart);
  if (anchorForm(path).find(part) == std::u16string::npos) return nullptr;
  return &partCounts[{kind, part}];
}

// Adds `amount` to the counts of the kind's parts that `path` holds, each
// part once.
void countParts(const DeviceProfile& profile, int kind, std::u16string_view path,
                std::uint64_t amount) {
  const KindPoints points = pointsOf(profile, kind);
  std::uint64_t unused = 0;
  std::uint64_t* failCount = nullptr;
  if (points.fail && !points.fail->pathPart.empty()) {
    failCount = countOf(*points.fail, kind, path, unused);
    if (failCount != nullptr) *failCount += amount;
  }
  if (points.end && !points.end->pathPart.empty()) {
    std::uint64_t* endCount = countOf(*points.end, kind, path, unused);
    if (endCount != nullptr && endCount != failCount) *endCount += amount;
  }
}

std::string faultKey(int kind, bool ends) {
  if (kind == kWriteKind) return ends ? "EndAtByte" : "FailWriteAtByte";
  return (ends ? "EndAt" : "FailAt") + faultedCallName(static_cast<FaultedCall>(kind));
}

// The storage's write cache lost with the power: each file back to its
// flushed length.
void dropUnflushedBytes() {
  for (const auto& [host, length] : unflushedFiles) {
    [[maybe_unused]] const int truncated = ::truncate(host.c_str(), length);
  }
  unflushedFiles.clear();
}

void hit(const DeviceProfile& profile, int kind, bool ends, const std::string& event) {
  trace(profile, "hit " + faultKey(kind, ends) + " " + event);
  if (!ends) return;
  dropUnflushedBytes();
  ::kill(::getpid(), SIGKILL);
}

}  // namespace

WriteFault beforeDeviceWrite(std::uint64_t size, std::u16string_view devicePath) {
  const std::shared_ptr<const DeviceProfile> profile = currentDeviceProfile();
  if (!hasFaults(*profile)) return WriteFault::None;
  const std::lock_guard lock(stateLock);
  const std::string event = "write " + std::to_string(writtenBytes) + " " + std::to_string(size) +
                            " " + toUtf8(devicePath);
  trace(*profile, event);
  const KindPoints points = pointsOf(*profile, kWriteKind);
  const auto meets = [&](const std::optional<FaultPoint>& point) {
    if (!point) return false;
    const std::uint64_t* count = countOf(*point, kWriteKind, devicePath, writtenBytes);
    return count != nullptr && covers(*count, size, point->number);
  };
  if (meets(points.end)) hit(*profile, kWriteKind, true, event);
  if (meets(points.fail) && !diskFullUsed) {
    diskFullUsed = true;
    hit(*profile, kWriteKind, false, event);
    return WriteFault::DiskFull;
  }
  return WriteFault::None;
}

void countDeviceWrite(std::uint64_t size, std::u16string_view devicePath) {
  const std::shared_ptr<const DeviceProfile> profile = currentDeviceProfile();
  const std::lock_guard lock(stateLock);
  writtenBytes += size;
  countParts(*profile, kWriteKind, devicePath, size);
}

std::string faultedCallName(FaultedCall call) {
  switch (call) {
    case FaultedCall::Copy:
      return "Copy";
    case FaultedCall::RegistryWrite:
      return "RegistryWrite";
    case FaultedCall::Rename:
      return "Rename";
    case FaultedCall::Delete:
      return "Delete";
    case FaultedCall::RemoveFolder:
      return "RemoveFolder";
  }
  return "";
}

bool callFails(FaultedCall call, std::u16string_view what) {
  const std::shared_ptr<const DeviceProfile> profile = currentDeviceProfile();
  if (!hasFaults(*profile)) return false;
  const int kind = static_cast<int>(call);
  const std::lock_guard lock(stateLock);
  const std::uint64_t number = ++callCounts[kind];
  countParts(*profile, kind, what, 1);
  const std::string event =
      faultedCallName(call) + " " + std::to_string(number) + " " + toUtf8(what);
  trace(*profile, event);
  const KindPoints points = pointsOf(*profile, kind);
  const auto meets = [&](const std::optional<FaultPoint>& point) {
    if (!point) return false;
    const std::uint64_t* count = countOf(*point, kind, what, callCounts[kind]);
    return count != nullptr && *count == point->number;
  };
  if (meets(points.end)) hit(*profile, kind, true, event);
  if (meets(points.fail)) {
    hit(*profile, kind, false, event);
    return true;
  }
  return touchesHeld(*profile, call, what);
}

void noteUnflushedWrite(const std::filesystem::path& host, int fd) {
  if (!hasFaults(*currentDeviceProfile())) return;
  const std::lock_guard lock(stateLock);
  if (unflushedFiles.contains(host.string())) return;
  struct stat status {};
  if (::fstat(fd, &status) != 0) return;
  unflushedFiles.emplace(host.string(), status.st_size);
}

void noteFlushed(const std::filesystem::path& host) {
  const std::lock_guard lock(stateLock);
  unflushedFiles.erase(host.string());
}

void noteAllFlushed() {
  const std::lock_guard lock(stateLock);
  unflushedFiles.clear();
}

void noteMoved(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::lock_guard lock(stateLock);
  if (unflushedFiles.empty()) return;
  const std::string source = from.string();
  const std::string target = to.string();
  unflushedFiles.erase(target);
  // The file itself, or everything below a folder that moved.
  std::vector<std::pair<std::string, off_t>> moved;
  for (auto entry = unflushedFiles.lower_bound(source); entry != unflushedFiles.end();) {
    const std::string& path = entry->first;
    if (path.compare(0, source.size(), source) != 0) break;
    if (path.size() != source.size() && path[source.size()] != '/') {
      ++entry;
      continue;
    }
    moved.emplace_back(target + path.substr(source.size()), entry->second);
    entry = unflushedFiles.erase(entry);
  }
  for (auto& [path, length] : moved) unflushedFiles[path] = length;
}

void noteDeleted(const std::filesystem::path& host) {
  const std::lock_guard lock(stateLock);
  unflushedFiles.erase(host.string());
}

void resetWriteFaults() {
  const std::lock_guard lock(stateLock);
  unflushedFiles.clear();
  writtenBytes = 0;
  diskFullUsed = false;
  for (std::uint64_t& count : callCounts) count = 0;
  partCounts.clear();
}

}  // namespace shim

#include "shim/kernel/FolderNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shim/kernel/CaseTable.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/HostNotices.h"

namespace shim {
namespace {

// A folder of fewer entries is listed at its first lookup: that costs less
// than keeping its names. Looked up again soon after, it is being filled or
// emptied one file at a time, and is kept like a large one.
constexpr std::size_t kFewestEntriesKept = 64;
// The small folders listed last, for that second lookup.
constexpr std::size_t kMostFoldersRemembered = 16;
// The most folders kept at once; the one used longest ago makes room.
constexpr std::size_t kMostFoldersKept = 16;
// What changes the names of a watched folder, or ends its watch.
constexpr std::uint32_t kWatchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

std::u16string folded(std::u16string_view name) {
  std::u16string result(name);
  for (char16_t& c : result) c = caseFold(c);
  return result;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether an ASCII host name, whose characters are its bytes, equals the
// device name without regard to case.
bool foldedEqual(std::string_view ascii, std::u16string_view name) {
  if (ascii.size() != name.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i) {
    const auto a = static_cast<char16_t>(ascii[i]);
    if (a != name[i] && caseFold(a) != caseFold(name[i])) return false;
  }
  return true;
}

bool isDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

using FolderId = std::pair<dev_t, ino_t>;

FolderId idOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// The names of a kept folder: the host names of each folded device name.
class KeptFolder {
 public:
  explicit KeptFolder(int watch) : watch_(watch) {}

  int watch() const { return watch_; }
  std::uint64_t lastUse = 0;

  void add(const std::string& hostName) {
    if (std::optional<std::u16string> name = deviceNameOfHostName(hostName))
      names_[folded(*name)].insert(hostName);
  }
  void remove(const std::string& hostName) {
    const std::optional<std::u16string> name = deviceNameOfHostName(hostName);
    if (!name) return;
    const auto found = names_.find(folded(*name));
    if (found == names_.end()) return;
    found->second.erase(hostName);
    if (found->second.empty()) names_.erase(found);
  }
  std::optional<std::string> find(std::u16string_view name) const {
    const auto found = names_.find(folded(name));
    if (found == names_.end()) return std::nullopt;
    return *found->second.begin();
  }

 private:
  int watch_;
  std::unordered_map<std::u16string, std::set<std::string>> names_;
};

class FolderNameCache {
 public:
  FolderNameCache() {
    // A forked child shares the notices with its parent: whichever reads
    // one takes it from the other. The child starts without.
    ::pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                     [] {
                       FolderNameCache& cache = instance();
                       cache.forgetAll();
                       cache.mutex_.unlock();
                     });
  }

  static FolderNameCache& instance() {
    // Never destroyed: lookups go on while the process ends.
    static FolderNameCache* const cache = new FolderNameCache;
    return *cache;
  }

  std::optional<std::string> find(const std::string& folder, std::u16string_view name) {
    {
      std::lock_guard lock(mutex_);
      struct stat info {};
      // Only a path a kept folder was listed under is looked at: another
      // path is scanned, and a kept folder reached through it is found kept
      // then. The notices are read after the look: a folder whose number
      // came back to the path had its predecessor's end noticed before.
      if (paths_.count(folder) != 0 && ::stat(folder.c_str(), &info) == 0) {
        readNotices();
        const auto found = folders_.find(idOf(info));
        if (found != folders_.end()) {
          found->second.lastUse = ++uses_;
          return found->second.find(name);
        }
      }
    }
    std::size_t entries = 0;
    std::optional<std::string> best = scan(folder, name, entries);
    std::lock_guard lock(mutex_);
    if (entries >= kFewestEntriesKept || listedBefore(folder)) keep(folder);
    return best;
  }

 private:
  // The folder's listing compared with the name, as without kept names.
  static std::optional<std::string> scan(const std::string& folder, std::u16string_view name,
                                         std::size_t& entries) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view hostView = entry->d_name;
      if (isDotOrDotDot(hostView)) continue;
      ++entries;
      // Most host names are ASCII: their device name is the same bytes, so
      // they are compared without converting them first.
      if (isAscii(hostView) && !foldedEqual(hostView, name)) continue;
      const std::string hostName(hostView);
      std::optional<std::u16string> candidate = deviceNameOfHostName(hostName);
      if (candidate && folded(*candidate) == folded(name) && (!best || hostName < *best)) {
        best = hostName;
      }
    }
    ::closedir(dir);
    return best;
  }

  // Watches the folder, then lists it: a change after the listing began is
  // among the notices, applied on top of it, so the last word on each name
  // stands.
  void keep(const std::string& folder) {
    if (notices_ < 0) notices_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notices_ < 0) return;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      ::close(fd);
      return;
    }
    // As in find: the end of a folder whose number this one has is noticed.
    readNotices();
    if (folders_.count(idOf(info)) != 0) {
      paths_[folder] = idOf(info);
      ::close(fd);
      return;
    }
    // Watched through the open folder, so the watch and the listing are of
    // the same folder whatever happens to the path meanwhile.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int watch = ::inotify_add_watch(notices_, self.c_str(), kWatchedChanges);
    if (watch < 0) {
      ::close(fd);
      return;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      ::inotify_rm_watch(notices_, watch);
      return;
    }
    KeptFolder kept(watch);
    while (const dirent* entry = ::readdir(dir)) {
      if (!isDotOrDotDot(entry->d_name)) kept.add(entry->d_name);
    }
    ::closedir(dir);
    kept.lastUse = ++uses_;
    byWatch_[watch] = idOf(info);
    paths_[folder] = idOf(info);
    folders_.emplace(idOf(info), std::move(kept));
    if (folders_.size() > kMostFoldersKept) {
      const auto oldest = std::min_element(
          folders_.begin(), folders_.end(),
          [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
      ::inotify_rm_watch(notices_, oldest->second.watch());
      forget(oldest->second.watch());
    }
  }

  // Whether the small folder was among those listed last; it is now the
  // newest of them.
  bool listedBefore(const std::string& folder) {
    const auto found = std::find(listed_.begin(), listed_.end(), folder);
    const bool before = found != listed_.end();
    if (before) listed_.erase(found);
    if (listed_.size() == kMostFoldersRemembered) listed_.erase(listed_.begin());
    listed_.push_back(folder);
    return before;
  }

  void readNotices() {
    // With nothing kept, the notices of forgotten folders may wait.
    if (notices_ < 0 || folders_.empty()) return;
    readHostNotices(notices_, [this](const inotify_event& event) {
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        // Changes were lost: nothing kept can be trusted.
        forgetAll();
        return false;
      }
      const auto watched = byWatch_.find(event.wd);
      if (watched == byWatch_.end()) return true;
      if ((event.mask & (IN_DELETE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) {
        forget(event.wd);
        return true;
      }
      if (event.len == 0) return true;
      KeptFolder& folder = folders_.at(watched->second);
      const std::string hostName(event.name);  // padded with zeros
      if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) folder.add(hostName);
      if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) folder.remove(hostName);
      return true;
    });
  }

  void forget(int watch) {
    const auto watched = byWatch_.find(watch);
    if (watched == byWatch_.end()) return;
    std::erase_if(paths_, [&](const auto& path) { return path.second == watched->second; });
    folders_.erase(watched->second);
    byWatch_.erase(watched);
  }

  void forgetAll() {
    if (notices_ >= 0) ::close(notices_);
    notices_ = -1;
    folders_.clear();
    byWatch_.clear();
    paths_.clear();
  }

  std::mutex mutex_;
  int notices_ = -1;  // the inotify instance, once a folder was kept
  std::uint64_t uses_ = 0;
  std::map<FolderId, KeptFolder> folders_;
  std::unordered_map<int, FolderId> byWatch_;
  // The host paths the kept folders were listed under.
  std::unordered_map<std::string, FolderId> paths_;
  // The host paths of the small folders listed last, the newest at the end.
  std::vector<std::string> listed_;
};

}  // namespace

std::optional<std::string> findFoldedEntry(const std::string& folder, std::u16string_view name) {
  return FolderNameCache::instance().find(folder, name);
}

}  // namespace shim

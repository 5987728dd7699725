#include "shim/kernel/Device.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "shim/kernel/CaseTable.h"
#include "shim/kernel/CodePages.h"
#include "shim/kernel/DeviceProfile.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/FolderNames.h"
#include "shim/kernel/HostDescriptor.h"
#include "shim/kernel/Modules.h"

namespace fs = std::filesystem;

namespace shim {
namespace {

const char16_t kStorageCardName[] = u"Storage Card";

std::mutex gProviderMutex;
StorageFolderProvider gProvider;
// Whether a program started from outside fs/ shows its own folder as the card.
std::atomic<bool> gProgramOnCard{true};

fs::path folderFromEnvironment(const char* device) {
  if (device != nullptr && *device != '\0') return fs::absolute(device);
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && *data == '/') return fs::path(data) / "korvan" / "device";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') {
    return fs::path(home) / ".local" / "share" / "korvan" / "device";
  }
  throw std::runtime_error("no device folder: set KORVAN_DEVICE or HOME");
}

// The device folder and the host paths in it that every file call needs,
// kept for the last absolute KORVAN_DEVICE seen; any other naming is worked
// out anew each time (a relative one depends on the working folder).
struct NamedFolders {
  std::mutex mutex;
  std::string variable;  // the KORVAN_DEVICE they were made from; empty: none kept
  fs::path device;
  fs::path fsRoot;
  fs::path profile;
  fs::path database;
};

fs::path namedPath(fs::path NamedFolders::*which) {
  // Never destroyed: the log written at exit still names files.
  static NamedFolders* const named = new NamedFolders;
  const char* device = std::getenv("KORVAN_DEVICE");
  const bool keep = device != nullptr && *device == '/';
  std::lock_guard lock(named->mutex);
  if (!keep || named->variable != device) {
    named->device = folderFromEnvironment(device);
    named->fsRoot = named->device / "fs";
    named->profile = named->device / "profile.ini";
    named->database = named->device / "registry.db";
    named->variable = keep ? device : "";
  }
  return named->*which;
}

fs::path namedDeviceFolder() { return namedPath(&NamedFolders::device); }

// The host folder of "\", which may not be there yet.
fs::path namedFsRoot() { return namedPath(&NamedFolders::fsRoot); }

fs::path ensureFolder(const fs::path& folder) {
  // Every file call comes here: an existing folder costs one stat.
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return folder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (!fs::is_directory(folder)) {
    throw std::runtime_error("cannot create the device folder " + folder.string());
  }
  return folder;
}

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool foldedEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && caseFold(a[i]) != caseFold(b[i])) return false;
  }
  return true;
}

// Looks at a host path without following a link at its end; false when
// there is nothing.
bool lookAt(const std::string& path, struct statx& info) {
  return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                 &info) == 0;
}

// The same for the entry `name` of the open host folder `folder`.
bool lookAt(int folder, const std::string& name, struct statx& info) {
  return ::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                 &info) == 0;
}

// The host path of an entry of a host folder.
std::string hostChild(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + '/' + name;
}

// A lookup passing at least this many folders first tries them in one look.
constexpr std::size_t kFewestFoldersForOneLook = 2;

// The host folder at `path`, opened (O_PATH) when it is reached through
// folders alone: no link anywhere on the way, the last step included
// (RESOLVE_NO_SYMLINKS); -1 otherwise, and also when the host cannot tell
// (no openat2): the caller then looks at each step itself.
int openPlainFolderChain(const std::string& path) {
#ifdef SYS_openat2
  struct open_how how {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  return fd < 0 ? -1 : static_cast<int>(fd);
#else
  (void)path;
  return -1;
#endif
}

// Whether the program (its real path, without links) lies inside the device's
// fs root, compared with the root's real path. The answer is kept for the
// last root asked about, since every path lookup needs it and a root rarely
// changes.
bool programInsideFsRoot(const fs::path& program, const fs::path& root) {
  static std::mutex mutex;
  static std::string lastRoot;
  static bool lastInside = false;
  std::lock_guard lock(mutex);
  if (lastRoot.empty() || root.native() != lastRoot) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(root, error);
    const fs::path relative = program.lexically_relative(error ? root : canonical);
    lastInside = !relative.empty() && *relative.begin() != "..";
    lastRoot = root.native();
  }
  return lastInside;
}

}  // namespace

std::optional<std::u16string> deviceNameOfHostName(const std::string& hostName) {
  std::u16string name = fromUtf8(hostName);
  if (toUtf8(name) != hostName) return std::nullopt;
  if (name.find(u'\\') != std::u16string::npos || deviceNameError(name) != 0) return std::nullopt;
  return name;
}

DWORD deviceNameError(std::u16string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (c < 0x20) return ERROR_INVALID_NAME;
    switch (c) {
      case u'<':
      case u'>':
      case u':':
      case u'"':
      case u'|':
      case u'*':
      case u'?':
        return ERROR_INVALID_NAME;
      default:
        break;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) {
        return ERROR_INVALID_NAME;
      }
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return ERROR_INVALID_NAME;
    }
  }
  if (toUtf8(name).size() > NAME_MAX) return ERROR_FILENAME_EXCED_RANGE;
  return 0;
}

fs::path deviceFolder() { return ensureFolder(namedDeviceFolder()); }

fs::path deviceFolderName() { return namedDeviceFolder(); }

fs::path deviceProfileFileName() { return namedPath(&NamedFolders::profile); }

fs::path deviceDatabaseFileName() { return namedPath(&NamedFolders::database); }

fs::path deviceFsRoot() {
  // An existing root costs one stat, and only a missing one has the device
  // folder made first.
  fs::path root = namedFsRoot();
  struct stat info {};
  if (::stat(root.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return root;
  deviceFolder();
  return ensureFolder(root);
}

fs::path deviceFsRootName() { return namedFsRoot(); }

void setProgramOnStorageCard(bool onCard) { gProgramOnCard = onCard; }

void setStorageFolderProvider(StorageFolderProvider provider) {
  std::lock_guard lock(gProviderMutex);
  gProvider = std::move(provider);
}

fs::path runningProgramHostPath() {
  static const fs::path program = [] {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : path;
  }();
  return program;
}

namespace {

// The file in the device folder that names the host folder of the device's
// "\Storage Card": the folder of the last program a person started from
// outside fs/. Written whole under a temporary name, then renamed.
fs::path cardRecordFile(const fs::path& fsRoot) { return fsRoot.parent_path() / "storage-card"; }

void recordCard(const fs::path& fsRoot, const fs::path& card) {
  const fs::path record = cardRecordFile(fsRoot);
  const fs::path temporary = record.string() + ".~" + std::to_string(::getpid()) + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string& bytes = card.native();
  const bool written =
      ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), record.c_str()) != 0) ::unlink(temporary.c_str());
}

// The recorded card of the device, read again only when the record changes.
std::optional<fs::path> recordedCard(const fs::path& fsRoot) {
  static std::mutex mutex;
  static FileReading last;
  static std::optional<fs::path> lastCard;
  const FileReading reading = FileReading::of(cardRecordFile(fsRoot));
  if (!reading.exists) return std::nullopt;
  std::lock_guard lock(mutex);
  if (reading == last) return lastCard;
  lastCard.reset();
  const int fd = ::open(reading.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    std::string bytes(static_cast<std::size_t>(std::min<std::int64_t>(reading.size, PATH_MAX)),
                      '\0');
    const ssize_t got = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (got > 0 && bytes[0] == '/')
      lastCard = fs::path(bytes.substr(0, static_cast<std::size_t>(got)));
  }
  last = reading;
  return lastCard;
}

// The host folder of the device's "\Storage Card" as this process sees it:
// a program started from outside fs/ has its own folder there (and records
// it, once per device, for the programs that come after it); a program
// inside fs/, or a process that only looks at the device, sees the recorded
// one.
std::optional<fs::path> deviceCard(const fs::path& fsRoot) {
  static const fs::path program = runningProgramHostPath();
  if (gProgramOnCard.load() && !program.empty() && !programInsideFsRoot(program, fsRoot)) {
    const fs::path folder = program.parent_path();
    static std::mutex mutex;
    static std::string recordedFor;
    std::lock_guard lock(mutex);
    if (recordedFor != fsRoot.native()) {
      if (recordedCard(fsRoot) != folder) recordCard(fsRoot, folder);
      recordedFor = fsRoot.native();
    }
    return folder;
  }
  return recordedCard(fsRoot);
}

// storageFolders() for the device whose fs root is `fsRoot`.
std::vector<StorageFolder> storageFoldersOf(const fs::path& fsRoot) {
  std::vector<StorageFolder> folders;
  if (std::optional<fs::path> card = deviceCard(fsRoot)) {
    folders.push_back({kStorageCardName, std::move(*card)});
  }
  for (StorageFolder& folder : profileStorageFolders()) folders.push_back(std::move(folder));
  StorageFolderProvider provider;
  {
    std::lock_guard lock(gProviderMutex);
    provider = gProvider;
  }
  if (provider) {
    for (StorageFolder& folder : provider()) folders.push_back(std::move(folder));
  }
  return folders;
}

}  // namespace

void insertStorageCard(const fs::path& hostFolder) {
  setProgramOnStorageCard(false);
  recordCard(deviceFsRoot(), fs::absolute(hostFolder));
}

std::vector<StorageFolder> storageFolders() { return storageFoldersOf(deviceFsRoot()); }

std::optional<ResolvedPath> resolveDevicePath(std::u16string_view devicePath) {
  // Split, then resolve "." and ".." on the text, clamped at the root.
  std::vector<std::u16string_view> components;
  std::size_t start = 0;
  while (start <= devicePath.size()) {
    std::size_t end = start;
    while (end < devicePath.size() && !isSeparator(devicePath[end])) ++end;
    const std::u16string_view part = devicePath.substr(start, end - start);
    if (part == u"..") {
      if (!components.empty()) components.pop_back();
    } else if (!part.empty() && part != u".") {
      if (DWORD error = deviceNameError(part)) {
        SetLastError(error);
        return std::nullopt;
      }
      components.push_back(part);
    }
    start = end + 1;
  }

  ResolvedPath result;
  // A lookup that finds its first component in the root has seen the root;
  // every other one makes sure the root is there (deviceFsRoot) at its end.
  // A root made then is empty, so the lookup's answer stands.
  result.host = namedFsRoot();
  bool rootSeen = false;
  std::size_t first = 0;
  if (!components.empty()) {
    for (StorageFolder& storage : storageFoldersOf(result.host)) {
      if (foldedEqual(storage.name, components.front())) {
        result.host = storage.hostFolder;
        result.device = u"\\" + storage.name;
        first = 1;
        break;
      }
    }
  }

  // The host path is built as text: every lookup below needs it, and a
  // filesystem::path would parse it again at each step.
  std::string host = result.host.native();
  const auto childOf = [&host](const std::string& name) { return hostChild(host, name); };
  // The last component's folder, when the chain of folders was opened: the
  // last component is looked at from there, by its name alone.
  std::optional<HostDescriptor> lastFolder;
  bool folderExists = true;  // host, as built so far, is an existing folder
  result.parentExists = true;
  std::size_t next = first;  // the first component the walk below looks at
  if (components.size() - first > kFewestFoldersForOneLook) {
    // Most lookups name folders that are there as spelt: when the whole
    // chain of folders opens as such, the walk starts at the last component.
    std::string folders = host;
    for (std::size_t i = first; i + 1 < components.size(); ++i)
      folders = hostChild(folders, toUtf8(components[i]));
    if (int fd = openPlainFolderChain(folders); fd >= 0) {
      lastFolder.emplace(fd);
      for (std::size_t i = first; i + 1 < components.size(); ++i)
        result.device += u"\\" + std::u16string(components[i]);
      host = std::move(folders);
      if (first == 0) rootSeen = true;
      next = components.size() - 1;
    }
  }
  for (std::size_t i = next; i < components.size(); ++i) {
    result.parentExists = folderExists;
    const std::u16string_view component = components[i];
    std::string hostName = toUtf8(component);
    std::u16string spelt(component);
    std::string child = childOf(hostName);
    bool found = false;
    struct statx info {};
    const bool fromLastFolder = lastFolder && i + 1 == components.size();
    if (folderExists) {
      if (fromLastFolder ? lookAt(lastFolder->get(), hostName, info) : lookAt(child, info)) {
        found = true;
      } else if (std::optional<std::string> match = findFoldedEntry(host, component)) {
        hostName = *match;
        spelt = *deviceNameOfHostName(hostName);
        child = childOf(hostName);
        found = lookAt(child, info);
      }
    }
    host = std::move(child);
    result.device += u"\\" + spelt;
    result.hostLooked = folderExists;
    result.hostStatus.reset();
    if (found) result.hostStatus = info;
    folderExists = found && S_ISDIR(info.stx_mode);
    result.exists = found;
    if (i == 0 && found) rootSeen = true;
  }
  result.host = std::move(host);
  if (!rootSeen) deviceFsRoot();
  if (components.size() > first) result.givenName = components.back();
  if (components.size() == first) {
    result.isVolumeRoot = true;
    result.exists = true;
    if (result.device.empty()) result.device = u"\\";
  }
  return result;
}

bool createDeviceFolders(std::u16string_view devicePath) {
  for (std::size_t end = 0; end <= devicePath.size(); ++end) {
    if (end < devicePath.size() && !isSeparator(devicePath[end])) continue;
    std::optional<ResolvedPath> path = resolveDevicePath(devicePath.substr(0, end));
    if (!path) return false;
    struct stat info {};
    if (path->exists) {
      // A link below a volume's root is no folder: nothing is created through it.
      const int found = path->isVolumeRoot ? ::stat(path->host.c_str(), &info)
                                           : ::lstat(path->host.c_str(), &info);
      if (found == 0 && S_ISDIR(info.st_mode)) continue;
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    if (!path->parentExists || (::mkdir(path->host.c_str(), 0777) != 0 && errno != EEXIST) ||
        ::lstat(path->host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
  }
  return true;
}

fs::path hostPathOf(std::u16string_view devicePath) {
  std::optional<ResolvedPath> resolved = resolveDevicePath(devicePath);
  return resolved ? resolved->host : fs::path();
}

std::optional<std::u16string> devicePathOf(const fs::path& hostPath) {
  // Both sides are compared as real paths, so that links in the folders
  // above the device (a linked temporary folder, say) do not matter.
  auto real = [](const fs::path& p) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(p), error);
    return error ? fs::absolute(p).lexically_normal() : canonical;
  };
  const fs::path path = real(hostPath);
  auto under = [&](const fs::path& folder, std::u16string prefix) -> std::optional<std::u16string> {
    const fs::path relative = path.lexically_relative(real(folder));
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    for (const fs::path& part : relative) {
      if (part == ".") continue;
      std::optional<std::u16string> name = deviceNameOfHostName(part.string());
      if (!name) return std::nullopt;
      prefix += u"\\" + *name;
    }
    return prefix.empty() ? std::u16string(u"\\") : prefix;
  };
  if (auto device = under(deviceFsRoot(), u"")) return device;
  for (const StorageFolder& storage : storageFolders()) {
    if (auto device = under(storage.hostFolder, u"\\" + storage.name)) return device;
  }
  return std::nullopt;
}

}  // namespace shim

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  if (module != nullptr && module != shim::programModuleHandle()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::optional<std::u16string> path = shim::devicePathOf(shim::runningProgramHostPath());
  if (!path) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (fileName == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path->size() >= size) {
    std::copy_n(path->data(), size - 1, fileName);
    fileName[size - 1] = u'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(path->begin(), path->end(), fileName);
  fileName[path->size()] = u'\0';
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path->size());
}

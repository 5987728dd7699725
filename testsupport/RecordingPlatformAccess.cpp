/*
 * Wraps another platform access, forwards the calls to it, and on the way notes what was done and
 * makes chosen operations fail. A test sets the plan first (files in use, failing moves, a failing
 * write or numbered change, a short read, fixed disk space or device kind), runs the engine on
 * this object, then reads the lists back. A planned failure sets the last error and returns
 * without reaching inner_. The maps openFiles_ and openKeys_ tie handles to names, so that later
 * calls that carry only a handle can still be reported by path. All this state is guarded by
 * mutex_, which is released before inner_ is called.
 */
#include "testsupport/RecordingPlatformAccess.h"

#include <algorithm>

#include "core/model/InstallItems.h"
#include "platform/DeviceShortcuts.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/Errors.h"
#include "zelutils/fs/PlatformFile.h"
#include "zelutils/zeltext/TextUtils.h"

namespace testsupport {

namespace {

// Works on a copy, so the caller's path keeps its own separators.
CowString normalised(const CowString& path) {
  CowString text = path;
  text.replaceChar(u'/', u'\\');
  return text;
}

// Compares spelling only, ignoring case and the kind of slash: "C:/App/a.dll" equals
// "c:\app\A.DLL". Relative parts or links are not resolved.
bool samePath(const CowString& a, const CowString& b) {
  return zelutils::compareNoCase(normalised(a), normalised(b)) == 0;
}

// Gives null for a key that is not one of these predefined roots, which tells keyName() to look it
// up among the opened keys.
const char16_t* rootName(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return u"HKEY_CLASSES_ROOT";
  if (key == HKEY_CURRENT_USER) return u"HKEY_CURRENT_USER";
  if (key == HKEY_LOCAL_MACHINE) return u"HKEY_LOCAL_MACHINE";
  if (key == HKEY_USERS) return u"HKEY_USERS";
  return nullptr;
}

// Counts calls down to a planned one; true for that call.
bool countDown(int& remaining) {
  // Zero means nothing is planned. Starting from 2, the first call leaves 1 and gives false, the
  // second leaves 0 and gives true, and later calls stop here, so a plan fires once. The counter
  // is shared state, so callers hold the mutex.
  if (remaining <= 0) return false;
  return --remaining == 0;
}

}  // namespace

// Shares ownership of inner, which must not be null because the forwarding methods use it without
// a test.
RecordingPlatformAccess::RecordingPlatformAccess(std::shared_ptr<platform::PlatformAccess> inner)
    : inner_(std::move(inner)) {}

// Like the other readers here, returns a copy made under the lock, so a test can walk through it
// while other threads go on recording.
std::vector<RecordingPlatformAccess::StartedProcess> RecordingPlatformAccess::startedProcesses()
    const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::vector<RecordingPlatformAccess::RegistryChange> RecordingPlatformAccess::registryChanges()
    const {
  std::lock_guard lock(mutex_);
  return changes_;
}

int RecordingPlatformAccess::rebootRequests() const {
  std::lock_guard lock(mutex_);
  return reboots_;
}

// Counts the attempts made through writeFile(), including those that were made to fail.
int RecordingPlatformAccess::writeCount() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::vector<CowString> RecordingPlatformAccess::shortcutRemovals() const {
  std::lock_guard lock(mutex_);
  return shortcutRemovals_;
}

void RecordingPlatformAccess::recordShortcutRemoval(const char16_t* step,
                                                    const core::Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  // Entries read as the step followed by the shortcut's name, such as "step1 Editor", so one list
  // shows the order of steps across several shortcuts.
  shortcutRemovals_.push_back(step + shortcut.name());
}

// Starts the numbering afresh at 1. It also drops a planned failure, so failChange() has to be
// called after this and not before.
void RecordingPlatformAccess::armChanges() {
  std::lock_guard lock(mutex_);
  changesArmed_ = true;
  numberedChanges_.clear();
  failingChange_ = 0;
}

std::vector<RecordingPlatformAccess::Change> RecordingPlatformAccess::changes() const {
  std::lock_guard lock(mutex_);
  return numberedChanges_;
}

// The number is counted from armChanges() and covers file writes and registry changes together; 0
// plans no failure. It has no effect while changes are not armed.
void RecordingPlatformAccess::failChange(int number) {
  std::lock_guard lock(mutex_);
  failingChange_ = number;
}

// Gives the next number to a change about to happen and tells whether it must fail; on true the
// caller has to return failure without asking inner_. It takes the mutex itself, so it must be
// called with the mutex free.
bool RecordingPlatformAccess::numberChange(Change::Kind kind, const CowString& target,
                                           const CowString& valueName) {
  std::lock_guard lock(mutex_);
  if (!changesArmed_) return false;
  Change change;
  change.kind = kind;
  change.target = target;
  change.valueName = valueName;
  // Numbers start at 1 while the list is still without this entry, hence the + 1: with two changes
  // listed and failingChange_ at 3, this one is the third and fails.
  change.failed = failingChange_ != 0 &&
                  static_cast<std::size_t>(failingChange_) == numberedChanges_.size() + 1;
  // A failing change is listed too, so the numbers of the changes after it are the same as they
  // would be in a run without a failure.
  numberedChanges_.push_back(change);
  // File writes and registry changes report different errors, so the engine sees a code that suits
  // the operation.
  if (change.failed) SetLastError(kind == Change::Write ? ERROR_WRITE_FAULT : ERROR_ACCESS_DENIED);
  return change.failed;
}

// Counts from this call on, over the writes to all files, and fires once. With 3, two writes pass
// and the third fails. It works whether or not changes are armed.
void RecordingPlatformAccess::failWrite(int number) {
  std::lock_guard lock(mutex_);
  writesUntilFailure_ = number;
}

// Plans one short read, counted from this call over the reads of all files.
void RecordingPlatformAccess::shortenRead(int number, std::int32_t bytes) {
  std::lock_guard lock(mutex_);
  readsUntilShort_ = number;
  shortReadBytes_ = bytes;
}

// The path is refused both as source and as destination of a move, and also when openFile() is
// asked to create it as a new file. Paths add up over several calls.
void RecordingPlatformAccess::failMove(const CowString& path) {
  std::lock_guard lock(mutex_);
  failingMoves_.push_back(path);
}

// Marks a file as held by another program: replacing, moving, deleting or opening it for writing
// then gives a sharing violation, while reading it still works.
void RecordingPlatformAccess::reportInUse(const CowString& path) {
  std::lock_guard lock(mutex_);
  inUse_.push_back(path);
}

// The pair is kept as free bytes first, then total; getStoreInformation() takes its outputs in the
// opposite order.
void RecordingPlatformAccess::setFreeSpace(std::uint64_t freeBytes, std::uint64_t totalBytes) {
  std::lock_guard lock(mutex_);
  freeSpace_ = std::make_pair(freeBytes, totalBytes);
}

void RecordingPlatformAccess::forceDeviceKind(std::int32_t kind) {
  std::lock_guard lock(mutex_);
  forcedKind_ = kind;
}

bool RecordingPlatformAccess::isInUse(const CowString& path) const {
  std::lock_guard lock(mutex_);
  return std::any_of(inUse_.begin(), inUse_.end(),
                     [&](const CowString& held) { return samePath(held, path); });
}

bool RecordingPlatformAccess::isInUseBelow(const CowString& folder) const {
  // The closing backslash keeps the match to whole folder names: "C:\App\" covers
  // "C:\App\bin\a.dll" but not "C:\Application\a.dll". The folder is expected without a trailing
  // separator.
  const CowString prefix = normalised(folder) + u"\\";
  std::lock_guard lock(mutex_);
  return std::any_of(inUse_.begin(), inUse_.end(), [&](const CowString& held) {
    const CowString path = normalised(held);
    // The length test comes first, so only paths that go on after the prefix count as lying below
    // the folder.
    return path.length() > prefix.length() &&
           zelutils::compareNoCase(path.left(prefix.length()), prefix) == 0;
  });
}

bool RecordingPlatformAccess::isFailingMove(const CowString& path) const {
  std::lock_guard lock(mutex_);
  return std::any_of(failingMoves_.begin(), failingMoves_.end(),
                     [&](const CowString& failing) { return samePath(failing, path); });
}

// Common check of both move methods; on true the last error is already set and the move must not
// be forwarded. The helpers lock one after the other, so the mutex must be free here.
bool RecordingPlatformAccess::refuseMove(const CowString& source, const CowString& destination) {
  // A folder moves with what it holds.
  if (isInUse(source) || isInUse(destination) || isInUseBelow(source)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return true;
  }
  if (isFailingMove(source) || isFailingMove(destination)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
  }
  return false;
}

// Gives the full readable name for a key and an optional subkey. HKEY_CURRENT_USER with
// "Software/App" becomes "HKEY_CURRENT_USER\Software\App". For a handle from an earlier open or
// create, the name stored at that time takes the place of the root.
CowString RecordingPlatformAccess::keyName(HKEY key, const CowString& subKey) const {
  CowString name;
  if (const char16_t* root = rootName(key)) {
    name = root;
  } else {
    std::lock_guard lock(mutex_);
    const auto found = openKeys_.find(key);
    // A handle that was not opened through this object, or is already closed, still gets a name,
    // so that recording a change does not depend on it.
    name = found != openKeys_.end() ? found->second : CowString(u"(unknown key)");
  }
  CowString path = normalised(subKey);
  // Without this, a subkey with a leading backslash would give a double one after the join below.
  // An empty subkey leaves the name of the key alone.
  path.trimLeftChar(u'\\');
  if (!path.isEmpty()) name += u"\\" + path;
  return name;
}

void RecordingPlatformAccess::recordChange(RegistryChange change) {
  std::lock_guard lock(mutex_);
  changes_.push_back(std::move(change));
}

bool RecordingPlatformAccess::copyFile(const CowString& source, const CowString& destination,
                                       bool failIfExists) {
  // Only the destination is checked: a file in use can still be copied from, but not replaced.
  if (isInUse(destination)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  return inner_->copyFile(source, destination, failIfExists);
}

bool RecordingPlatformAccess::moveFile(const CowString& source, const CowString& destination) {
  if (refuseMove(source, destination)) return false;
  return inner_->moveFile(source, destination);
}

bool RecordingPlatformAccess::moveFileEx(const CowString& source, const CowString& destination,
                                         std::int32_t flags) {
  if (refuseMove(source, destination)) return false;
  return inner_->moveFileEx(source, destination, flags);
}

bool RecordingPlatformAccess::deleteFile(const CowString& path) {
  if (isInUse(path)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  return inner_->deleteFile(path);
}

// Forwarded without looking at the files in use, unlike deletion.
bool RecordingPlatformAccess::clearReadOnly(const CowString& path) {
  return inner_->clearReadOnly(path);
}

bool RecordingPlatformAccess::getOpenFileSize(std::int32_t file, std::uint64_t& size) {
  return inner_->getOpenFileSize(file, size);
}

bool RecordingPlatformAccess::getFileSize(const CowString& path, std::uint64_t& size) {
  return inner_->getFileSize(path, size);
}

bool RecordingPlatformAccess::getFileVersion(const CowString& path, std::uint32_t& major,
                                             std::uint32_t& minor, std::uint32_t& build,
                                             std::uint32_t& revision) {
  return inner_->getFileVersion(path, major, minor, build, revision);
}

bool RecordingPlatformAccess::getFileTimes(const CowString& path, std::uint64_t* creation,
                                           std::uint64_t* lastAccess, std::uint64_t* lastWrite) {
  return inner_->getFileTimes(path, creation, lastAccess, lastWrite);
}

bool RecordingPlatformAccess::setFileTimes(const CowString& path,
                                           std::optional<std::uint64_t> creation,
                                           std::optional<std::uint64_t> lastAccess,
                                           std::optional<std::uint64_t> lastWrite) {
  return inner_->setFileTimes(path, creation, lastAccess, lastWrite);
}

bool RecordingPlatformAccess::setOpenFileTimes(std::int32_t file,
                                               std::optional<std::uint64_t> creation,
                                               std::optional<std::uint64_t> lastAccess,
                                               std::optional<std::uint64_t> lastWrite) {
  return inner_->setOpenFileTimes(file, creation, lastAccess, lastWrite);
}

// The processes come from inner_ alone; a path given to reportInUse() does not add one here.
bool RecordingPlatformAccess::listProcesses(const CowString& path,
                                            std::vector<platform::ProcessRecord>& processes) {
  return inner_->listProcesses(path, processes);
}

bool RecordingPlatformAccess::processSessionStart(std::int32_t& session) {
  return inner_->processSessionStart(session);
}

bool RecordingPlatformAccess::processSessionRegister(std::int32_t session, std::int32_t count,
                                                     const platform::ProcessRecord& process) {
  return inner_->processSessionRegister(session, count, process);
}

bool RecordingPlatformAccess::processSessionShutdown(std::int32_t session) {
  return inner_->processSessionShutdown(session);
}

bool RecordingPlatformAccess::processSessionRestart(std::int32_t session) {
  return inner_->processSessionRestart(session);
}

bool RecordingPlatformAccess::processSessionEnd(std::int32_t session) {
  return inner_->processSessionEnd(session);
}

void RecordingPlatformAccess::setAccessRights(const CowString& path, std::uint32_t mask) {
  std::lock_guard lock(mutex_);
  accessRights_.emplace_back(path, mask);
}

// Rights set by the test take the place of the real ones. The entries are searched in the order
// they were added, so the first for a path decides. Case is ignored, but the separators must be
// the same as in setAccessRights().
bool RecordingPlatformAccess::getFileAccessRights(const CowString& path,
                                                  std::uint32_t& accessMask) {
  {
    std::lock_guard lock(mutex_);
    for (const auto& [listed, mask] : accessRights_) {
      if (zelutils::compareNoCase(listed, path) != 0) continue;
      accessMask = mask;
      return true;
    }
  }
  return inner_->getFileAccessRights(path, accessMask);
}

bool RecordingPlatformAccess::createDirectory(const CowString& path) {
  return inner_->createDirectory(path);
}

// Goes straight through: neither the files in use nor the failing moves are consulted, and no
// change is numbered.
bool RecordingPlatformAccess::removeDirectory(const CowString& path) {
  return inner_->removeDirectory(path);
}

bool RecordingPlatformAccess::createSymbolicLink(const CowString& linkPath,
                                                 const CowString& targetPath, bool targetIsFolder) {
  return inner_->createSymbolicLink(linkPath, targetPath, targetIsFolder);
}

std::int32_t RecordingPlatformAccess::openFile(const CowString& path, std::int32_t flags,
                                               bool* created) {
  const auto writing = static_cast<std::uint32_t>(flags) & zelutils::PlatformFile::kWrite;
  if (writing && isInUse(path)) {
    // The optional output is set on the refused paths as well, so the caller does not read a
    // leftover value.
    if (created) *created = false;
    SetLastError(ERROR_SHARING_VIOLATION);
    return platform::kNoFile;
  }
  const auto making = static_cast<std::uint32_t>(flags) & zelutils::PlatformFile::kCreateNew;
  // This makes a planned move failure hold for a move done by hand too, where the engine creates
  // the destination and copies the content into it.
  if (making && isFailingMove(path)) {
    if (created) *created = false;
    SetLastError(ERROR_ACCESS_DENIED);
    return platform::kNoFile;
  }
  const std::int32_t file = inner_->openFile(path, flags, created);
  if (file != platform::kNoFile) {
    std::lock_guard lock(mutex_);
    // Remembered so that writeFile(), which receives only the handle, can name the file. A reused
    // handle number simply replaces the old entry.
    openFiles_[file] = path;
  }
  return file;
}

// Neither checked nor remembered, since reading is allowed on a file in use and only writes need
// the path.
std::int32_t RecordingPlatformAccess::openFileForRead(const CowString& path) {
  return inner_->openFileForRead(path);
}

std::int32_t RecordingPlatformAccess::openFileForWrite(const CowString& path) {
  if (isInUse(path)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return platform::kNoFile;
  }
  const std::int32_t file = inner_->openFileForWrite(path);
  if (file != platform::kNoFile) {
    std::lock_guard lock(mutex_);
    openFiles_[file] = path;
  }
  return file;
}

void RecordingPlatformAccess::setWriteHook(WriteHook hook) {
  std::lock_guard lock(mutex_);
  writeHook_ = std::move(hook);
}

std::int32_t RecordingPlatformAccess::readFile(std::int32_t file, void* buffer,
                                               std::int32_t count) {
  {
    std::lock_guard lock(mutex_);
    // The planned read asks inner_ for fewer bytes, so the caller gets real data, just less of it.
    // After shortenRead(2, 10), a second read of 4096 bytes asks for 10. A read that already wants
    // less is left as it is.
    if (countDown(readsUntilShort_)) count = std::min(count, shortReadBytes_);
  }
  return inner_->readFile(file, buffer, count);
}

// A write passes through two separate plans: the countdown of failWrite(), then, after the hook,
// the numbered changes. Only a write that passes both reaches inner_; otherwise the result is -1
// and nothing is written.
std::int32_t RecordingPlatformAccess::writeFile(std::int32_t file, const void* data,
                                                std::int32_t count) {
  {
    std::lock_guard lock(mutex_);
    ++writes_;
    // A write stopped here returns before the hook and the numbering, so it is counted in writes_
    // but does not show up in changes().
    if (countDown(writesUntilFailure_)) {
      SetLastError(ERROR_WRITE_FAULT);
      return -1;
    }
  }
  CowString path;
  WriteHook hook;
  {
    std::lock_guard lock(mutex_);
    const auto found = openFiles_.find(file);
    // For a handle that is not in the map the path stays empty, and the write is still numbered.
    if (found != openFiles_.end()) path = found->second;
    hook = writeHook_;
  }
  // The hook is a copy and runs without the lock, so it may call back into this object or replace
  // itself. It runs before the numbering, so a failChange() made from it can still hit this very
  // write. It may be unset.
  if (hook) hook(path, count);
  if (numberChange(Change::Write, path, CowString())) return -1;
  return inner_->writeFile(file, data, count);
}

bool RecordingPlatformAccess::closeFile(std::int32_t file) {
  {
    // Forgotten before the real close: once inner_ has closed the handle, another thread may get
    // the same number, and erasing later could remove its new entry.
    std::lock_guard lock(mutex_);
    openFiles_.erase(file);
  }
  return inner_->closeFile(file);
}

bool RecordingPlatformAccess::flushFile(std::int32_t file) { return inner_->flushFile(file); }

bool RecordingPlatformAccess::flushAllFiles() { return inner_->flushAllFiles(); }

bool RecordingPlatformAccess::seekFile(std::int32_t file, std::int64_t offset, std::int32_t origin,
                                       std::uint64_t* newPosition) {
  return inner_->seekFile(file, offset, origin, newPosition);
}

bool RecordingPlatformAccess::setFileForEveryone(const CowString& path, std::int32_t reserved) {
  return inner_->setFileForEveryone(path, reserved);
}

bool RecordingPlatformAccess::createShortcut(const core::Shortcut& shortcut, bool allUsers,
                                             const CowString& target) {
  // The device's shortcut files are written through this object, so that
  // they are numbered and can fail like every other write.
  if (std::dynamic_pointer_cast<platform::WinCePlatformAccess>(inner_)) {
    // Passing *this sends the file operations back through the overrides above. The allUsers flag
    // plays no part on this path.
    return platform::createDeviceShortcut(
        *this, {shortcut.name(), shortcut.linkPos(), shortcut.folderName()}, target);
  }
  return inner_->createShortcut(shortcut, allUsers, target);
}

bool RecordingPlatformAccess::removeShortcut(const core::Shortcut& shortcut, bool allUsers) {
  // Noted before the call is forwarded, so the list shows attempts, including those where inner_
  // then fails.
  recordShortcutRemoval(u"remove ", shortcut);
  return inner_->removeShortcut(shortcut, allUsers);
}

bool RecordingPlatformAccess::shortcutRemovalStep1(const core::Shortcut& shortcut, bool allUsers) {
  recordShortcutRemoval(u"step1 ", shortcut);
  return inner_->shortcutRemovalStep1(shortcut, allUsers);
}

bool RecordingPlatformAccess::shortcutRemovalStep2(const core::Shortcut& shortcut, bool allUsers) {
  recordShortcutRemoval(u"step2 ", shortcut);
  return inner_->shortcutRemovalStep2(shortcut, allUsers);
}

std::int32_t RecordingPlatformAccess::getStorageCards(std::vector<CowString>& cards) {
  return inner_->getStorageCards(cards);
}

bool RecordingPlatformAccess::createProcess(const CowString& program, const CowString& commandLine,
                                            std::uint32_t creationFlags,
                                            PROCESS_INFORMATION& information) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before the start, so a program that cannot be started is listed as well. The
    // closing false tells these entries from those of executeProcess(), which carry true.
    started_.push_back({program, commandLine, creationFlags, false});
  }
  return inner_->createProcess(program, commandLine, creationFlags, information);
}

bool RecordingPlatformAccess::executeProcess(const CowString& program, const CowString& commandLine,
                                             std::uint32_t creationFlags, std::uint32_t& exitCode) {
  {
    std::lock_guard lock(mutex_);
    started_.push_back({program, commandLine, creationFlags, true});
  }
  return inner_->executeProcess(program, commandLine, creationFlags, exitCode);
}

bool RecordingPlatformAccess::checkProcessActive(const CowString& programName, bool& active) {
  return inner_->checkProcessActive(programName, active);
}

bool RecordingPlatformAccess::getStoreInformation(const CowString& path, std::uint64_t& totalBytes,
                                                  std::uint64_t& freeBytes) {
  {
    std::lock_guard lock(mutex_);
    // Once set, the same figures are given for every path, and inner_ is not asked.
    if (freeSpace_) {
      freeBytes = freeSpace_->first;
      totalBytes = freeSpace_->second;
      return true;
    }
  }
  return inner_->getStoreInformation(path, totalBytes, freeBytes);
}

std::int32_t RecordingPlatformAccess::getDeviceType(std::int32_t& kind, bool force) {
  {
    std::lock_guard lock(mutex_);
    // A forced kind is reported as a connected device, whatever force says and without asking
    // inner_.
    if (forcedKind_) {
      kind = *forcedKind_;
      return platform::DeviceConnected;
    }
  }
  return inner_->getDeviceType(kind, force);
}

bool RecordingPlatformAccess::getOSVersion(std::uint32_t& major, std::uint32_t& minor,
                                           std::uint32_t& build, bool& isServer) {
  return inner_->getOSVersion(major, minor, build, isServer);
}

bool RecordingPlatformAccess::isWindowsCe() { return inner_->isWindowsCe(); }

bool RecordingPlatformAccess::is64bitOS() { return inner_->is64bitOS(); }

bool RecordingPlatformAccess::getSpecialFolderPath(std::int32_t folderId, CowString& path) {
  return inner_->getSpecialFolderPath(folderId, path);
}

bool RecordingPlatformAccess::getTempPath(CowString& path) { return inner_->getTempPath(path); }

bool RecordingPlatformAccess::getProgramPath(CowString& path, const CowString& storageRoot) {
  return inner_->getProgramPath(path, storageRoot);
}

bool RecordingPlatformAccess::getPredefinedInstallPath(CowString& path, bool option) {
  return inner_->getPredefinedInstallPath(path, option);
}

bool RecordingPlatformAccess::getInstallerPath(CowString& path) {
  return inner_->getInstallerPath(path);
}

std::int32_t RecordingPlatformAccess::getLastError() { return inner_->getLastError(); }

bool RecordingPlatformAccess::findFiles(const CowString& folder,
                                        std::unique_ptr<platform::FileFinder>& finder) {
  return inner_->findFiles(folder, finder);
}

bool RecordingPlatformAccess::findMatchingFiles(const CowString& folder, const CowString& pattern,
                                                std::unique_ptr<platform::FileFinder>& finder) {
  return inner_->findMatchingFiles(folder, pattern, finder);
}

bool RecordingPlatformAccess::exists(const CowString& path, bool* isFolder) {
  return inner_->exists(path, isFolder);
}

// The registry changes below follow the same pattern: describe the change, let numberChange()
// decide on a planned failure, forward it, and record it with its outcome. A refused change is
// recorded too, so registryChanges() shows attempts and not only successes.
bool RecordingPlatformAccess::regCreateKey(HKEY root, const CowString& subKey, std::int32_t view,
                                           HKEY& key) {
  RegistryChange change;
  change.kind = RegistryChange::CreateKey;
  change.key = keyName(root, subKey);
  if (numberChange(Change::CreateKey, change.key, CowString())) {
    recordChange(std::move(change));
    return false;
  }
  change.succeeded = inner_->regCreateKey(root, subKey, view, key);
  // Read out here because change is given away by the move below.
  const bool succeeded = change.succeeded;
  if (succeeded) {
    std::lock_guard lock(mutex_);
    // From now on the handle stands for this full name, which lets regSetValue() and
    // regDeleteValue() report the key they work on.
    openKeys_[key] = change.key;
  }
  recordChange(std::move(change));
  return succeeded;
}

bool RecordingPlatformAccess::regOpenKey(HKEY root, const CowString& subKey, std::int32_t view,
                                         std::int32_t access, HKEY& key) {
  if (!inner_->regOpenKey(root, subKey, view, access, key)) return false;
  // The name is worked out before locking, because keyName() may take the same mutex. Opening is
  // no change, so it is neither recorded nor numbered.
  const CowString name = keyName(root, subKey);
  std::lock_guard lock(mutex_);
  openKeys_[key] = name;
  return true;
}

bool RecordingPlatformAccess::regKeyIsEmpty(HKEY root, const CowString& subKey, std::int32_t view,
                                            bool& empty) {
  return inner_->regKeyIsEmpty(root, subKey, view, empty);
}

bool RecordingPlatformAccess::regEnumKey(HKEY key, std::uint32_t index, CowString& name,
                                         CowString& className) {
  return inner_->regEnumKey(key, index, name, className);
}

bool RecordingPlatformAccess::regEnumValue(HKEY key, std::uint32_t index, CowString& name,
                                           std::uint32_t& type) {
  return inner_->regEnumValue(key, index, name, type);
}

bool RecordingPlatformAccess::regQueryValue(HKEY key, const CowString& valueName,
                                            std::uint32_t& type, void* data, std::uint32_t& size) {
  return inner_->regQueryValue(key, valueName, type, data, size);
}

bool RecordingPlatformAccess::regSetValue(HKEY key, const CowString& valueName, std::uint32_t type,
                                          const void* data, std::uint32_t size) {
  RegistryChange change;
  change.kind = RegistryChange::SetValue;
  change.key = keyName(key, CowString());
  change.valueName = valueName;
  change.type = type;
  // The bytes are copied because the caller's buffer need not outlive the call. A null pointer is
  // recorded as empty data, while inner_ still receives the original arguments.
  if (data != nullptr) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    change.data.assign(bytes, bytes + size);
  }
  if (numberChange(Change::SetValue, change.key, valueName)) {
    recordChange(std::move(change));
    return false;
  }
  change.succeeded = inner_->regSetValue(key, valueName, type, data, size);
  const bool succeeded = change.succeeded;
  recordChange(std::move(change));
  return succeeded;
}

bool RecordingPlatformAccess::regDeleteKey(HKEY root, const CowString& subKey, std::int32_t view) {
  RegistryChange change;
  change.kind = RegistryChange::DeleteKey;
  // Deletion names the key by root and subkey, so it needs no open handle for the key itself.
  change.key = keyName(root, subKey);
  if (numberChange(Change::DeleteKey, change.key, CowString())) {
    recordChange(std::move(change));
    return false;
  }
  change.succeeded = inner_->regDeleteKey(root, subKey, view);
  const bool succeeded = change.succeeded;
  recordChange(std::move(change));
  return succeeded;
}

bool RecordingPlatformAccess::regDeleteValue(HKEY key, const CowString& valueName) {
  RegistryChange change;
  change.kind = RegistryChange::DeleteValue;
  change.key = keyName(key, CowString());
  // The value name is kept apart from the key, so deleting a value can be told from deleting the
  // whole key.
  change.valueName = valueName;
  if (numberChange(Change::DeleteValue, change.key, valueName)) {
    recordChange(std::move(change));
    return false;
  }
  change.succeeded = inner_->regDeleteValue(key, valueName);
  const bool succeeded = change.succeeded;
  recordChange(std::move(change));
  return succeeded;
}

bool RecordingPlatformAccess::regCloseKey(HKEY key) {
  {
    std::lock_guard lock(mutex_);
    // Removed before the real close for the same reason as in closeFile(): the handle value may be
    // given out again as soon as it is free.
    openKeys_.erase(key);
  }
  return inner_->regCloseKey(key);
}

bool RecordingPlatformAccess::reconnect() { return inner_->reconnect(); }

bool RecordingPlatformAccess::reboot() {
  {
    std::lock_guard lock(mutex_);
    // Counts requests, so a reboot that inner_ refuses is included. The request is still
    // forwarded, so inner_ decides what really happens.
    ++reboots_;
  }
  return inner_->reboot();
}

bool RecordingPlatformAccess::checkConnectionLost(platform::CancelSink* cancel) {
  return inner_->checkConnectionLost(cancel);
}

// Forwarded as it is: this call adds no entry of its own to the recorded or numbered changes.
bool RecordingPlatformAccess::writeIniKey(const CowString& iniPath, const CowString& section,
                                          const CowString& key, const CowString& value) {
  return inner_->writeIniKey(iniPath, section, key, value);
}

}  // namespace testsupport

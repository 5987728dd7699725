/*
 * Works out the program's folders from one module path and keeps them as text in a shared object.
 * The constructor splits the path, starts the data and home folders from the program folder,
 * probes that folder by creating a file in it, and only then copies the results into the defaults.
 * The setters afterwards change strings only and touch nothing on the device.
 */
#include "zelutils/fs/AppPaths.h"

#include <vector>

#include "shim/kernel/Device.h"
#include "shim/kernel/Errors.h"
#include "shim/kernel/Files.h"
#include "shim/kernel/Handles.h"
#include "zelutils/fs/FileFunctions.h"

namespace zelutils {
namespace {

// The running program's device path, however long it is.
CowString runningProgramPath() {
  std::vector<char16_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return CowString();
    // A path that was cut fills the buffer and returns its size, so only a smaller length proves
    // the path whole. Otherwise the buffer doubles, from 261 characters to 522 and so on.
    if (length < size) return CowString(buffer.data(), static_cast<int>(length));
    buffer.resize(buffer.size() * 2);
  }
}

// Whether a new file can be created in the folder: a probe file is created
// and removed again.
bool isWritableFolder(const CowString& folder) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const CowString probe = folder + formatString(u"\\~zelwrite%d.tmp", attempt);
    // CREATE_NEW leaves an existing file of that name untouched; closing the handle removes the
    // probe.
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return true;
    }
    // Only a taken name is worth another number; any other error counts as not writable.
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

}  // namespace

AppPaths& AppPaths::instance() {
  static AppPaths paths(runningProgramPath());
  return paths;
}

AppPaths::AppPaths(const CowString& modulePath) {
  const int separator = lastSeparatorIndex(modulePath);
  if (separator < 0) return;
  programFileName_ = modulePath.midFrom(separator + 1);
  programFolder_ = modulePath.left(separator);
  dataFolder_ = programFolder_;
  homeFolder_ = programFolder_;
  deriveFromProgramFolder();

  if (!isWritableFolder(programFolder_)) {
    dataFolder_ = u"\\Temp\\" + fileTitle(programFileName_);
    dataFolderNote_ = formatString(u"Program folder %s is not writable, data folder is %s",
                                   programFolder_, dataFolder_);
  }
  // Copied after the fallback, so a failed probe makes the default data folder the "\Temp" one
  // too.
  defaultHomeFolder_ = homeFolder_;
  defaultDataFolder_ = dataFolder_;
  defaultProgramFolder_ = programFolder_;
}

void AppPaths::deriveFromProgramFolder() {
  geoidsFolder_ = programFolder_ + u"/geoids";
  geoFolder_ = programFolder_ + u"/geo";
  programPath_ = programFolder_ + u"/" + programFileName_;
}

void AppPaths::setHomeFolder(const CowString& folder, Copy copy) {
  (copy == Copy::Default ? defaultHomeFolder_ : homeFolder_) = folder;
}

void AppPaths::setDataFolder(const CowString& folder, Copy copy) {
  if (copy == Copy::Default) {
    defaultDataFolder_ = folder;
  } else {
    dataFolder_ = folder;
    dataFolderNote_.clear();
  }
}

void AppPaths::setProgramFolder(const CowString& folder, Copy copy) {
  (copy == Copy::Default ? defaultProgramFolder_ : programFolder_) = folder;
  // Runs for either copy and overwrites what setGeoFolder and setGeoidsFolder stored, so call
  // those afterwards.
  deriveFromProgramFolder();
}

void AppPaths::resetHomeFolder() { homeFolder_ = defaultHomeFolder_; }

void AppPaths::setGeoFolder(const CowString& folder) { geoFolder_ = folder; }

void AppPaths::setGeoidsFolder(const CowString& folder) { geoidsFolder_ = folder; }

}  // namespace zelutils

#include "instlogic/engine/WorkingFolders.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>

#include <boost/thread/thread.hpp>

#include "core/model/CustomAction.h"
#include "core/model/InstallData.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/package/PathResolver.h"
#include "instlogic/engine/WriteSpeedCalibration.h"
#include "instlogic/package/FeaturePackageFormat.h"
#include "instlogic/redist/RedistributableInstaller.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/FileFinder.h"
#include "platform/FolderTrees.h"
#include "platform/PathText.h"
#include "shim/kernel/Events.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Processes.h"
#include "zelutils/ThreadUtils.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The number of the digits from `at` to `end` (exclusive); none when there
// are none, another character or more than 32 bits.
std::optional<std::uint32_t> numberIn(const CowString& text, int at, int end) {
  if (at >= end) return std::nullopt;
  std::uint64_t value = 0;
  for (int i = at; i < end; ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - u'0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool processRunning(std::uint32_t id) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return false;
  CloseHandle(process);
  return true;
}

// The names (files or folders) directly in a folder that match the pattern.
std::vector<CowString> namesIn(platform::PlatformAccess& side, const CowString& folder,
                               bool folders, const CowString& pattern = u"*") {
  std::vector<CowString> names;
  if (folder.isEmpty()) return names;
  std::unique_ptr<platform::FileFinder> finder;
  // Folders are listed without looking at the files beside them.
  const bool found = folders && pattern == u"*" ? side.findFolders(folder, finder)
                                                : side.findMatchingFiles(folder, pattern, finder);
  if (!found) return names;
  CowString name;
  do {
    finder->name(name);
    if (finder->isFolder() == folders && name != u"." && name != u"..") names.push_back(name);
  } while (finder->next());
  return names;
}

}  // namespace

std::optional<std::uint32_t> workingFolderProcess(const CowString& name) {
  // "KORVANInstaller<pid>" or "KORVANInstaller<pid>-<n>"
  const CowString prefix(InstallerController::kWorkingFolderPrefix);
  if (name.length() <= prefix.length() ||
      zelutils::compareNoCase(name.left(prefix.length()), prefix) != 0) {
    return std::nullopt;
  }
  const int at = prefix.length();
  int dash = at;
  while (dash < name.length() && name[dash] != u'-') ++dash;
  if (dash != name.length() && !numberIn(name, dash + 1, name.length())) return std::nullopt;
  return numberIn(name, at, dash);
}

void clearEndedWorkingFolders(platform::PlatformAccess& side, const CowString& own) {
  CowString temp;
  if (!side.getTempPath(temp)) return;
  for (const CowString& name : namesIn(side, temp, true)) {
    const std::optional<std::uint32_t> process = workingFolderProcess(name);
    if (!process || processRunning(*process)) continue;
    const CowString path = platform::joinPath(temp, name);
    if (zelutils::compareNoCase(path, own) == 0) continue;
    platform::deleteTree(side, path);
    if (side.removeDirectory(path)) {
      logInfo(u"Deleted the working folder " + path + u" of an earlier run");
    } else {
      logError(u"The working folder " + path + u" of an earlier run could not be deleted");
    }
  }
}

bool deleteFileAnyway(platform::PlatformAccess& side, const CowString& path) {
  if (side.deleteFile(path)) return true;
  return side.clearReadOnly(path) && side.deleteFile(path);
}

namespace {

// The most threads that empty the folders of one level of a tree at once.
// A deletion waits on the storage most of its time, and deletions in
// different folders go on side by side.
constexpr std::size_t kEmptyingThreads = 4;

// Deletes the files in each of `folders`, several folders at once, and
// answers the folders found in them, in the order of `folders`. Each file
// that stays is named in an error line.
std::vector<CowString> emptyFolders(platform::PlatformAccess& side,
                                    const std::vector<CowString>& folders) {
  std::vector<std::vector<CowString>> found(folders.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < folders.size(); i = next++) {
      for (const platform::FolderEntry& entry : platform::listFolder(side, folders[i])) {
        CowString path = platform::joinPath(folders[i], entry.name);
        if (entry.isFolder) {
          found[i].push_back(std::move(path));
        } else if (!deleteFileAnyway(side, path)) {
          logError(u"The file " + path + u" could not be deleted");
        }
      }
    }
  };
  {
    // Joined on the way out, whatever way that is: they use what is here.
    struct Helpers {
      std::vector<boost::thread> threads;
      ~Helpers() {
        for (boost::thread& thread : threads) thread.join();
      }
    } helpers;
    for (std::size_t count = 1; count < std::min(kEmptyingThreads, folders.size()); ++count) {
      try {
        helpers.threads.push_back(zelutils::startGuardedThread(work));
      } catch (const boost::thread_resource_error&) {
        break;  // the threads there are do the work
      }
    }
    work();
  }
  std::vector<CowString> below;
  for (std::vector<CowString>& names : found)
    below.insert(below.end(), std::make_move_iterator(names.begin()),
                 std::make_move_iterator(names.end()));
  return below;
}

}  // namespace

bool removeWorkingFolder(platform::PlatformAccess& side, const CowString& folder) {
  bool isFolder = false;
  if (folder.isEmpty() || !side.exists(folder, &isFolder)) return true;
  // Level by level from the top the files go; then the emptied folders,
  // the deepest first.
  std::vector<std::vector<CowString>> levels{{folder}};
  while (!levels.back().empty()) levels.push_back(emptyFolders(side, levels.back()));
  bool removed = false;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    for (const CowString& path : *level) {
      removed = side.removeDirectory(path);
      if (!removed) logError(u"The folder " + path + u" could not be removed");
    }
  }
  return removed;
}

void clearWorkingFolders(InstallerController& controller) {
  // The write-speed calibration's folder in the target folder.
  if (const PathResolver* resolver = controller.getPathResolver()) {
    platform::PlatformAccess& target = *controller.getHalOut();
    const CowString folder = calibrationFolder(resolver->baseFolder());
    bool isFolder = false;
    if (target.exists(folder, &isFolder) && isFolder) {
      logInfo(u"Removing the folder " + folder + u" an earlier run left");
      removeWorkingFolder(target, folder);
    }
  }
  platform::PlatformAccess& installerSide = *controller.getHalIn();
  CowString temp;
  if (installerSide.getTempPath(temp) && !temp.isEmpty()) {
    std::vector<CowString> working;
    const core::InstallData& data = controller.getInstallData();
    for (int i = 0; i < data.customActionCount(); ++i) {
      const CowString name = data.customAction(i)->fullName();
      if (isPlainPackageName(name)) working.push_back(platform::joinPath(temp, name));
    }
    if (const std::shared_ptr<RedistributableInstaller> redistributables =
            controller.getRedistributables()) {
      for (const auto& [name, entry] : redistributables->catalogue()) {
        if (isPlainPackageName(name)) working.push_back(platform::joinPath(temp, name));
      }
    }
    for (const CowString& folder : working) {
      bool isFolder = false;
      if (!installerSide.exists(folder, &isFolder) || !isFolder) continue;
      logInfo(u"Removing the folder " + folder + u" an earlier run left");
      removeWorkingFolder(installerSide, folder);
    }
  }
  clearEndedWorkingFolders(installerSide, controller.getTempFolder());
}

}  // namespace instlogic

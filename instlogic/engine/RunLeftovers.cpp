/*
 * Takes leftovers of earlier installer runs off the disk and finishes a half-done swap of the
 * installer copy. Two parsers get a process id out of a file or folder name, a probe asks the
 * system whether that process still runs, and the clearing loops skip names that give no id or a
 * running one. The product's own folders carry no id and go whenever they are found. Target and
 * data folders are reached through the controller's output side, the temporary folder through its
 * input side. The installer copy must be settled before clearEndedTemporaries sees the same
 * folder, since that call would delete the new copies still needed.
 */
#include "instlogic/engine/RunLeftovers.h"

#include <map>
#include <string>
#include <unordered_set>

#include "core/model/ContentTree.h"
#include "core/model/CustomAction.h"
#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/ProductRecords.h"
#include "instlogic/engine/WriteSpeedCalibration.h"
#include "instlogic/installed/InstalledLog.h"
#include "instlogic/package/FeaturePackageFormat.h"
#include "instlogic/package/PathResolver.h"
#include "instlogic/redist/RedistributableInstaller.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/FileFinder.h"
#include "platform/FolderTrees.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/Events.h"
#include "shim/kernel/Handles.h"
#include "shim/kernel/Processes.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The number of the digits from `at` to `end` (exclusive); none when there
// are none, another character or more than 32 bits.
std::optional<std::uint32_t> numberIn(const CowString& text, int at, int end) {
  // Callers pass ranges they have not checked for length, so a name that lacks its digits is
  // turned down here.
  if (at >= end) return std::nullopt;
  std::uint64_t value = 0;
  for (int i = at; i < end; ++i) {
    if (!isDigit(text[i])) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - u'0');
    // Checked after each digit, so the 64-bit value cannot wrap at the next multiplication:
    // 4294967295 is returned, 4294967296 gives none.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The handle serves as a probe and is closed at once. Ids are reused by the system, so a leftover
// whose id now belongs to another process counts as in use and waits for a later run.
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
  // After a successful search the finder already stands on the first match, so its name is read
  // before next() is called.
  do {
    finder->name(name);
    // A pattern can match files and folders alike, so the kind is checked per entry. Without the
    // test for "." and ".." addFolderTree would descend into the same folder without end.
    if (finder->isFolder() == folders && name != u"." && name != u"..") names.push_back(name);
  } while (finder->next());
  return names;
}

// The folder and every folder below it.
void addFolderTree(platform::PlatformAccess& side, const CowString& folder,
                   std::vector<CowString>& folders) {
  // A folder comes before its subfolders in the list. It is added before it is listed, so one that
  // yields no names still appears and simply ends the recursion there.
  folders.push_back(folder);
  for (const CowString& name : namesIn(side, folder, true)) {
    addFolderTree(side, platform::joinPath(folder, name), folders);
  }
}

// Collects the folders below a node depth first, leaving out the node itself. A child's name is
// not joined to its parent's, so the later search takes it as a whole path.
void addFolders(const core::ContentNode& node, std::vector<CowString>& folders) {
  for (unsigned i = 0; i < node.childCount(); ++i) {
    const std::shared_ptr<core::ContentNode> child = node.child(i);
    if (child->isFile()) continue;
    folders.push_back(child->name());
    addFolders(*child, folders);
  }
}

}  // namespace

// Works from both ends towards the id. In "a.dll.~ab1234-2.tmp" stop is 15, the mark is at 5, the
// letters end at 9 and the dash is at 13, so the digits from 9 to 13 give 1234.
std::optional<std::uint32_t> temporaryNameProcess(const CowString& name) {
  // "<file>.~<letters><pid>-<n>.tmp"
  const CowString end(u".tmp");
  if (name.length() <= end.length() ||
      zelutils::compareNoCase(name.right(end.length()), end) != 0) {
    return std::nullopt;
  }
  const int stop = name.length() - end.length();
  int mark = -1;
  // Searched from the right, so a file whose own name contains ".~" is still split at the writer's
  // mark. Starting at stop - 2 keeps name[i + 1] in front of the ending.
  for (int i = stop - 2; i >= 0; --i) {
    if (name[i] == u'.' && name[i + 1] == u'~') {
      mark = i;
      break;
    }
  }
  // Covers both a missing mark (-1) and a name that begins with it (0), which has no file name in
  // front.
  if (mark <= 0) return std::nullopt;
  int at = mark + 2;
  while (at < stop && isLetter(name[at])) ++at;
  if (at == mark + 2) return std::nullopt;
  int dash = at;
  while (dash < stop && name[dash] != u'-') ++dash;
  // The number behind the dash is checked but not returned: it must be there for the name to count
  // as a writer's. A missing id, with the dash right after the letters, is caught by the next
  // call.
  if (dash == stop || !numberIn(name, dash + 1, stop)) return std::nullopt;
  return numberIn(name, at, dash);
}

// The part after the dash is optional, but must be a number when the dash is there: "<prefix>812"
// and "<prefix>812-3" both give 812, while "<prefix>812-" and "<prefix>812x" give none.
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

void clearEndedTemporaries(platform::PlatformAccess& side, const std::vector<CowString>& folders) {
  // A folder named twice (the target folder's tree and the installed log
  // name the same ones) is listed once; only the temporary names are looked
  // at, not the product's files beside them.
  std::unordered_set<std::u16string> listed;
  for (const CowString& folder : folders) {
    // The set holds folded keys, so two spellings that fold to the same key count as one folder;
    // the second insert reports false and the folder is skipped.
    if (!listed.insert(platform::foldedPathKey(folder)).second) continue;
    for (const CowString& name : namesIn(side, folder, false, u"*.tmp")) {
      const std::optional<std::uint32_t> process = temporaryNameProcess(name);
      // A .tmp file named in some other way gives no id and stays, since it may belong to another
      // program.
      if (!process || processRunning(*process)) continue;
      const CowString path = platform::joinPath(folder, name);
      if (side.deleteFile(path)) {
        logInfo(u"Deleted the temporary file " + path + u" of an earlier run");
      } else {
        logError(u"The temporary file " + path + u" of an earlier run could not be deleted");
      }
    }
  }
}

void clearEndedWorkingFolders(platform::PlatformAccess& side, const CowString& own) {
  CowString temp;
  if (!side.getTempPath(temp)) return;
  for (const CowString& name : namesIn(side, temp, true)) {
    const std::optional<std::uint32_t> process = workingFolderProcess(name);
    if (!process || processRunning(*process)) continue;
    const CowString path = platform::joinPath(temp, name);
    // The run's own folder is kept by its path as well, whatever id its name carries. The
    // comparison ignores case but not other differences in spelling.
    if (zelutils::compareNoCase(path, own) == 0) continue;
    // The contents go first because a folder that is not empty cannot be removed. The outcome is
    // judged by the removal of the folder itself.
    platform::deleteTree(side, path);
    if (side.removeDirectory(path)) {
      logInfo(u"Deleted the working folder " + path + u" of an earlier run");
    } else {
      logError(u"The working folder " + path + u" of an earlier run could not be deleted");
    }
  }
}

// The attribute is changed only after a plain deletion has failed, so ordinary files cost one
// call.
bool deleteFileAnyway(platform::PlatformAccess& side, const CowString& path) {
  if (side.deleteFile(path)) return true;
  return side.clearReadOnly(path) && side.deleteFile(path);
}

bool removeWorkingFolder(platform::PlatformAccess& side, const CowString& folder) {
  bool isFolder = false;
  // An empty path or a missing folder counts as success, so callers need not check first.
  if (folder.isEmpty() || !side.exists(folder, &isFolder)) return true;
  for (const platform::FolderEntry& entry : platform::listFolder(side, folder)) {
    const CowString path = platform::joinPath(folder, entry.name);
    if (entry.isFolder) {
      // The result is not needed: a subfolder that stays makes the removal of this folder fail
      // below, and so false reaches the outermost caller. The loop goes on after a failure, to
      // clear as much as it can.
      removeWorkingFolder(side, path);
    } else if (!deleteFileAnyway(side, path)) {
      logError(u"The file " + path + u" could not be deleted");
    }
  }
  if (side.removeDirectory(folder)) return true;
  logError(u"The folder " + folder + u" could not be removed");
  return false;
}

void settleInterruptedInstallerCopy(platform::PlatformAccess& side, const CowString& folder) {
  if (folder.isEmpty()) return;
  constexpr std::size_t kFiles = 2;
  // Index 0 is the program and 1 the payload. The copies and asides below use the same index, and
  // the test for begun renames depends on this order.
  const CowString names[kFiles] = {kCopyProgramFileName, kCopyPayloadFileName};
  // What each ended process left beside each file: its new copy and the old
  // file it moved aside.
  struct Traces {
    CowString copies[kFiles];
    CowString asides[kFiles];
  };
  // Grouped by process, so that the files of one run are judged together and never mixed with
  // those of another.
  std::map<std::uint32_t, Traces> byProcess;
  for (std::size_t i = 0; i < kFiles; ++i) {
    const CowString prefix = names[i] + u".~";
    for (const CowString& name : namesIn(side, folder, false, prefix + u"*.tmp")) {
      const std::optional<std::uint32_t> process = temporaryNameProcess(name);
      if (!process || processRunning(*process)) continue;
      const CowString tag = name.midFrom(prefix.length());
      const auto tagged = [&](const char16_t* wanted) {
        const CowString text(wanted);
        // A digit must follow the tag, so that a tag does not match a longer one that starts with
        // it: "ab" fits "ab12-1.tmp" but not "abc12-1.tmp".
        return zelutils::compareNoCase(tag.left(text.length()), text) == 0 &&
               tag.length() > text.length() && isDigit(tag[text.length()]);
      };
      const CowString path = platform::joinPath(folder, name);
      if (tagged(kCopyTemporaryTag)) byProcess[*process].copies[i] = path;
      if (tagged(platform::kReplacedFileTag)) byProcess[*process].asides[i] = path;
    }
  }
  const auto there = [&](std::size_t i) {
    return side.exists(platform::joinPath(folder, names[i]), nullptr);
  };
  for (const auto& [process, traces] : byProcess) {
    // The renames had begun once an old file went aside, or, where there was
    // none (a first installation), once the program took its place while the
    // payload, written after it and moved in after it, still waits.
    const bool renaming =
        !traces.asides[0].isEmpty() || !traces.asides[1].isEmpty() ||
        (traces.copies[0].isEmpty() && there(0) && !traces.copies[1].isEmpty() && !there(1));
    // With both copies waiting and nothing moved aside, the test on copies[0] fails and the run is
    // passed over: its copies may be cut short. With the program in place and just the payload's
    // copy left, all four conditions hold and the work goes on.
    if (!renaming) continue;
    bool settled = true;
    for (std::size_t i = 0; i < kFiles; ++i) {
      // No copy under a temporary name means there is nothing to move for this file, as when its
      // rename was already done.
      if (traces.copies[i].isEmpty()) continue;
      const CowString path = platform::joinPath(folder, names[i]);
      if (!platform::replaceFile(side, traces.copies[i], path)) {
        logError(u"The installer copy " + path + u" that an earlier run was replacing could " +
                 u"not be put in place");
        settled = false;
      }
    }
    // The old files are given up only when no replacement failed; otherwise this step leaves them
    // where they are.
    if (!settled) continue;
    for (const CowString& aside : traces.asides) {
      // A failure here is not fatal: the file keeps its temporary name, which
      // clearEndedTemporaries also recognizes.
      if (!aside.isEmpty()) deleteFileAnyway(side, aside);
    }
    logInfo(u"The replacement of the installer copy in " + folder +
            u" that an earlier run left was finished");
  }
}

// Gathers the paths first, in one list for each side, and then clears them. Nothing here asks for
// a process id, because these folders have fixed names.
void clearProductLeftovers(InstallerController& controller) {
  platform::PlatformAccess& target = *controller.getHalOut();
  std::vector<CowString> folders;
  if (const PathResolver* resolver = controller.getPathResolver()) {
    folders.push_back(calibrationFolder(resolver->baseFolder()));
  }
  platform::PlatformAccess& installerSide = *controller.getHalIn();
  CowString temp;
  std::vector<CowString> working;
  // Without a temporary path the names would be joined to nothing and point somewhere else, so no
  // working folder is gathered then.
  if (installerSide.getTempPath(temp) && !temp.isEmpty()) {
    const core::InstallData& data = controller.getInstallData();
    for (int i = 0; i < data.customActionCount(); ++i) {
      const CowString name = data.customAction(i)->fullName();
      // The joined path is later emptied and removed as a whole, so a name from the package data
      // must pass this check before it becomes part of a path.
      if (isPlainPackageName(name)) working.push_back(platform::joinPath(temp, name));
    }
    if (const std::shared_ptr<RedistributableInstaller> redistributables =
            controller.getRedistributables()) {
      for (const auto& [name, entry] : redistributables->catalogue()) {
        if (isPlainPackageName(name)) working.push_back(platform::joinPath(temp, name));
      }
    }
  }
  const auto clear = [](platform::PlatformAccess& side, const CowString& folder) {
    bool isFolder = false;
    // A file that happens to have the folder's name is left alone.
    if (!side.exists(folder, &isFolder) || !isFolder) return;
    logInfo(u"Removing the folder " + folder + u" an earlier run left");
    removeWorkingFolder(side, folder);
  };
  for (const CowString& folder : folders) clear(target, folder);
  for (const CowString& folder : working) clear(installerSide, folder);
}

// Builds one list of folders from several sources and hands it on at the end. The sources may
// overlap, since clearEndedTemporaries drops repeated folders.
void clearEndedProcessLeftovers(InstallerController& controller,
                                const std::vector<CowString>& madeFolders) {
  std::vector<CowString> folders = madeFolders;
  // The whole target folder (a first installation that was interrupted has
  // no installed log that would name its folders), unless it is the
  // device's or a storage's root.
  if (const PathResolver* resolver = controller.getPathResolver()) {
    const CowString target = resolver->baseFolder();
    if (platform::isVolumeRoot(*controller.getHalOut(), target)) {
      // At a root just the files directly in it are searched; walking the tree would go through
      // the whole volume.
      folders.push_back(target);
    } else {
      addFolderTree(*controller.getHalOut(), target, folders);
    }
  }
  if (const std::shared_ptr<InstalledLog> log = controller.getInstalledLog()) {
    for (unsigned i = 0; i < log->getFeatureCount(); ++i) {
      addFolders(*log->getFeature(i)->contentRoot(), folders);
    }
  }
  const CowString dataFolder = controller.getInstallerDataFolder();
  // An empty path means there is no data folder, and then the rollback folder is not searched
  // either.
  if (!dataFolder.isEmpty()) {
    folders.push_back(dataFolder);
    folders.push_back(controller.getRollbackFolder());
  }
  clearEndedTemporaries(*controller.getHalOut(), folders);
  clearEndedWorkingFolders(*controller.getHalIn(), controller.getTempFolder());
}

}  // namespace instlogic

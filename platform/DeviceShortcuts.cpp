/*
 * Writes, lists and deletes the files that make up a shortcut, at places chosen by the device
 * kind. The create, list and remove calls each ask the platform for the kind, check the names and
 * then branch: total-station kinds get one launcher ini file, the other kinds link files, whose
 * folders linkPlaces works out for creating and listing. No state is kept between calls, so
 * removal works out the paths again from the name, the position and the kind.
 */
#include "platform/DeviceShortcuts.h"

#include <optional>

#include "core/model/InstallItems.h"
#include "platform/DeviceKind.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/SystemInfo.h"
#include "zelutils/Logger.h"

namespace platform {

using zelutils::CowStringA;

namespace {

// Any other position value is treated as the desktop on the kinds that tell the two apart (Rx9 and
// Qn6).
constexpr std::int32_t kLinkPosMenuPrograms = 1;

constexpr const char16_t* kDesktopFolder = u"\\Windows\\Desktop";
constexpr const char16_t* kColdBootProgramsFolder =
    u"\\SystemCF\\QQStartup\\ColdBootCopy\\Windows\\Programs";
constexpr const char16_t* kColdBootDesktopFolder =
    u"\\SystemCF\\QQStartup\\ColdBootCopy\\Windows\\Desktop";
constexpr const char16_t* kBootProgramsFolder = u"\\HARDDISK\\Windows\\BOOT\\Programs\\";
constexpr const char16_t* kBootDesktopFolder = u"\\HARDDISK\\Windows\\BOOT\\DESKTOP\\";

// A name that stays inside the folder it is put into. Logs the refusal.
bool isPlainName(const CowString& name, const char16_t* what) {
  // The search finds ".." anywhere, so "a..b" is refused as well. An empty name passes here; the
  // link and launcher functions test for that themselves.
  const bool plain = name.find(u'\\') < 0 && name.find(u'/') < 0 &&
                     name.view().find(u"..") == CowString::View::npos;
  if (!plain)
    zelutils::logW(u"Shortcut refused: the %s \"%s\" leaves its folder", what, name.c_str());
  return plain;
}

// These kinds use a launcher ini file in place of links, so callers test for them before
// linkPlaces, whose default case would send them to the programs menu.
bool isLauncherKind(std::int32_t kind) {
  return kind == DeviceKindTsOnboard || kind == DeviceKindTsKs300e || kind == DeviceKindTsMorwen;
}

// The folders a shortcut's link files go to on a device kind that uses links.
struct LinkPlaces {
  CowString first;
  // A copy kept on persistent storage; its folder is created before writing.
  std::optional<CowString> second;
};

// False when a special folder cannot be read (nothing may then be written
// relative to an empty folder).
bool linkPlaces(PlatformAccess& platform, std::int32_t kind, const ShortcutSpec& shortcut,
                LinkPlaces& places) {
  const bool programs = shortcut.linkPos == kLinkPosMenuPrograms;
  switch (kind) {
    case DeviceKindRx9:
      if (!programs) {
        places.first = kDesktopFolder;
        places.second = CowString(kColdBootDesktopFolder);
        return true;
      }
      // Set before the special folder is asked for, so the second place is filled in even when the
      // result is false; create and remove then still handle that copy but report failure.
      places.second = CowString(kColdBootProgramsFolder);
      return platform.getSpecialFolderPath(CSIDL_STARTMENU, places.first);
    case DeviceKindQn6:
      if (!programs) {
        places.first = kDesktopFolder;
        places.second = CowString(kBootDesktopFolder);
        return true;
      }
      places.second = joinPath(kBootProgramsFolder, shortcut.folderName);
      return platform.getSpecialFolderPath(CSIDL_STARTMENU, places.first);
    case DeviceKindNv2:
      return platform.getSpecialFolderPath(CSIDL_STARTMENU, places.first);
    default:
      // DeviceKindNone ends here too, so a device whose kind was not detected gets its link in the
      // programs menu.
      return platform.getSpecialFolderPath(CSIDL_PROGRAMS, places.first);
  }
}

// The shortcut's names may be used on this device kind.
bool hasPlainNames(std::int32_t kind, const ShortcutSpec& shortcut) {
  if (!isPlainName(shortcut.name, u"name")) return false;
  // The folder name becomes part of a path only for the programs menu of the Qn6, so an odd folder
  // name does not block shortcuts elsewhere.
  return kind != DeviceKindQn6 || shortcut.linkPos != kLinkPosMenuPrograms ||
         isPlainName(shortcut.folderName, u"folder name");
}

// Writes the text in one call; true when all of it was written. A file that
// could not be written whole is deleted again.
bool writeTextFile(PlatformAccess& platform, const CowString& path,
                   const std::initializer_list<CowStringA>& lines) {
  const std::int32_t file = platform.openFileForWrite(path);
  if (file == kNoFile) return false;
  bool written = true;
  for (const CowStringA& line : lines) {
    if (platform.writeFile(file, line.c_str(), line.length()) != line.length()) {
      written = false;
      break;
    }
  }
  // The file is closed before the result is judged: a failed close counts as a failed write, and
  // the deletion below works on a file already closed.
  const bool closed = platform.closeFile(file);
  if (written && closed) return true;
  platform.deleteFile(path);
  return false;
}

// A missing file gives false without a delete being tried, so removing the same link a second time
// fails.
bool deleteExistingFile(PlatformAccess& platform, const CowString& path) {
  return platform.exists(path, nullptr) && platform.deleteFile(path);
}

CowString linkPath(const CowString& folder, const CowString& name) {
  return folder + u"\\" + name + u".lnk";
}

}  // namespace

CowString launcherEntryPath(const CowString& name) {
  CowString fileName = name;
  // "My App" becomes /ROMDisk2/INI/My_App.ini. Names that differ only in a blank against "_" share
  // one entry file.
  fileName.replaceChar(u' ', u'_');
  return kLauncherEntryFolder + fileName + u".ini";
}

bool writeLinkFile(PlatformAccess& platform, const CowString& folder, const CowString& name,
                   const CowString& target) {
  // An empty name would address a file called just ".lnk", so it is refused before the path is
  // built.
  if (name.isEmpty() || !isPlainName(name, u"name")) return false;
  const CowStringA ansiTarget(target.c_str());
  CowStringA text;
  // The 2 counts the quotation marks: the 10-byte target \App\a.exe gives 12#"\App\a.exe". The
  // length is taken after the conversion to ANSI, as the byte count can differ from the number of
  // UTF-16 characters.
  text.format("%d#\"%s\"", ansiTarget.length() + 2, ansiTarget.c_str());
  return writeTextFile(platform, linkPath(folder, name), {text});
}

bool deleteLinkFile(PlatformAccess& platform, const CowString& folder, const CowString& name) {
  if (name.isEmpty() || !isPlainName(name, u"name")) return false;
  return deleteExistingFile(platform, linkPath(folder, name));
}

bool writeLauncherEntry(PlatformAccess& platform, const CowString& name, const CowString& target,
                        bool endNotification) {
  if (name.isEmpty() || !isPlainName(name, u"name")) return false;
  CowStringA viewName;
  viewName.format("view_name=%s\r\n", CowStringA(name.c_str()).c_str());
  CowStringA exePath;
  exePath.format("exe_path=%s\r\n", CowStringA(target.c_str()).c_str());
  return writeTextFile(
      platform, launcherEntryPath(name),
      {CowStringA("[Launcher]\r\n"), viewName, exePath,
       CowStringA(endNotification ? "end_notification=ON\r\n" : "end_notification=OFF\r\n"),
       CowStringA("display_order = 2\r\n"), CowStringA("full_screen=ON\r\n")});
}

bool deleteLauncherEntry(PlatformAccess& platform, const CowString& name) {
  if (name.isEmpty() || !isPlainName(name, u"name")) return false;
  return deleteExistingFile(platform, launcherEntryPath(name));
}

ShortcutSpec shortcutSpecOf(const core::Shortcut& shortcut) {
  return ShortcutSpec{shortcut.name(), shortcut.linkPos(), shortcut.folderName()};
}

std::vector<CowString> deviceShortcutFiles(PlatformAccess& platform, const ShortcutSpec& shortcut) {
  std::vector<CowString> files;
  std::int32_t kind = DeviceKindNone;
  platform.getDeviceType(kind, false);
  // The empty name is tested here because linkPath and launcherEntryPath check nothing themselves.
  if (!hasPlainNames(kind, shortcut) || shortcut.name.isEmpty()) return files;
  if (isLauncherKind(kind)) {
    files.push_back(launcherEntryPath(shortcut.name));
    return files;
  }
  LinkPlaces places;
  if (!linkPlaces(platform, kind, shortcut, places)) return files;
  files.push_back(linkPath(places.first, shortcut.name));
  if (places.second) files.push_back(linkPath(*places.second, shortcut.name));
  return files;
}

bool createDeviceShortcut(PlatformAccess& platform, const ShortcutSpec& shortcut,
                          const CowString& target) {
  std::int32_t kind = DeviceKindNone;
  platform.getDeviceType(kind, false);
  if (!hasPlainNames(kind, shortcut)) return false;
  if (isLauncherKind(kind)) {
    return writeLauncherEntry(platform, shortcut.name, target, kind == DeviceKindTsMorwen);
  }
  LinkPlaces places;
  const bool found = linkPlaces(platform, kind, shortcut, places);
  bool written = found && writeLinkFile(platform, places.first, shortcut.name, target);
  if (places.second) {
    // writeLinkFile does not make the folder, so that comes first; if it cannot be made, the copy
    // is not tried. A first link already written stays in place when the copy fails, and the
    // result is then false.
    const bool copied = createDirectories(platform, *places.second) &&
                        writeLinkFile(platform, *places.second, shortcut.name, target);
    written = written && copied;
  }
  return written;
}

bool removeDeviceShortcut(PlatformAccess& platform, const ShortcutSpec& shortcut) {
  std::int32_t kind = DeviceKindNone;
  platform.getDeviceType(kind, false);
  if (!hasPlainNames(kind, shortcut)) return false;
  if (isLauncherKind(kind)) return deleteLauncherEntry(platform, shortcut.name);
  if (kind == DeviceKindNv2) {
    // The start-menu link goes first; the programs menu's answers.
    CowString startMenu;
    if (platform.getSpecialFolderPath(CSIDL_STARTMENU, startMenu)) {
      deleteLinkFile(platform, startMenu, shortcut.name);
    }
    CowString programs;
    return platform.getSpecialFolderPath(CSIDL_PROGRAMS, programs) &&
           deleteLinkFile(platform, programs, shortcut.name);
  }
  LinkPlaces places;
  const bool found = linkPlaces(platform, kind, shortcut, places);
  bool deleted = found && deleteLinkFile(platform, places.first, shortcut.name);
  if (places.second) {
    // Deleted in a statement of its own, so that a missing first link does not keep the copy from
    // being removed; behind the && it would be skipped.
    const bool copyDeleted = deleteLinkFile(platform, *places.second, shortcut.name);
    deleted = deleted && copyDeleted;
  }
  return deleted;
}

}  // namespace platform

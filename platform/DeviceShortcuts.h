// Shortcuts on the device. A shortcut is a small text file ending in ".lnk"
// in the programs menu, the start menu or on the desktop; some devices keep a
// second copy of their desktop and menus that is restored at a cold boot, and
// the total-station computers show programs through a launcher that reads one
// ini file per entry instead. The places follow the device kind. Everything
// is written and deleted through the platform access it is given.
//
// Names come from the install data: a shortcut name or folder name that
// holds "\", "/" or ".." is refused (false and a log line), so nothing is
// ever written or deleted outside the shortcut folders or the launcher's
// folder.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/PlatformAccess.h"

namespace core {
class Shortcut;
}  // namespace core

namespace platform {

// The launcher's folder of entries; an entry is named after its shortcut
// with every blank turned into "_", and the extension ".ini".
inline constexpr const char16_t* kLauncherEntryFolder = u"/ROMDisk2/INI/";

// What a shortcut item says about its places.
struct ShortcutSpec {
  CowString name;            // the link's file name without ".lnk"; the launcher's view name
  std::int32_t linkPos = 0;  // core::ShortcutPosition: 1 programs menu, 0 desktop
  CowString folderName;      // a sub-folder of the programs menu (device kind Qn6)
};

// The shortcut of an install item.
ShortcutSpec shortcutSpecOf(const core::Shortcut& shortcut);

// The files of the shortcut on the device kind (getDeviceType, not forced):
// its link files or its launcher entry; none when a special folder cannot be
// read or a name is refused. The installation makes the folders that are
// missing, and records them as the product's, before it writes the
// shortcut; a run that may be rolled back saves the files before it removes
// the shortcut, so that the rollback puts back the very bytes.
std::vector<CowString> deviceShortcutFiles(PlatformAccess& platform, const ShortcutSpec& shortcut);

// Writes the link files or launcher entries of the device kind
// (getDeviceType, not forced). Where there are two places both are written
// (the folder of the second created first) and the result is true only when
// both were.
bool createDeviceShortcut(PlatformAccess& platform, const ShortcutSpec& shortcut,
                          const CowString& target);

// Deletes them again; true only when every link deleted was there. On the
// Nv2 the start-menu link is deleted, then the programs-menu link, and the
// result is that of the second.
bool removeDeviceShortcut(PlatformAccess& platform, const ShortcutSpec& shortcut);

// folder + "\" + name + ".lnk", holding "<n>#"<target>"" in the ANSI code
// page, n being the target's ANSI byte count plus 2; no terminator, no line
// end. True only when the whole text was written.
bool writeLinkFile(PlatformAccess& platform, const CowString& folder, const CowString& name,
                   const CowString& target);
// False for an empty name and when the link does not exist; else the result
// of deleting it.
bool deleteLinkFile(PlatformAccess& platform, const CowString& folder, const CowString& name);

// The launcher's ini file for the entry, in the ANSI code page with CR LF
// line ends: "[Launcher]", "view_name=<name>", "exe_path=<target>",
// "end_notification=ON" or "=OFF", "display_order = 2", "full_screen=ON".
// True only when every line was written.
bool writeLauncherEntry(PlatformAccess& platform, const CowString& name, const CowString& target,
                        bool endNotification);
// As deleteLinkFile, for the launcher's ini file.
bool deleteLauncherEntry(PlatformAccess& platform, const CowString& name);

// The launcher entry's file path for a shortcut name.
CowString launcherEntryPath(const CowString& name);

}  // namespace platform

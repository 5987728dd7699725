// Whole files, copies between two platform-access objects (the installer side
// and the target side), folder chains and the writability test of a folder.
// Every file is reached through the platform-access object given.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/PlatformAccess.h"

namespace platform {

// The whole file. False (and no bytes) for an empty file, a file of 4 GiB or
// more, one that cannot be opened, or reads that end before its size.
bool readWholeFile(PlatformAccess& platform, std::vector<std::uint8_t>& bytes,
                   const CowString& path);

// Replaces the file with the bytes (an empty vector gives an empty file). The
// bytes go to a temporary file beside it first (`path` + ".~tmp"), flushed,
// which takes the file's place only once every byte is written; until then,
// and when anything fails, the old file stays as it was. True when the file
// holds exactly the bytes. (The records of a run go through its journal,
// RunJournal::writeWholeFile, which can also take them back.)
bool writeWholeFile(PlatformAccess& platform, const std::vector<std::uint8_t>& bytes,
                    const CowString& path);

// Puts the complete file `replacement` in the place of `path` (moving it,
// replacing an existing file). A platform that cannot replace on a move moves
// the old file aside first (`path` + ".~old") and brings it back when the
// replacement does not move; an old file that cannot be deleted then
// (read-only) is put back in its place. False when the file did not take the
// place.
bool replaceFile(PlatformAccess& platform, const CowString& replacement, const CowString& path);

// Writes the bytes into a file that is created or emptied first, and flushes
// it. False, and the file deleted, when not every byte was written.
bool writeNewFile(PlatformAccess& platform, const std::vector<std::uint8_t>& bytes,
                  const CowString& path);

// A name for a temporary file beside path that no other writer of this
// process takes: path, ".~", the tag, the process id, "-", a number counted
// through the process, ".tmp" ("a.dll.~in4711-3.tmp"). Writers create it
// new, so a file another process left under that name is never taken over.
CowString temporaryPathBeside(const CowString& path, const char16_t* tag);

// Copies a file from one platform-access object to another: the object's own
// copyFile (replacing the target) when both are one, otherwise in chunks of
// 8192 bytes through two handles. False at the first read or write that does
// not move a whole chunk; the partial target then stays.
bool copyFileBetweenPlatforms(const std::shared_ptr<PlatformAccess>& source,
                              const CowString& sourcePath,
                              const std::shared_ptr<PlatformAccess>& target,
                              const CowString& targetPath);

// Whether a file can be created in the folder: creates "testInstaller" there
// and deletes it again.
bool isFolderWritable(PlatformAccess& platform, const CowString& folder);

// Creates each missing folder of the path, outermost first, stopping at the
// first that cannot be made. True when the path then is a folder.
bool createDirectories(PlatformAccess& platform, const CowString& path);

}  // namespace platform

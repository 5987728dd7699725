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

// The lines of a record that a run appends to one line at a time, in UTF-8,
// each ended by "\n": a last line without its end was cut while it was
// written and is left out, and so are empty lines. None when the file cannot
// be read.
std::vector<CowString> readRecordLines(PlatformAccess& platform, const CowString& path);

// Replaces the file with the bytes (an empty vector gives an empty file). The
// bytes go to a temporary file beside it first, which takes the file's place
// only once every byte is written; until then, and when anything fails, the
// old file stays as it was. True when the file holds exactly the bytes.
bool writeWholeFile(PlatformAccess& platform, const std::vector<std::uint8_t>& bytes,
                    const CowString& path);

// The names a replacement through writeWholeFile and replaceFile may leave
// when it ends early: the file itself, its new content under its temporary
// name (`path` + ".~tmp") and the old file moved aside (`path` + ".~old").
struct ReplacementNames {
  CowString file;
  CowString temporary;
  CowString previous;
};
ReplacementNames replacementNames(const CowString& path);

// Puts the complete file `replacement` in the place of `path` (moving it,
// replacing an existing file). A platform that cannot replace on a move moves
// the old file aside first (`path` + ".~old") and brings it back when the
// replacement does not move, so one of the two always holds complete content
// under a known name; an old file that cannot be deleted then (read-only)
// is put back in its place. False when the file did not take the place.
bool replaceFile(PlatformAccess& platform, const CowString& replacement, const CowString& path);

// What settleInterruptedReplacement found and did.
enum class InterruptedReplacement {
  // No trace of a replacement: the file stands as it is.
  None,
  // The new content took the file's place.
  Finished,
  // The file kept (or got back) its old content.
  Undone,
  // A copy could not be moved into the place: the copies stay as they were
  // found.
  Unsettled,
};

// A replacement through writeWholeFile that ended early (a power loss) leaves
// the new content under its temporary name (`path` + ".~tmp"), the old file
// moved aside (`path` + ".~old"), or both, with or without `path` itself.
// Settles it as the run would have: the newest whole copy takes the place,
// which is the temporary file when its bytes are whole (`isWhole`; a file of
// no bytes never is), else the old one; the other copies go.
InterruptedReplacement settleInterruptedReplacement(
    PlatformAccess& platform, const CowString& path,
    const std::function<bool(const std::vector<std::uint8_t>&)>& isWhole);

// The tag of the temporary name (temporaryPathBeside) under which
// replaceFilesTogether moves an old file aside.
inline constexpr const char16_t* kReplacedFileTag = u"old";

// Puts several complete replacement files in the places of their targets,
// all or none: the targets that exist are first moved aside (beside
// themselves, tagged kReplacedFileTag), then each replacement moves in; when
// any step fails, the replacements that moved go back to their temporary
// names and the old files to their places. The caller deletes the
// replacements after a failure. True when every target holds its
// replacement; an old file moved aside that cannot be deleted then is added
// to asidesLeft (when given): it keeps its temporary name beside its target,
// which a later run clears.
bool replaceFilesTogether(PlatformAccess& platform,
                          const std::vector<std::pair<CowString, CowString>>& replacements,
                          std::vector<CowString>* asidesLeft = nullptr);

// Writes the bytes into a file that is created or emptied first. False, and
// the file deleted, when not every byte was written.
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

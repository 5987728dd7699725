// The free functions on paths and files that the whole system shares: the
// parts of a path, separator handling, existence tests, folder creation, file
// copying, tree deletion, folder moving and file times.
//
// Paths are device paths. Both "\" and "/" count as separators wherever a
// path is taken apart. The file-system work runs on the host path that the
// device stand-in maps a device path to; what the device keeps beside a file
// (its attributes) is changed through the stand-in's own calls. A host entry
// whose name the device cannot spell (one holding "\", which the device would
// read as a path) is never acted on: the tree functions leave it and report
// failure. Failures are reported by a false result; nothing here shows
// anything to the user.
#pragma once

#include "shim/kernel/Types.h"
#include "zelutils/zeltext/CowString.h"

namespace zelutils {

// ---- path parts (each returns a new string)

bool isSeparator(char16_t ch);
// Index of the last "\" or "/"; -1 for an empty path or when there is none.
int lastSeparatorIndex(const CowString& path);
// The index just behind the last separator; 0 when there is none.
int fileNamePos(const CowString& path);
// The part from fileNamePos on: "\a\b.txt" gives "b.txt", "\a\" gives "".
CowString fileNameOf(const CowString& path);
// The part before the last separator, without it; empty without a separator.
//   "\x\file.txt" gives "\x", "file.txt" gives ""
CowString directoryOf(const CowString& path);
// As directoryOf, with the separator: "\x\file.txt" gives "\x\".
CowString directoryWithSeparatorOf(const CowString& path);
// Every "/" replaced by "\".
CowString toBackslashes(const CowString& path);
// The path with "\" appended, unless it is empty or already ends with "\" or
// "/" ("C:/dir/" stays as it is).
CowString withTrailingSeparator(const CowString& path);
// Without one trailing separator; a bare "\" (or "/") stays.
CowString withoutTrailingSeparator(const CowString& path);

// Where the extension begins (its "."), or the length when there is none. The
// compound extensions ".kjf.zip", ".shp.zip" and ".icm.dgn" (in any case)
// count as one. Otherwise the last "." counts only when it stands in the file
// name behind its first character: "\a\.profile" and "\a.b\readme" have none.
int extensionPos(const CowString& path);
// The extension without its ".": "\a\b.kjf.zip" gives "kjf.zip".
CowString extensionOf(const CowString& path);
// The file name without its extension: "\a\archive.tar.gz" gives "archive.tar".
CowString fileTitle(const CowString& path);
// Everything before the extension: "\a\b.txt" gives "\a\b".
CowString withoutExtension(const CowString& path);
CowString concatChar(const CowString& text, char16_t ch);

// The device has no current directory of its own: relative paths are taken
// from the root, so this is "\".
CowString currentDirectory();

// ---- tests

// A directory search finds the path, as a file or a folder: a name with "*"
// or "?" answers for its first match. What the search does not find is not
// there: an empty path, a bad path, the root, a path ending in a separator.
bool fileExists(const CowString& path);
// The path is not empty and its attributes carry the directory bit.
bool isDirectory(const CowString& path);
// The path (with "/" read as "\") names a folder; false for an empty path.
bool isDirectoryPath(const CowString& path);

// ---- operations

// Creates the folder with all its missing parents. An empty path is success;
// true when a folder exists afterwards.
bool ensureDirectory(const CowString& path);

// Deletes a regular file (folders give false). A read-only file is deleted
// only with makeWritable, which clears its read-only attribute first.
bool deleteRegularFile(const CowString& path, bool makeWritable);

// Copies a file, creating the target's folder when missing. Relative paths
// are taken from the program folder (AppPaths). Without overwrite an existing
// target makes the copy fail; with it the target is replaced, read-only or
// not. The copy goes to a temporary file beside the target that replaces the
// target only once it is complete, so a failed copy leaves the old target as
// it was. The target takes the source's attributes.
bool copyFileCreatingFolder(const CowString& source, const CowString& target, bool overwrite);

// copyFileCreatingFolder(source, target, force) when the target is missing or
// force is true; otherwise true at once.
bool copyFileIfMissing(const CowString& source, const CowString& target, bool force);

// Deletes a file, or a folder with its whole content (read-only entries
// included). An empty path, the device root and the root of a storage folder
// are refused as failed checks (DBGCHK) and give false. True when everything
// was removed.
bool removeTree(const CowString& path);

// Deletes everything inside a folder, keeping the folder. Refuses what
// removeTree refuses; a path that is not a folder gives true.
bool emptyFolder(const CowString& path);

// Moves the content of a folder:
// - a missing source gives false; a target that is the source or lies inside
//   it is refused (false);
// - when the target is missing, its parent folders are created and the source
//   is renamed to it as a whole;
// - when the target is a folder, each regular file of the source is copied
//   into it (replacing what is there; the source's files stay), and with
//   recursive each sub-folder is merged the same way into an existing target
//   folder or renamed into place when that is missing. Without recursive,
//   sub-folders are left alone. An entry that fails is tried once more after
//   10 ms; a second failure makes the result false.
// With clearAttributes everything that arrives in the target gets the normal
// attribute (read-only, hidden and the like cleared).
bool moveFolder(const CowString& source, const CowString& target, bool recursive,
                bool clearAttributes);

// The three times of a file as platform file times; a null output is
// skipped. False when the file cannot be opened or read.
bool fileTimesByPath(const CowString& path, FILETIME* creation, FILETIME* lastAccess,
                     FILETIME* lastWrite);

}  // namespace zelutils

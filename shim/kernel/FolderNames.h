// Finding a host folder's entry by its device name without regard to case.
//
// A name that is not there as spelt needs the folder's whole listing; a
// folder being filled one file at a time would be listed once per file. So
// the names of a large folder, or of a small one listed a second time soon
// after the first, are kept, folded, once it was listed, and kept
// true through the host's change notices (inotify) for that folder: every
// entry made, removed or renamed there, by this process or any other, is
// reported with its name before the call that made it returns, and the
// notices are read before each answer. A folder is known by its device and
// inode number, never by its path, so a folder renamed or replaced above is
// listed again. Without notices (no instance to be had), after a lost
// notice (queue overflow) or in a forked child, folders are listed as
// before.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shim {

// The entry of the host folder `folder` whose device name equals `name`
// without regard to case; when several do, the smallest host name, so the
// answer never depends on the order of the host's directory. None when
// there is none or the folder cannot be read.
std::optional<std::string> findFoldedEntry(const std::string& folder, std::u16string_view name);

}  // namespace shim

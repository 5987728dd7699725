// The texts the installer shows for storages and sizes, and the program
// folder of a storage.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/PlatformAccess.h"

namespace platform {

// "1023 bytes" (below 1024, when allowBytes), else the size in "kB", "MB" or
// "GB" with `precision` decimals ("1.00 MB"). A negative precision counts as
// 0, one of 7 or more as 2.
CowString formatByteSize(std::uint64_t size, std::int32_t precision, bool allowBytes);

// The name shown for the device's root storage: the first of "Internal
// Storage", "Internal Memory" and "Main Storage" that no storage of the list
// already carries (without regard to case or a leading separator); "\" when
// all three are taken.
CowString rootStorageDisplayName(const std::vector<CowString>& storages);

// The folder of a storage listed by getStorageCards: "\" followed by a plain
// name, or the entry itself when it starts with a separator; with "\" as
// separator and without a trailing one (the root stays "\").
CowString storageFolder(const CowString& storage);

// The storage (an entry of getStorageCards, as listed) that holds the path:
// the longest one whose folder ("\" followed by a plain name, or the entry
// itself when it starts with a separator) covers the path up to a separator,
// without regard to case and with "/" read as "\". With nameTheRoot the root
// entry comes back as rootStorageDisplayName of the list. Empty when no
// storage holds the path.
CowString storageForPath(const CowString& path, PlatformAccess& platform, bool nameTheRoot);

// The top folder of a path ("\SD Card" of "\SD Card\Product", of "\SD Card"
// and of "\SD Card\") when the device has no folder of that name: the path
// names a storage the device does not have. Empty otherwise, for the root,
// and for the two folders a first installation may make there: the program
// folder of the root storage and, as the whole path, the product's own
// folder (`productFolder`, its name compared without regard to case).
CowString missingStorageFolder(const CowString& path, PlatformAccess& platform,
                               const CowString& productFolder);

// The folder for programs on a storage: the device's program-files folder
// when it lies on that storage, else the storage root joined with that
// folder's last name (with "Program Files" when the device has none).
CowString programFolderOnStorage(PlatformAccess& platform, const CowString& storageRoot);

}  // namespace platform

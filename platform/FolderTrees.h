// Walks over folder trees through a platform-access object: deleting their
// content and measuring it. A walk lists each folder twice: first its files,
// then its sub-folders, each entered and handled after its content. Files
// with an excluded extension are left alone; with keepNamedFolders, a
// sub-folder named like the title of such a file beside it ("data" beside an
// excluded "Data.sdf") is left alone too, without regard to case. Links are
// never followed: the platform reports a link as a file of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/PlatformAccess.h"

namespace platform {

// Told of the progress of a deletion (the installation observer is one).
class DeleteProgressSink {
 public:
  virtual ~DeleteProgressSink() = default;
  // Once, before anything is deleted: how many files will be handled.
  virtual void begin(std::uint64_t totalFiles) = 0;
  // After each file, with the running count from 1.
  virtual void onFile(const CowString& path, std::uint64_t index) = 0;
  // Once, after the last folder.
  virtual void end() = 0;
};

// Removes a file or an emptied folder in place of the platform access's
// own delete and removal (a run that writes its changes down first).
class TreeRemover {
 public:
  virtual ~TreeRemover() = default;
  virtual void removeFile(const CowString& path) = 0;
  virtual void removeFolder(const CowString& path) = 0;
};

// True for a path that names the device root ("", "\", "\.." and the like)
// or a storage card's own folder ("\Storage Card"): folders no deletion
// may empty or remove.
bool isVolumeRoot(PlatformAccess& platform, const CowString& path);

// Deletes the content of each listed folder that exists (the folders
// themselves stay). A list naming a volume root (isVolumeRoot) is refused
// whole: nothing is deleted, the result is false and the last error
// ERROR_ACCESS_DENIED. A walk from the root never enters a storage card.
// With a sink the files are counted first: when there are none, nothing is
// deleted (empty sub-folders stay too) and the result is false. False also
// for an empty list; single files or folders that cannot be deleted are
// passed over.
bool deleteTrees(PlatformAccess& platform, const std::vector<CowString>& folders,
                 const std::vector<CowString>& excludedExtensions, bool keepNamedFolders,
                 DeleteProgressSink* sink);

// deleteTrees keeping the folders named like excluded files; with a
// remover, each file and folder goes through it.
bool deleteTreesKeepingNamed(PlatformAccess& platform, const std::vector<CowString>& folders,
                             const std::vector<CowString>& excludedExtensions,
                             DeleteProgressSink* sink, TreeRemover* remover = nullptr);

// Empties one folder; the folder itself stays (removeDirectory takes it
// away afterwards).
bool deleteTree(PlatformAccess& platform, const CowString& folder,
                DeleteProgressSink* sink = nullptr);

// One entry of a folder listing.
struct FolderEntry {
  CowString name;
  std::uint64_t size = 0;
  bool isFolder = false;
};

// One level of the folder, without "." and ".."; nothing when it cannot be
// listed or is empty.
std::vector<FolderEntry> listFolder(PlatformAccess& platform, const CowString& folder);

// The total size of the files below the folder that are not excluded (folders
// named like excluded files are not entered); 0 when the folder does not
// exist. A set cancel flag ends the walk with what was counted so far.
std::uint64_t directorySize(PlatformAccess& platform, const CowString& folder,
                            const std::vector<CowString>& excludedExtensions,
                            const std::atomic<bool>* cancel = nullptr);

}  // namespace platform

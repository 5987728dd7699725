/*
 * Walks folder trees to delete them, add up their file sizes or count their files, and lists
 * single folders. One recursive walk does the first three: it picks the files and folders and
 * hands them to a visitor if there is one, so counting, sizing and deleting share the same
 * exclusion rules. Deletion first refuses volume roots, then, if there is a progress sink, counts
 * the files for its total before the walk that deletes. The folders passed in are not removed
 * themselves, only what is inside them.
 */
#include "platform/FolderTrees.h"

#include <memory>
#include <set>
#include <string>

#include "platform/PathText.h"
#include "shim/kernel/CaseTable.h"
#include "shim/kernel/Errors.h"
#include "zelutils/fs/FileFunctions.h"

namespace platform {

namespace {

// What a walk does with each file, and with each sub-folder once its content
// was walked.
class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  virtual void onFile(PlatformAccess& platform, const FileFinder& finder,
                      const CowString& path) = 0;
  virtual void onFolderDone(PlatformAccess& platform, const FileFinder& finder,
                            const CowString& path) = 0;
};

// With a remover given, deletions go through it instead of the platform. Results are not looked
// at, so a file that cannot be deleted does not stop the walk.
class DeletingVisitor : public TreeVisitor {
 public:
  explicit DeletingVisitor(TreeRemover* remover) : remover_(remover) {}
  void onFile(PlatformAccess& platform, const FileFinder&, const CowString& path) override {
    if (remover_ != nullptr) {
      remover_->removeFile(path);
    } else {
      platform.deleteFile(path);
    }
  }
  void onFolderDone(PlatformAccess& platform, const FileFinder&, const CowString& path) override {
    if (remover_ != nullptr) {
      remover_->removeFolder(path);
    } else {
      platform.removeDirectory(path);
    }
  }

 private:
  TreeRemover* remover_;
};

class SizeVisitor : public TreeVisitor {
 public:
  void onFile(PlatformAccess&, const FileFinder& finder, const CowString&) override {
    total += finder.size();
  }
  void onFolderDone(PlatformAccess&, const FileFinder&, const CowString&) override {}

  std::uint64_t total = 0;
};

std::u16string folded(const CowString& text) {
  std::u16string result(text.view());
  for (char16_t& c : result) c = shim::caseFold(c);
  return result;
}

// The parts of a path after "." and ".." are resolved on the text, never
// above the root.
std::vector<CowString> resolvedParts(const CowString& path) {
  std::vector<CowString> tokens, parts;
  splitText(path, u"\\/", tokens);
  for (CowString& token : tokens) {
    if (token == u".") continue;
    if (token == u"..") {
      // A ".." with nothing left to remove is dropped: "A\..\.." ends with no parts, which means
      // the root.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(token));
  }
  return parts;
}

// The folded names of the storage cards in the root.
std::set<std::u16string> storageNames(PlatformAccess& platform) {
  std::vector<CowString> cards;
  platform.getStorageCards(cards);
  std::set<std::u16string> names;
  for (const CowString& card : cards) {
    const std::vector<CowString> parts = resolvedParts(card);
    if (parts.size() == 1) names.insert(folded(parts.front()));
  }
  return names;
}

bool isExistingFolder(PlatformAccess& platform, const CowString& path) {
  bool isFolder = false;
  return platform.exists(path, &isFolder) && isFolder;
}

// One walk's parameters and its running file count. visitor and sink may be
// null (a walk that only counts).
class TreeWalk {
 public:
  TreeWalk(const std::vector<CowString>& excludedExtensions, bool keepNamedFolders,
           TreeVisitor* visitor, DeleteProgressSink* sink, const std::atomic<bool>* cancel)
      : excluded_(excludedExtensions),
        keepNamedFolders_(keepNamedFolders),
        visitor_(visitor),
        sink_(sink),
        cancel_(cancel) {}

  // Walks the folder's content; false when the walk was cancelled.
  bool walk(PlatformAccess& platform, const CowString& folder) {
    // The storage cards are not the root's content.
    std::set<std::u16string> keptNames;
    // The deleting functions refuse roots before they walk, so this matters for directorySize: the
    // size of the root leaves out the cards.
    if (resolvedParts(folder).empty()) keptNames = storageNames(platform);
    std::unique_ptr<FileFinder> finder;
    CowString name;
    // Files first, folders in a second pass: keptNames is complete only when all files of this
    // folder were seen. The loops test at the end because findFiles already stands on the first
    // entry.
    if (platform.findFiles(folder, finder)) {
      do {
        if (!finder->isFolder()) {
          finder->name(name);
          if (!isExcluded(name)) {
            const CowString path = joinPath(folder, name);
            if (visitor_) visitor_->onFile(platform, *finder, path);
            ++fileCount_;
            if (sink_) sink_->onFile(path, fileCount_);
          } else if (keepNamedFolders_) {
            // An excluded file protects the sub-folder beside it that bears its title. The set
            // belongs to this one folder and is not handed down to deeper levels.
            keptNames.insert(folded(zelutils::fileTitle(name)));
          }
        }
        if (cancelled()) return false;
      } while (finder->next());
    }
    if (platform.findFiles(folder, finder)) {
      do {
        if (finder->isFolder()) {
          finder->name(name);
          // Without the test for "." and ".." the walk would recurse into the same folder or climb
          // out of the tree.
          if (!(name == u".") && !(name == u"..") && !keptNames.contains(folded(name))) {
            const CowString path = joinPath(folder, name);
            if (!walk(platform, path)) return false;
            // Called after the recursion, so that a folder's content is dealt with before the
            // folder itself.
            if (visitor_) visitor_->onFolderDone(platform, *finder, path);
          }
        }
        if (cancelled()) return false;
      } while (finder->next());
    }
    return true;
  }

  std::uint64_t fileCount() const { return fileCount_; }

 private:
  bool isExcluded(const CowString& name) const {
    for (const CowString& extension : excluded_) {
      if (hasExtension(name, extension)) return true;
    }
    return false;
  }
  bool cancelled() const { return cancel_ && cancel_->load(); }

  // Held by reference: the caller's list has to outlive the walk.
  const std::vector<CowString>& excluded_;
  const bool keepNamedFolders_;
  TreeVisitor* const visitor_;
  DeleteProgressSink* const sink_;
  const std::atomic<bool>* const cancel_;
  std::uint64_t fileCount_ = 0;
};

}  // namespace

bool isVolumeRoot(PlatformAccess& platform, const CowString& path) {
  const std::vector<CowString> parts = resolvedParts(path);
  // Both the root and the top folder of a storage card count, also when reached by a detour such
  // as "A\..".
  return parts.empty() || (parts.size() == 1 && storageNames(platform).contains(folded(parts[0])));
}

namespace {

bool deleteTreesThrough(PlatformAccess& platform, const std::vector<CowString>& folders,
                        const std::vector<CowString>& excludedExtensions, bool keepNamedFolders,
                        DeleteProgressSink* sink, TreeRemover* remover) {
  if (folders.empty()) return false;
  for (const CowString& folder : folders) {
    // All folders are checked before anything is deleted, so one root in the list refuses the
    // whole call and leaves the others untouched.
    if (isVolumeRoot(platform, folder)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }
  if (sink) {
    // Uses the same exclusions as the deleting walk, so the total given to begin matches the later
    // per-file numbers as long as the tree does not change.
    TreeWalk counting(excludedExtensions, keepNamedFolders, nullptr, nullptr, nullptr);
    for (const CowString& folder : folders) {
      if (isExistingFolder(platform, folder)) counting.walk(platform, folder);
    }
    // With a sink, folders without a file to delete end the call here: begin is not called and
    // empty sub-folders stay.
    if (counting.fileCount() == 0) return false;
    sink->begin(counting.fileCount());
  }
  DeletingVisitor deleter(remover);
  // One walk object serves all folders, so the count runs on: with 3 files in the first folder and
  // 2 in the second, the sink gets 1 to 5.
  TreeWalk deleting(excludedExtensions, keepNamedFolders, &deleter, sink, nullptr);
  for (const CowString& folder : folders) {
    if (isExistingFolder(platform, folder)) deleting.walk(platform, folder);
  }
  if (sink) sink->end();
  // Says that the walks were made, not that each file was deleted.
  return true;
}

}  // namespace

bool deleteTrees(PlatformAccess& platform, const std::vector<CowString>& folders,
                 const std::vector<CowString>& excludedExtensions, bool keepNamedFolders,
                 DeleteProgressSink* sink) {
  return deleteTreesThrough(platform, folders, excludedExtensions, keepNamedFolders, sink,
                            nullptr);
}

bool deleteTreesKeepingNamed(PlatformAccess& platform, const std::vector<CowString>& folders,
                             const std::vector<CowString>& excludedExtensions,
                             DeleteProgressSink* sink, TreeRemover* remover) {
  return deleteTreesThrough(platform, folders, excludedExtensions, true, sink, remover);
}

bool deleteTree(PlatformAccess& platform, const CowString& folder, DeleteProgressSink* sink) {
  return deleteTrees(platform, {folder}, {}, false, sink);
}

std::vector<FolderEntry> listFolder(PlatformAccess& platform, const CowString& folder) {
  std::vector<FolderEntry> entries;
  std::unique_ptr<FileFinder> finder;
  // findFiles stands on the first entry already.
  if (!platform.findFiles(folder, finder) || !finder) return entries;
  do {
    FolderEntry entry;
    finder->name(entry.name);
    // In a do-while loop, continue goes to the finder->next() test, so a skipped entry still moves
    // the finder on.
    if (entry.name.isEmpty() || entry.name == u"." || entry.name == u"..") continue;
    entry.size = finder->size();
    entry.isFolder = finder->isFolder();
    entries.push_back(std::move(entry));
  } while (finder->next());
  return entries;
}

std::uint64_t directorySize(PlatformAccess& platform, const CowString& folder,
                            const std::vector<CowString>& excludedExtensions,
                            const std::atomic<bool>* cancel) {
  if (!isExistingFolder(platform, folder)) return 0;
  SizeVisitor sizes;
  // Folders named after excluded files are left out, as in deleteTreesKeepingNamed. The walk's
  // result is dropped, so a cancelled call returns the sum so far.
  TreeWalk(excludedExtensions, true, &sizes, nullptr, cancel).walk(platform, folder);
  return sizes.total;
}

}  // namespace platform

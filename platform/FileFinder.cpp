/*
 * Steps through one folder by wrapping a directory enumerator and keeping a copy of the current
 * entry. next() has to succeed before name(), size() and isFolder() describe an entry, since they
 * only read that copy.
 */
#include "platform/FileFinder.h"

#include "zelutils/fs/PlatformFile.h"

namespace platform {

FileFinder::FileFinder() = default;

FileFinder::FileFinder(const zelutils::CowString& folder)
    : enumerator_(std::make_unique<zelutils::DirectoryEnumerator>(
          folder, false,
          zelutils::DirectoryEnumerator::kFiles | zelutils::DirectoryEnumerator::kFolders)) {}

FileFinder::FileFinder(const zelutils::CowString& folder, const zelutils::CowString& pattern)
    : FileFinder(folder) {
  enumerator_->setFilter(pattern);
}

std::unique_ptr<FileFinder> FileFinder::foldersOf(const zelutils::CowString& folder) {
  // make_unique cannot reach the protected constructor, hence the plain new.
  std::unique_ptr<FileFinder> finder(new FileFinder());
  finder->enumerator_ = std::make_unique<zelutils::DirectoryEnumerator>(
      folder, false, zelutils::DirectoryEnumerator::kFolders);
  return finder;
}

FileFinder::~FileFinder() = default;

bool FileFinder::next() {
  if (!enumerator_) return false;
  name_ = enumerator_->next();
  // An empty name marks the end; the copy is then cleared so that no stale entry can be read.
  if (name_.isEmpty() || !enumerator_->currentFindData(&findData_)) {
    name_.clear();
    findData_ = WIN32_FIND_DATAW{};
    return false;
  }
  return true;
}

void FileFinder::name(zelutils::CowString& out) const { out = name_; }

std::uint64_t FileFinder::size() const { return zelutils::findDataSize(findData_); }

bool FileFinder::isFolder() const { return zelutils::findDataIsDirectory(findData_); }

}  // namespace platform

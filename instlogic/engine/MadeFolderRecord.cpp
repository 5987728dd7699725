#include "instlogic/engine/MadeFolderRecord.h"

#include <algorithm>
#include <string>
#include <utility>

#include "instlogic/engine/EngineLog.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/fs/PlatformFile.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// "\" as the separator, without a trailing one.
CowString folderKey(const CowString& folder) {
  CowString key = zelutils::toBackslashes(folder);
  while (!key.isEmpty() && key[key.length() - 1] == u'\\') key = key.left(key.length() - 1);
  return key;
}

}  // namespace

MadeFolderRecord::MadeFolderRecord(std::shared_ptr<platform::PlatformAccess> side,
                                   const CowString& dataFolder)
    : side_(std::move(side)), dataFolder_(dataFolder) {}

CowString MadeFolderRecord::path() const { return platform::joinPath(dataFolder_, kFileName); }

void MadeFolderRecord::load() {
  if (dataFolder_.isEmpty()) return;
  for (const CowString& line : platform::readRecordLines(*side_, path())) {
    const CowString folder = folderKey(line);
    if (!folder.isEmpty() && !contains(folder)) remember(folder);
  }
}

bool MadeFolderRecord::contains(const CowString& folder) const {
  return foldedKeys_.contains(platform::foldedPathKey(folderKey(folder)));
}

void MadeFolderRecord::remember(const CowString& key) {
  folders_.push_back(key);
  foldedKeys_.insert(platform::foldedPathKey(key));
}

bool MadeFolderRecord::add(const CowString& folder) {
  const CowString key = folderKey(folder);
  if (dataFolder_.isEmpty() || key.isEmpty() || contains(key)) return true;
  zelutils::CowStringA text;
  text.assignUtf8(key.c_str());
  text += "\n";
  bool written = false;
  if (platform::createDirectories(*side_, dataFolder_)) {
    constexpr auto kFlags = zelutils::PlatformFile::kOpenAlways | zelutils::PlatformFile::kWrite;
    const std::int32_t file = side_->openFile(path(), static_cast<std::int32_t>(kFlags), nullptr);
    if (file != platform::kNoFile) {
      written = side_->seekFile(file, 0, 2, nullptr) &&
                side_->writeFile(file, text.c_str(), text.length()) == text.length();
      written = side_->closeFile(file) && written;
    }
  }
  // This run knows it made the folder, written down or not.
  remember(key);
  if (!written) logError(u"The folder " + key + u" could not be written down in " + path());
  return written;
}

void MadeFolderRecord::addMissing(const CowString& path) {
  std::vector<CowString> chain;
  platform::pathPrefixes(folderKey(path), chain);
  std::reverse(chain.begin(), chain.end());
  // All are looked at before the first is written down: writing makes the
  // installer data folder, which may lie on this very path.
  std::vector<CowString> missing;
  for (const CowString& folder : chain) {
    bool isFolder = false;
    if (!side_->exists(folder, &isFolder)) missing.push_back(folder);
  }
  for (const CowString& folder : missing) add(folder);
}

void MadeFolderRecord::clear() {
  folders_.clear();
  foldedKeys_.clear();
  if (dataFolder_.isEmpty()) return;
  bool isFolder = false;
  if (side_->exists(path(), &isFolder) && !side_->deleteFile(path())) {
    logError(u"The file " + path() + u" could not be deleted");
  }
}

}  // namespace instlogic

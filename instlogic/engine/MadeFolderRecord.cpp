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

// The folders, one line each, in UTF-8.
zelutils::CowStringA linesOf(const std::vector<CowString>& folders) {
  zelutils::CowStringA text;
  for (const CowString& folder : folders) {
    zelutils::CowStringA line;
    line.assignUtf8(folder.c_str());
    text += line;
    text += "\n";
  }
  return text;
}

// Appends the text to the file (made when missing) in one write.
bool appendToFile(platform::PlatformAccess& side, const CowString& path,
                  const zelutils::CowStringA& text) {
  constexpr auto kFlags = zelutils::PlatformFile::kOpenAlways | zelutils::PlatformFile::kWrite;
  const std::int32_t file = side.openFile(path, static_cast<std::int32_t>(kFlags), nullptr);
  if (file == platform::kNoFile) return false;
  const bool written = side.seekFile(file, 0, 2, nullptr) &&
                       side.writeFile(file, text.c_str(), text.length()) == text.length();
  return side.closeFile(file) && written;
}

// The folder that holds the outermost of the folders: there before them.
CowString folderAbove(const CowString& outermost) {
  const CowString above = zelutils::directoryOf(outermost);
  return above.isEmpty() ? CowString(u"\\") : above;
}

}  // namespace

MadeFolderRecord::MadeFolderRecord(std::shared_ptr<platform::PlatformAccess> side,
                                   const CowString& dataFolder)
    : side_(std::move(side)), dataFolder_(dataFolder) {}

CowString MadeFolderRecord::path() const { return platform::joinPath(dataFolder_, kFileName); }

CowString MadeFolderRecord::pathAbove(const CowString& folder) const {
  return platform::joinPath(folder,
                            zelutils::fileNameOf(folderKey(dataFolder_)) + u"." + kFileName);
}

std::vector<CowString> MadeFolderRecord::foldersAbove() const {
  std::vector<CowString> chain;
  platform::pathPrefixes(folderKey(dataFolder_), chain);
  // The data folder itself comes first; the root is no prefix.
  if (!chain.empty()) chain.erase(chain.begin());
  chain.push_back(u"\\");
  std::reverse(chain.begin(), chain.end());
  return chain;
}

void MadeFolderRecord::load() {
  if (dataFolder_.isEmpty()) return;
  std::vector<CowString> records{path()};
  for (const CowString& folder : foldersAbove()) records.push_back(pathAbove(folder));
  for (const CowString& record : records) {
    for (const CowString& line : platform::readRecordLines(*side_, record)) {
      const CowString folder = folderKey(line);
      if (!folder.isEmpty() && !contains(folder)) remember(folder);
    }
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
  const bool written = platform::createDirectories(*side_, dataFolder_) &&
                       appendToFile(*side_, path(), linesOf({key}));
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

void MadeFolderRecord::addInstallerDataFolder() {
  if (dataFolder_.isEmpty()) return;
  std::vector<CowString> chain;
  platform::pathPrefixes(folderKey(dataFolder_), chain);
  std::reverse(chain.begin(), chain.end());
  // The folders of the path that the product makes now or made before, and
  // of those the ones not there yet.
  std::vector<CowString> products, missing;
  for (const CowString& folder : chain) {
    bool isFolder = false;
    const bool there = side_->exists(folder, &isFolder);
    if (!there) missing.push_back(folder);
    if (!there || contains(folder)) products.push_back(folder);
  }
  if (missing.empty()) return;
  // Writing the first line in the data folder makes all of them: their
  // names are kept first, whole, above the outermost.
  keepAbove(products);
  for (const CowString& folder : missing) add(folder);
}

bool MadeFolderRecord::keepAbove(const std::vector<CowString>& folders) {
  if (dataFolder_.isEmpty() || folders.empty()) return true;
  const CowString record = pathAbove(folderAbove(folders.front()));
  if (appendToFile(*side_, record, linesOf(folders))) return true;
  logError(u"The folders above " + dataFolder_ + u" could not be written down in " + record);
  return false;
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

void MadeFolderRecord::clearAbove() {
  if (dataFolder_.isEmpty()) return;
  for (const CowString& folder : foldersAbove()) {
    const CowString record = pathAbove(folder);
    bool isFolder = false;
    if (side_->exists(record, &isFolder) && !isFolder && !side_->deleteFile(record)) {
      logError(u"The file " + record + u" could not be deleted");
    }
  }
}

}  // namespace instlogic

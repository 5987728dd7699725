/*
 * Writes an installation's folders and files to the target, telling the run's journal, if there is
 * one, about each change before making it. A file passes through beginFile, any number of
 * writeFile calls and endFile, with small pieces gathered in a buffer on the way. It is written
 * directly where the journal found the place free, and otherwise under a temporary name that
 * endFile swaps in. A file never ended is deleted by the next beginFile or by the destructor.
 */
#include "instlogic/engine/TargetFileWriter.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/RunJournal.h"
#include "platform/InstallerFiles.h"
#include "zelutils/fs/FileFunctions.h"
#include "shim/kernel/Errors.h"
#include "zelutils/fs/PlatformFile.h"

namespace instlogic {

using zelutils::CowString;

TargetFileWriter::TargetFileWriter(std::shared_ptr<platform::PlatformAccess> platform,
                                   RunJournal* journal)
    : platform_(std::move(platform)), journal_(journal) {
  // writeFile never lets the buffer grow past this size, so it is allocated once and reused for
  // file after file.
  pending_.reserve(kGatherBytes);
}

bool TargetFileWriter::plan(const std::vector<PlannedItem>& items) {
  if (journal_ == nullptr) return true;
  // The folders first (outermost first), then the files: undone in
  // reverse, the files go before their folders. Nothing stands in a
  // missing folder, so its files are not looked for.
  journal_->expectNewFiles(items.size());
  std::unordered_map<std::u16string, bool> folders;  // folder -> missing
  for (const PlannedItem& item : items) {
    const CowString folder = item.isFolder ? item.path : zelutils::directoryOf(item.path);
    // Many files share a folder, so the journal is asked once per distinct path and the answer is
    // kept for the second loop.
    const auto [place, added] = folders.try_emplace(std::u16string(folder.view()), false);
    if (added) place->second = journal_->addMissingFolders(folder);
  }
  for (const PlannedItem& item : items) {
    if (item.isFolder) continue;
    const auto folder = folders.find(std::u16string(zelutils::directoryOf(item.path).view()));
    journal_->addNewFile(item.path, RunJournal::NewFileWay::InPlaceWhereFree,
                         folder != folders.end() && folder->second);
  }
  // The entries must be written out before the first change on the disk, or an interrupted run
  // could not be undone from them.
  return journal_->flush();
}

TargetFileWriter::~TargetFileWriter() { discardFile(); }

bool TargetFileWriter::createFolder(core::FolderNode& node, const CowString& path) {
  if (journal_ != nullptr) {
    journal_->addMissingFolders(path);
    if (!journal_->flush()) return false;
  }
  bool created = platform_->createDirectory(path);
  if (!created) {
    // An existing folder is a success. Other errors, such as a missing parent, lead to a second
    // try that creates the whole chain.
    if (platform_->getLastError() == static_cast<std::int32_t>(ERROR_ALREADY_EXISTS)) {
      // A file of that name answers "already exists" too.
      bool isFolder = false;
      created = platform_->exists(path, &isFolder) && isFolder;
    } else {
      created = platform::createDirectories(*platform_, path);
    }
  }
  if (!created) {
    logFolderCreated(path, false);
    return false;
  }
  if ((node.flags() & core::ContentFlagEveryoneAccess) != 0) platform_->setFileForEveryone(path, 0);
  return true;
}

bool TargetFileWriter::beginFile(core::FileNode& node, const CowString& path) {
  discardFile();
  if (journal_ != nullptr) {
    journal_->addNewFile(path, RunJournal::NewFileWay::InPlaceWhereFree);
    if (!journal_->flush()) return false;
  }
  // A file where nothing stood is written in its place (its undo deletes
  // it); one that replaces a file is written beside it and put in place
  // when whole. Should a file have come meanwhile, it is replaced that way.
  constexpr std::uint32_t kWriting =
      zelutils::PlatformFile::kWrite | zelutils::PlatformFile::kDenyWrite;
  // kCreateNew fails if something has appeared at the path since the journal looked, and control
  // then falls to the temporary name below.
  inPlace_ = journal_ != nullptr && journal_->foundFree(path) &&
             file_.open(platform_, path, zelutils::PlatformFile::kCreateNew | kWriting);
  if (inPlace_) {
    temporaryPath_ = path;
  } else {
    // This path was entered as one to be written in place, so its temporary name has to be entered
    // too before a file of that name is created.
    if (journal_ != nullptr && journal_->foundFree(path)) {
      journal_->addTemporaryOf(path);
      if (!journal_->flush()) return false;
    }
    const CowString temporary = RunJournal::temporaryOf(path);
    if (file_.open(platform_, temporary, zelutils::PlatformFile::kCreateAlways | kWriting)) {
      temporaryPath_ = temporary;
    }
  }
  if (!file_.isOpen()) {
    logFileCreated(path, false);
    return false;
  }
  path_ = path;
  fileTime_ = node.fileTime();
  flags_ = node.flags();
  writeFailed_ = false;
  pending_.clear();
  return true;
}

bool TargetFileWriter::writeFile(std::uint32_t count, const std::uint8_t* bytes) {
  if (!file_.isOpen() || writeFailed_) return false;
  // Gathered bytes go out before a piece that would not fit with them, which keeps the file's
  // order. The buffer is therefore empty whenever the direct write below is reached.
  if (pending_.size() + count > kGatherBytes && !flush()) return false;
  if (count < kGatherBytes) {
    pending_.insert(pending_.end(), bytes, bytes + count);
    return true;
  }
  // A large piece goes straight to the file.
  while (count != 0) {
    // The write call takes a signed 32-bit count, so a piece of 4294967295 bytes goes out as
    // 2147483647, 2147483647 and 1.
    const auto piece = static_cast<std::int32_t>(
        std::min<std::uint32_t>(count, std::numeric_limits<std::int32_t>::max()));
    if (file_.write(bytes, piece) != piece) {
      writeFailed_ = true;
      logWriteFailed();
      return false;
    }
    bytes += piece;
    count -= static_cast<std::uint32_t>(piece);
  }
  return true;
}

bool TargetFileWriter::flush() {
  // With nothing gathered, an earlier failed write must still be reported, or endFile would take
  // the file for complete.
  if (pending_.empty()) return !writeFailed_;
  const auto size = static_cast<std::int32_t>(pending_.size());
  const bool written = file_.write(pending_.data(), size) == size;
  pending_.clear();
  if (written) return true;
  writeFailed_ = true;
  logWriteFailed();
  return false;
}

bool TargetFileWriter::endFile() {
  if (!file_.isOpen()) return false;
  bool complete = flush();
  if (complete && fileTime_ != 0) {
    // Set through the open file, after its last write and before it takes
    // its place, so it never shows another time.
    platform_->setOpenFileTimes(file_.getHandle(), std::nullopt, std::nullopt, fileTime_);
  }
  // Closed before it is moved into place. A failed close counts as a failed write, so such a file
  // is not put in place.
  if (!file_.close()) {
    logCloseFailed();
    complete = false;
  }
  const bool placed =
      complete && (inPlace_ || (journal_ != nullptr
                                    ? journal_->putInPlace(path_)
                                    : platform::replaceFile(*platform_, temporaryPath_, path_)));
  if (complete && !placed) {
    logFileCreated(path_, false);
    complete = false;
  }
  if (!complete) {
    // For a file written in place temporaryPath_ is the final path, so this removes the partial
    // file there too.
    platform_->deleteFile(temporaryPath_);
  } else if ((flags_ & core::ContentFlagEveryoneAccess) != 0) {
    platform_->setFileForEveryone(path_, 0);
  }
  temporaryPath_ = CowString();
  path_ = CowString();
  return complete;
}

bool TargetFileWriter::clearPlace(const CowString& path) { return clearPlace(path, *platform_); }

bool TargetFileWriter::clearPlace(const CowString& path, platform::PlatformAccess& side) {
  if (journal_ != nullptr) {
    journal_->addNewFile(path, RunJournal::NewFileWay::ThroughTemporary);
    // The journal is flushed before the place is cleared, and a failed flush leaves the existing
    // file untouched.
    return journal_->flush() && journal_->makeRoomFor(path);
  }
  return side.deleteFile(path);
}

void TargetFileWriter::discardFile() {
  // The open file is the sign of unfinished work; without one there is nothing to delete, so
  // calling this again does no harm.
  if (!file_.isOpen()) return;
  file_.close();
  platform_->deleteFile(temporaryPath_);
  temporaryPath_ = CowString();
  path_ = CowString();
  pending_.clear();
}

}  // namespace instlogic

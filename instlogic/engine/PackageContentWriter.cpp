/*
 * Moves one feature's package items to the target. createFolder and beginFile record an item and
 * notify the hooks first, then clear what stands in the way where that applies, and offer the item
 * to the sinks; the sink that accepted a file is remembered and receives its bytes and its end.
 * Content arrives through writeFile or, for a node with a local source, from a copy loop run
 * inside beginFile. The state holds one open file at a time, so a marker is opened and ended
 * before its language file begins.
 */
#include "instlogic/engine/PackageContentWriter.h"

#include <utility>
#include <vector>

#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/UserQuestions.h"
#include "instlogic/package/PathResolver.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/PathText.h"
#include "platform/PlatformFileHandle.h"
#include "shim/kernel/Time.h"
#include "zelutils/fs/FileFunctions.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// How long the first pass waits before it tries to delete a file in use
// again.
constexpr DWORD kInUseWaitMs = 500;

// The device kinds on which a target file in use is handled before it is
// replaced: the desktops (Win32, Win64) and RX7.
bool handlesFilesInUse(std::int32_t kind) { return kind >= 21 && kind <= 23; }

// Gives the recorded names and the looked-up path one spelling, so "a\b.txt" and "a/b.txt" meet in
// the set; case is left to the set's own comparison.
CowString withForwardSlashes(const CowString& path) {
  std::u16string text(path.view());
  for (char16_t& c : text) {
    if (c == u'\\') c = u'/';
  }
  return CowString(text.data(), static_cast<int>(text.size()));
}

bool isRemoteSource(const CowString& sourcePath) {
  constexpr std::u16string_view kRemote = u"http://";
  return sourcePath.length() >= static_cast<int>(kRemote.size()) &&
         zelutils::compareNoCase(sourcePath.left(static_cast<int>(kRemote.size())),
                                 CowString(kRemote.data(), static_cast<int>(kRemote.size()))) == 0;
}

}  // namespace

PackageContentWriter::PackageContentWriter(TargetFileWriter& primary, ContentWriterHost& host,
                                           InstalledContentRecorder& recorder, ContentHooks& hooks,
                                           InstallerController& controller,
                                           std::shared_ptr<core::Feature> feature,
                                           bool fromGivenPackage)
    : primary_(primary),
      host_(host),
      recorder_(recorder),
      hooks_(hooks),
      controller_(controller),
      feature_(std::move(feature)),
      halIn_(controller.getHalIn()),
      halOut_(controller.getHalOut()),
      halOutAdmin_(controller.getHalOutAdmin()),
      drainDownloads_(!fromGivenPackage),
      checkAccessRights_(controller.getCheckAccessRights()) {
  recorder_.beginFeature(feature_);
  halOut_->getDeviceType(deviceKind_, false);
  // Without a feature there is no template to look up, so writeLngIni_ stays false and no markers
  // are written.
  if (!feature_) return;
  std::shared_ptr<core::LanguageTemplate> languageTemplate = controller_.findExtraFeature(feature_);
  // A feature without a template of its own takes the one found for its parent.
  if (!languageTemplate && feature_->parent() != nullptr) {
    languageTemplate = controller_.findExtraFeature(feature_->parent()->shared_from_this());
  }
  if (!languageTemplate || languageTemplate->iniGen() == core::LanguageIniGenNone) return;
  if (feature_->localeId() == kEnglishLocaleId) {
    if (!writeEnglishMarker(*languageTemplate)) {
      logError(u"Failed to write the language marker of " + feature_->fullName());
    }
  } else {
    writeLngIni_ = true;
  }
}

// A writer destroyed in the middle of a file must not leave that file open in its sink.
PackageContentWriter::~PackageContentWriter() {
  if (fileOpen_) abandonFile();
}

bool PackageContentWriter::createFolderInSinks(core::FolderNode& node, const CowString& path) {
  if (primary_.createFolder(node, path)) return true;
  return secondary_ && secondary_->createFolder(node, path);
}

// primaryAccepted_ decides where all later bytes and the end of this file go, so it is set only
// together with an accepted file. A refusal by both sinks leaves fileOpen_ untouched.
bool PackageContentWriter::openInSinks(core::FileNode& node, const CowString& path) {
  if (primary_.beginFile(node, path)) {
    primaryAccepted_ = true;
  } else if (secondary_ && secondary_->beginFile(node, path)) {
    primaryAccepted_ = false;
  } else {
    return false;
  }
  fileOpen_ = true;
  return true;
}

void PackageContentWriter::abandonFile() {
  if (!fileOpen_) return;
  // Cleared before the sink is called, which makes a second call, for instance from the
  // destructor, do nothing.
  fileOpen_ = false;
  if (primaryAccepted_) {
    primary_.discardFile();
  } else {
    secondary_->endFile();
  }
}

bool PackageContentWriter::writeToSink(std::uint32_t count, const std::uint8_t* bytes) {
  if (!fileOpen_) return false;
  return primaryAccepted_ ? primary_.writeFile(count, bytes) : secondary_->writeFile(count, bytes);
}

bool PackageContentWriter::createFolder(core::FolderNode& node, const CowString& path) {
  if (host_.waitWhilePaused()) return false;
  // Recorded before anything is created, so the record also names a folder whose creation then
  // fails.
  recorder_.addFolder(node, path);
  hooks_.folderHandled(node);
  if ((node.flags() & core::ContentFlagClearFolder) != 0) clearStaleFiles(path);
  return createFolderInSinks(node, path);
}

bool PackageContentWriter::beginFile(core::FileNode& node, const CowString& path) {
  if (host_.waitWhilePaused()) return false;
  if (drainDownloads_ && !host_.installQueuedDownloads()) return false;
  // The marker must be complete before this file is opened, because both use the same fileOpen_
  // and primaryAccepted_. A marker that cannot be written refuses the file as well.
  if (writeLngIni_) {
    const CowString folder = controller_.isDesktopTarget()
                                 ? controller_.getPathResolver()->baseFolder()
                                 : zelutils::directoryOf(path);
    const zelutils::CowStringA name(zelutils::fileNameOf(path).c_str(), CP_ACP);
    if (!writeMarker(folder, std::string(name.view()))) return false;
  }
  recorder_.addFile(path, node.flags());
  hooks_.fileHandled(node, path);
  // Only Refuse stops the file; Overwrite goes on to the sinks just as Continue does, with the old
  // file still in place.
  if (handlesFilesInUse(deviceKind_) && handleExistingTarget(path) == ExistingTarget::Refuse) {
    return false;
  }
  // writeFile receives no path, so it reports its progress under this one.
  currentPath_ = path;
  if (!openInSinks(node, path)) return false;
  bytesWritten_ = 0;
  const CowString& source = node.sourcePath();
  // For these nodes the file is only opened here; the bytes follow through writeFile.
  if (source.isEmpty() || isRemoteSource(source)) return true;
  return copySourceFile(source, path);
}

// On success the file stays open and the caller's endFile completes it; on failure it is abandoned
// here. With full reads, a source of 10000 bytes goes over as 4096, 4096 and 1808 bytes, and the
// next read returns 0 and ends the loop.
bool PackageContentWriter::copySourceFile(const CowString& sourcePath, const CowString& path) {
  platform::PlatformFileHandle input;
  if (!input.openForRead(halIn_, sourcePath)) {
    logError(u"Cannot open the source file " + sourcePath);
    abandonFile();
    return false;
  }
  std::vector<std::uint8_t> buffer(kSourceCopyChunk);
  while (true) {
    const std::int32_t count = input.read(buffer.data(), kSourceCopyChunk);
    if (count == 0) return true;
    // A failed read and a cancelled run end alike: the partly copied file is abandoned below.
    if (count < 0 || host_.waitWhilePaused()) break;
    const auto bytes = static_cast<std::uint32_t>(count);
    recorder_.addBytes(bytes);
    if (!writeToSink(bytes, buffer.data())) break;
    host_.reportBytes(path, bytes);
    bytesWritten_ += bytes;
  }
  abandonFile();
  return false;
}

bool PackageContentWriter::writeFile(std::uint32_t count, const std::uint8_t* bytes) {
  if (host_.waitWhilePaused()) {
    abandonFile();
    return false;
  }
  // An empty chunk is neither recorded nor reported but still reaches the sink, whose answer is
  // returned.
  if (count != 0) {
    recorder_.addBytes(count);
    host_.reportBytes(currentPath_, count);
    bytesWritten_ += count;
  }
  return writeToSink(count, bytes);
}

bool PackageContentWriter::endFile() {
  if (!fileOpen_) return false;
  // Cleared before the sink ends the file, so a failed end is not followed by a second one from
  // abandonFile. Throughput is recorded for completed files only.
  fileOpen_ = false;
  const bool ended = primaryAccepted_ ? primary_.endFile() : secondary_->endFile();
  if (!ended) return false;
  host_.recordThroughput(bytesWritten_);
  return true;
}

// Tries ever stronger means until the place is free: plain deletion, the rights check or the
// administrator access, a short wait, stopping the programs, and last the user. Rights, wait and
// stopping belong to the first pass; after Retry only the deletion is tried before the question
// returns.
PackageContentWriter::ExistingTarget PackageContentWriter::handleExistingTarget(
    const CowString& path) {
  bool firstPass = true;
  while (true) {
    // Asked again in each pass, since the file may have gone while the question was open.
    if (!halOut_->exists(path, nullptr)) return ExistingTarget::Continue;
    if (primary_.clearPlace(path)) return ExistingTarget::Continue;
    if (firstPass) {
      std::uint32_t mask = 0;
      const bool readable = halOut_->getFileAccessRights(path, mask);
      // Either the generic write right or the complete set of specific write bits counts; a part
      // of that set does not.
      const bool writable = (mask & platform::kGenericWriteAccess) != 0 ||
                            (mask & platform::kWriteAccessBits) == platform::kWriteAccessBits;
      if (checkAccessRights_) {
        if (!readable) return ExistingTarget::Refuse;
        // Stored before the refusal, so isTargetWritable can tell the caller that missing rights
        // were the cause.
        targetWritable_ = writable;
        if (!writable) return ExistingTarget::Refuse;
      } else if (readable) {
        targetWritable_ = writable;
        // Without the strict check, missing write rights are no reason to refuse: the deletion is
        // tried once more with the administrator access.
        if (!writable && primary_.clearPlace(path, *halOutAdmin_)) return ExistingTarget::Continue;
      }
      Sleep(kInUseWaitMs);
      if (primary_.clearPlace(path)) return ExistingTarget::Continue;
    }
    // Once a restart is due anyway, no program is stopped and nobody is asked.
    if (controller_.isRebootRequired()) return ExistingTarget::Overwrite;
    std::vector<platform::ProcessRecord> programs;
    halOut_->listProcesses(path, programs);
    if (firstPass && host_.stopProcessesUsing(programs)) {
      if (primary_.clearPlace(path)) return ExistingTarget::Continue;
      // Listed anew, so the question names the programs that hold the file now, not those just
      // stopped.
      programs.clear();
      halOut_->listProcesses(path, programs);
    }
    const std::shared_ptr<UserQuestions> questions = controller_.getMessageSink();
    // With nobody to ask, the answer counts as Exit, which also sets userExit_.
    const std::int32_t answer = questions ? questions->filesInUse(programs, 0) : FilesInUseExit;
    if (answer == FilesInUseIgnore) return ExistingTarget::Overwrite;
    if (answer != FilesInUseRetry) {
      userExit_ = true;
      return ExistingTarget::Refuse;
    }
    firstPass = false;
  }
}

void PackageContentWriter::clearStaleFiles(const CowString& folder) {
  bool isFolder = false;
  if (!halOut_->exists(folder, &isFolder) || !isFolder) return;
  // Paths are collected first and deleted after the finder is released, so the listing does not
  // run over a folder that is changing. Subfolders are skipped; only files directly in the folder
  // can be stale.
  std::vector<CowString> stale;
  std::unique_ptr<platform::FileFinder> finder;
  if (halOut_->findFiles(folder, finder)) {
    CowString name;
    do {
      if (finder->isFolder()) continue;
      finder->name(name);
      const CowString path = platform::joinPath(folder, name);
      if (!isRecordedInLog(path)) stale.push_back(path);
    } while (finder->next());
  }
  finder.reset();
  for (const CowString& path : stale) {
    if (host_.removeStaleFile(path)) {
      logInfo(u"Deleted stale file " + path);
    } else {
      logError(u"Failed to delete stale file " + path);
    }
  }
}

bool PackageContentWriter::isRecordedInLog(const CowString& path) {
  if (!recordedFilesRead_) {
    // Set before reading, so the log is walked once even when it yields no names. Without a log
    // the set stays empty and every file counts as unrecorded.
    recordedFilesRead_ = true;
    const std::shared_ptr<InstalledLog> log = controller_.getInstalledLog();
    std::vector<const core::ContentNode*> pending;
    for (unsigned i = 0; log && i < log->getFeatureCount(); ++i) {
      pending.push_back(log->getFeature(i)->contentRoot().get());
    }
    // An explicit stack replaces recursion; the visiting order is irrelevant because the names go
    // into a set.
    while (!pending.empty()) {
      const core::ContentNode* node = pending.back();
      pending.pop_back();
      if (node->isFile()) {
        recordedFiles_.insert(withForwardSlashes(node->name()));
        continue;
      }
      for (unsigned i = 0; i < node->childCount(); ++i) pending.push_back(node->child(i).get());
    }
  }
  return recordedFiles_.contains(withForwardSlashes(path));
}

// Goes straight to the sinks, without the hooks or the handling of a file in use, and completes
// the file itself. Empty content skips the write and leaves a file of zero bytes.
bool PackageContentWriter::writeMarker(const CowString& folder, const std::string& content) {
  const CowString path = platform::joinPath(folder, kLanguageMarkerFileName);
  recorder_.addFile(path, 0);
  if (!openInSinks(markerNode_, path)) return false;
  if (!content.empty() && !writeToSink(static_cast<std::uint32_t>(content.size()),
                                       reinterpret_cast<const std::uint8_t*>(content.data()))) {
    abandonFile();
    return false;
  }
  fileOpen_ = false;
  return primaryAccepted_ ? primary_.endFile() : secondary_->endFile();
}

// Creates the folders from the top down, each recorded first. A folder part "a/b" gives three
// rounds: the top folder, "a" and "a/b"; the loop then stops with path at the deepest one, where
// the marker goes.
bool PackageContentWriter::writeEnglishMarker(const core::LanguageTemplate& languageTemplate) {
  CowString top;
  CowString folder;
  CowString fileName;
  languageTemplate.splitPattern(top, folder, fileName);
  const PathResolver* resolver = controller_.getPathResolver();
  std::vector<CowString> components;
  platform::splitText(folder, u"\\/", components);
  CowString below;
  CowString path = resolver->resolve(top, below);
  for (std::size_t i = 0;; ++i) {
    // A path that does not resolve ends the attempt; folders created in earlier rounds stay.
    if (path.isEmpty()) return false;
    core::FolderNode node(path);
    recorder_.addFolder(node, path);
    if (!createFolderInSinks(node, path)) return false;
    if (i == components.size()) break;
    below = below.isEmpty() ? components[i] : below + u"/" + components[i];
    path = resolver->resolve(top, below);
  }
  return writeMarker(path, std::string());
}

}  // namespace instlogic

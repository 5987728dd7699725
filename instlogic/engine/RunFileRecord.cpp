#include "instlogic/engine/RunFileRecord.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/model/ContentTree.h"
#include "core/model/Feature.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/installed/InstalledLog.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"

namespace instlogic {

using zelutils::CowString;

namespace {

void addListedFiles(const core::ContentNode& folder, std::unordered_set<std::u16string>& files) {
  for (unsigned i = 0; i < folder.childCount(); ++i) {
    const std::shared_ptr<core::ContentNode> node = folder.child(i);
    if (node->isFile()) {
      files.insert(platform::foldedPathKey(node->name()));
    } else {
      addListedFiles(*node, files);
    }
  }
}

}  // namespace

RunFileRecord::RunFileRecord(std::shared_ptr<platform::PlatformAccess> side,
                             const CowString& dataFolder)
    : side_(std::move(side)), dataFolder_(dataFolder), file_(platform::kNoFile) {}

RunFileRecord::~RunFileRecord() { close(); }

CowString RunFileRecord::path() const { return platform::joinPath(dataFolder_, kFileName); }

void RunFileRecord::close() {
  if (file_ == platform::kNoFile) return;
  side_->closeFile(file_);
  file_ = platform::kNoFile;
}

bool RunFileRecord::add(const CowString& file) {
  if (dataFolder_.isEmpty() || failed_) return false;
  if (file_ == platform::kNoFile && platform::createDirectories(*side_, dataFolder_)) {
    file_ = side_->openFileForWrite(path());
  }
  zelutils::CowStringA line;
  line.assignUtf8(file.c_str());
  line += "\n";
  const auto length = static_cast<std::int32_t>(line.length());
  if (file_ != platform::kNoFile && side_->writeFile(file_, line.c_str(), length) == length) {
    return true;
  }
  // Without it a power loss would leave the run's files unknown; the run
  // itself goes on.
  logError(u"The files this run writes cannot be written down in " + path());
  failed_ = true;
  return false;
}

void RunFileRecord::clear() {
  close();
  if (dataFolder_.isEmpty()) return;
  bool isFolder = false;
  if (side_->exists(path(), &isFolder) && !side_->deleteFile(path())) {
    logError(u"The file " + path() + u" could not be deleted");
  }
}

void RunFileRecord::settle() {
  close();
  const std::vector<CowString> files =
      dataFolder_.isEmpty() ? std::vector<CowString>() : platform::readRecordLines(*side_, path());
  if (files.empty()) {
    clear();
    return;
  }
  std::unordered_set<std::u16string> listed;
  const CowString logPath = platform::joinPath(dataFolder_, kInstalledLogFileName);
  if (side_->exists(logPath, nullptr)) {
    std::vector<std::uint8_t> logBytes;
    InstalledLog log;
    if (!platform::readWholeFile(*side_, logBytes, logPath) || !log.parse(logBytes)) {
      // Which files the product owns is not known: none goes.
      logError(u"The installed log " + logPath + u" cannot be read: the files in " + path() +
               u" stay");
      clear();
      return;
    }
    for (unsigned i = 0; i < log.getFeatureCount(); ++i) {
      addListedFiles(*log.getFeature(i)->contentRoot(), listed);
    }
  }
  for (const CowString& file : files) {
    bool isFolder = false;
    if (listed.contains(platform::foldedPathKey(file)) || !side_->exists(file, &isFolder) ||
        isFolder) {
      continue;
    }
    if (side_->deleteFile(file)) {
      logInfo(u"Deleted " + file + u", which a run wrote and no installed log lists");
    } else {
      logError(u"The file " + file + u", which a run wrote and no installed log lists, could " +
               u"not be deleted");
    }
  }
  clear();
}

}  // namespace instlogic

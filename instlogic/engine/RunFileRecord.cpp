/*
 * Keeps a text record, in the data folder, of what a run is about to leave on the disk and in the
 * registry, and cleans up from it afterwards. The add methods append lines through write(), which
 * opens the record on first use. A plain line is a file name; a line starting with the entry mark
 * carries a kind and escaped fields. settle() reads the record back, compares it with the
 * installed log, undoes what no log owns and deletes the record, whereas clear() deletes it
 * without undoing anything.
 */
#include "instlogic/engine/RunFileRecord.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/model/ContentTree.h"
#include "core/model/Feature.h"
#include "core/model/InstallItems.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/ProductRecords.h"
#include "instlogic/engine/RegistrySnapshot.h"
#include "instlogic/engine/RunLeftovers.h"
#include "instlogic/engine/WriteSpeedCalibration.h"
#include "instlogic/installed/InstalledLog.h"
#include "platform/DeviceShortcuts.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// The first character of an entry that is not a file: no file name holds it.
constexpr char16_t kEntryMark = u'|';
constexpr const char16_t* kCalibrationEntry = u"calibration";

// Walks the tree recursively and stores folded keys. settle() folds the recorded names with the
// same function, so both sides must keep using it or owned files would no longer be recognised.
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

// Every file the installed log owns: its features' files, the link files of
// their shortcuts and the first-installation records in its target folder.
std::unordered_set<std::u16string> ownedFiles(platform::PlatformAccess& side,
                                              const InstalledLog& log) {
  std::unordered_set<std::u16string> owned;
  for (unsigned i = 0; i < log.getFeatureCount(); ++i) {
    const core::Feature& feature = *log.getFeature(i);
    addListedFiles(*feature.contentRoot(), owned);
    for (unsigned j = 0; j < feature.shortcutCount(); ++j) {
      for (const CowString& file :
           platform::deviceShortcutFiles(side, platform::shortcutSpecOf(*feature.shortcut(j)))) {
        owned.insert(platform::foldedPathKey(file));
      }
    }
  }
  // Without a target folder there is no place to look for the two records, so no names are made up
  // for them.
  if (!log.getTargetDir().isEmpty()) {
    for (const char16_t* record : {kConfigRecordFileName, kAnswersRecordFileName}) {
      owned.insert(platform::foldedPathKey(platform::joinPath(log.getTargetDir(), record)));
    }
  }
  return owned;
}

// Makes a field fit on one line between entry marks: "a|50%" becomes "a%7C50%25". The percent sign
// has to be escaped as well, or a field that already holds the text "%7C" would come back as a
// mark.
CowString escapedField(const CowString& field) {
  std::u16string text;
  for (const char16_t c : field.view()) {
    switch (c) {
      case u'%':
        text += u"%25";
        break;
      case kEntryMark:
        text += u"%7C";
        break;
      case u'\r':
        text += u"%0D";
        break;
      case u'\n':
        text += u"%0A";
        break;
      default:
        text += c;
    }
  }
  return CowString(text.c_str());
}

// Reverses escapedField() in a single pass, so decoded text is not decoded again: "%257C" gives
// "%7C" and not a mark. A percent sign without one of the four known codes stays as it is.
CowString unescapedField(std::u16string_view field) {
  std::u16string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Two more characters must follow the percent sign; for "%25" at index 0 the test is 2 < 3.
    if (field[i] == u'%' && i + 2 < field.size()) {
      const std::u16string_view code = field.substr(i + 1, 2);
      const char16_t decoded = code == u"25"   ? u'%'
                               : code == u"7C" ? kEntryMark
                               : code == u"0D" ? u'\r'
                               : code == u"0A" ? u'\n'
                                               : u'\0';
      if (decoded != u'\0') {
        text += decoded;
        i += 2;
        continue;
      }
    }
    text += field[i];
  }
  return CowString(text.c_str());
}

// "|<kind>|<field>|...", ended by a line end, in UTF-8.
zelutils::CowStringA entryLine(const std::vector<CowString>& fields) {
  CowString line;
  for (const CowString& field : fields) line += CowString(u"|") + escapedField(field);
  zelutils::CowStringA text;
  text.assignUtf8(line.c_str());
  text += "\n";
  return text;
}

// The kind and fields of an entry line; none for a file's line.
std::vector<CowString> entryFields(const CowString& line) {
  std::vector<CowString> fields;
  const std::u16string_view text = line.view();
  // An empty result is how settle() tells a file's line from an entry; a line with the mark yields
  // at least one field, even if that field is empty.
  if (text.empty() || text.front() != kEntryMark) return fields;
  std::size_t start = 1;
  for (;;) {
    const std::size_t end = text.find(kEntryMark, start);
    // On the last field end is npos, and substr() cuts the overlong count at the end of the text.
    // Empty fields are kept, so "|a|" gives "a" and "".
    fields.push_back(unescapedField(text.substr(start, end - start)));
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

}  // namespace

RunFileRecord::RunFileRecord(std::shared_ptr<platform::PlatformAccess> side,
                             const CowString& dataFolder)
    : side_(std::move(side)), dataFolder_(dataFolder), file_(platform::kNoFile) {}

RunFileRecord::~RunFileRecord() { close(); }

CowString RunFileRecord::path() const { return platform::joinPath(dataFolder_, kFileName); }

void RunFileRecord::close() {
  // May run repeatedly: clear(), settle() and the destructor all call it, whether or not a file is
  // open.
  if (file_ == platform::kNoFile) return;
  side_->closeFile(file_);
  file_ = platform::kNoFile;
}

// Appends the lines and tells whether they were written in full. The first failure sets failed_,
// after which each call returns false at once, so the error is logged a single time.
bool RunFileRecord::write(const zelutils::CowStringA& lines) {
  if (dataFolder_.isEmpty() || failed_) return false;
  // The folder and the file are made only when there is something to record, so a run that adds
  // nothing creates neither.
  if (file_ == platform::kNoFile && platform::createDirectories(*side_, dataFolder_)) {
    file_ = side_->openFileForWrite(path());
  }
  const auto length = static_cast<std::int32_t>(lines.length());
  // A partial write counts as a failure, because a cut line would name the wrong file.
  if (file_ != platform::kNoFile && side_->writeFile(file_, lines.c_str(), length) == length) {
    return true;
  }
  // Without it a power loss would leave the run's changes unknown; the run
  // itself goes on.
  logError(u"The files this run writes cannot be written down in " + path());
  failed_ = true;
  return false;
}

bool RunFileRecord::add(const CowString& file) {
  zelutils::CowStringA line;
  line.assignUtf8(file.c_str());
  line += "\n";
  return write(line);
}

// Records the file together with the temporary and previous names its replacement uses, so
// whichever of the three an interrupted run leaves behind can be found. They go out in one write.
bool RunFileRecord::addReplaced(const CowString& file) {
  const platform::ReplacementNames names = platform::replacementNames(file);
  zelutils::CowStringA lines;
  for (const CowString& name : {names.file, names.temporary, names.previous}) {
    zelutils::CowStringA line;
    line.assignUtf8(name.c_str());
    lines += line;
    lines += "\n";
  }
  return write(lines);
}

bool RunFileRecord::addCalibration(const CowString& targetFolder) {
  return write(entryLine({kCalibrationEntry, targetFolder}));
}

bool RunFileRecord::addRegistryKeys(const RegistrySnapshot& keys) {
  // In one piece: the end entry closes it.
  zelutils::CowStringA lines;
  for (const std::vector<CowString>& entry : keys.recordEntries()) lines += entryLine(entry);
  return write(lines);
}

void RunFileRecord::clear() {
  // The handle is released before the file it belongs to is deleted.
  close();
  if (dataFolder_.isEmpty()) return;
  bool isFolder = false;
  if (side_->exists(path(), &isFolder) && !side_->deleteFile(path())) {
    logError(u"The file " + path() + u" could not be deleted");
  }
}

// Undoes what a recorded run left behind. Calibration folders go first, while the lines are
// sorted; then the installed log decides. If it can be read, listed files it does not own are
// deleted. If there is none, the registry keys are put back and every listed file counts as
// unowned. If it is unreadable, files and keys are left alone.
void RunFileRecord::settle() {
  close();
  const std::vector<CowString> lines =
      dataFolder_.isEmpty() ? std::vector<CowString>() : platform::readRecordLines(*side_, path());
  // This also covers a record that exists but holds no lines; clear() deletes it.
  if (lines.empty()) {
    clear();
    return;
  }
  std::vector<CowString> files;
  std::vector<std::vector<CowString>> entries;
  for (const CowString& line : lines) {
    std::vector<CowString> fields = entryFields(line);
    if (fields.empty()) {
      files.push_back(line);
    } else if (fields.size() == 2 && fields[0] == kCalibrationEntry) {
      // Never the product's: it goes whatever the log says.
      const CowString folder = calibrationFolder(fields[1]);
      bool isFolder = false;
      if (side_->exists(folder, &isFolder) && isFolder) {
        logInfo(u"Removing the folder " + folder + u", which a run worked in");
        removeWorkingFolder(*side_, folder);
      }
    } else {
      // Entries of other kinds are kept in their recorded order for RegistrySnapshot, which is
      // consulted only when no installed log exists.
      entries.push_back(std::move(fields));
    }
  }
  std::unordered_set<std::u16string> owned;
  const CowString logPath = platform::joinPath(dataFolder_, kInstalledLogFileName);
  if (side_->exists(logPath, nullptr)) {
    std::vector<std::uint8_t> logBytes;
    InstalledLog log;
    // Reading and parsing must both succeed before anything is deleted; going on with an empty
    // owned set would delete the installed product's own files.
    if (!platform::readWholeFile(*side_, logBytes, logPath) || !log.parse(logBytes)) {
      // Which files the product owns is not known: none goes.
      logError(u"The installed log " + logPath + u" cannot be read: the files in " + path() +
               u" stay");
      clear();
      return;
    }
    owned = ownedFiles(*side_, log);
  } else {
    // No installed log owns the keys: they are as before the run again.
    const RegistrySnapshot keys = RegistrySnapshot::fromRecordEntries(entries);
    if (!keys.isEmpty()) {
      if (keys.restore(*side_)) {
        logInfo(u"The registry keys a run changed were put back");
      } else {
        logError(u"The registry keys a run changed could not all be put back");
      }
    }
  }
  for (const CowString& file : files) {
    bool isFolder = false;
    // Files the log owns stay, and names that are gone or now belong to a folder are passed over
    // without an error. This is normal for addReplaced(), whose three names need not all exist.
    if (owned.contains(platform::foldedPathKey(file)) || !side_->exists(file, &isFolder) ||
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
  // The record goes even if a deletion above failed; that failure is left in the log only.
  clear();
}

}  // namespace instlogic

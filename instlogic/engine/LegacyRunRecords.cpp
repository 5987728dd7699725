/*
 * Settles what an interrupted run of an earlier installer left in and around a product's data
 * folder. settle drives the work in a fixed order: it finishes half-done file replacements first,
 * since one of them may concern the installed log, and then reads that log to decide what stays.
 * Files moved aside go back, recorded files and folders that the log does not list are deleted,
 * and registry keys are restored when there is no log. If the log exists but cannot be read, the
 * recorded files and folders stay. Failures go to the engine log and not to the caller.
 */
#include "instlogic/engine/LegacyRunRecords.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/model/ContentTree.h"
#include "core/model/Feature.h"
#include "core/model/InstallItems.h"
#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/JournalFormat.h"
#include "instlogic/engine/ProductRecords.h"
#include "instlogic/engine/WorkingFolders.h"
#include "instlogic/engine/WriteSpeedCalibration.h"
#include "instlogic/installed/InstalledLog.h"
#include "platform/DeviceShortcuts.h"
#include "platform/FolderTrees.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "shim/kernel/CodePages.h"
#include "zelutils/formats/XmlReader.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

// Named, not unnamed: the journal's own helpers of the same names stand
// beside these in one batch of the build.
namespace legacy {

constexpr const char16_t* kUninstallMarker = u"Uninstalling.txt";
constexpr const char16_t* kWrittenFiles = u"WrittenFiles.txt";
// Used in two ways: alone inside the data folder, and after the data folder's own name in the
// folders above it.
constexpr const char16_t* kMadeFolders = u"MadeFolders.txt";
// Keys are opened, created and deleted through this one view; with mixed views, a key could be
// written in one part of a 64-bit registry and looked for in another.
constexpr std::int32_t kView = platform::RegistryViewForce64;

// The lines of a record, each ended by "\n"; a last line without its end is
// left out, and so are empty ones. None when it cannot be read.
std::vector<CowString> recordLines(platform::PlatformAccess& side, const CowString& path) {
  std::vector<CowString> lines;
  std::vector<std::uint8_t> bytes;
  if (!platform::readWholeFile(side, bytes, path)) return lines;
  std::string line;
  // The bytes can be split before they are decoded because in UTF-8 the byte of "\n" does not
  // occur inside a longer sequence.
  for (const std::uint8_t byte : bytes) {
    if (byte != '\n') {
      line += static_cast<char>(byte);
      continue;
    }
    if (!line.empty()) lines.emplace_back(line.c_str(), CP_UTF8);
    line.clear();
  }
  return lines;
}

void deleteRecord(platform::PlatformAccess& side, const CowString& path) {
  bool isFolder = false;
  // A record that does not exist is no failure: settle passes every place where one could stand.
  if (side.exists(path, &isFolder) && !isFolder && !side.deleteFile(path)) {
    logError(u"The file " + path + u" could not be deleted");
  }
}

// Gives a folder one spelling without closing separators: "C:\App\" becomes "C:\App". A path made
// of separators alone becomes empty, and the callers skip an empty one.
CowString folderKey(const CowString& folder) {
  CowString key = zelutils::toBackslashes(folder);
  while (!key.isEmpty() && key[key.length() - 1] == u'\\') key = key.left(key.length() - 1);
  return key;
}

// The fields of an entry line "|<kind>|<field>..."; none for a file's line.
std::vector<CowString> entryFields(const CowString& line) {
  std::vector<CowString> fields;
  const std::u16string_view text = line.view();
  if (text.empty() || text.front() != u'|') return fields;
  std::size_t start = 1;
  for (;;) {
    // At the last field end is npos, and substr cuts the huge count down to what is left.
    const std::size_t end = text.find(u'|', start);
    const std::u16string_view escaped = text.substr(start, end - start);
    std::u16string field;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
      const std::u16string_view code = escaped.substr(i + 1, 2);
      // Zero stands for "no known code", and the unit is then copied as it is: "%7C" becomes "|",
      // while "%41" stays "%41". This reading is more lenient than unescapeJournalField, which
      // refuses unknown codes.
      const char16_t decoded = escaped[i] != u'%' ? u'\0'
                               : code == u"25"    ? u'%'
                               : code == u"7C"    ? u'|'
                               : code == u"0D"    ? u'\r'
                               : code == u"0A"    ? u'\n'
                                                  : u'\0';
      if (decoded != u'\0') {
        field += decoded;
        i += 2;
      } else {
        field += escaped[i];
      }
    }
    fields.emplace_back(field.data(), static_cast<int>(field.size()));
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

bool keyExists(platform::PlatformAccess& side, HKEY root, const CowString& path) {
  HKEY key = nullptr;
  if (!side.regOpenKey(root, path, kView, 0, key)) return false;
  side.regCloseKey(key);
  return true;
}

// The registry keys a record kept, as they stood.
class KeptKeys {
 public:
  struct Value {
    CowString name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
  };
  struct Key {
    CowString name;  // below its parent; the whole path at the top
    bool existed = false;
    std::vector<Value> values;
    std::vector<Key> subKeys;
  };
  // One kept tree with its registry root. missingParents belong to the key above them in the
  // record and are looked at after the tree has been written back.
  struct Top {
    HKEY root = nullptr;
    Key key;
    std::vector<CowString> missingParents;
  };

  // The keys of the entries that an end entry closes.
  explicit KeptKeys(const std::vector<std::vector<CowString>>& entries) {
    // pending holds the group being read, and chain the path from its top key to the key read
    // last, so chain[n] is the key at depth n. A group counts once its "keys" entry arrives. One
    // that was never closed, or that has a malformed entry, is dropped whole, so that no key is
    // put back from half a description.
    std::vector<Top> pending;
    std::vector<Key*> chain;
    bool broken = false;
    for (const std::vector<CowString>& entry : entries) {
      const CowString& kind = entry.front();
      if (kind == u"keys") {
        if (!broken) {
          for (Top& top : pending) tops_.push_back(std::move(top));
        }
        pending.clear();
        chain.clear();
        broken = false;
      } else if (kind == u"key") {
        // The fields after the word are the root's name, the path, the depth, and "1" when the key
        // existed.
        std::int32_t depth = -1;
        const HKEY root = entry.size() == 5 ? registryRootNamed(entry[1]) : nullptr;
        // A key may go at most one level below the key before it: after keys at depths 0 and 1 the
        // chain has 2 elements, so depth 2 is taken and depth 3 breaks the group.
        if (root == nullptr || !zelutils::parseInt(entry[3].c_str(), depth) || depth < 0 ||
            static_cast<std::size_t>(depth) > chain.size() || (depth > 0 && pending.empty()) ||
            entry[2].isEmpty()) {
          broken = true;
          continue;
        }
        Key key;
        key.existed = entry[4] == u"1";
        if (depth == 0) {
          key.name = entry[2];
          pending.push_back(Top{root, std::move(key), {}});
          // pending may have moved its elements as it grew, so pointers from before must not be
          // used again; assign replaces the whole chain.
          chain.assign(1, &pending.back().key);
          continue;
        }
        key.name = entry[2].midFrom(zelutils::lastSeparatorIndex(entry[2]) + 1);
        // The chain is cut to the ancestors before subKeys grows. Growth can move the earlier
        // siblings, and a pointer to one of them kept in chain would dangle.
        chain.resize(static_cast<std::size_t>(depth));
        chain.back()->subKeys.push_back(std::move(key));
        chain.push_back(&chain.back()->subKeys.back());
      } else if (kind == u"value") {
        std::uint32_t type = 0;
        const std::optional<std::vector<std::uint8_t>> data =
            entry.size() == 4 ? bytesOfHex(entry[3]) : std::nullopt;
        // The test is for a missing result, not an empty one, since a value may have no data. A
        // good value goes to the key read last, so it must follow its key in the record.
        if (chain.empty() || !data || !zelutils::parseUInt(entry[2].c_str(), type)) {
          broken = true;
          continue;
        }
        chain.back()->values.push_back(Value{entry[1], type, *data});
      } else if (kind == u"parent") {
        if (pending.empty() || entry.size() != 2) {
          broken = true;
          continue;
        }
        pending.back().missingParents.push_back(entry[1]);
      }
    }
  }

  bool isEmpty() const { return tops_.empty(); }

  bool restore(platform::PlatformAccess& side) const {
    bool ok = true;
    for (const Top& top : tops_) {
      // write stands first in the condition, so that the remaining trees are still written after
      // one has failed.
      ok = write(side, top.root, top.key.name, top.key) && ok;
      for (const CowString& parent : top.missingParents) {
        bool empty = false;
        // Removing one parent can leave the next one empty, so the list works from the nearest
        // parent upwards. The walk ends at the first parent that holds something or cannot be
        // examined.
        if (!side.regKeyIsEmpty(top.root, parent, kView, empty) || !empty) break;
        side.regDeleteKey(top.root, parent, kView);
      }
    }
    return ok;
  }

 private:
  // Makes the key equal to its kept form: values and subkeys that were added since are deleted,
  // kept values are set again, and the kept subkeys get the same treatment by recursion. A failed
  // value or subkey makes the result false but does not stop the rest.
  static bool write(platform::PlatformAccess& side, HKEY root, const CowString& path,
                    const Key& key) {
    if (!key.existed) {
      side.deleteRegistryKeyTree(root, path, kView);
      // Success is judged by looking again, so a key that was already absent counts as done.
      return !keyExists(side, root, path);
    }
    HKEY opened = nullptr;
    if (!side.regCreateKey(root, path, kView, opened)) return false;
    CowString name;
    std::uint32_t type = 0;
    std::vector<CowString> added;
    // The names are gathered first and deleted afterwards, because a deletion shifts the later
    // indexes. With values A, B and C, deleting A at index 0 would move B there, and index 1 would
    // then give C, so B would be missed.
    for (std::uint32_t i = 0; side.regEnumValue(opened, i, name, type); ++i) {
      const bool kept = std::any_of(key.values.begin(), key.values.end(), [&](const Value& value) {
        // Registry names ignore case, so an exact comparison could take a kept value for an added
        // one and delete it.
        return zelutils::compareNoCase(value.name, name) == 0;
      });
      if (!kept) added.push_back(name);
    }
    for (const CowString& value : added) side.regDeleteValue(opened, value);
    bool ok = true;
    for (const Value& value : key.values) {
      ok = side.regSetValue(opened, value.name, value.type, value.data.data(),
                            static_cast<std::uint32_t>(value.data.size())) &&
           ok;
    }
    std::vector<CowString> addedKeys;
    CowString className;
    // The same gathering as for the values: no subkey may go while the indexes are still in use.
    for (std::uint32_t i = 0; side.regEnumKey(opened, i, name, className); ++i) {
      const bool kept = std::any_of(key.subKeys.begin(), key.subKeys.end(), [&](const Key& sub) {
        return zelutils::compareNoCase(sub.name, name) == 0;
      });
      if (!kept) addedKeys.push_back(name);
    }
    side.regCloseKey(opened);
    for (const CowString& sub : addedKeys)
      side.deleteRegistryKeyTree(root, path + u"\\" + sub, kView);
    for (const Key& sub : key.subKeys) ok = write(side, root, path + u"\\" + sub.name, sub) && ok;
    return ok;
  }

  std::vector<Top> tops_;
};

// The installed log of the data folder: none when there is none; a log that
// cannot be read is reported.
struct LogState {
  // Kept apart from readable because the three states lead to different actions: without a log the
  // recorded files and keys are undone, a readable log protects what it lists, and an unreadable
  // one stops the deletions based on it.
  bool there = false;
  bool readable = false;
  InstalledLog log;
};

LogState readLog(platform::PlatformAccess& side, const CowString& dataFolder) {
  LogState state;
  const CowString path = platform::joinPath(dataFolder, kInstalledLogFileName);
  state.there = side.exists(path, nullptr);
  std::vector<std::uint8_t> bytes;
  state.readable =
      state.there && platform::readWholeFile(side, bytes, path) && state.log.parse(bytes);
  return state;
}

// Collects the files at every depth below the folder, taking a node's name as its path. The keys
// must be folded the same way as in the lookup in settleWrittenFiles, or an installed file would
// look unowned and be deleted.
void addFiles(const core::ContentNode& folder, std::unordered_set<std::u16string>& files) {
  for (unsigned i = 0; i < folder.childCount(); ++i) {
    const core::ContentNode& node = *folder.child(i);
    if (node.isFile()) {
      files.insert(platform::foldedPathKey(node.name()));
    } else {
      addFiles(node, files);
    }
  }
}

// The folder passed in is not added itself, just the folders below it.
void addFolders(const core::ContentNode& folder, std::unordered_set<std::u16string>& folders) {
  for (unsigned i = 0; i < folder.childCount(); ++i) {
    const core::ContentNode& node = *folder.child(i);
    if (node.isFile()) continue;
    folders.insert(platform::foldedPathKey(node.name()));
    addFolders(node, folders);
  }
}

void putBackMovedFiles(platform::PlatformAccess& side, const CowString& record) {
  for (const CowString& line : recordLines(side, record)) {
    const int tab = line.find(u'\t');
    // A line is "<saved copy><tab><path>"; one without a tab, or with nothing before it, names no
    // saved copy and is skipped.
    if (tab <= 0) continue;
    const CowString saved = line.left(tab);
    const CowString path = line.midFrom(tab + 1);
    bool isFolder = false;
    // A file is moved back only to an empty place, so whatever stands at the path now is kept. A
    // repeated line does nothing, since its saved copy has already gone.
    if (path.isEmpty() || !side.exists(saved, &isFolder) || isFolder ||
        side.exists(path, nullptr)) {
      continue;
    }
    // The uninstall may have removed the folder too, and the move needs it.
    platform::createDirectories(side, zelutils::directoryOf(path));
    if (side.moveFile(saved, path)) {
      logInfo(u"Put back " + path + u", which an uninstall that ended early had moved aside");
    } else {
      logError(u"The file " + path + u", which an uninstall that ended early had moved aside, " +
               u"could not be put back");
    }
  }
}

void settleWrittenFiles(platform::PlatformAccess& side, const CowString& record,
                        const LogState& log) {
  const std::vector<CowString> lines = recordLines(side, record);
  std::vector<CowString> files;
  std::vector<std::vector<CowString>> entries;
  for (const CowString& line : lines) {
    std::vector<CowString> fields = entryFields(line);
    // The record mixes two forms: a line without a leading bar is the path of a written file, and
    // the others are entries.
    if (fields.empty()) {
      files.push_back(line);
    } else if (fields.size() == 2 && fields[0] == u"calibration") {
      // Removed at once, before the log is considered, so this folder goes even when the log
      // cannot be read.
      const CowString folder = calibrationFolder(fields[1]);
      bool isFolder = false;
      if (side.exists(folder, &isFolder) && isFolder) removeWorkingFolder(side, folder);
    } else {
      entries.push_back(std::move(fields));
    }
  }
  if (log.there && !log.readable) {
    logError(u"The installed log cannot be read: the files in " + record + u" stay");
    return;
  }
  // Gathers what the readable log accounts for; the deletion loop at the end spares these paths.
  std::unordered_set<std::u16string> owned;
  if (log.there) {
    for (unsigned i = 0; i < log.log.getFeatureCount(); ++i) {
      const core::Feature& feature = *log.log.getFeature(i);
      addFiles(*feature.contentRoot(), owned);
      for (unsigned j = 0; j < feature.shortcutCount(); ++j) {
        // A shortcut's files are worked out from its description and do not come from the content
        // tree, so they have to be added separately.
        for (const CowString& file :
             platform::deviceShortcutFiles(side, platform::shortcutSpecOf(*feature.shortcut(j)))) {
          owned.insert(platform::foldedPathKey(file));
        }
      }
    }
    if (!log.log.getTargetDir().isEmpty()) {
      // These two records are added by name; otherwise they would be deleted if the run had listed
      // them among its written files.
      for (const char16_t* name : {kConfigRecordFileName, kAnswersRecordFileName}) {
        owned.insert(platform::foldedPathKey(platform::joinPath(log.log.getTargetDir(), name)));
      }
    }
  } else {
    // The keys go back just when there is no log. With a readable log the product counts as
    // installed, and the registry stays as it is.
    const KeptKeys keys(entries);
    if (!keys.isEmpty() && !keys.restore(side)) {
      logError(u"The registry keys a run changed could not all be put back");
    }
  }
  for (const CowString& file : files) {
    bool isFolder = false;
    // A file that is already gone is passed over without a message, so settling again after an
    // interruption does no harm.
    if (owned.contains(platform::foldedPathKey(file)) || !side.exists(file, &isFolder) ||
        isFolder) {
      continue;
    }
    if (side.deleteFile(file)) {
      logInfo(u"Deleted " + file + u", which a run wrote and no installed log lists");
    } else {
      logError(u"The file " + file + u", which a run wrote and no installed log lists, could " +
               u"not be deleted");
    }
  }
}

// "<digits>-<something>": the form of a saved copy's name.
bool isSavedCopyName(const CowString& name) {
  // At least one digit, the "-" and one more character are needed: "12-a.txt" passes, "12-" and
  // "-a" do not.
  int digits = 0;
  while (digits < name.length() && name[digits] >= u'0' && name[digits] <= u'9') ++digits;
  return digits != 0 && digits + 1 < name.length() && name[digits] == u'-';
}

void clearSavedCopies(platform::PlatformAccess& side, const CowString& data) {
  const CowString rollback = platform::joinPath(data, u"Rollback");
  bool isFolder = false;
  if (!side.exists(rollback, &isFolder) || !isFolder) return;
  for (const platform::FolderEntry& entry : platform::listFolder(side, rollback)) {
    // Subfolders and files with other names are left alone, so that nothing is deleted that does
    // not look like a run's own copy.
    if (entry.isFolder || (!isSavedCopyName(entry.name) &&
                           zelutils::compareNoCase(entry.name, kCopyProgramFileName) != 0 &&
                           zelutils::compareNoCase(entry.name, kCopyPayloadFileName) != 0)) {
      continue;
    }
    const CowString path = platform::joinPath(rollback, entry.name);
    logInfo(u"Deleting the saved file " + path + u" of an earlier run");
    if (!deleteFileAnyway(side, path))
      logError(u"The saved file " + path + u" could not be deleted");
  }
  side.removeDirectory(rollback);
}

bool isFile(platform::PlatformAccess& side, const CowString& path) {
  bool isFolder = false;
  return side.exists(path, &isFolder) && !isFolder;
}

// A replacement of a whole file that ended early left its new content as
// "<path>.~tmp", the old file as "<path>.~old", or both: the new content
// takes the place when it is a whole XML document, else the old file comes
// back; the other copy goes.
void settleReplacement(platform::PlatformAccess& side, const CowString& path) {
  const CowString temporary = path + u".~tmp";
  const CowString previous = path + u".~old";
  const bool hasTemporary = isFile(side, temporary);
  const bool hasPrevious = isFile(side, previous);
  if (!hasTemporary && !hasPrevious) return;
  // Taken before anything moves: the branches below depend on whether the file stood there at the
  // start.
  const bool hasFile = isFile(side, path);
  std::vector<std::uint8_t> bytes;
  bool settled = true;
  // The content is checked because a run that stopped while writing leaves a partial document,
  // which must not replace the existing file.
  if (hasTemporary && platform::readWholeFile(side, bytes, temporary) &&
      zelutils::isWholeXmlDocument(bytes)) {
    if (hasFile) deleteFileAnyway(side, path);
    settled = side.moveFile(temporary, path);
    // The old file goes only after the move has worked, so a failed move leaves it on the disk.
    if (settled && hasPrevious) deleteFileAnyway(side, previous);
  } else {
    // Three cases meet here: the old file returns if its place is empty, a partial temporary is
    // dropped, and an old file next to a standing one is deleted. If the return fails, both copies
    // stay.
    if (hasPrevious && !hasFile) settled = side.moveFile(previous, path);
    if (settled && hasTemporary) deleteFileAnyway(side, temporary);
    if (settled && hasPrevious && hasFile) deleteFileAnyway(side, previous);
  }
  if (settled) {
    logInfo(u"The replacement of " + path + u" that an earlier run left was settled");
  } else {
    logError(u"The replacement of " + path + u" that an earlier run left could not be settled");
  }
}

// The maintenance copy's pair was replaced through "<name>.~cp<n>.tmp" (the
// new copy) and "<name>.~old<n>.tmp" (the old file moved aside): once an old
// file went aside, or the program took its place while the payload still
// waits, the new copies take their places; the old files go.
void settleCopyPair(platform::PlatformAccess& side, const CowString& folder) {
  // Index 0 is the program and index 1 the payload, here and in copies.
  const CowString names[2] = {kCopyProgramFileName, kCopyPayloadFileName};
  CowString copies[2];
  std::vector<CowString> asides;
  for (const platform::FolderEntry& entry : platform::listFolder(side, folder)) {
    if (entry.isFolder) continue;
    for (std::size_t i = 0; i < 2; ++i) {
      const CowString prefix = names[i] + u".~";
      // The 4 is the length of ".tmp", so at least one character must stand between the prefix and
      // that ending.
      if (entry.name.length() <= prefix.length() + 4 ||
          zelutils::compareNoCase(entry.name.left(prefix.length()), prefix) != 0 ||
          zelutils::compareNoCase(entry.name.right(4), CowString(u".tmp")) != 0) {
        continue;
      }
      // For "<name>.~old2.tmp" the tag is "old2.tmp": its first letters tell a new copy from an
      // old file, and the number is not looked at.
      const CowString tag = entry.name.midFrom(prefix.length());
      const CowString path = platform::joinPath(folder, entry.name);
      if (zelutils::compareNoCase(tag.left(2), CowString(u"cp")) == 0) copies[i] = path;
      if (zelutils::compareNoCase(tag.left(3), CowString(u"old")) == 0) asides.push_back(path);
    }
  }
  if (copies[0].isEmpty() && copies[1].isEmpty() && asides.empty()) return;
  // Tells whether the swap had begun. If it had, going forward is the way to a matching pair; if
  // not, the new copies are discarded and the files under the real names stay.
  const bool renaming =
      !asides.empty() ||
      (copies[0].isEmpty() && isFile(side, platform::joinPath(folder, names[0])) &&
       !copies[1].isEmpty() && !isFile(side, platform::joinPath(folder, names[1])));
  bool settled = true;
  for (std::size_t i = 0; i < 2; ++i) {
    if (copies[i].isEmpty()) continue;
    const CowString path = platform::joinPath(folder, names[i]);
    if (!renaming) {
      deleteFileAnyway(side, copies[i]);
      continue;
    }
    if (isFile(side, path)) deleteFileAnyway(side, path);
    if (!side.moveFile(copies[i], path)) {
      logError(u"The installer copy " + path + u" that an earlier run was replacing could " +
               u"not be put in place");
      settled = false;
    }
  }
  // After a failed move the old files stay. The next call then finds them, takes the swap as begun
  // and tries the remaining copies again.
  if (!settled) return;
  for (const CowString& aside : asides) deleteFileAnyway(side, aside);
  logInfo(u"The replacement of the installer copy in " + folder +
          u" that an earlier run left was settled");
}

// The order matters throughout: replacements before the log is read, moved files back before saved
// copies are cleared, and records deleted before the folders that hold them.
void settle(platform::PlatformAccess& side, const CowString& dataFolder) {
  const CowString data = folderKey(dataFolder);
  if (data.isEmpty()) return;
  settleCopyPair(side, data);
  settleReplacement(side, platform::joinPath(data, kInstalledLogFileName));
  settleReplacement(side, platform::joinPath(data, kDataXmlFileName));
  {
    // This reading relies on the log having been settled just above. The target folder is known
    // only from the log, so the two records kept there have to wait until now.
    InstalledLog installed;
    std::vector<std::uint8_t> bytes;
    if (platform::readWholeFile(side, bytes, platform::joinPath(data, kInstalledLogFileName)) &&
        installed.parse(bytes) && !installed.getTargetDir().isEmpty()) {
      settleReplacement(side, platform::joinPath(installed.getTargetDir(), kConfigRecordFileName));
      settleReplacement(side, platform::joinPath(installed.getTargetDir(), kAnswersRecordFileName));
    }
  }
  std::vector<CowString> above;
  platform::pathPrefixes(zelutils::directoryOf(data), above);
  above.push_back(u"\\");
  // For the data folder "C:\A\B" the name is "B.MadeFolders.txt", looked for in the folders above
  // it. The data folder's own name keeps the records of neighbouring products apart.
  const CowString madeAboveName = zelutils::fileNameOf(data) + u"." + kMadeFolders;
  const CowString marker = platform::joinPath(data, kUninstallMarker);
  const CowString written = platform::joinPath(data, kWrittenFiles);
  std::vector<CowString> madeRecords{platform::joinPath(data, kMadeFolders)};
  for (const CowString& folder : above)
    madeRecords.push_back(platform::joinPath(folder, madeAboveName));
  const auto there = [&](const CowString& path) {
    bool isFolder = false;
    return side.exists(path, &isFolder) && !isFolder;
  };
  const bool anyRecord =
      there(marker) || there(written) || std::any_of(madeRecords.begin(), madeRecords.end(), there);
  if (!anyRecord) {
    // Without any record there is nothing to undo, but saved copies may still have been left
    // behind.
    clearSavedCopies(side, data);
    return;
  }
  logInfo(u"Settling what a run of an earlier installer version left in " + data);
  LogState log = readLog(side, data);
  if (there(marker)) {
    // Moved files return only while the installed log still stands. The marker is deleted in
    // either case, so the next run does not act on it again.
    if (log.there) putBackMovedFiles(side, marker);
    deleteRecord(side, marker);
  }
  if (there(written)) {
    settleWrittenFiles(side, written, log);
    deleteRecord(side, written);
  }
  // The folders the runs made that the installed log does not record go
  // once empty, deepest first.
  std::unordered_set<std::u16string> recorded;
  if (log.readable) {
    for (unsigned i = 0; i < log.log.getFeatureCount(); ++i) {
      addFolders(*log.log.getFeature(i)->contentRoot(), recorded);
    }
    for (const CowString& folder : log.log.getMadeFolders()) {
      recorded.insert(platform::foldedPathKey(folder));
    }
  }
  std::vector<CowString> made;
  for (const CowString& record : madeRecords) {
    for (const CowString& line : recordLines(side, record)) {
      const CowString folder = folderKey(line);
      // Folders that the log records are left out here, by the same folded keys as were used to
      // fill the set.
      if (!folder.isEmpty() && !recorded.contains(platform::foldedPathKey(folder))) {
        made.push_back(folder);
      }
    }
  }
  // A folder's path is longer than its parent's, so "C:\A\B" is tried before "C:\A", which can
  // only then be empty. A folder listed twice is gone by the second turn and is skipped.
  std::sort(made.begin(), made.end(),
            [](const CowString& a, const CowString& b) { return a.length() > b.length(); });
  // Must come after putBackMovedFiles, or a saved copy in the Rollback folder would be deleted
  // before it could return to its place.
  clearSavedCopies(side, data);
  // The records in the data folder go first: they keep it from being empty.
  for (const CowString& record : madeRecords) deleteRecord(side, record);
  // With an unreadable log the recorded set is empty, so made would also hold folders that the
  // product still uses; none is removed then.
  if (!log.there || log.readable) {
    for (const CowString& folder : made) {
      bool isFolder = false;
      // A record may name the root of a volume, which is not a folder that a run can have made.
      if (side.exists(folder, &isFolder) && isFolder && !platform::isVolumeRoot(side, folder)) {
        side.removeDirectory(folder);
      }
    }
  }
}

}  // namespace legacy

// The one entry point outside the legacy namespace. It returns nothing, and for an empty folder
// path it does nothing.
void settleLegacyRunRecords(platform::PlatformAccess& side, const CowString& dataFolder) {
  legacy::settle(side, dataFolder);
}

}  // namespace instlogic

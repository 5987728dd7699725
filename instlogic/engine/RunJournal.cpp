/*
 * Writes each change a run makes to files, folders and the registry into a journal before the
 * change is made, and later uses that journal to undo or finish the run. After begin, entries
 * gather in memory until flush puts them on the device; only then may the change itself follow.
 * commit marks the point from which a run is finished rather than undone. settle reads the
 * journals it finds, checks each entry against the bounds declared before it, and walks the
 * changes forwards after a commit or backwards without one. What could not be removed goes into a
 * new journal for the next run.
 */
#include "instlogic/engine/RunJournal.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "instlogic/engine/EngineLog.h"
#include "instlogic/engine/LegacyRunRecords.h"
#include "instlogic/engine/WorkingFolders.h"
#include "platform/FolderTrees.h"
#include "platform/InstallerFiles.h"
#include "platform/PathText.h"
#include "platform/PlatformFileHandle.h"
#include "shim/kernel/SystemInfo.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/fs/PlatformFile.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// The deepest path a journal may name: the registry keeps no more levels,
// and no file of a product lies that deep.
constexpr std::size_t kMaxLevels = 512;
// The registry calls here all name this one view, so a key is saved, looked up and put back in the
// same place whatever the bitness of the process.
constexpr std::int32_t kKeyView = platform::RegistryViewForce64;
// Compared exactly with the header's first field. A journal with another value is deleted by
// settleOne without being undone or finished, so a change here gives up on journals still lying on
// a device.
constexpr const char16_t* kFormatVersion = u"1";

// The path with "\" as separator, a leading one, no trailing or doubled
// one; none for an empty path, one with a "." or ".." part, or one deeper
// than kMaxLevels.
std::optional<CowString> devicePath(const CowString& path) {
  // Both separators are taken and empty parts dropped: "/a//b/" becomes "\a\\b\", its parts are
  // "a", "", "b" and "", and the result is "\a\b".
  std::u16string text(path.view());
  std::replace(text.begin(), text.end(), u'/', u'\\');
  if (text.empty()) return std::nullopt;
  // The device has no current folder: a relative path starts at the root
  // ("Storage Card\X", a destination spelt from a storage's name).
  if (text[0] != u'\\') text.insert(text.begin(), u'\\');
  std::u16string result;
  result.reserve(text.size());
  std::size_t levels = 0;
  for (std::size_t start = 1; start <= text.size();) {
    std::size_t end = text.find(u'\\', start);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string_view part(text.data() + start, end - start);
    start = end + 1;
    if (part.empty()) continue;  // a doubled separator names the same place
    // A ".." is refused rather than resolved, so no path that was checked against the bounds can
    // lead out of them by its text. Only parts that are not empty are counted: 512 pass, the 513th
    // refuses the path.
    if (part == u"." || part == u".." || ++levels > kMaxLevels) return std::nullopt;
    result += u'\\';
    result += part;
  }
  // Only separators were given, as in "/": that names the root, which is a valid answer here.
  // Callers that cannot take the root compare the result with it.
  if (result.empty()) return CowString(u"\\");
  return CowString(result.data(), static_cast<int>(result.size()));
}

// A registry key's path with "\" as separator and neither a leading nor a
// trailing one; none for an empty, "." or ".." part, or too many levels.
std::optional<CowString> keyPath(const CowString& path, bool allowEmpty = false) {
  // Stricter than devicePath inside the path: "\A\B\" gives "A\B", but a doubled separator between
  // A and B leaves an empty part and refuses the whole key.
  std::u16string text(path.view());
  std::replace(text.begin(), text.end(), u'/', u'\\');
  while (!text.empty() && text.back() == u'\\') text.pop_back();
  while (!text.empty() && text.front() == u'\\') text.erase(text.begin());
  if (text.empty()) {
    if (allowEmpty) return CowString();
    return std::nullopt;
  }
  std::size_t levels = 0;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(u'\\', start);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string_view part(text.data() + start, end - start);
    if (part.empty() || part == u"." || part == u".." || ++levels > kMaxLevels) return std::nullopt;
    start = end + 1;
  }
  return CowString(text.data(), static_cast<int>(text.size()));
}

// Counts separators and adds one, so it needs the form keyPath gives, without outer separators:
// "Software" is 1, "Software\X" is 2.
std::size_t keyLevels(const CowString& path) {
  return static_cast<std::size_t>(std::count(path.view().begin(), path.view().end(), u'\\')) + 1;
}

// The root's name stands in front, so the same path below two roots gives two different keys.
// Bounds, kept keys and the undo's lookups match one another only because they are all built here.
std::u16string foldedKey(HKEY root, const CowString& path) {
  return std::u16string(registryRootName(root).view()) + u"\\" + platform::foldedPathKey(path);
}

// False for a missing name and for a folder of that name alike. The undo relies on this to see
// from what is there whether a move had happened.
bool isFile(platform::PlatformAccess& side, const CowString& path) {
  bool isFolder = false;
  return side.exists(path, &isFolder) && !isFolder;
}

bool isFolderThere(platform::PlatformAccess& side, const CowString& path) {
  bool isFolder = false;
  return side.exists(path, &isFolder) && isFolder;
}

// Both users look with isFolderThere first, so the answer is about a folder that exists.
bool isEmptyFolder(platform::PlatformAccess& side, const CowString& path) {
  std::unique_ptr<platform::FileFinder> finder;
  return !side.findFiles(path, finder);
}

// The text of an entry for a log line.
CowString entryText(const JournalEntry& entry) {
  CowString text = zelutils::formatUInt(static_cast<std::uint32_t>(entry.number)) + u" " +
                   CowString(journalKindWord(entry.kind), CP_UTF8);
  for (const CowString& field : entry.fields) text += u" \"" + field + u"\"";
  return text;
}

// Bounds state what may be changed and change nothing themselves. They may follow a commit too,
// because something left behind after it can need a bound of its own.
bool isBoundKind(JournalKind kind) {
  return kind == JournalKind::BoundFolder || kind == JournalKind::BoundFile ||
         kind == JournalKind::BoundKey || kind == JournalKind::BoundValue;
}

// Entries for what could not be removed. Along with bounds they are the only kinds allowed after a
// commit, and the only ones begin carries over from an older journal.
bool isLeftKind(JournalKind kind) {
  return kind == JournalKind::Left || kind == JournalKind::LeftFolder;
}

// Reads a key's values and sub-keys.
struct KeyContent {
  struct Value {
    CowString name;
    std::uint32_t type = 0;
    // Stays empty when readKey is asked for names only.
    std::vector<std::uint8_t> data;
  };
  std::vector<Value> values;
  std::vector<CowString> subKeys;
};

// False only when the key cannot be opened. A value whose data cannot be read is still listed,
// with empty data. What is found is appended, so callers pass an empty content.
bool readKey(platform::PlatformAccess& side, HKEY root, const CowString& path, KeyContent& content,
             bool withData) {
  HKEY opened = nullptr;
  if (!side.regOpenKey(root, path, kKeyView, 0, opened)) return false;
  CowString name;
  std::uint32_t type = 0;
  for (std::uint32_t i = 0; side.regEnumValue(opened, i, name, type); ++i) {
    KeyContent::Value value;
    value.name = name;
    value.type = type;
    if (withData) {
      std::uint32_t size = 0;
      // Without a buffer this call asks only for the size, the next one fetches the bytes. Its
      // size may come back different, which is why the buffer is resized once more afterwards.
      side.regQueryValue(opened, name, value.type, nullptr, size);
      value.data.resize(size);
      if (size > 0 && !side.regQueryValue(opened, name, value.type, value.data.data(), size)) {
        size = 0;
      }
      value.data.resize(size);
    }
    content.values.push_back(std::move(value));
  }
  CowString className;
  for (std::uint32_t i = 0; side.regEnumKey(opened, i, name, className); ++i) {
    content.subKeys.push_back(name);
  }
  side.regCloseKey(opened);
  return true;
}

// A key counts as there when it can be opened in kKeyView; no access rights are asked for, since
// nothing is read from it.
bool keyExists(platform::PlatformAccess& side, HKEY root, const CowString& path) {
  HKEY key = nullptr;
  if (!side.regOpenKey(root, path, kKeyView, 0, key)) return false;
  side.regCloseKey(key);
  return true;
}

}  // namespace

// ---- bounds

// What a journal's entries may name: its declared bounds and the product's
// installer data folder (with the folder of saved copies), folded.
class RunJournal::Bounds {
 public:
  Bounds(platform::PlatformAccess& side, const CowString& dataFolder,
         const CowString& rollbackFolder)
      : side_(side), rollback_(platform::foldedPathKey(rollbackFolder)) {
    // The device's own folders hold what every program keeps there: none
    // is a product's whole, nor is a folder above the data folder.
    for (const std::int32_t id :
         {CSIDL_DESKTOP, CSIDL_PROGRAMS, CSIDL_PERSONAL, CSIDL_STARTUP, CSIDL_STARTMENU,
          CSIDL_MYDOCUMENTS, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_PROGRAMS,
          CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA,
          CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON,
          CSIDL_COMMON_DOCUMENTS}) {
      CowString path;
      if (!side_.getSpecialFolderPath(id, path)) continue;
      if (const std::optional<CowString> folder = devicePath(path)) {
        shared_.insert(platform::foldedPathKey(*folder));
      }
    }
    // With a data folder \A\B\C, the folders \A\B and \A become shared, so declare refuses them,
    // while \A\B\C is bound at once. That is why entries about the data folder pass without a
    // bound being declared for it.
    if (!dataFolder.isEmpty()) {
      std::vector<CowString> prefixes;
      platform::pathPrefixes(zelutils::directoryOf(dataFolder), prefixes);
      for (const CowString& prefix : prefixes) shared_.insert(platform::foldedPathKey(prefix));
      addFolder(dataFolder);
    }
  }

  // A declared bound; false when it is not one a product can have (a
  // volume root, a folder of the device's own or above the data folder, a
  // registry root, a key right below HKLM, HKCU or HKU).
  bool declare(const JournalEntry& entry) {
    // Called in the journal's order, so a bound helps only the entries after it. When the answer
    // is false, none of the sets has been changed.
    switch (entry.kind) {
      case JournalKind::BoundFolder: {
        const std::optional<CowString> folder = devicePath(entry.fields[0]);
        // A shared folder is refused only as the bound itself. If the device reports \Windows as
        // one of its own, \Windows is refused but \Windows\X can be declared.
        if (!folder || *folder == u"\\" || shared_.contains(platform::foldedPathKey(*folder)) ||
            platform::isVolumeRoot(side_, *folder)) {
          return false;
        }
        addFolder(*folder);
        return true;
      }
      case JournalKind::BoundFile: {
        const std::optional<CowString> file = devicePath(entry.fields[0]);
        if (!file || *file == u"\\") return false;
        // Covers this one name and not its neighbours: the folders above it go only into
        // ancestors_, so they may be made or removed while their other files stay out of reach.
        files_.insert(platform::foldedPathKey(*file));
        addAncestors(zelutils::directoryOf(*file));
        return true;
      }
      case JournalKind::BoundKey: {
        const HKEY root = registryRootNamed(entry.fields[0]);
        const std::optional<CowString> key = keyPath(entry.fields[1]);
        // Below HKEY_CLASSES_ROOT file types and classes are registered at the first level, so one
        // level is enough there. Below any other root "Software" is refused and "Software\X"
        // taken.
        if (root == nullptr || !key || (root != HKEY_CLASSES_ROOT && keyLevels(*key) < 2)) {
          return false;
        }
        keys_.insert(foldedKey(root, *key));
        // pathPrefixes lists the key itself first and then the keys above it, so a "parent" entry
        // may name either.
        std::vector<CowString> prefixes;
        platform::pathPrefixes(*key, prefixes);
        for (const CowString& prefix : prefixes) keyAncestors_.insert(foldedKey(root, prefix));
        return true;
      }
      case JournalKind::BoundValue: {
        const HKEY root = registryRootNamed(entry.fields[0]);
        const std::optional<CowString> key = keyPath(entry.fields[1]);
        if (root == nullptr || !key) return false;
        // No path from keyPath holds a doubled separator, so the one put here marks where the key
        // ends and the value's name begins. allows must build its lookup in the same form. The
        // key's depth is not limited, as only one name in it is covered.
        values_.insert(foldedKey(root, *key) + u"\\\\" + platform::foldedPathKey(entry.fields[2]));
        std::vector<CowString> prefixes;
        platform::pathPrefixes(*key, prefixes);
        for (const CowString& prefix : prefixes) keyAncestors_.insert(foldedKey(root, prefix));
        return true;
      }
      default:
        return false;
    }
  }

  // Whether the change entry names only what the product's runs may have
  // changed.
  bool allows(const JournalEntry& entry) const {
    // Answers for change entries only: the header and the bounds fall to the default and give
    // false, which is why settleOne handles bounds before it asks.
    const std::vector<CowString>& f = entry.fields;
    switch (entry.kind) {
      case JournalKind::New:
        // The fields are the file, its temporary and its saved copy. The last two may be empty: a
        // file written in place has no temporary, and one whose place was free has no copy.
        return isProductFile(f[0]) && (f[1].isEmpty() || isBeside(f[1], f[0])) &&
               (f[2].isEmpty() || isSavedCopy(f[2]));
      case JournalKind::Aside:
        return isProductFile(f[0]) && isSavedCopy(f[1]);
      case JournalKind::AsideFolder:
        // The folder moves with all it holds, so it must be a bound folder or lie in one. Merely
        // standing above a bound, which is enough for a made folder, is not enough here.
        return isOwnFolder(f[0]) && isSavedCopy(f[1]);
      case JournalKind::Gone:
        return isProductFile(f[0]);
      case JournalKind::Left:
        return isProductFile(f[0]) || isSavedCopy(f[0]);
      case JournalKind::MadeFolder:
      case JournalKind::RemovedFolder:
      case JournalKind::LeftFolder:
        return isProductFolder(f[0]);
      case JournalKind::WorkFolder:
        // Settling deletes a work folder with its whole content, hence the same narrow test as for
        // a folder moved aside.
        return isOwnFolder(f[0]);
      case JournalKind::Key: {
        const HKEY root = registryRootNamed(f[0]);
        const std::optional<CowString> key = keyPath(f[1]);
        if (root == nullptr || !key) return false;
        // A parent is removed only when it is empty, so standing above a bound key or value is
        // enough. "present" and "absent" let the undo delete values and whole trees, so they need
        // a bound key.
        if (f[2] == u"parent") return keyAncestors_.contains(foldedKey(root, *key));
        return (f[2] == u"present" || f[2] == u"absent") && isProductKey(root, *key);
      }
      case JournalKind::Value:
      case JournalKind::Reset: {
        const HKEY root = registryRootNamed(f[0]);
        const std::optional<CowString> key = keyPath(f[1]);
        if (root == nullptr || !key) return false;
        // A value passes through the bound of its key, or of a key above it, or through a bound
        // for exactly this name.
        return isProductKey(root, *key) ||
               values_.contains(foldedKey(root, *key) + u"\\\\" + platform::foldedPathKey(f[2]));
      }
      case JournalKind::Commit:
        return true;
      default:
        return false;
    }
  }

  // Whether a change entry for this would be allowed.
  bool coversFile(const CowString& path) const { return isProductFile(path); }
  bool coversFolder(const CowString& path) const { return isProductFolder(path); }
  // A bound folder, or one inside it.
  bool isOwnFolder(const CowString& text) const {
    const std::optional<CowString> folder = devicePath(text);
    return folder &&
           (folders_.contains(platform::foldedPathKey(*folder)) || isInsideFolder(*folder));
  }
  bool coversKey(HKEY root, const CowString& key) const { return isProductKey(root, key); }

 private:
  void addFolder(const CowString& folder) {
    folders_.insert(platform::foldedPathKey(folder));
    // Puts the folder itself into ancestors_ as well, since it is the first of its own prefixes.
    addAncestors(folder);
  }
  void addAncestors(const CowString& folder) {
    std::vector<CowString> prefixes;
    platform::pathPrefixes(folder, prefixes);
    for (const CowString& prefix : prefixes) ancestors_.insert(platform::foldedPathKey(prefix));
  }

  // Strictly inside a bound folder.
  bool isInsideFolder(const CowString& path) const {
    // Starting at the parent makes the test strict: with \A\B bound, \A\B itself is looked up as
    // \A and fails, while \A\B\C is looked up as \A\B and passes.
    return isAtOrInsideFolder(platform::foldedPathKey(zelutils::directoryOf(path)));
  }
  // Whether the folded folder is a bound folder or inside one. The keys of
  // the folders above it (short of the root) are its parts up to each
  // separator: looked up without a copy.
  bool isAtOrInsideFolder(std::u16string_view folder) const {
    // Cuts off whole parts, so \A\BC never matches a bound \A\B. For that bound, \A\B\C\D is tried
    // as it is, then as \A\B\C, then as \A\B, which is found. A separator at position 0 means that
    // only the root is left above.
    while (!folder.empty()) {
      if (folders_.contains(folder)) return true;
      const std::size_t separator = folder.rfind(u'\\');
      if (separator == std::u16string_view::npos || separator == 0) return false;
      folder = folder.substr(0, separator);
    }
    return false;
  }
  bool isProductFile(const CowString& text) const {
    const std::optional<CowString> path = devicePath(text);
    if (!path || *path == u"\\") return false;
    const std::u16string key = platform::foldedPathKey(*path);
    if (files_.contains(key)) return true;
    // For a file right in the root the part before the separator is empty and no bound folder
    // matches it: such a file passes only through a file bound of its own.
    const std::size_t separator = key.rfind(u'\\');
    return separator != std::u16string::npos &&
           isAtOrInsideFolder(std::u16string_view(key).substr(0, separator));
  }
  bool isBeside(const CowString& temporary, const CowString& file) const {
    const std::optional<CowString> a = devicePath(temporary);
    const std::optional<CowString> b = devicePath(file);
    return a && b &&
           platform::foldedPathKey(zelutils::directoryOf(*a)) ==
               platform::foldedPathKey(zelutils::directoryOf(*b)) &&
           isProductFile(*a);
  }
  // A file directly in the folder of saved copies.
  bool isSavedCopy(const CowString& text) const {
    const std::optional<CowString> path = devicePath(text);
    return path && !rollback_.empty() &&
           platform::foldedPathKey(zelutils::directoryOf(*path)) == rollback_;
  }
  // A folder the product may make or remove: a bound folder, one inside
  // it, or one above a bound folder or file (never a volume root).
  bool isProductFolder(const CowString& text) const {
    const std::optional<CowString> folder = devicePath(text);
    if (!folder || *folder == u"\\") return false;
    const std::u16string key = platform::foldedPathKey(*folder);
    if (folders_.contains(key) || isInsideFolder(*folder)) return true;
    // A storage's root can stand above a product's folder and so be in ancestors_. The platform is
    // asked only after that match, which spares the call for most other paths.
    return ancestors_.contains(key) && !platform::isVolumeRoot(side_, *folder);
  }
  bool isProductKey(HKEY root, const CowString& key) const {
    std::vector<CowString> prefixes;
    platform::pathPrefixes(key, prefixes);
    // The prefixes hold the key and each key above it, so a bound on Software\X also covers
    // Software\X\Y\Z.
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const CowString& prefix) {
      return keys_.contains(foldedKey(root, prefix));
    });
  }

  // Folded keys, also looked up by a part of one without a copy.
  struct FoldedKeyHash {
    using is_transparent = void;
    // Strings and views are hashed by the same function. With std::equal_to<> beside it, contains
    // takes a part of a longer path as a view and finds what was inserted as a string.
    std::size_t operator()(std::u16string_view key) const {
      return std::hash<std::u16string_view>{}(key);
    }
  };

  // Held by reference: the access has to live longer than the bounds, which it does through the
  // journal's shared pointer.
  platform::PlatformAccess& side_;
  std::u16string rollback_;
  // Folders that declare refuses as a bound. They do not shut out what lies inside them.
  std::unordered_set<std::u16string> shared_;
  // Folders that are the product's as a whole: everything in them, at any depth, is covered.
  std::unordered_set<std::u16string, FoldedKeyHash, std::equal_to<>> folders_;
  // The bound folders and files' parent folders, with all folders above them. Being listed here
  // alone allows a folder to be made or removed, but covers none of the files in it.
  std::unordered_set<std::u16string> ancestors_;
  std::unordered_set<std::u16string> files_;
  std::unordered_set<std::u16string> keys_;
  // Bound keys, the keys of bound values and the keys above both: what a "parent" entry may name.
  std::unordered_set<std::u16string> keyAncestors_;
  std::unordered_set<std::u16string> values_;
};

// ---- the journal

RunJournal::RunJournal(std::shared_ptr<platform::PlatformAccess> side, const CowString& dataFolder)
    : side_(std::move(side)) {
  // An empty or unusable path, or the root, leaves dataFolder_ empty. That switches the journal
  // off: begin then returns at once, and the change methods work directly on the device without
  // entries.
  if (const std::optional<CowString> folder = devicePath(dataFolder)) {
    if (*folder != u"\\") dataFolder_ = *folder;
  }
  if (!dataFolder_.isEmpty()) {
    rollbackFolder_ = platform::joinPath(dataFolder_, kRollbackFolderName);
  }
}

// Only closes the handle. A journal neither settled nor cleared stays on the device for the next
// settle, and entries that were never flushed are lost with the object.
RunJournal::~RunJournal() { close(); }

// Can be called again at any time: kNoFile marks a closed journal, so settle and the destructor do
// not get in each other's way.
void RunJournal::close() {
  if (file_ == platform::kNoFile) return;
  side_->closeFile(file_);
  file_ = platform::kNoFile;
}

// Built from the data folder's own name, so for \A\B it is "B" with the ending. Journals of data
// folders with different names can therefore lie in the same folder.
CowString RunJournal::nameInFolder() const {
  return zelutils::fileNameOf(dataFolder_) + kFileEnding;
}

// Depends on the path alone, so the code that writes the temporary, the code that moves it and the
// entry that names it agree without passing the name around.
CowString RunJournal::temporaryOf(const CowString& path) { return path + kTemporaryEnding; }

// Where a journal lies depends on which folders were there when its run began, so each possible
// place is looked at. For \A\B\C these are \A\B, then \A, then the root.
std::vector<CowString> RunJournal::existingJournals() const {
  std::vector<CowString> found;
  if (dataFolder_.isEmpty()) return found;
  std::vector<CowString> folders;
  platform::pathPrefixes(zelutils::directoryOf(dataFolder_), folders);
  folders.push_back(u"\\");
  for (const CowString& folder : folders) {
    const CowString path = platform::joinPath(folder, nameInFolder());
    if (isFile(*side_, path)) found.push_back(path);
  }
  return found;
}

CowString RunJournal::journalPath() const { return path_; }

// Works through an object on which begin is never called, so no journal found counts as its own
// and everything earlier runs left behind is tried again. The legacy records follow once the
// journals are settled.
void RunJournal::settleEndedRuns(std::shared_ptr<platform::PlatformAccess> side,
                                 const CowString& dataFolder) {
  if (dataFolder.isEmpty()) return;
  RunJournal(side, dataFolder).settle();
  settleLegacyRunRecords(*side, dataFolder);
}

// ---- settling

RunJournal::Settled RunJournal::settle() {
  // The journal is read and deleted below, so the run's own handle on it has to go first. Entries
  // still pending are not written: by the rule of flush their changes were not made.
  close();
  std::vector<JournalEntry> leftovers;
  std::vector<JournalEntry> leftoverBounds;
  Settled result = Settled::Nothing;
  for (const CowString& path : existingJournals()) {
    // True only for the journal of the run that is settling itself. settleOne then passes on what
    // that run could not remove after its commit, instead of trying it again right away.
    const bool own = started_ && platform::foldedPathKey(path) == platform::foldedPathKey(path_);
    const Settled settled = settleOne(path, own, leftovers, leftoverBounds);
    // UndoneInPart stays once it was seen. Otherwise the last journal that had something to settle
    // decides, and one that gives Nothing does not overwrite an earlier answer.
    if (settled != Settled::Nothing && result != Settled::UndoneInPart) result = settled;
  }
  // Has to wait until the loop has dealt with all the journals: the new file bears the same name
  // and may lie where one of them was deleted.
  if (!leftovers.empty()) writeLeftovers(leftovers, leftoverBounds);
  // Back to the state before begin, so that the same object can take another run.
  path_ = CowString();
  started_ = false;
  committed_ = false;
  return result;
}

// Works in passes: read the entries, check each against the bounds, gather what kept keys held,
// finish or undo, delete the journal. A journal damaged part of the way is acted on up to the
// damage; one with no entries or a foreign header gives Nothing. Leftovers and bounds are appended
// to lists shared by all the journals of one settle.
RunJournal::Settled RunJournal::settleOne(const CowString& path, bool own,
                                          std::vector<JournalEntry>& leftovers,
                                          std::vector<JournalEntry>& leftoverBounds) {
  platform::PlatformAccess& side = *side_;
  std::vector<std::uint8_t> bytes;
  platform::readWholeFile(side, bytes, path);
  const JournalReading reading = readJournal(bytes.data(), bytes.size());
  const auto removeJournal = [&] {
    if (!deleteFileAnyway(side, path)) logError(u"The journal " + path + u" could not be deleted");
  };
  if (!reading.damage.empty()) {
    logError(u"The journal " + path + u" is damaged at " +
             CowString(reading.damage.c_str(), CP_UTF8) + u": nothing from there on is acted on");
  }
  const std::vector<JournalEntry>& entries = reading.entries;
  if (entries.empty()) {
    // Cut at its first write, before any change was made.
    removeJournal();
    return Settled::Nothing;
  }
  if (entries.front().kind != JournalKind::Header || entries.front().fields[0] != kFormatVersion) {
    logError(u"The journal " + path + u" is not one this installer reads: nothing in it is " +
             u"acted on");
    removeJournal();
    return Settled::Nothing;
  }

  // The bounds hold from where they are declared on: an entry is checked
  // against those before it. A commit ends the changes (only what was left
  // for the next run, and bounds, follow it).
  Bounds bounds(side, dataFolder_, rollbackFolder_);
  // Entry 0 is the header, so the passes run from 1 up to end, which stops short at the first
  // entry out of place.
  const std::size_t first = 1;
  std::size_t end = first;
  // The size stands for no commit: end never exceeds it, so "commit < end" stays false until a
  // commit is met before the reading stops.
  std::size_t commit = entries.size();
  // Marks by index the entries that the later passes skip.
  std::vector<bool> refused(entries.size(), false);
  for (; end < entries.size(); ++end) {
    const JournalEntry& entry = entries[end];
    const JournalKind kind = entry.kind;
    // With a commit at 5, a left or bound entry at 6 passes, while a new file at 6 or another
    // commit ends the reading there. A second header ends it anywhere.
    if (kind == JournalKind::Header || (commit < end && !isLeftKind(kind) && !isBoundKind(kind)) ||
        (kind == JournalKind::Commit && commit < end)) {
      logError(u"The journal " + path + u" holds " + entryText(entry) +
               u" out of place: nothing from there on is acted on");
      break;
    }
    if (kind == JournalKind::Commit) commit = end;
    if (isBoundKind(kind)) {
      // Set for an accepted bound as well: its work is done here, and the passes that change the
      // device have nothing to do for it.
      refused[end] = true;
      if (bounds.declare(entry)) {
        // Leftovers written for the next run are checked against the bounds of their own journal,
        // so these have to travel with them.
        leftoverBounds.push_back(entry);
      } else {
        logError(u"The journal " + path + u" declares what no product may change (" +
                 entryText(entry) + u"): refused");
      }
      continue;
    }
    // A refused change is only passed over and the entries after it still count, whereas an entry
    // out of place ends the reading.
    if (bounds.allows(entry)) continue;
    refused[end] = true;
    logError(u"The journal entry " + entryText(entry) + u" of " + path +
             u" names what the product's runs cannot have changed: refused");
  }
  const bool committed = commit < end;

  // Each key a kept key's entries name, with the values and sub-keys it had.
  struct KeptKey {
    std::unordered_set<std::u16string> values;
    std::unordered_set<std::u16string> subKeys;
  };
  // Gathered forwards before anything is undone: when a key has its turn in the undo, the names of
  // all it held must be known, and its sub-keys are entered later in the journal than the key.
  std::unordered_map<std::u16string, KeptKey> kept;
  {
    // The present key whose values are being read; empty after an "absent" or "parent" entry. The
    // comparison further down also keeps out a single value entered on its own for another key.
    std::u16string current;
    for (std::size_t i = first; i < end; ++i) {
      const JournalEntry& entry = entries[i];
      if (refused[i]) continue;
      if (entry.kind == JournalKind::Key) {
        const HKEY root = registryRootNamed(entry.fields[0]);
        // allows has refused any entry whose key path cannot be read, so the optional holds a
        // value here and in the other places that take it unchecked.
        const CowString key = *keyPath(entry.fields[1]);
        current = entry.fields[2] == u"present" ? foldedKey(root, key) : std::u16string();
        if (current.empty()) continue;
        // Makes the record even for a key without values; without it, the entries of its sub-keys
        // would not find their parent.
        kept[current];
        const std::u16string parent = foldedKey(root, zelutils::directoryOf(key));
        // A kept tree is entered parent first, so the parent's record exists by now if the parent
        // was kept too. The top key of a tree normally finds none, and a key right below its root
        // has no parent to ask for.
        if (const auto found = kept.find(parent); found != kept.end() && key.find(u'\\') >= 0) {
          found->second.subKeys.insert(platform::foldedPathKey(zelutils::fileNameOf(key)));
        }
      } else if (entry.kind == JournalKind::Value && !current.empty()) {
        const HKEY root = registryRootNamed(entry.fields[0]);
        if (foldedKey(root, *keyPath(entry.fields[1])) == current) {
          kept[current].values.insert(platform::foldedPathKey(entry.fields[2]));
        }
      }
    }
  }

  // The last folder entry of each folder decides what finishing does.
  std::unordered_map<std::u16string, std::size_t> lastFolderEntry;
  // A folder removed and then made again must survive a finish: with its removal at 3 and its
  // making at 7, this holds 7, and the entry at 3 does nothing.
  for (std::size_t i = first; i < end; ++i) {
    const JournalKind kind = entries[i].kind;
    if (kind == JournalKind::MadeFolder || kind == JournalKind::RemovedFolder) {
      lastFolderEntry[platform::foldedPathKey(entries[i].fields[0])] = i;
    }
  }

  // Turns false when something that stood before the run could not be brought back, or a new
  // registry key could not be deleted. A file or folder that merely could not be removed does not
  // count: it is left for the next run.
  bool complete = true;
  const auto leave = [&](const CowString& what, bool folder) {
    JournalEntry left;
    left.kind = folder ? JournalKind::LeftFolder : JournalKind::Left;
    left.fields = {what};
    leftovers.push_back(std::move(left));
  };
  // A file of the product that is to go: deleted whatever its attributes
  // (one that is not there is gone already).
  const auto removeFile = [&](const CowString& file, const char16_t* why) {
    // Looked for first: most temporaries a finish names took their file's
    // place, and a missing name costs one look, not a try at each way.
    if (!isFile(side, file) || deleteFileAnyway(side, file)) return;
    logError(u"The file " + file + u", " + why + u", could not be deleted: the next run " +
             u"removes it");
    leave(file, false);
  };
  // Whether all the folder holds is left for the next run (by this journal,
  // or by this settle so far).
  std::unordered_set<std::u16string> leftInJournal;
  // Read ahead from the whole journal, because a folder may have its turn before the left entries
  // for what it holds.
  for (std::size_t i = first; i < end; ++i) {
    if (!refused[i] && isLeftKind(entries[i].kind)) {
      leftInJournal.insert(platform::foldedPathKey(entries[i].fields[0]));
    }
  }
  const auto holdsOnlyLeftovers = [&](const CowString& folder) {
    const std::vector<platform::FolderEntry> held = platform::listFolder(side, folder);
    // The test for an empty listing is needed because all_of is true for no elements at all.
    return !held.empty() && std::all_of(held.begin(), held.end(), [&](const auto& entry) {
      const std::u16string path = platform::foldedPathKey(platform::joinPath(folder, entry.name));
      return leftInJournal.contains(path) ||
             std::any_of(leftovers.begin(), leftovers.end(), [&](const JournalEntry& left) {
               return platform::foldedPathKey(left.fields[0]) == path;
             });
    });
  };
  const auto removeEmptyFolder = [&](const CowString& folder) {
    // Removal is tried first. Only when it fails is the folder looked into, to tell one that is
    // held by something from one that still has content.
    if (!isFolderThere(side, folder) || side.removeDirectory(folder)) return;
    // One that holds what is not the run's stays, unless all it holds is
    // left for the next run: it goes after that. An empty one is held.
    if (!isEmptyFolder(side, folder)) {
      if (holdsOnlyLeftovers(folder)) leave(folder, true);
      return;
    }
    logError(u"The folder " + folder + u" could not be removed: the next run removes it");
    leave(folder, true);
  };
  // A saved copy back in its place (its folder made again when gone); true
  // when there was none to put back.
  const auto putBack = [&](const CowString& saved, const CowString& file) {
    // No saved copy means that the file was never moved or is back already, so going through the
    // same journal a second time does nothing here.
    if (!isFile(side, saved)) return true;
    platform::createDirectories(side, zelutils::directoryOf(file));
    if (side.moveFile(saved, file)) return true;
    logError(u"The file " + file + u" could not be put back from " + saved);
    return false;
  };
  const auto removeWholeFolder = [&](const CowString& folder) {
    if (!removeWorkingFolder(side, folder)) leave(folder, true);
  };
  // A registry value as the entry holds it (or none); false when it could
  // not be put back.
  const auto restoreValue = [&](const JournalEntry& entry) {
    const std::vector<CowString>& f = entry.fields;
    const HKEY root = registryRootNamed(f[0]);
    const CowString key = *keyPath(f[1]);
    HKEY opened = nullptr;
    // There was no such value before the run, so it is deleted. If the key does not open there is
    // no value to take out of it.
    if (f[3] == u"none") {
      if (side.regOpenKey(root, key, kKeyView, platform::kRegistryAccessReadWrite, opened)) {
        side.regDeleteValue(opened, f[2]);
        side.regCloseKey(opened);
      }
      return true;
    }
    std::uint32_t type = 0;
    // Type and data were written as text by addKeyTree and valueAsItStands. Text that cannot be
    // read back is logged and passed over without marking the undo as incomplete.
    const std::optional<std::vector<std::uint8_t>> data = bytesOfHex(f[4]);
    if (!zelutils::parseUInt(f[3].c_str(), type) || !data) {
      logError(u"The journal entry " + entryText(entry) + u" of " + path +
               u" holds no value: refused");
      return true;
    }
    std::uint32_t currentType = 0;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> current;
    // Asks for the size, then for the bytes. A value that already has the recorded type and data
    // is not written again.
    if (side.queryRegistryValue(root, key, kKeyView, f[2], currentType, nullptr, size)) {
      current.resize(size);
      if (size > 0) {
        side.queryRegistryValue(root, key, kKeyView, f[2], currentType, current.data(), size);
      }
      current.resize(size);
      if (currentType == type && current == *data) return true;
    }
    if (side.setRegistryValue(root, key, kKeyView, f[2], type, data->data(),
                              static_cast<std::uint32_t>(data->size()))) {
      return true;
    }
    logError(u"The registry value " + key + u"\\" + f[2] + u" could not be put back");
    return false;
  };

  if (committed) {
    logInfo(u"Finishing the run the journal " + path + u" records");
    // In the journal's order. The new state stays as it is; what goes are temporaries, saved
    // copies, work folders and removed folders that are still there.
    for (std::size_t i = first; i < end; ++i) {
      if (refused[i]) continue;
      const JournalEntry& entry = entries[i];
      const std::vector<CowString>& f = entry.fields;
      switch (entry.kind) {
        case JournalKind::New:
          if (!f[1].isEmpty()) removeFile(f[1], u"which a run wrote");
          if (!f[2].isEmpty()) removeFile(f[2], u"a saved copy");
          break;
        case JournalKind::Aside:
          removeFile(f[1], u"a saved copy");
          break;
        case JournalKind::AsideFolder:
          removeWholeFolder(f[1]);
          break;
        case JournalKind::Left:
          // What the run itself could not remove is the next run's.
          if (own && i > commit) {
            // Noted by this very run after its commit, so it was tried just now. One carried in
            // before the commit, or found in an ended run's journal, is tried again instead.
            leave(f[0], false);
          } else {
            removeFile(f[0], u"which a run left");
          }
          break;
        case JournalKind::RemovedFolder:
          if (lastFolderEntry[platform::foldedPathKey(f[0])] == i) removeEmptyFolder(f[0]);
          break;
        case JournalKind::LeftFolder:
          if (own && i > commit) {
            leave(f[0], true);
          } else {
            removeEmptyFolder(f[0]);
          }
          break;
        case JournalKind::WorkFolder:
          removeWholeFolder(f[0]);
          break;
        case JournalKind::Reset:
          // A Reset value returns to its recorded state after a commit too; a Value entry matters
          // only to an undo.
          restoreValue(entry);
          break;
        // Made folders, keys, values and files deleted without a copy are changes the commit has
        // made final.
        default:
          break;
      }
    }
  } else {
    logInfo(u"Undoing the run the journal " + path + u" records");
    // Last change first, so that each one is undone in the state it left behind: files go before
    // the folders made for them, sub-keys before their parents. With first 1 and end 4 the order
    // is 3, 2, 1.
    for (std::size_t i = end; i-- > first;) {
      if (refused[i]) continue;
      const JournalEntry& entry = entries[i];
      const std::vector<CowString>& f = entry.fields;
      switch (entry.kind) {
        case JournalKind::New: {
          if (!f[1].isEmpty()) removeFile(f[1], u"which a run wrote");
          // The file that stood there comes back in place of the new one; a
          // file whose saved copy is not there was never moved aside.
          if (f[2].isEmpty() || isFile(side, f[2])) removeFile(f[0], u"which a run wrote");
          // The new file had to go first to free the name. putBack also gives true when there is
          // no saved copy, so that case does not count as incomplete.
          if (!f[2].isEmpty() && !putBack(f[2], f[0])) complete = false;
          break;
        }
        case JournalKind::Aside:
          // If both are there, the run wrote a new file after the move, and it makes room for the
          // old one. If only the copy is there it is simply moved back; if only the file is there,
          // it was never moved.
          if (isFile(side, f[0]) && isFile(side, f[1])) removeFile(f[0], u"which a run wrote");
          if (!isFile(side, f[0]) && !isFile(side, f[1])) {
            // Moved aside, and its saved copy went since.
            logError(u"The file " + f[0] + u" did not come back: its saved copy " + f[1] +
                     u" is gone");
            complete = false;
          }
          if (!putBack(f[1], f[0])) complete = false;
          break;
        case JournalKind::AsideFolder:
          // A saved folder that is not there was never moved aside (or is
          // back already).
          if (!isFolderThere(side, f[1])) break;
          // Later entries are undone by now, so an empty folder the run had made here is gone. One
          // still standing holds something else: it is kept, and the saved folder stays where it
          // is.
          if (isFolderThere(side, f[0])) {
            logError(u"The folder " + f[0] + u" could not be put back from " + f[1] +
                     u": a folder stands in its place");
            complete = false;
            break;
          }
          platform::createDirectories(side, zelutils::directoryOf(f[0]));
          if (!side.moveFile(f[1], f[0])) {
            logError(u"The folder " + f[0] + u" could not be put back from " + f[1]);
            complete = false;
          }
          break;
        case JournalKind::Gone:
          // Nothing can be put back here. The entry serves to report the loss, unless a file of
          // that name is there.
          if (!isFile(side, f[0])) {
            logError(u"The file " + f[0] + u" was deleted without a saved copy: it cannot come " +
                     u"back");
            complete = false;
          }
          break;
        case JournalKind::Left:
          // Tried again even in the run's own journal, unlike in a finish.
          removeFile(f[0], u"which a run left");
          break;
        case JournalKind::MadeFolder:
        case JournalKind::LeftFolder:
          removeEmptyFolder(f[0]);
          break;
        case JournalKind::RemovedFolder:
          // Comes back empty. Files that were moved out before the folder was removed have earlier
          // entries and return after this one.
          if (!isFolderThere(side, f[0]) && !platform::createDirectories(side, f[0])) {
            logError(u"The folder " + f[0] + u" could not be made again");
            complete = false;
          }
          break;
        case JournalKind::WorkFolder:
          removeWholeFolder(f[0]);
          break;
        case JournalKind::Key: {
          const HKEY root = registryRootNamed(f[0]);
          const CowString key = *keyPath(f[1]);
          if (f[2] == u"absent") {
            // Nothing of this key was there before the run, so the whole tree goes. Looking for
            // the key again decides whether that worked.
            if (keyExists(side, root, key)) side.deleteRegistryKeyTree(root, key, kKeyView);
            if (keyExists(side, root, key)) {
              logError(u"The registry key " + key + u" could not be deleted");
              complete = false;
            }
          } else if (f[2] == u"parent") {
            // Made only on the way to another key, whose later entry has already been undone. If
            // something else has come to use it since, it is not empty and stays, which does not
            // count as a failure.
            bool empty = false;
            if (side.regKeyIsEmpty(root, key, kKeyView, empty) && empty) {
              side.regDeleteKey(root, key, kKeyView);
            }
          } else {
            HKEY opened = nullptr;
            // Makes the key again if the run deleted it, and just opens it otherwise.
            if (!side.regCreateKey(root, key, kKeyView, opened)) {
              logError(u"The registry key " + key + u" could not be made again");
              complete = false;
              break;
            }
            side.regCloseKey(opened);
            // What the run added below the key goes.
            const KeptKey& record = kept[foldedKey(root, key)];
            KeyContent content;
            // Names are enough: the old values got their data back through entries of their own,
            // and only names missing from the record have to go. They are collected before
            // anything is deleted because deleting during an enumeration by index would shift the
            // rest.
            readKey(side, root, key, content, false);
            if (side.regOpenKey(root, key, kKeyView, platform::kRegistryAccessReadWrite, opened)) {
              for (const KeyContent::Value& value : content.values) {
                if (!record.values.contains(platform::foldedPathKey(value.name))) {
                  side.regDeleteValue(opened, value.name);
                }
              }
              side.regCloseKey(opened);
            }
            for (const CowString& sub : content.subKeys) {
              // Sub-keys that were there before have "present" entries of their own, so only
              // unknown ones are deleted, each with its tree.
              if (!record.subKeys.contains(platform::foldedPathKey(sub))) {
                side.deleteRegistryKeyTree(root, key + u"\\" + sub, kKeyView);
              }
            }
          }
          break;
        }
        case JournalKind::Value:
        case JournalKind::Reset:
          if (!restoreValue(entry)) complete = false;
          break;
        default:
          break;
      }
    }
  }
  // The folder of saved copies goes once empty; one that is held is named
  // for the next run.
  if (!rollbackFolder_.isEmpty() && isFolderThere(side, rollbackFolder_) &&
      isEmptyFolder(side, rollbackFolder_)) {
    removeEmptyFolder(rollbackFolder_);
  }
  // Last of all, so that a settle cut short still finds the journal and goes through it again. The
  // steps look at what is there before they act, which makes that repetition possible.
  removeJournal();
  if (committed) {
    logInfo(u"The run the journal " + path + u" records was finished");
    return Settled::Finished;
  }
  logInfo(u"The run the journal " + path + u" records was undone");
  return complete ? Settled::Undone : Settled::UndoneInPart;
}

// Writes a journal with a header, bounds and leftovers but no commit, so the next settle takes the
// undo's way through it and removes each one. The bounds come first, since an entry is checked
// only against those before it.
void RunJournal::writeLeftovers(const std::vector<JournalEntry>& leftovers,
                                const std::vector<JournalEntry>& bounds) {
  // Kept where the run's own journal lay, in the first folder found.
  const std::vector<CowString> folders = [&] {
    std::vector<CowString> prefixes;
    platform::pathPrefixes(zelutils::directoryOf(dataFolder_), prefixes);
    prefixes.push_back(u"\\");
    return prefixes;
  }();
  CowString path;
  for (const CowString& folder : folders) {
    // existingJournals looks in these same folders, so the next settle finds the file wherever it
    // ends up.
    if (isFolderThere(*side_, folder)) {
      path = platform::joinPath(folder, nameInFolder());
      break;
    }
  }
  std::string text;
  std::uint64_t number = 1;
  const auto put = [&](JournalKind kind, std::vector<CowString> fields) {
    JournalEntry entry;
    entry.number = number++;
    entry.kind = kind;
    entry.fields = std::move(fields);
    text += encodeJournalEntry(entry);
  };
  put(JournalKind::Header, {kFormatVersion, CowString()});
  for (const JournalEntry& bound : bounds) put(bound.kind, bound.fields);
  // Without a commit the next settle takes them last first: the files, then
  // the folders, the deepest first, so that each folder is empty by its turn.
  std::vector<JournalEntry> ordered = leftovers;
  const auto depth = [](const JournalEntry& entry) {
    const std::u16string path = platform::foldedPathKey(entry.fields[0]);
    return std::count(path.begin(), path.end(), u'\\');
  };
  // Written as \A, \A\B, \A\B\f.txt, the entries are taken backwards as the file, \A\B and then
  // \A. Files compare as equal to one another, and the stable sort leaves them in the order they
  // came.
  std::stable_sort(ordered.begin(), ordered.end(), [&](const JournalEntry& a, const JournalEntry& b) {
    const bool aFolder = a.kind == JournalKind::LeftFolder;
    const bool bFolder = b.kind == JournalKind::LeftFolder;
    if (aFolder != bFolder) return aFolder;
    return aFolder && depth(a) < depth(b);
  });
  for (const JournalEntry& left : ordered) put(left.kind, left.fields);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  if (path.isEmpty() || !platform::writeWholeFile(*side_, bytes, path)) {
    logError(u"What stays for the next run could not be written down in " + path);
  }
}

// ---- a run's journal

void RunJournal::begin(const CowString& product, const RecoveryBounds& bounds,
                       const std::vector<CowString>& madeFolders) {
  // Nothing is written to the device in here: the entries wait in pending_ until the first flush.
  // A second call before a settle changes nothing.
  if (dataFolder_.isEmpty() || started_) return;
  started_ = true;
  failed_ = false;
  committed_ = false;
  rollbackFolderMade_ = false;
  nextNumber_ = 1;
  pending_.clear();
  newFiles_.clear();
  madeFolders_.clear();
  madeFolderList_.clear();
  filesToFlush_.clear();
  savedPaths_.clear();
  keptKeys_.clear();
  declared_.clear();
  runBounds_ = std::make_unique<Bounds>(*side_, dataFolder_, rollbackFolder_);
  // Above the outermost folder of the data folder's path that is not there
  // yet, and never below the data folder's parent: the uninstall removes
  // the folders of the path the product made, and the parent once empty.
  std::vector<CowString> chain;
  platform::pathPrefixes(dataFolder_, chain);
  // chain[0] is the data folder, and higher indexes lie further out, so 1 stands for its parent.
  // For \A\B\C with only \A there, the outermost missing folder is \A\B at index 1, and the
  // journal goes into \A.
  std::size_t outermost = chain.size() > 1 ? 1 : 0;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (!isFolderThere(*side_, chain[i])) outermost = std::max(outermost, i);
  }
  // So do the folders of the path the product made before.
  std::unordered_set<std::u16string> made;
  for (const CowString& folder : madeFolders) made.insert(platform::foldedPathKey(folder));
  // If the product had made \A in that example, the index moves on to 2 and the journal goes into
  // the root, outside the folders an uninstall has to empty.
  for (std::size_t i = outermost + 1; i < chain.size(); ++i) {
    if (made.contains(platform::foldedPathKey(chain[i]))) outermost = i;
  }
  const CowString above =
      outermost < chain.size() ? zelutils::directoryOf(chain[outermost]) : CowString();
  path_ = platform::joinPath(above.isEmpty() ? CowString(u"\\") : above, nameInFolder());

  // Has to be the first entry, as settleOne acts on nothing in a journal that starts with another
  // kind. The bounds follow before any change needs them.
  add(JournalKind::Header, {kFormatVersion, product});
  declare(bounds);
  // What an earlier settle left for the next run comes along: any settle
  // of this journal tries again.
  std::vector<JournalEntry> lefts;
  // Bounds from older journals are added at once and the leftovers only after the loop, so that
  // each leftover stands behind the bound that covers it.
  for (const CowString& journal : existingJournals()) {
    std::vector<std::uint8_t> bytes;
    platform::readWholeFile(*side_, bytes, journal);
    for (const JournalEntry& entry : readJournal(bytes.data(), bytes.size()).entries) {
      if (isBoundKind(entry.kind)) addBound(entry.kind, entry.fields);
      if (isLeftKind(entry.kind)) lefts.push_back(entry);
    }
    // The entry is just a holder for the path and is never written out. The old journal is deleted
    // or replaced with the first batch, so a run that ends before its first flush leaves it as it
    // was.
    carried_.push_back(JournalEntry{0, JournalKind::Header, {journal}});
  }
  for (const JournalEntry& left : lefts) add(left.kind, left.fields);
}

// The kind and the folded fields form one key, so a bound repeated in other letter case is written
// once. The key is noted before declare is asked: a refused bound is not tried again either.
void RunJournal::addBound(JournalKind kind, std::vector<CowString> fields) {
  std::u16string key(1, static_cast<char16_t>(u'0' + static_cast<int>(kind)));
  for (const CowString& field : fields) {
    key += u'|';
    key += platform::foldedPathKey(field);
  }
  if (!declared_.insert(std::move(key)).second) return;
  JournalEntry entry;
  entry.kind = kind;
  entry.fields = fields;
  // One that no product may have is not written: what it would cover is
  // declared file by file.
  if (runBounds_ && runBounds_->declare(entry)) add(kind, std::move(fields));
}

// Has to come before the entry of the change itself, because a bound declared after it would not
// count when the journal is settled.
void RunJournal::coverFile(const CowString& path) {
  if (started_ && runBounds_ && !runBounds_->coversFile(path)) {
    addBound(JournalKind::BoundFile, {path});
  }
}

// A folder above a bound already counts as covered. It is therefore not declared, which would open
// everything inside it to the journal's entries.
void RunJournal::coverFolder(const CowString& path) {
  if (started_ && runBounds_ && !runBounds_->coversFolder(path)) {
    addBound(JournalKind::BoundFolder, {path});
  }
}

void RunJournal::declare(const RecoveryBounds& bounds) {
  for (const CowString& folder : bounds.folders) addBound(JournalKind::BoundFolder, {folder});
  for (const CowString& file : bounds.files) addBound(JournalKind::BoundFile, {file});
  for (const RecoveryBounds::Key& key : bounds.keys) {
    addBound(JournalKind::BoundKey, {registryRootName(key.root), key.path});
  }
  for (const RecoveryBounds::Value& value : bounds.values) {
    addBound(JournalKind::BoundValue, {registryRootName(value.root), value.key, value.name});
  }
}

// Also writes down how these keys and values stand now, so it has to come before the run's first
// change to them. Keys go first, which lets addValue skip a value whose key is already kept.
void RunJournal::keep(const RecoveryBounds& bounds) {
  if (!started_) return;
  declare(bounds);
  for (const RecoveryBounds::Key& key : bounds.keys) addKey(key.root, key.path);
  for (const RecoveryBounds::Value& value : bounds.values) {
    addValue(value.root, value.key, value.name);
  }
}

// Only gathers the encoded entry. Nothing protects the change until flush has returned true.
void RunJournal::add(JournalKind kind, std::vector<CowString> fields) {
  if (!started_) return;
  JournalEntry entry;
  entry.number = nextNumber_++;
  entry.kind = kind;
  entry.fields = std::move(fields);
  pending_ += encodeJournalEntry(entry);
}

// The gate before every change: the device may be touched only after true, which is also the
// answer when no run has begun or nothing is pending. After one failed write it stays false for
// the rest of the run, because that batch is dropped and later entries would stand behind a gap.
bool RunJournal::flush() {
  if (!started_) return true;
  if (failed_) return false;
  if (pending_.empty()) return true;
  if (!writePending()) {
    failed_ = true;
    logError(u"The journal " + path_ + u" cannot be written: the change is not made");
    return false;
  }
  return true;
}

// Puts all pending entries on the device in one write and flushes them; a short write counts as a
// failure. The file is created only here, by the first batch.
bool RunJournal::writePending() {
  platform::PlatformAccess& side = *side_;
  if (file_ == platform::kNoFile) {
    // The first batch: journals an earlier settle left are replaced, their
    // leftovers carried in this one.
    for (const JournalEntry& carried : carried_) {
      // An older journal at this same path is not deleted but emptied by kCreateAlways below. What
      // it had left is already part of this batch.
      if (!(platform::foldedPathKey(carried.fields[0]) == platform::foldedPathKey(path_))) {
        deleteFileAnyway(side, carried.fields[0]);
      }
    }
    carried_.clear();
    file_ = side.openFile(path_,
                          static_cast<std::int32_t>(zelutils::PlatformFile::kCreateAlways |
                                                    zelutils::PlatformFile::kWrite),
                          nullptr);
    if (file_ == platform::kNoFile) return false;
  }
  const auto size = static_cast<std::int32_t>(pending_.size());
  const bool written =
      side.writeFile(file_, pending_.data(), size) == size && side.flushFile(file_);
  // Dropped after a failure as well, which flush remembers in failed_.
  pending_.clear();
  return written;
}

// The order carries the promise: first the entries, then the content of the new files, then the
// commit in a flush of its own. A run cut off before that last flush is undone, one cut off after
// it is finished. Finishing deletes the saved copies, so the new files must have reached the
// storage by then.
bool RunJournal::commit() {
  if (!started_) return true;
  if (!flush()) return false;
  // The run's files must keep their bytes whatever happens from now on:
  // all in one flush, or one by one where the platform cannot.
  if (!filesToFlush_.empty() && !side_->flushAllFiles()) {
    for (const CowString& file : filesToFlush_) {
      if (!flushFileAt(file)) {
        logError(u"The file " + file + u" could not be flushed: the run is not committed");
        return false;
      }
    }
  }
  add(JournalKind::Commit, {});
  if (!flush()) return false;
  committed_ = true;
  return true;
}

bool RunJournal::flushFileAt(const CowString& path) {
  const std::int32_t handle =
      side_->openFile(path,
                      static_cast<std::int32_t>(zelutils::PlatformFile::kOpenExisting |
                                                zelutils::PlatformFile::kWrite),
                      nullptr);
  // A file that is not there (any more) has nothing to lose.
  if (handle == platform::kNoFile) return true;
  const bool flushed = side_->flushFile(handle);
  side_->closeFile(handle);
  return flushed;
}

// ---- entries

CowString RunJournal::savedPathFor(const CowString& path) {
  // The number in front keeps files of one name from different folders apart: x.dll from two
  // folders may become 12-x.dll and 15-x.dll. This holds because every caller adds an entry
  // afterwards, which moves nextNumber_ on.
  const CowString saved = platform::joinPath(
      rollbackFolder_, zelutils::formatUInt(static_cast<std::uint32_t>(nextNumber_)) + u"-" +
                           zelutils::fileNameOf(path));
  savedPaths_.insert(platform::foldedPathKey(saved));
  return saved;
}

void RunJournal::addNewFile(const CowString& path, NewFileWay way, bool inMissingFolder) {
  if (!started_) return;
  const auto [place, added] = newFiles_.try_emplace(platform::foldedPathKey(path));
  // Only the first entry for a path counts. A second one would take a file the run itself wrote
  // for the one that stood there before.
  if (!added) return;
  NewFile& file = place->second;
  // A file in a folder that is not there yet cannot exist, so the device is not asked about it.
  file.free = inMissingFolder || !isFile(*side_, path);
  if (!file.free && makeRollbackFolder()) file.saved = savedPathFor(path);
  filesToFlush_.push_back(path);
  coverFile(path);
  // InPlaceWhereFree writes directly only when no file stands there. With one in the way it uses a
  // temporary, so the old file stays in its place until the new one is complete.
  const bool throughTemporary = way == NewFileWay::ThroughTemporary ||
                                (way == NewFileWay::InPlaceWhereFree && !file.free);
  add(JournalKind::New, {path, throughTemporary ? temporaryOf(path) : CowString(), file.saved});
}

// Only reserves room. A count too high or too low changes nothing in what is recorded.
void RunJournal::expectNewFiles(std::size_t count) {
  if (!started_) return;
  newFiles_.reserve(newFiles_.size() + count);
  filesToFlush_.reserve(filesToFlush_.size() + count);
}

void RunJournal::addTemporaryOf(const CowString& path) {
  if (!started_) return;
  // Undone like the file's first entry: both the temporary and the file go.
  add(JournalKind::New, {path, temporaryOf(path), CowString()});
}

// Names the place for the copy and moves nothing: the caller has to flush and then move, as
// moveAside does. An empty answer means that the file must not be moved.
CowString RunJournal::addAside(const CowString& path) {
  if (!started_ || !makeRollbackFolder()) return {};
  coverFile(path);
  const CowString saved = savedPathFor(path);
  add(JournalKind::Aside, {path, saved});
  return saved;
}

CowString RunJournal::addAsideFolder(const CowString& path) {
  // Only inside the run's declared folders: a settle refuses any other.
  if (!started_ || !runBounds_ || !runBounds_->isOwnFolder(path) || !makeRollbackFolder()) {
    return {};
  }
  const CowString saved = savedPathFor(path);
  add(JournalKind::AsideFolder, {path, saved});
  return saved;
}

// For a file deleted without a saved copy, which an undo can report but not bring back.
void RunJournal::addGone(const CowString& path) {
  coverFile(path);
  add(JournalKind::Gone, {path});
}

// May also be called after the commit, where left and bound entries are still accepted. A saved
// copy needs no bound, as allows knows it by its folder.
void RunJournal::addLeft(const CowString& path, bool isFolder) {
  if (isFolder) {
    coverFolder(path);
  } else if (!isSavedCopy(path)) {
    coverFile(path);
  }
  add(isFolder ? JournalKind::LeftFolder : JournalKind::Left, {path});
}

// Entered once per folder. The set answers whether it was, and the list beside it keeps the order
// in which the folders were made.
void RunJournal::addMadeFolder(const CowString& path) {
  if (!started_ || !madeFolders_.insert(platform::foldedPathKey(path)).second) return;
  madeFolderList_.push_back(path);
  coverFolder(path);
  add(JournalKind::MadeFolder, {path});
}

bool RunJournal::addMissingFolders(const CowString& path) {
  if (!started_ || madeFolders_.contains(platform::foldedPathKey(path))) return false;
  std::vector<CowString> chain;
  platform::pathPrefixes(path, chain);
  // pathPrefixes lists the path first: the first folder that is there ends
  // the missing part.
  std::size_t missing = 0;
  while (missing < chain.size() && !isFolderThere(*side_, chain[missing])) ++missing;
  // Outermost first, so that the backwards undo removes the innermost first. With \A there and
  // \A\B\C wanted, \A\B is entered and then \A\B\C.
  for (std::size_t i = missing; i-- > 0;) addMadeFolder(chain[i]);
  return missing != 0;
}

// Taken out of the made folders so that making it again in the same run writes a new entry. That
// later entry is what keeps a finish from removing the folder.
void RunJournal::addRemovedFolder(const CowString& path) {
  madeFolders_.erase(platform::foldedPathKey(path));
  coverFolder(path);
  add(JournalKind::RemovedFolder, {path});
}

// Asks isOwnFolder and not coversFolder: a folder merely above a bound would pass the latter, but
// allows refuses it as a work folder.
void RunJournal::addWorkFolder(const CowString& path) {
  if (started_ && runBounds_ && !runBounds_->isOwnFolder(path)) {
    addBound(JournalKind::BoundFolder, {path});
  }
  add(JournalKind::WorkFolder, {path});
}

// Keeping a key takes in everything below it: once Software\X is kept, Software\X\Y is either in
// the journal already or known not to have been there.
bool RunJournal::isKept(HKEY root, const CowString& path) const {
  std::vector<CowString> prefixes;
  platform::pathPrefixes(path, prefixes);
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const CowString& prefix) {
    return keptKeys_.contains(foldedKey(root, prefix));
  });
}

void RunJournal::addKey(HKEY root, const CowString& text) {
  const std::optional<CowString> path = keyPath(text);
  if (!started_ || !path || isKept(root, *path)) return;
  keptKeys_.insert(foldedKey(root, *path));
  if (runBounds_ && !runBounds_->coversKey(root, *path)) {
    addBound(JournalKind::BoundKey, {registryRootName(root), *path});
  }
  if (!keyExists(*side_, root, *path)) {
    // The parents the run may make, outermost first: undone after the key.
    std::vector<CowString> prefixes;
    platform::pathPrefixes(*path, prefixes);
    // With only Software there, Software\X\Y gives Software\X as "parent" and then the key itself
    // as "absent". The undo deletes the key first and then the parent if it is empty. The length
    // test leaves out the key itself, which the prefixes also contain.
    for (auto prefix = prefixes.rbegin(); prefix != prefixes.rend(); ++prefix) {
      if (prefix->length() < path->length() && !keyExists(*side_, root, *prefix)) {
        add(JournalKind::Key, {registryRootName(root), *prefix, u"parent"});
      }
    }
    add(JournalKind::Key, {registryRootName(root), *path, u"absent"});
    return;
  }
  addKeyTree(root, *path, true);
}

// Enters each key, then its values, then its sub-keys. settleOne depends on this order: it takes
// values as belonging to the key before them and expects a parent's record before that of its
// sub-key.
void RunJournal::addKeyTree(HKEY root, const CowString& top, bool) {
  // Without recursion: a deep tree cannot exhaust the stack.
  std::vector<CowString> pending{top};
  while (!pending.empty()) {
    const CowString key = pending.back();
    pending.pop_back();
    KeyContent content;
    if (!readKey(*side_, root, key, content, true)) continue;
    add(JournalKind::Key, {registryRootName(root), key, u"present"});
    for (const KeyContent::Value& value : content.values) {
      add(JournalKind::Value, {registryRootName(root), key, value.name,
                               zelutils::formatUInt(value.type), hexOfBytes(value.data)});
    }
    // The last one pushed is taken first, so they are pushed in reverse: A is written with its
    // whole tree before B begins.
    for (auto sub = content.subKeys.rbegin(); sub != content.subKeys.rend(); ++sub) {
      pending.push_back(key + u"\\" + *sub);
    }
  }
}

// Gives the fields that restoreValue reads: root, key, name, type and data as hex. "none" in place
// of the type stands for a value that was not there; one that is there without data still has its
// type number.
std::vector<CowString> RunJournal::valueAsItStands(HKEY root, const CowString& key,
                                                   const CowString& name) {
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  if (!side_->queryRegistryValue(root, key, kKeyView, name, type, nullptr, size)) {
    return {registryRootName(root), key, name, u"none", CowString()};
  }
  std::vector<std::uint8_t> data(size);
  if (size > 0) side_->queryRegistryValue(root, key, kKeyView, name, type, data.data(), size);
  data.resize(size);
  return {registryRootName(root), key, name, zelutils::formatUInt(type), hexOfBytes(data)};
}

// Written even when the key is already kept, since a finish puts back Reset entries only. No bound
// is declared here, so the value must lie within one that the journal already holds.
void RunJournal::addReset(HKEY root, const CowString& key, const CowString& name) {
  const std::optional<CowString> path = keyPath(key);
  if (!started_ || !path) return;
  add(JournalKind::Reset, valueAsItStands(root, *path, name));
}

// Skipped when the key is kept, as its values are then in the journal. If the key is missing, it
// and the missing keys above it are entered as "parent", so the undo removes them only when empty
// and not as a tree.
void RunJournal::addValue(HKEY root, const CowString& key, const CowString& name) {
  const std::optional<CowString> path = keyPath(key);
  if (!started_ || !path || isKept(root, *path)) return;
  if (!keyExists(*side_, root, *path)) {
    std::vector<CowString> prefixes;
    platform::pathPrefixes(*path, prefixes);
    for (auto prefix = prefixes.rbegin(); prefix != prefixes.rend(); ++prefix) {
      if (!keyExists(*side_, root, *prefix)) {
        add(JournalKind::Key, {registryRootName(root), *prefix, u"parent"});
      }
    }
  }
  add(JournalKind::Value, valueAsItStands(root, *path, name));
}

// ---- changes

bool RunJournal::makeRollbackFolder() {
  // Success is remembered for the rest of the run; after a failure the next call tries again.
  if (rollbackFolderMade_) return true;
  if (rollbackFolder_.isEmpty()) return false;
  std::vector<CowString> chain;
  platform::pathPrefixes(rollbackFolder_, chain);
  for (auto folder = chain.rbegin(); folder != chain.rend(); ++folder) {
    if (!isFolderThere(*side_, *folder)) addMadeFolder(*folder);
  }
  // Also writes out any entries gathered before this call. That is allowed: an entry may reach the
  // device long before its change, but not after it.
  if (!flush() || !platform::createDirectories(*side_, rollbackFolder_)) {
    logError(u"The rollback folder " + rollbackFolder_ + u" could not be created");
    return false;
  }
  rollbackFolderMade_ = true;
  return true;
}

// The order every change keeps: write it down, flush, then make it. Without a begun run the first
// two do nothing and the folders are simply created.
bool RunJournal::makeFolders(const CowString& path) {
  addMissingFolders(path);
  if (!flush()) return false;
  return platform::createDirectories(*side_, path);
}

CowString RunJournal::moveAside(const CowString& path) {
  if (!isFile(*side_, path)) return {};
  // Without a journal there is nothing to undo, so the file is deleted outright and its own path
  // returned as the sign of success.
  if (!started_) return side_->deleteFile(path) ? path : CowString();
  const CowString saved = addAside(path);
  if (saved.isEmpty() || !flush()) return {};
  // When the move fails the entry stays in the journal. An undo finds the file in its place and no
  // copy, and passes it over.
  if (!side_->moveFile(path, saved)) return {};
  return saved;
}

// Empty for a path without an entry, for one whose place was free, and for one where the rollback
// folder could not be made.
CowString RunJournal::savedCopyOf(const CowString& path) const {
  const auto found = newFiles_.find(platform::foldedPathKey(path));
  return found == newFiles_.end() ? CowString() : found->second.saved;
}

// Expects addNewFile and a flush before it, and the finished temporary beside the file. The old
// file is moved to its saved place and the new one takes its name, so the old content survives
// until the run is settled.
bool RunJournal::putInPlace(const CowString& path) {
  const CowString temporary = temporaryOf(path);
  const CowString saved = savedCopyOf(path);
  if (!started_ || saved.isEmpty()) return platform::replaceFile(*side_, temporary, path);
  if (isFile(*side_, path) && !side_->moveFile(path, saved)) return false;
  if (side_->moveFile(temporary, path)) return true;
  // Brings the old file back at once, so that the path is not left empty after a failed
  // replacement.
  side_->moveFile(saved, path);
  return false;
}

// For a file written directly in its place: an old one goes to its saved place first, by the entry
// addNewFile made. Where no copy was planned there is nothing to move.
bool RunJournal::makeRoomFor(const CowString& path) {
  const CowString saved = savedCopyOf(path);
  if (!started_ || saved.isEmpty()) return true;
  return !isFile(*side_, path) || side_->moveFile(path, saved);
}

bool RunJournal::writeWholeFile(const CowString& path, const std::vector<std::uint8_t>& bytes) {
  if (!started_) return platform::writeWholeFile(*side_, bytes, path);
  addNewFile(path, NewFileWay::ThroughTemporary);
  if (!flush()) return false;
  const CowString temporary = temporaryOf(path);
  platform::PlatformFileHandle file;
  bool written = file.open(side_, temporary,
                           static_cast<std::int32_t>(zelutils::PlatformFile::kCreateAlways |
                                                     zelutils::PlatformFile::kWrite),
                           nullptr);
  for (std::size_t done = 0; written && done < bytes.size();) {
    // The count is a signed 32-bit number, so at most 1 GiB is written at a time: 2.5 GiB goes in
    // pieces of 1, 1 and 0.5. Empty content skips the loop and leaves an empty file.
    const auto count =
        static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    written = file.write(bytes.data() + done, count) == count;
    done += static_cast<std::size_t>(count);
  }
  // Not flushed on its own: undone, it goes whatever it holds, and the
  // commit flushes it with the run's other files.
  written = written && file.close();
  if (!written || !putInPlace(path)) {
    // After a failed write the close above was not reached, so the file is closed here before its
    // temporary is deleted.
    file.close();
    side_->deleteFile(temporary);
    return false;
  }
  return true;
}

// A folder that is not there counts as removed and gets no entry. If the removal itself fails, the
// entry stays: a finish tries again, and an undo finds the folder there and leaves it.
bool RunJournal::removeFolder(const CowString& path) {
  if (!isFolderThere(*side_, path)) return true;
  addRemovedFolder(path);
  if (!flush()) return false;
  return side_->removeDirectory(path);
}

}  // namespace instlogic

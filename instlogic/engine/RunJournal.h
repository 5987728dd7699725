// The journal of a run: every change a run of the installer makes on the
// target is written into it, and flushed, before the change is made; a
// commit entry follows the moment the run's changes stand (right after the
// installed log took its place; for an uninstall, right after it went).
// One routine settles a journal (settle): at the start of every run and in
// the maintenance copy before it reads its resources, for a run that a power
// loss or a killed process ended, and at the end of every run for its own.
// Without its commit entry every change is undone, the last first; with it
// the run is finished (its saved copies and temporaries deleted, the folders
// it removed gone). Each kind of entry has one undo and one finish
// (JournalFormat.h lists the kinds).
//
// Where it lies: "<data folder's name>.journal" in the folder above the
// outermost folder of the installer data folder's path that the product
// makes (and never below the data folder's parent, which the uninstall
// removes too), so that it outlives the run and its undo. A run looks for it
// in every folder of that path.
//
// Saved copies: a file moved aside goes to "<n>-<name>" in the installer
// data folder's "Rollback" (n: its entry's number). Writers' temporaries lie
// beside their files ("<file>.~new").
//
// Batches: entries are kept until flush writes them all and flushes the
// file once; a run writes a batch of entries (a feature's files, a removal,
// the registry keys it may change) before the first change of the batch. An
// entry whose change never happened undoes as nothing.
//
// Trust: a journal is acted on only as far as its entries are whole
// (JournalFormat.h) and within the bounds it declared before them: the
// folders, files, registry keys and values the product's runs may change,
// taken from the product's install data and installed log at the run's
// start and from the features' packages before their registrations (a
// change outside them declares its own file or folder). No bound may be a
// volume root, a folder of the device's own (the special folders), a folder
// above the installer data folder, a registry root or a key right below
// HKLM, HKCU or HKU; a saved copy must lie in the rollback folder. Anything
// else is refused with an error line and never acted on. Settling reads the
// journal once and acts on each entry once.
//
// What a settle cannot remove (a file or folder another program holds) is
// kept as "left"/"leftdir" entries of a journal that stays; the next settle
// tries again, and a run carries them into its own journal.
//
// Used by the installation worker, the start of a run and the maintenance
// copy's start; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "instlogic/engine/JournalFormat.h"
#include "platform/PathText.h"
#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// What the runs of one product may change: folders with everything below
// them, single files, registry keys with everything below them and single
// values. Paths are device paths; keys are paths below a root.
struct RecoveryBounds {
  struct Key {
    HKEY root = nullptr;
    zelutils::CowString path;
  };
  struct Value {
    HKEY root = nullptr;
    zelutils::CowString key;
    zelutils::CowString name;
  };
  std::vector<zelutils::CowString> folders;
  std::vector<zelutils::CowString> files;
  std::vector<Key> keys;
  std::vector<Value> values;
};

class RunJournal {
 public:
  static constexpr const char16_t* kFileEnding = u".journal";
  // The folder of saved copies below the installer data folder.
  static constexpr const char16_t* kRollbackFolderName = u"Rollback";
  // The ending of a writer's temporary beside its file.
  static constexpr const char16_t* kTemporaryEnding = u".~new";

  // The journal of the product whose installer data folder that is, through
  // the target side. An empty folder keeps no journal.
  RunJournal(std::shared_ptr<platform::PlatformAccess> side, const zelutils::CowString& dataFolder);
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // ---- settling
  enum class Settled {
    // No journal (or an empty one, cut at its first write).
    Nothing,
    // A committed run was finished.
    Finished,
    // The run's changes were undone.
    Undone,
    // Something could not be undone (named in error lines).
    UndoneInPart,
  };
  // Settles every journal of the product (this run's own included, closed
  // first): see the file comment. Afterwards no journal is left but one of
  // what stays for the next run.
  Settled settle();
  // The start of every run: the journals, then what runs of an earlier
  // installer version left (LegacyRunRecords.h).
  static void settleEndedRuns(std::shared_ptr<platform::PlatformAccess> side,
                              const zelutils::CowString& dataFolder);

  // ---- a run's journal
  // Starts the run's journal with its header and bounds (written with the
  // first batch); what an earlier settle left for the next run is carried.
  // madeFolders: the folders the product made (the installed log's), of
  // which those on the data folder's path lie below the journal.
  void begin(const zelutils::CowString& product, const RecoveryBounds& bounds,
             const std::vector<zelutils::CowString>& madeFolders);
  // Declares the bounds not declared before, and keeps their keys and
  // values as they stand (addKey, addValue): what a phase learns before
  // its batch of changes (a package's registrations, links, associations).
  void keep(const RecoveryBounds& bounds);
  bool isStarted() const { return started_; }
  // The journal's file was written (its first batch flushed).
  bool isWritten() const { return file_ != platform::kNoFile; }
  // Writes the entries added since the last flush and flushes the file.
  // False, with an error line, once a write failed: the changes of those
  // entries must not be made, and the run fails.
  bool flush();
  bool hasFailed() const { return failed_; }
  // Writes the commit entry after flushing every file the run made (their
  // bytes must survive a power loss from now on), in one flush of all files
  // where the platform can. False, with an error line, when it could not be
  // written.
  bool commit();
  bool isCommitted() const { return committed_; }
  // Flushes the file at the path (one the run wrote); true when it is
  // flushed or not there.
  bool flushFileAt(const zelutils::CowString& path);

  // Entries (kept until flush). Paths already written down in this run are
  // not written twice.
  // How a new file is written: through its writer's temporary
  // ("<file>.~new"), in its place, or in its place where nothing stands and
  // through the temporary where it replaces a file.
  enum class NewFileWay { ThroughTemporary, InPlace, InPlaceWhereFree };
  // A file the run makes; a file standing there goes to a saved copy
  // (putInPlace, makeRoomFor). inMissingFolder: its folder was just found
  // missing (addMissingFolders), so nothing stands there and nothing is
  // looked at.
  void addNewFile(const zelutils::CowString& path, NewFileWay way, bool inMissingFolder = false);
  // The temporary of a file written down as one made in its place, for a
  // writer that found its place taken when it came to write it.
  void addTemporaryOf(const zelutils::CowString& path);
  // A file the run moves aside: the path of its saved copy.
  zelutils::CowString addAside(const zelutils::CowString& path);
  // A folder the run moves aside whole, everything in it the run's to
  // remove: the path of its saved copy; empty when the folder lies outside
  // the run's declared folders (it goes file by file then).
  zelutils::CowString addAsideFolder(const zelutils::CowString& path);
  // A file the run deletes without a saved copy.
  void addGone(const zelutils::CowString& path);
  // A file or folder the run could not remove, for the next run.
  void addLeft(const zelutils::CowString& path, bool isFolder);
  void addMadeFolder(const zelutils::CowString& path);
  // Whether this run wrote the file down as one it makes.
  bool isNewFile(const zelutils::CowString& path) const {
    return newFiles_.contains(platform::foldedPathKey(path));
  }
  // Whether nothing stood at the path when this run wrote the file down as
  // one it makes: its writer may write it in place, and undoing it is
  // deleting it.
  bool foundFree(const zelutils::CowString& path) const {
    const auto found = newFiles_.find(platform::foldedPathKey(path));
    return found != newFiles_.end() && found->second.free;
  }
  // Room for this many more new files, written down in one go.
  void expectNewFiles(std::size_t count);
  // Whether this run wrote the folder down as made.
  bool isMadeFolder(const zelutils::CowString& path) const {
    return madeFolders_.contains(platform::foldedPathKey(path));
  }
  // addMadeFolder for each folder of the path that is missing, outermost
  // first; true when the path itself was missing.
  bool addMissingFolders(const zelutils::CowString& path);
  void addRemovedFolder(const zelutils::CowString& path);
  void addWorkFolder(const zelutils::CowString& path);
  // The registry key with everything below it as it stands now (a key kept
  // before, or inside one, adds nothing).
  void addKey(HKEY root, const zelutils::CowString& path);
  // One value as it stands now.
  void addValue(HKEY root, const zelutils::CowString& key, const zelutils::CowString& name);
  // One value the run changes for its own time only: put back as it stands
  // now whether the run is undone or finished.
  void addReset(HKEY root, const zelutils::CowString& key, const zelutils::CowString& name);

  // ---- changes that write their entries first
  // Each folder of the path that is missing, written down and made
  // (outermost first); true when the path is a folder then.
  bool makeFolders(const zelutils::CowString& path);
  // Moves the file aside (written down first); the saved copy's path, empty
  // when the file stays (a missing file has nothing to move).
  zelutils::CowString moveAside(const zelutils::CowString& path);
  // Replaces (or makes) the file with the bytes: written down, written to
  // its temporary and flushed, the old file moved aside, the new one put in
  // its place. False when the file does not hold the bytes.
  bool writeWholeFile(const zelutils::CowString& path, const std::vector<std::uint8_t>& bytes);
  // Removes the empty folder (written down first); false when it stays.
  bool removeFolder(const zelutils::CowString& path);
  // A new file written down before: its temporary takes its place, the
  // file standing there moved to its saved copy first. Without a journal
  // (or a file standing there) the temporary simply replaces it.
  bool putInPlace(const zelutils::CowString& path);
  // A new file written in place (a link): the file standing there is moved
  // to its saved copy. True when the place is free.
  bool makeRoomFor(const zelutils::CowString& path);

  // The folder of saved copies, made (written down) when missing.
  bool makeRollbackFolder();
  const zelutils::CowString& rollbackFolder() const { return rollbackFolder_; }
  // A saved copy of this run.
  bool isSavedCopy(const zelutils::CowString& path) const {
    return savedPaths_.contains(platform::foldedPathKey(path));
  }
  // The folders this run made (written down), in the order it made them.
  const std::vector<zelutils::CowString>& madeFolders() const { return madeFolderList_; }
  const zelutils::CowString& dataFolder() const { return dataFolder_; }
  // The writer's temporary beside a file.
  static zelutils::CowString temporaryOf(const zelutils::CowString& path);

  // Where this run's journal lies (empty before begin).
  zelutils::CowString journalPath() const;

 private:
  struct Unsettled;
  class Bounds;

  zelutils::CowString nameInFolder() const;
  // Every journal of the product lying on the data folder's path.
  std::vector<zelutils::CowString> existingJournals() const;
  // own: the journal of this object's run, whose own "left" entries are
  // kept for the next run.
  Settled settleOne(const zelutils::CowString& path, bool own, std::vector<JournalEntry>& leftovers,
                    std::vector<JournalEntry>& leftoverBounds);
  void add(JournalKind kind, std::vector<zelutils::CowString> fields);
  // The fields of a value entry: the value as it stands now ("none" when
  // it is not there, else its type and its data in hex).
  std::vector<zelutils::CowString> valueAsItStands(HKEY root, const zelutils::CowString& key,
                                                   const zelutils::CowString& name);
  // A bound for a change entry that its bounds do not cover yet.
  void coverFile(const zelutils::CowString& path);
  void coverFolder(const zelutils::CowString& path);
  // A bound entry, once a run.
  void addBound(JournalKind kind, std::vector<zelutils::CowString> fields);
  void declare(const RecoveryBounds& bounds);
  bool writePending();
  void close();
  zelutils::CowString savedPathFor(const zelutils::CowString& path);
  // The saved copy named for a new file's predecessor; empty for none.
  zelutils::CowString savedCopyOf(const zelutils::CowString& path) const;
  void addKeyTree(HKEY root, const zelutils::CowString& path, bool top);
  bool isKept(HKEY root, const zelutils::CowString& path) const;
  void writeLeftovers(const std::vector<JournalEntry>& leftovers,
                      const std::vector<JournalEntry>& bounds);

  std::shared_ptr<platform::PlatformAccess> side_;
  zelutils::CowString dataFolder_;
  zelutils::CowString rollbackFolder_;
  zelutils::CowString path_;
  std::int32_t file_ = platform::kNoFile;
  bool started_ = false;
  bool failed_ = false;
  bool committed_ = false;
  bool rollbackFolderMade_ = false;
  std::uint64_t nextNumber_ = 1;
  std::string pending_;
  // A file this run makes, as it was written down.
  struct NewFile {
    // Nothing stood in its place.
    bool free = false;
    // The saved copy of its predecessor ("" for none).
    zelutils::CowString saved;
  };
  // Folded paths written down in this run, by kind of entry.
  std::unordered_map<std::u16string, NewFile> newFiles_;
  std::unordered_set<std::u16string> madeFolders_;
  std::vector<zelutils::CowString> madeFolderList_;
  std::vector<zelutils::CowString> filesToFlush_;
  // Every saved copy this run named, folded.
  std::unordered_set<std::u16string> savedPaths_;
  // Kept keys: the root's name, "\" and the folded path.
  std::unordered_set<std::u16string> keptKeys_;
  // The bounds declared so far (kind and folded fields), and what they
  // cover.
  std::unordered_set<std::u16string> declared_;
  std::unique_ptr<Bounds> runBounds_;
  // Entries carried from what an earlier settle left.
  std::vector<JournalEntry> carried_;
};

}  // namespace instlogic

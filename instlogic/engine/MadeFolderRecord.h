// The folders a run of the installer makes on the target, written down
// before each one is made, in "MadeFolders.txt" in the installer data
// folder. A run that ends clears the record: by then its installed log says
// which folders are the product's, or a failed first installation has
// removed them. A record found at the start of a run was left by a run that
// ended early (a power loss, a killed process): the folders it names were
// made by the product even though they are there now, and this run carries
// them on in its own record.
//
// The installer data folder and the folders above it that a run makes
// cannot be written down inside themselves before they are made, and the
// uninstall removes them after the record in them went. Their names are
// kept, all at once, also in a record beside the outermost of them, in the
// folder above it, which was there before the product and stays after it:
// "<data folder's name>.MadeFolders.txt" ("\{id}.MadeFolders.txt" for
// "\HardDisk\Installer\_AltruneSuperSetup\{id}" on a device without
// "\HardDisk"). It is written before the first of them is made (and by the
// uninstall before the installed log goes) and deleted once they are gone;
// every run reads it with the record in the data folder.
//
// One line per folder in UTF-8, each ended by a line end; a last line
// without its end was cut while it was written, before its folder was made,
// and is ignored.
//
// Used by the installation worker only.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class MadeFolderRecord {
 public:
  static constexpr const char16_t* kFileName = u"MadeFolders.txt";

  // The record in the installer data folder through that platform access;
  // an empty folder keeps no record.
  MadeFolderRecord(std::shared_ptr<platform::PlatformAccess> side,
                   const zelutils::CowString& dataFolder);
  MadeFolderRecord(const MadeFolderRecord&) = delete;
  MadeFolderRecord& operator=(const MadeFolderRecord&) = delete;

  // Reads what an earlier run left, in the data folder and above it.
  void load();
  // The folders recorded so far, by this run or an earlier one.
  const std::vector<zelutils::CowString>& folders() const { return folders_; }
  // Whether the folder (without regard to case and separators) is recorded.
  bool contains(const zelutils::CowString& folder) const;
  // Writes the folder down before it is made (the installer data folder is
  // made when missing); false, with an error line, when it could not be
  // (the record still holds it for this run).
  bool add(const zelutils::CowString& folder);
  // Writes down each folder of the path that is not there yet, outermost
  // first.
  void addMissing(const zelutils::CowString& path);
  // The same for the installer data folder's path: the missing folders are
  // first kept above them, in one write, before add makes the first.
  void addInstallerDataFolder();
  // The uninstall, before the installed log goes: the folders of the data
  // folder's path that the product made (outermost first) are kept above
  // them, since the record in the data folder goes before they do. False,
  // with an error line, when they could not be.
  bool keepAbove(const std::vector<zelutils::CowString>& folders);
  // The run has ended: the record in the data folder goes.
  void clear();
  // The folders kept above the data folder are gone (or hold what is not
  // the product's): their records go.
  void clearAbove();

 private:
  zelutils::CowString path() const;
  // The record above the data folder in that folder.
  zelutils::CowString pathAbove(const zelutils::CowString& folder) const;
  // The folders above the data folder, outermost first, with the root.
  std::vector<zelutils::CowString> foldersAbove() const;
  // Takes a folder into the list and into the set that answers contains.
  void remember(const zelutils::CowString& key);

  std::shared_ptr<platform::PlatformAccess> side_;
  zelutils::CowString dataFolder_;
  std::vector<zelutils::CowString> folders_;
  // The folded spelling of each folder in folders_: a product of thousands
  // of folders asks about each of them while it installs.
  std::unordered_set<std::u16string> foldedKeys_;
};

}  // namespace instlogic

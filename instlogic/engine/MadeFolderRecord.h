// The folders a run of the installer makes on the target, written down
// before each one is made, in "MadeFolders.txt" in the installer data
// folder. A run that ends clears the record: by then its installed log says
// which folders are the product's, or a failed first installation has
// removed them. A record found at the start of a run was left by a run that
// ended early (a power loss, a killed process): the folders it names were
// made by the product even though they are there now, and this run carries
// them on in its own record.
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

  // Reads what an earlier run left.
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
  // The run has ended: the record goes.
  void clear();

 private:
  zelutils::CowString path() const;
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

// What a run of the installer changes on the target before its installed log
// says so, written down before each change is made, in "WrittenFiles.txt" in
// the installer data folder: the files it writes (the features' files, the
// links and their copies, the first-installation records beside the
// product), the write-speed calibration's folder, and, in a first
// installation, the registry keys its registrations and actions change, as
// they stood before the run. A run whose installed log lists every file it
// wrote clears the record. Any other end undoes what no installed log owns:
// at the end of a run that failed without writing its log, and, for a run
// that a power loss ended, at the start of the next run (settle), before
// anything reads the installed log. So nothing stays on the device that no
// later run or uninstall would remove.
//
// One line per entry in UTF-8, each ended by a line end; a last line without
// its end was cut while it was written, before its change was made, and is
// ignored. A file is named by its path (the only lines of records written
// before the other entries existed, which still read the same); every other
// entry is a line "|<kind>|<field>|...", its fields with "%", "|", CR and LF
// written as "%25", "%7C", "%0D" and "%0A": "|calibration|<target folder>"
// for the calibration's folder in it, and the registry keys as
// RegistrySnapshot's entries,
// written in one piece and taken only when their end entry is there.
//
// Used by the installation worker, and by the start of a run.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class RegistrySnapshot;

class RunFileRecord {
 public:
  static constexpr const char16_t* kFileName = u"WrittenFiles.txt";

  // The record in the installer data folder through that platform access;
  // an empty folder keeps no record.
  RunFileRecord(std::shared_ptr<platform::PlatformAccess> side,
                const zelutils::CowString& dataFolder);
  // Closes the record; what it holds stays for the next run.
  ~RunFileRecord();
  RunFileRecord(const RunFileRecord&) = delete;
  RunFileRecord& operator=(const RunFileRecord&) = delete;

  // Writes the file down before it is made (the record is created, with the
  // installer data folder, on the first); false when it could not be (an
  // error line says so once).
  bool add(const zelutils::CowString& path);
  // A file that goes in through its temporary beside it
  // (platform::writeWholeFile): both names.
  bool addReplaced(const zelutils::CowString& path);
  // The write-speed calibration in the target folder: its folder goes
  // whole, whatever is left in it.
  bool addCalibration(const zelutils::CowString& targetFolder);
  // The registry keys as they stood before the run (a first installation,
  // before its first registration): put back when no installed log is on
  // the device.
  bool addRegistryKeys(const RegistrySnapshot& keys);
  // Every file written is in the installed log, or gone: the record goes.
  void clear();
  // Undoes what the record names that no installed log of the data folder
  // owns, then deletes the record: the calibration's folder goes; each file
  // the log does not list (its features' files, the link files of its
  // shortcuts, the first-installation records of its target folder; names
  // compared without regard to case and separators) is deleted; without a
  // log the registry keys are put back. A log that is there but cannot be
  // read keeps every file and key.
  void settle();

 private:
  zelutils::CowString path() const;
  void close();
  // Appends the lines (UTF-8, each ended) in one write.
  bool write(const zelutils::CowStringA& lines);

  std::shared_ptr<platform::PlatformAccess> side_;
  zelutils::CowString dataFolder_;
  std::int32_t file_;
  bool failed_ = false;
};

}  // namespace instlogic

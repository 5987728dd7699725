// The files a run of the installer writes on the target, written down before
// each one is made, in "WrittenFiles.txt" in the installer data folder. A run
// whose installed log lists every file it wrote clears the record. Any other
// end leaves the files that no installed log lists, and those go: at the end
// of a run that failed without writing its log, and, for a run that a power
// loss ended, at the start of the next run (settle), before anything reads
// the installed log. So no file stays on the device that no later run or
// uninstall would remove.
//
// One line per file in UTF-8, each ended by a line end; a last line without
// its end was cut while it was written, before its file was made, and is
// ignored.
//
// Used by the installation worker, and by the start of a run.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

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
  // Every file written is in the installed log, or gone: the record goes.
  void clear();
  // Deletes each file of the record that the installed log of the data
  // folder does not list (names compared without regard to case and
  // separators), then the record.
  void settle();

 private:
  zelutils::CowString path() const;
  void close();

  std::shared_ptr<platform::PlatformAccess> side_;
  zelutils::CowString dataFolder_;
  std::int32_t file_;
  bool failed_ = false;
};

}  // namespace instlogic

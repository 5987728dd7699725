// The writer of the system's 7z archives (backups): every file's data in one
// solid LZMA stream, followed by the plain header and the Copy-coded encoded
// header that points at it (SevenZipFormat.h). Names, modification times and
// the directory or archive attribute are recorded; sizes are 64-bit.
//
//   SevenZipWriter writer;
//   writer.open(platform, u"\\Backup\\a.7z");
//   writer.addFile(u"\\Data\\notes.txt", u"Data/notes.txt");
//   writer.finish(&progress);
//
// The archive is written and the source files are read through the platform
// access given to open; addFile looks the source up in the device's own file
// system. Nothing is read before finish.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/PlatformAccess.h"
#include "platform/PlatformFileHandle.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

using zelutils::CowString;

// The progress of finish: percent of the entries' bytes compressed so far.
class SevenZipProgress {
 public:
  virtual ~SevenZipProgress() = default;
  virtual void percent(std::uint64_t percent) = 0;
};

struct SevenZipWriterEntry {
  CowString name;        // inside the archive, segments separated by "/"
  CowString sourcePath;  // empty for folders made from a name's prefixes
  std::uint8_t isFolder = 0;
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;  // filled by finish
  std::uint32_t modificationTimeLow = 0;
  std::uint32_t modificationTimeHigh = 0;

  std::uint64_t modificationTime() const {
    return (static_cast<std::uint64_t>(modificationTimeHigh) << 32) | modificationTimeLow;
  }
};

class SevenZipWriter {
 public:
  SevenZipWriter() = default;
  // Closes an open archive without writing its headers.
  ~SevenZipWriter();
  SevenZipWriter(const SevenZipWriter&) = delete;
  SevenZipWriter& operator=(const SevenZipWriter&) = delete;

  // Finishes an archive that is still open (without progress), then starts a
  // new one with no entries: creates the file, replacing an existing one.
  bool open(std::shared_ptr<platform::PlatformAccess> platform, const CowString& archivePath);

  // Adds a file (or a folder) under the archive name. First a folder entry is
  // added for every prefix of the name before a "/", from the top, unless the
  // archive already has it; those folders take the file's modification time.
  // False when the source does not exist, or for a name that could not be
  // extracted safely (empty, absolute, with a drive, "." or ".." segments).
  bool addFile(const CowString& sourcePath, const CowString& archiveName);

  // Writes the archive and closes it; true at once when none is open. On any
  // failure the archive file is deleted. progress may be null.
  bool finish(SevenZipProgress* progress);

  const std::vector<std::shared_ptr<SevenZipWriterEntry>>& entries() const { return entries_; }

 private:
  class EntryInput;
  class ArchiveOutput;

  void addFolder(const CowString& name, std::uint64_t modificationTime);
  bool writeArchive(SevenZipProgress* progress);
  bool writeBytes(const void* data, std::size_t count);
  std::vector<std::uint8_t> buildPlainHeader(std::uint64_t packSize,
                                             std::span<const std::uint8_t> lzmaProperties) const;

  std::shared_ptr<platform::PlatformAccess> platform_;
  std::set<CowString> foldersAdded_;
  std::vector<std::shared_ptr<SevenZipWriterEntry>> entries_;
  CowString archivePath_;
  platform::PlatformFileHandle output_;
};

// The CRC-32 of a whole file read through the platform access in pieces of
// 8192 bytes; nothing when it cannot be opened or read.
std::optional<std::uint32_t> readFileCrc32(
    const std::shared_ptr<platform::PlatformAccess>& platform, const CowString& path);

// readFileCrc32, with 0xFFFFFFFF when the file cannot be opened or read.
std::uint32_t fileCrc32(const std::shared_ptr<platform::PlatformAccess>& platform,
                        const CowString& path);

}  // namespace instlogic

// The reader of the system's 7z archives (SevenZipWriter.h): the subset the
// writer produces, with its one LZMA folder and the Copy-coded encoded header,
// and the same subset as the 7-Zip tool writes it with
//   7zz a -t7z -m0=LZMA -mx=5 -md=2m -mmt=1 -ms=on -mf=off -mhc=off
// (the plain header stored at the next-header position, the substreams
// information of a one-file folder without counts or sizes, the file
// properties in the tool's order with kDummy padding, kEmptyStream left out
// when every entry has data, a Unix mode in the high half of the attributes,
// no folder entries for the prefixes of names). Archives with a compressed
// header (the tool's default), several folders or coders, or another method
// than LZMA are refused by open.
//
// Archives are untrusted input: every header size is checked against the file
// before anything is allocated, counts are bounded, an entry's name must be a
// safe relative path (isSafeEntryName), and the data of every file is checked
// against its CRC-32 as it is decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/PlatformAccess.h"
#include "platform/PlatformFileHandle.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

using zelutils::CowString;

struct SevenZipEntryInfo {
  std::uint64_t size = 0;              // 0 for entries without data
  std::uint64_t modificationTime = 0;  // FILETIME: 100 ns units since 1601
  CowString name;                      // the path inside the archive
  std::uint32_t crc32 = 0;
  std::uint8_t isFolder = 0;
  std::uint8_t isEmptyStream = 0;
};

// Answers of SevenZipVisitor::beginEntry.
enum SevenZipEntryAnswer : std::int32_t {
  kReceiveEntry = 0,
  kSkipEntry = 1,
  kStopExtraction = 2,
};

// Receives the entries of extractAll in archive order.
class SevenZipVisitor {
 public:
  virtual ~SevenZipVisitor() = default;
  // At the first byte of an entry with data: a SevenZipEntryAnswer.
  virtual std::int32_t beginEntry(const CowString& name, std::uint64_t size) = 0;
  // A piece of the received entry's data; anything but 0 stops.
  virtual std::int32_t writeData(std::uint32_t count, const std::uint8_t* bytes) = 0;
  // After the received entry's last byte; anything but 0 stops. A mismatch
  // stops the extraction whatever the answer.
  virtual std::int32_t endEntry(std::uint64_t modificationTime, bool crcMatched) = 0;
  // Once per folder entry, before any data.
  virtual void folderEntry(const CowString& name, const SevenZipEntryInfo& entry) = 0;
  // Percent of the data decoded, only when it changed.
  virtual void reportProgress(std::uint32_t percent) = 0;
};

class SevenZipReader {
 public:
  SevenZipReader() = default;
  SevenZipReader(const SevenZipReader&) = delete;
  SevenZipReader& operator=(const SevenZipReader&) = delete;

  // Closes a file still open, then opens the archive and reads its headers;
  // false on any deviation from the subset.
  bool open(std::shared_ptr<platform::PlatformAccess> platform, const CowString& archivePath);

  // Appends a copy of every entry, in archive order.
  void listEntries(std::vector<std::shared_ptr<SevenZipEntryInfo>>& entries) const;

  // Decodes the data and hands it to the visitor entry by entry; true when
  // every byte was decoded and delivered with matching CRC-32 values.
  bool extractAll(SevenZipVisitor& visitor);

  // The data of the entry named exactly so (case-sensitive); true when it was
  // received whole with a matching CRC-32 and is not empty.
  bool extractToBuffer(const CowString& name, std::vector<std::uint8_t>& bytes);

 private:
  class Distributor;

  bool readHeaders();
  bool readAt(std::uint64_t offset, std::uint64_t size, std::vector<std::uint8_t>& bytes);
  bool decodeFolder(Distributor& distributor);

  std::shared_ptr<platform::PlatformAccess> platform_;
  std::vector<std::shared_ptr<SevenZipEntryInfo>> entries_;
  CowString archivePath_;
  platform::PlatformFileHandle input_;
  std::uint64_t packPos_ = 0;
  std::uint64_t packSize_ = 0;
  std::uint64_t unpackSize_ = 0;
  std::vector<std::uint8_t> lzmaProperties_;
};

}  // namespace instlogic

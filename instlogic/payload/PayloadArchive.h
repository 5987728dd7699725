// The payload catalogue of the installer: behind the program image or in
// "setup.kires" beside the program (the layout is in PayloadFormat.h).
// PayloadArchive opens and checks it, finds entries by exact, case-sensitive
// name, checks an entry's stored bytes against its checksum, and decodes an
// entry by its compression kind into an ExtractionSink.
//
// One archive exists per run. Lookups may come from any thread; verification
// and extraction share the one file handle, so each holds the archive's file
// lock for its seek and reads (a sink must not call back into the archive).
// An entry decoded early reads through a handle of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "instlogic/payload/EntryDecoders.h"
#include "instlogic/payload/ExtractionSink.h"
#include "instlogic/payload/PayloadFormat.h"
#include "platform/PlatformAccess.h"

namespace instlogic {

class PayloadArchive {
 public:
  // The platform access outlives the archive.
  explicit PayloadArchive(platform::PlatformAccess& platform);
  ~PayloadArchive();
  PayloadArchive(const PayloadArchive&) = delete;
  PayloadArchive& operator=(const PayloadArchive&) = delete;

  // Loads "setup.kires" in the running program's folder, else the program
  // file itself. Result and error are those of the last attempt.
  bool open(int& error);
  // The same for a given program path.
  bool openBeside(const CowString& programPath, int& error);
  // Opens and checks one payload file: 100 when it does not open, 202 without
  // a valid footer or when the catalogue cannot be read or does not add up,
  // 201 when the footer's checksum does not match. True at once when a file is
  // already open. A failed load leaves the archive closed and empty.
  bool load(const CowString& path, int& error);

  bool isLoaded() const { return loaded_; }
  CowString path() const { return path_; }
  const PayloadFooter& footer() const { return footer_; }

  std::size_t entryCount() const { return catalogue_.size(); }
  // Throws std::out_of_range past the end.
  const CatalogueEntry& getEntry(std::size_t index) const { return catalogue_.at(index); }
  std::uint64_t getDataSize() const { return footer_.dataSize; }
  // The index of the first entry of exactly this name; -1 when absent.
  int findEntry(const CowString& name) const;
  // A redistributable's entry under either spelling of its prefix; -1 when
  // absent.
  int findRedistributableEntry(const CowString& name) const;

  // Compares the Adler-32 of the entry's stored bytes with its checksum: 200
  // when absent, 201 on a mismatch or when its bytes lie outside the data
  // area.
  bool verifyEntry(const CowString& name, int& error);
  // Decodes the entry by its own compression kind. False when absent, outside
  // the data area or not decodable; the checksum is not checked here.
  // An entry that decodeEarly started is taken from there.
  bool extract(const CowString& name, ExtractionSink& sink);
  bool extractToBuffer(const CowString& name, std::vector<std::uint8_t>& bytes);
  // Copies the stored bytes undecoded and reports the entry's size and kind.
  bool extractRaw(const CowString& name, ExtractionSink& sink, std::uint64_t& size,
                  std::uint32_t& compressionKind);
  bool extractRawToBuffer(const CowString& name, std::vector<std::uint8_t>& bytes,
                          std::uint64_t& size, std::uint32_t& compressionKind);
  // Decodes an entry's stored bytes as `compressionKind` (1 LZMA, 2 zlib,
  // anything else a stored copy).
  bool decodeEntry(const CatalogueEntry& entry, std::uint32_t compressionKind,
                   ExtractionSink& sink);

  // Starts decoding an LZMA entry before it is extracted, on a thread and
  // through a file handle of its own, holding at most `aheadBytes` of decoded
  // bytes until extract takes them. An entry already decoding early goes on;
  // at most kEarlyDecodings run, a new one replacing the oldest. False, and
  // nothing started, when the entry is absent, not LZMA or outside the data
  // area, or the file does not open again.
  bool decodeEarly(const CowString& name, std::size_t aheadBytes);
  // Stops the early decodings that no extraction took, and frees their bytes.
  void dropEarlyDecoding();

  // The entry being installed and the next one.
  static constexpr std::size_t kEarlyDecodings = 2;

  // Closes the file and forgets the catalogue: the archive is empty and not
  // loaded, as before load. Not while an extraction runs.
  void close();

 private:
  bool readFooter();
  bool findFooterBeforeCertificate();
  bool readCatalogue();
  bool readExactly(void* buffer, std::uint32_t count);
  // The Adler-32 of a file range; nothing when the range cannot be read.
  std::optional<std::uint32_t> rangeChecksum(std::uint64_t offset, std::uint64_t length);
  bool seekTo(std::uint64_t offset);
  // The absolute file offset of the entry's stored bytes; false when they do
  // not lie inside the data area.
  bool locate(const CatalogueEntry& entry, std::uint64_t& fileOffset) const;

  CowString path_;
  bool loaded_ = false;
  PayloadFooter footer_;
  std::int32_t file_ = platform::kNoFile;
  std::vector<CatalogueEntry> catalogue_;
  platform::PlatformAccess& platform_;
  std::mutex fileMutex_;
  // The entries decoding early, oldest first.
  struct EarlyEntry {
    CowString name;
    std::unique_ptr<EarlyLzmaDecoding> decoding;
  };
  std::mutex earlyMutex_;
  std::vector<EarlyEntry> early_;
};

}  // namespace instlogic

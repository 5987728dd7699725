/*
 * Opens a payload and finds, checks and decodes its entries. load locates the footer, checks one
 * checksum over catalogue and footer, and only then parses the catalogue, on which lookups,
 * verification and extraction build. The shared handle's position belongs to whoever holds
 * fileMutex_, while early decodings read through handles of their own and wait in early_ under
 * earlyMutex_. extract takes a matching early decoding first and otherwise decodes from the shared
 * handle. Lookups take no lock, so the catalogue must not change while they run.
 */
#include "instlogic/payload/PayloadArchive.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "instlogic/payload/EntryDecoders.h"
#include "platform/FileDigests.h"
#include "zelutils/fs/AppPaths.h"

namespace instlogic {

namespace {

constexpr std::uint16_t kDosSignature = 0x5A4D;     // "MZ"
constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kOptionalHeader32 = 0x10B;
constexpr std::uint16_t kOptionalHeader64 = 0x20B;
// Directories count from 0, so a header needs at least five of them to have this one.
constexpr std::uint32_t kCertificateDirectory = 4;
// The footer is looked for in this many bytes before the certificate table.
constexpr std::uint32_t kCertificateWindow = 1024;

// Where the optional header keeps the directory count and the certificate
// table's entry (offset, then size), counted from the header's start.
struct OptionalHeaderLayout {
  std::uint32_t size;
  std::uint32_t directoryCount;
  std::uint32_t certificateEntry;
};
// The certificate entry is the fifth of the 8-byte entries that follow the count: 92 + 4 + 4 * 8
// is 128, and 108 + 4 + 4 * 8 is 144.
constexpr OptionalHeaderLayout kLayout32{224, 92, 128};
constexpr OptionalHeaderLayout kLayout64{240, 108, 144};

// An entry's stored bytes read through a file handle that closes with it.
class OwnHandleLzmaInput final : public LzmaInput {
 public:
  OwnHandleLzmaInput(platform::PlatformAccess& platform, std::int32_t file, std::uint64_t limit)
      : platform_(platform), file_(file), input_(platform, file, limit) {}
  // Whoever owns this object ends the handle's life with it, so decodeEarly must not close the
  // handle after passing it on.
  ~OwnHandleLzmaInput() override { platform_.closeFile(file_); }
  OwnHandleLzmaInput(const OwnHandleLzmaInput&) = delete;
  OwnHandleLzmaInput& operator=(const OwnHandleLzmaInput&) = delete;

  int read(std::uint8_t* buffer, std::size_t& size) override { return input_.read(buffer, size); }

 private:
  platform::PlatformAccess& platform_;
  std::int32_t file_;
  PayloadLzmaInput input_;
};

}  // namespace

PayloadArchive::PayloadArchive(platform::PlatformAccess& platform) : platform_(platform) {}

PayloadArchive::~PayloadArchive() { close(); }

bool PayloadArchive::open(int& error) {
  return openBeside(zelutils::AppPaths::instance().programPath(), error);
}

bool PayloadArchive::openBeside(const CowString& programPath, int& error) {
  // Ends just behind the last separator: "D:\x\app.exe" gives 5, which keeps "D:\x\". Without a
  // separator it reaches 0, and the bare file name is tried.
  int folderEnd = programPath.length();
  while (folderEnd > 0 && programPath[folderEnd - 1] != u'\\' && programPath[folderEnd - 1] != u'/')
    --folderEnd;
  if (load(programPath.left(folderEnd) + kSeparatePayloadName, error)) return true;
  return load(programPath, error);
}

bool PayloadArchive::load(const CowString& path, int& error) {
  // Held through the failing paths below as well. They call close, which must not lock this mutex
  // itself, as one thread cannot lock it twice.
  std::lock_guard lock(fileMutex_);
  if (file_ != platform::kNoFile) return true;
  path_ = path;
  file_ = platform_.openFileForRead(path);
  if (file_ == platform::kNoFile) {
    error = kPayloadFileError;
    return false;
  }
  if (!readFooter()) {
    error = kPayloadResourceError;
    close();
    return false;
  }
  // The footer directly follows the catalogue, so one range covers both. Its length is the sum
  // formed below, which must not wrap around to a small number.
  if (footer_.catalogueSize >
      std::numeric_limits<std::uint64_t>::max() - kPayloadFooterChecksummed) {
    error = kPayloadResourceError;
    close();
    return false;
  }
  // A catalogue that cannot be read is a reading error, one that reads with
  // another value a checksum error.
  const std::optional<std::uint32_t> checksum =
      rangeChecksum(footer_.catalogueOffset, footer_.catalogueSize + kPayloadFooterChecksummed);
  if (!checksum || *checksum != footer_.checksum) {
    error = checksum ? kPayloadChecksumError : kPayloadResourceError;
    close();
    return false;
  }
  if (!readCatalogue()) {
    error = kPayloadResourceError;
    close();
    return false;
  }
  // Set last, because findEntry reports every name as absent until then.
  loaded_ = true;
  error = kPayloadOk;
  return true;
}

void PayloadArchive::close() {
  dropEarlyDecoding();
  if (file_ != platform::kNoFile) platform_.closeFile(file_);
  // Without this, a later load would take the file for open and return at once.
  file_ = platform::kNoFile;
  catalogue_.clear();
  loaded_ = false;
}

bool PayloadArchive::readExactly(void* buffer, std::uint32_t count) {
  return platform_.readFile(file_, buffer, static_cast<std::int32_t>(count)) ==
         static_cast<std::int32_t>(count);
}

bool PayloadArchive::seekTo(std::uint64_t offset) {
  // The platform takes signed offsets; anything above 2^63 - 1 would turn negative in the cast.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  return platform_.seekFile(file_, static_cast<std::int64_t>(offset), 0, nullptr);
}

std::optional<std::uint32_t> PayloadArchive::rangeChecksum(std::uint64_t offset,
                                                           std::uint64_t length) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  return platform::adler32OfFileRange(platform_, file_, offset, length);
}

bool PayloadArchive::readFooter() {
  // In a signed program the certificate table comes after the payload, so the footer is not at the
  // very end. When this search finds nothing, for instance in a separate payload file without a
  // program header, the end of the file is tried.
  if (findFooterBeforeCertificate()) return true;
  std::uint64_t fileSize = 0;
  if (!platform_.getOpenFileSize(file_, fileSize) || fileSize < kPayloadFooterSize) return false;
  std::uint8_t bytes[kPayloadFooterSize];
  return seekTo(fileSize - kPayloadFooterSize) && readExactly(bytes, sizeof bytes) &&
         footer_.decode(bytes);
}

bool PayloadArchive::findFooterBeforeCertificate() {
  std::uint8_t dosHeader[64];
  if (!seekTo(0) || !readExactly(dosHeader, sizeof dosHeader)) return false;
  if (loadLe16(dosHeader) != kDosSignature) return false;
  // Offset 60 of the DOS header holds the file offset of the PE signature. Values from 2^31 up
  // become negative here and are refused.
  const auto peOffset = static_cast<std::int32_t>(loadLe32(dosHeader + 60));
  if (peOffset < 0 || !seekTo(static_cast<std::uint64_t>(peOffset))) return false;

  std::uint8_t signature[4];
  std::uint8_t fileHeader[20];
  if (!readExactly(signature, sizeof signature) || loadLe32(signature) != kPeSignature)
    return false;
  // Bytes 16 and 17 give the size of the optional header; 0 means there is none, and so no
  // directories.
  if (!readExactly(fileHeader, sizeof fileHeader) || loadLe16(fileHeader + 16) == 0) return false;

  std::uint8_t optionalHeader[kLayout64.size];
  // The magic is read first because it decides how much follows: 222 more bytes in the 32-bit
  // layout, 238 in the 64-bit one. The array has room for the larger.
  if (!readExactly(optionalHeader, 2)) return false;
  const std::uint16_t magic = loadLe16(optionalHeader);
  const OptionalHeaderLayout* layout = magic == kOptionalHeader32   ? &kLayout32
                                       : magic == kOptionalHeader64 ? &kLayout64
                                                                    : nullptr;
  if (layout == nullptr || !readExactly(optionalHeader + 2, layout->size - 2)) return false;
  if (loadLe32(optionalHeader + layout->directoryCount) <= kCertificateDirectory) return false;
  // Unlike the other directories, this one holds a plain file offset instead of an address in the
  // loaded image, so it can be used for seeking directly.
  const std::uint32_t certificateOffset = loadLe32(optionalHeader + layout->certificateEntry);
  const std::uint32_t certificateSize = loadLe32(optionalHeader + layout->certificateEntry + 4);
  if (certificateSize == 0) return false;

  // The window ends at the certificate table and never starts before the
  // beginning of the file.
  const std::uint32_t windowSize = std::min(certificateOffset, kCertificateWindow);
  if (windowSize < kPayloadFooterSize) return false;
  std::uint8_t window[kCertificateWindow];
  if (!seekTo(certificateOffset - windowSize) || !readExactly(window, windowSize)) return false;
  // Starts at the last position where a whole footer fits and goes down to 0, so the footer
  // nearest the certificate table is found first, even with padding between them. The test
  // precedes the decrement, which lets n reach 0 without wrapping. The first match decides: no
  // earlier position is tried if it does not decode.
  for (std::uint32_t n = windowSize - kPayloadFooterSize + 1; n-- > 0;) {
    if (loadLe32(window + n) == kPayloadMagic && loadLe32(window + n + 44) == kPayloadMagic) {
      return footer_.decode(window + n);
    }
  }
  return false;
}

bool PayloadArchive::readCatalogue() {
  catalogue_.clear();
  if (!seekTo(footer_.catalogueOffset)) return false;
  // No more records can stand in the catalogue than its size allows; beyond
  // a few thousand the vector grows as records really arrive.
  catalogue_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
      {footer_.entryCount, footer_.catalogueSize / kCatalogueRecordFixedSize, 4096})));
  // Bytes taken by the records accepted so far. It never passes catalogueSize, so the subtraction
  // in the loop cannot wrap.
  std::uint64_t total = 0;
  std::vector<char16_t> units;
  for (std::uint32_t index = 0; index < footer_.entryCount; ++index) {
    std::uint8_t lengthBytes[2];
    if (!readExactly(lengthBytes, sizeof lengthBytes)) return false;
    const std::uint16_t length = loadLe16(lengthBytes);
    const std::uint64_t recordSize = kCatalogueRecordFixedSize + std::uint64_t{length} * 2;
    if (recordSize > footer_.catalogueSize - total) return false;

    std::vector<std::uint8_t> nameBytes(std::size_t{length} * 2);
    // The fixed size includes the two length bytes, which are already read.
    std::uint8_t fields[kCatalogueRecordFixedSize - 2];
    if (!readExactly(nameBytes.data(), static_cast<std::uint32_t>(nameBytes.size())) ||
        !readExactly(fields, sizeof fields)) {
      return false;
    }
    units.clear();
    for (std::size_t i = 0; i < length; ++i) {
      const auto unit = static_cast<char16_t>(loadLe16(nameBytes.data() + 2 * i));
      // A zero unit ends the name early, but all its stored bytes have been read, so the next
      // record still starts at the right place.
      if (unit == 0) break;
      units.push_back(unit);
    }
    CatalogueEntry entry;
    entry.name = CowString(units.data(), static_cast<int>(units.size()));
    entry.compressionKind = loadLe32(fields);
    entry.offset = loadLe64(fields + 4);
    entry.storedSize = loadLe64(fields + 12);
    entry.size = loadLe64(fields + 20);
    entry.checksum = loadLe32(fields + 28);
    catalogue_.push_back(std::move(entry));
    total += recordSize;
  }
  // Bytes left over after the last record mean that entry count and catalogue size disagree.
  return total == footer_.catalogueSize;
}

int PayloadArchive::findEntry(const CowString& name) const {
  if (!loaded_) return -1;
  // With duplicate names the earliest record wins, and later ones can only be reached by index.
  for (std::size_t i = 0; i < catalogue_.size(); ++i) {
    if (catalogue_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

int PayloadArchive::findRedistributableEntry(const CowString& name) const {
  const int index = findEntry(CowString(kRedistEntryPrefix) + name);
  return index >= 0 ? index : findEntry(CowString(kRedistEntryAlternativePrefix) + name);
}

bool PayloadArchive::locate(const CatalogueEntry& entry, std::uint64_t& fileOffset) const {
  // Compares with what is left instead of adding, which could overflow: with a data size of 120,
  // an entry at 100 with 50 bytes fails because 50 exceeds 20.
  if (entry.offset > footer_.dataSize || entry.storedSize > footer_.dataSize - entry.offset)
    return false;
  if (footer_.dataOffset > std::numeric_limits<std::uint64_t>::max() - entry.offset) return false;
  fileOffset = footer_.dataOffset + entry.offset;
  return true;
}

bool PayloadArchive::verifyEntry(const CowString& name, int& error) {
  const int index = findEntry(name);
  if (index < 0) {
    error = kPayloadEntryMissing;
    return false;
  }
  const CatalogueEntry& entry = catalogue_[static_cast<std::size_t>(index)];
  // An entry whose stored bytes cannot be read never matches, whatever its
  // stored checksum; one that reads matches by value alone, 0 included.
  std::uint64_t fileOffset = 0;
  bool matches = false;
  if (locate(entry, fileOffset)) {
    // Covers the whole checksum run, since another thread's seek would move the shared position in
    // the middle of it.
    std::lock_guard lock(fileMutex_);
    const std::optional<std::uint32_t> checksum = rangeChecksum(fileOffset, entry.storedSize);
    matches = checksum && *checksum == entry.checksum;
  }
  error = matches ? kPayloadOk : kPayloadChecksumError;
  return matches;
}

bool PayloadArchive::extract(const CowString& name, ExtractionSink& sink) {
  std::unique_ptr<EarlyLzmaDecoding> early;
  {
    std::lock_guard lock(earlyMutex_);
    const auto taken = std::find_if(early_.begin(), early_.end(),
                                    [&](const EarlyEntry& entry) { return entry.name == name; });
    if (taken != early_.end()) {
      // Taking it out under the lock makes this call its only owner, so the draining below does
      // not hold up other users of the list. It serves one extraction; a later one of the same
      // name decodes from the file.
      early = std::move(taken->decoding);
      early_.erase(taken);
    }
  }
  if (early) return early->drainInto(sink) == kLzmaOk;
  const int index = findEntry(name);
  if (index < 0) return false;
  const CatalogueEntry& entry = catalogue_[static_cast<std::size_t>(index)];
  return decodeEntry(entry, entry.compressionKind, sink);
}

bool PayloadArchive::decodeEarly(const CowString& name, std::size_t aheadBytes) {
  {
    std::lock_guard lock(earlyMutex_);
    if (std::any_of(early_.begin(), early_.end(),
                    [&](const EarlyEntry& entry) { return entry.name == name; })) {
      return true;
    }
  }
  const int index = findEntry(name);
  if (index < 0) return false;
  const CatalogueEntry& entry = catalogue_[static_cast<std::size_t>(index)];
  std::uint64_t fileOffset = 0;
  if (entry.compressionKind != CompressionLzma || !locate(entry, fileOffset) ||
      fileOffset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return false;
  }
  // The path may name another file by now (an installer copy written over
  // the one this run started from): one of another size is not read.
  std::uint64_t loadedSize = 0;
  {
    // Needed only to ask the shared handle for its size; the decoding itself never uses that
    // handle.
    std::lock_guard lock(fileMutex_);
    if (file_ == platform::kNoFile || !platform_.getOpenFileSize(file_, loadedSize)) return false;
  }
  const std::int32_t file = platform_.openFileForRead(path_);
  if (file == platform::kNoFile) return false;
  std::uint64_t size = 0;
  // The new handle must stand at the entry's first stored byte, because the input is given only a
  // length limit and no offset. Until that input owns the handle, each failing path has to close
  // it.
  if (!platform_.getOpenFileSize(file, size) || size != loadedSize ||
      !platform_.seekFile(file, static_cast<std::int64_t>(fileOffset), 0, nullptr)) {
    platform_.closeFile(file);
    return false;
  }
  // The oldest stops before the new one starts, so that no more than
  // kEarlyDecodings ever hold bytes.
  std::unique_ptr<EarlyLzmaDecoding> replaced;
  {
    std::lock_guard lock(earlyMutex_);
    if (early_.size() == kEarlyDecodings) {
      replaced = std::move(early_.front().decoding);
      early_.erase(early_.begin());
    }
  }
  // Stopping waits for the decoding's thread, so it happens after earlyMutex_ is released and
  // extract can still reach the list meanwhile.
  replaced.reset();
  std::unique_ptr<EarlyLzmaDecoding> early = decodeLzmaEarly(
      std::make_unique<OwnHandleLzmaInput>(platform_, file, entry.storedSize), aheadBytes);
  std::lock_guard lock(earlyMutex_);
  early_.push_back({name, std::move(early)});
  return true;
}

void PayloadArchive::dropEarlyDecoding() {
  // Destroyed at the end of the function, after the inner block has released the lock.
  std::vector<EarlyEntry> dropped;
  {
    std::lock_guard lock(earlyMutex_);
    dropped.swap(early_);
  }
  // Stopped outside the lock: each joins its thread.
}

bool PayloadArchive::extractToBuffer(const CowString& name, std::vector<std::uint8_t>& bytes) {
  // An absent entry never starts the sink, so the vector then keeps its old contents.
  MemorySink sink(bytes);
  return extract(name, sink);
}

bool PayloadArchive::extractRaw(const CowString& name, ExtractionSink& sink, std::uint64_t& size,
                                std::uint32_t& compressionKind) {
  const int index = findEntry(name);
  if (index < 0) return false;
  const CatalogueEntry& entry = catalogue_[static_cast<std::size_t>(index)];
  // Filled in before the copy, so both are set even if the copy then fails; an absent entry leaves
  // them untouched.
  size = entry.size;
  compressionKind = entry.compressionKind;
  // Asking for a stored copy whatever the entry's kind is what keeps the bytes undecoded. Early
  // decodings are passed over, as they hold decoded bytes.
  return decodeEntry(entry, CompressionStored, sink);
}

bool PayloadArchive::extractRawToBuffer(const CowString& name, std::vector<std::uint8_t>& bytes,
                                        std::uint64_t& size, std::uint32_t& compressionKind) {
  MemorySink sink(bytes);
  return extractRaw(name, sink, size, compressionKind);
}

bool PayloadArchive::decodeEntry(const CatalogueEntry& entry, std::uint32_t compressionKind,
                                 ExtractionSink& sink) {
  std::uint64_t fileOffset = 0;
  if (!locate(entry, fileOffset)) return false;
  // Held until the decoder returns, as it reads on from the position set here. A sink that called
  // extract for an entry not decoded early would wait for this lock forever.
  std::lock_guard lock(fileMutex_);
  if (file_ == platform::kNoFile || !seekTo(fileOffset)) return false;
  switch (compressionKind) {
    case CompressionLzma:
      return decodeLzmaFromFile(platform_, file_, entry.storedSize, sink);
    case CompressionZlib:
      return decodeZlib(platform_, file_, entry.storedSize, entry.size, sink);
    default:
      return decodeStored(platform_, file_, entry.storedSize, sink);
  }
}

}  // namespace instlogic

/*
 * Opens a 7z archive of the supported subset, lists its entries and streams their data to a
 * visitor. open() checks and parses the headers once and keeps the entry list, the pack position
 * and the LZMA properties, which listEntries() and extractAll() use later, so it has to succeed
 * first. extractAll() announces the folders, then decodeFolder() unpacks the single LZMA stream in
 * small pieces, which the Distributor cuts into entries. extractToBuffer() takes the same path
 * with a visitor that keeps one entry.
 */
#include "instlogic/sevenzip/SevenZipReader.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <set>
#include <utility>

#include "instlogic/sevenzip/SevenZipFormat.h"
#include "lzma/LzmaDec.h"

namespace instlogic {

namespace sz = sevenzip;

namespace {

// Size of the input and output buffers in decodeFolder(), and the floor below which a stated
// dictionary size is not cut down.
constexpr std::size_t kPieceSize = 4096;
// One read asks for at most 1 MiB, which keeps the count well inside the 32-bit value passed to
// read().
constexpr std::int32_t kMaxReadChunk = 1 << 20;
// Headers are read whole; the format keeps them below 4 GiB.
constexpr std::uint64_t kHeaderSizeLimit = std::uint64_t{1} << 32;
// The largest LZMA dictionary the decoder allocates. The system's archives use
// 2 MiB; the dictionary is never made larger than the data it decodes.
constexpr std::uint32_t kMaxDictionarySize = std::uint32_t{1} << 26;

void* lzmaAlloc(void*, size_t size) { return std::malloc(size); }
void lzmaFree(void*, void* address) { std::free(address); }
// Memory has to be released by the partner of the function that allocated it, so decodeFolder()
// passes this table to both LzmaDec_Allocate and LzmaDec_Free.
ISzAlloc gLzmaAllocator = {lzmaAlloc, lzmaFree};

// a + b, false when it does not fit.
bool addChecked(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) {
  // Subtracts instead of adding, because an unsigned sum would wrap unnoticed: with b = 32, an a
  // above 2^64 - 33 is refused.
  if (a > std::numeric_limits<std::uint64_t>::max() - b) return false;
  sum = a + b;
  return true;
}

std::uint32_t readLittleEndian32(const std::uint8_t* bytes) {
  // The casts come before the shifts, since a byte promoted to int and shifted by 24 could reach
  // the sign bit.
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint64_t readLittleEndian64(const std::uint8_t* bytes) {
  return static_cast<std::uint64_t>(readLittleEndian32(bytes)) |
         static_cast<std::uint64_t>(readLittleEndian32(bytes + 4)) << 32;
}

// Where the plain header lies, from the encoded header.
struct HeaderLocation {
  // Counted from the end of the signature header, so the offset in the file is 32 more.
  std::uint64_t packPos = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

// Accepts one fixed sequence of fields. The && chain reads strictly from left to right and stops
// at the first mismatch, so the order of the terms is the order of the bytes. After a failure
// location may be partly filled, and readHeaders() gives up without using it.
bool parseEncodedHeader(std::span<const std::uint8_t> bytes, HeaderLocation& location) {
  sz::HeaderParser in(bytes);
  // Both forms of the Copy coder are taken; the one with properties has a size and that many bytes
  // to pass over before kCodersUnPackSize.
  std::uint8_t coderFlag = 0;
  std::uint64_t propertiesSize = 0;
  std::uint64_t unpackSize = 0;
  const bool parsed =
      in.expect(sz::kEncodedHeader) && in.expect(sz::kPackInfo) && in.number(location.packPos) &&
      in.expectNumber(1) && in.expect(sz::kSize) && in.number(location.size) &&
      in.expect(sz::kEnd) && in.expect(sz::kUnPackInfo) && in.expect(sz::kFolder) &&
      in.expectNumber(1) && in.expect(0) && in.expectNumber(1) && in.byte(coderFlag) &&
      (coderFlag == sz::kCopyCoderFlag || coderFlag == sz::kCopyCoderWithPropertiesFlag) &&
      in.expect(sz::kCopyCodecId) &&
      (coderFlag == sz::kCopyCoderFlag || (in.count(propertiesSize) && in.skip(propertiesSize))) &&
      in.expect(sz::kCodersUnPackSize) && in.number(unpackSize) && in.expect(sz::kCRC) &&
      in.expect(1) && in.u32(location.crc) && in.expect(sz::kEnd) && in.expect(sz::kEnd);
  // A stored copy decodes to exactly its own size.
  return parsed && unpackSize == location.size;
}

// What the plain header says.
struct PlainHeader {
  std::uint64_t packPos = 0;
  std::uint64_t packSize = 0;
  std::uint64_t unpackSize = 0;
  std::vector<std::uint8_t> lzmaProperties;
  // sizes and crcs run in parallel, one value for each stream. Entries without data have no place
  // in them, so an index here is not an index into entries.
  std::vector<std::uint64_t> sizes;
  std::vector<std::uint32_t> crcs;
  std::vector<std::shared_ptr<SevenZipEntryInfo>> entries;
};

bool parseStreamsInfo(sz::HeaderParser& in, PlainHeader& header) {
  if (!(in.expect(sz::kPackInfo) && in.number(header.packPos) && in.expectNumber(1) &&
        in.expect(sz::kSize) && in.number(header.packSize) && in.expect(sz::kEnd))) {
    return false;
  }
  std::uint64_t propertiesSize = 0;
  if (!(in.expect(sz::kUnPackInfo) && in.expect(sz::kFolder) && in.expectNumber(1) &&
        in.expect(0) && in.expectNumber(1) && in.expect(sz::kLzmaCoderFlag))) {
    return false;
  }
  for (const std::uint8_t idByte : sz::kLzmaCodecId) {
    if (!in.expect(idByte)) return false;
  }
  // The five bytes are one for the literal and position settings and four for the dictionary size,
  // which decodeFolder() may lower.
  if (!(in.count(propertiesSize) && propertiesSize == sz::kLzmaPropertiesSize)) return false;
  const auto properties = in.take(propertiesSize);
  if (properties.empty()) return false;
  header.lzmaProperties.assign(properties.begin(), properties.end());
  if (!(in.expect(sz::kCodersUnPackSize) && in.number(header.unpackSize) && in.expect(sz::kEnd))) {
    return false;
  }

  // The substreams information: kNumUnPackStream is left out for a folder of
  // one stream, kSize with it (7-Zip writes them only when they say more).
  std::uint64_t streamCount = 1;
  std::uint8_t id = 0;
  if (!(in.expect(sz::kSubStreamsInfo) && in.byte(id))) return false;
  if (id == sz::kNumUnPackStream && !(in.count(streamCount) && in.byte(id))) return false;
  // Each stream has a 4-byte CRC below: more streams than that cannot be real.
  if (streamCount > in.remaining() / 4) return false;
  std::uint64_t sum = 0;
  if (id == sz::kSize) {
    // The last size is not stored, as it follows from the total: with unpackSize 100 and stored
    // sizes 30 and 50, the third stream gets 20. Writing i + 1 < streamCount also keeps the loop
    // from running without streams, where streamCount - 1 would wrap.
    for (std::uint64_t i = 0; i + 1 < streamCount; ++i) {
      std::uint64_t size = 0;
      if (!in.number(size) || !addChecked(sum, size, sum)) return false;
      header.sizes.push_back(size);
    }
    if (!in.byte(id)) return false;
  } else if (streamCount > 1) {
    // Several streams without sizes could not be told apart.
    return false;
  }
  // Without this test the subtraction below would wrap to a huge last size.
  if (sum > header.unpackSize) return false;
  if (streamCount > 0) {
    header.sizes.push_back(header.unpackSize - sum);
  } else if (header.unpackSize != 0) {
    return false;  // data that no entry receives
  }
  // Without streams the CRC list may be left out.
  if (id == sz::kEnd && streamCount == 0) return in.expect(sz::kEnd);
  // The byte after kCRC states that all values are defined; a partial list is not accepted.
  if (id != sz::kCRC || !in.expect(1)) return false;
  for (std::uint64_t i = 0; i < streamCount; ++i) {
    std::uint32_t crc = 0;
    if (!in.u32(crc)) return false;
    header.crcs.push_back(crc);
  }
  // The first end marker closes the substreams, the second the streams information as a whole.
  return in.expect(sz::kEnd) && in.expect(sz::kEnd);
}

bool parseNames(sz::HeaderParser& in, std::uint64_t size,
                std::vector<std::shared_ptr<SevenZipEntryInfo>>& entries) {
  if (size < 1 || !in.expect(0)) return false;  // External
  // The names lie one after another in entry order, each ended by a zero unit. They get a parser
  // of their own that spans just this property, so a missing terminator fails here instead of
  // running on into the next property.
  sz::HeaderParser names(in.take(size - 1));
  // take() gives an empty span for a failed read as well as for zero bytes, and size tells the two
  // apart.
  if (size > 1 && names.remaining() == 0) return false;
  std::vector<char16_t> name;
  for (auto& entry : entries) {
    name.clear();
    for (;;) {
      std::uint8_t low = 0;
      std::uint8_t high = 0;
      if (!names.byte(low) || !names.byte(high)) return false;
      const auto unit = static_cast<char16_t>(low | high << 8);
      if (unit == 0) break;
      name.push_back(unit);
    }
    entry->name = CowString(name.data(), static_cast<int>(name.size()));
    // One refused name refuses the whole archive, so open() fails before a visitor could be handed
    // that name.
    if (!sz::isSafeEntryName(entry->name)) return false;
  }
  return true;
}

// kMTime and kWinAttributes: all defined, not external, one value per entry.
bool expectAllDefined(sz::HeaderParser& in, std::uint64_t size, std::uint64_t valueSize,
                      std::size_t count) {
  // The 2 stands for the all-defined byte and the external byte: three 8-byte times need a size of
  // 3 * 8 + 2 = 26.
  return size == valueSize * count + 2 && in.expect(1) && in.expect(0);
}

bool parseEmptyStreams(sz::HeaderParser& in, std::uint64_t size,
                       std::vector<std::shared_ptr<SevenZipEntryInfo>>& entries) {
  // One bit for each entry, highest bit first, padded to whole bytes. Ten entries need (10 + 7) /
  // 8 = 2 bytes, and the entry with index 9 is mask 0x40 of byte 1.
  if (size != (entries.size() + 7) / 8) return false;
  const auto bits = in.take(size);
  if (bits.size() != size) return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i]->isEmptyStream = (bits[i / 8] & (0x80 >> (i % 8))) != 0 ? 1 : 0;
  }
  return true;
}

bool parseTimes(sz::HeaderParser& in, std::uint64_t size,
                std::vector<std::shared_ptr<SevenZipEntryInfo>>& entries) {
  if (!expectAllDefined(in, size, 8, entries.size())) return false;
  for (auto& entry : entries) {
    if (!in.u64(entry->modificationTime)) return false;
  }
  return true;
}

bool parseAttributes(sz::HeaderParser& in, std::uint64_t size,
                     std::vector<std::shared_ptr<SevenZipEntryInfo>>& entries) {
  if (!expectAllDefined(in, size, 4, entries.size())) return false;
  for (auto& entry : entries) {
    std::uint32_t attributes = 0;
    if (!in.u32(attributes)) return false;
    // 7-Zip keeps a Unix mode in the high half; the folder flag is bit 4.
    entry->isFolder = (attributes & sz::kAttributeDirectory) != 0 ? 1 : 0;
  }
  return true;
}

// The file properties, in any order, each of those read at most once; every
// other property (kEmptyFile, kDummy, other times ...) is passed over by its
// size. kName, kMTime and kWinAttributes must be there; without kEmptyStream
// every entry has data.
bool parseFilesInfo(sz::HeaderParser& in, PlainHeader& header) {
  std::uint64_t fileCount = 0;
  if (!(in.expect(sz::kFilesInfo) && in.count(fileCount))) return false;
  // Each entry takes at least the two bytes of its name's end below.
  if (fileCount > in.remaining() / 2) return false;
  auto& entries = header.entries;
  entries.reserve(static_cast<std::size_t>(fileCount));
  // The entries have to exist before the property loop, because each property parser fills in
  // fields of entries already in the list.
  for (std::uint64_t i = 0; i < fileCount; ++i) {
    entries.push_back(std::make_shared<SevenZipEntryInfo>());
  }

  std::set<std::uint64_t> seen;
  for (;;) {
    std::uint64_t id = 0;
    std::uint64_t size = 0;
    if (!in.number(id)) return false;
    if (id == sz::kEnd) break;
    if (!in.count(size) || size > in.remaining()) return false;
    // Where this property has to end. A parser that takes more or fewer bytes than the stated size
    // fails the test after the switch, so the next id is read from the right place.
    const std::size_t end = in.position() + static_cast<std::size_t>(size);
    bool parsed = true;
    switch (id) {
      case sz::kEmptyStream:
        parsed = parseEmptyStreams(in, size, entries);
        break;
      case sz::kName:
        parsed = parseNames(in, size, entries);
        break;
      case sz::kMTime:
        parsed = parseTimes(in, size, entries);
        break;
      case sz::kWinAttributes:
        parsed = parseAttributes(in, size, entries);
        break;
      default:
        parsed = in.skip(size);
        break;
    }
    if (!parsed || in.position() != end) return false;
    if (id == sz::kEmptyStream || id == sz::kName || id == sz::kMTime || id == sz::kWinAttributes) {
      // A second copy would overwrite values already read. Properties that are passed over may
      // repeat, since nothing is kept from them.
      if (!seen.insert(id).second) return false;
    }
  }
  if (seen.count(sz::kName) == 0 || seen.count(sz::kMTime) == 0 ||
      seen.count(sz::kWinAttributes) == 0) {
    return false;
  }
  // The kEnd that left the loop closed the file properties; this one closes the header itself.
  return in.expect(sz::kEnd);
}

// Gives the streams' sizes and CRC values, in order, to the entries with data:
// one value each, none left over; a folder never has data.
bool assignStreams(PlainHeader& header) {
  // Has to run after the whole header is read, since the properties come in any order and both the
  // empty-stream and the folder flags are needed. With a folder, an empty file and a file of 20
  // bytes, sizes is {20}: the third entry takes it and next ends at 1.
  std::size_t next = 0;
  for (auto& entry : header.entries) {
    if (entry->isEmptyStream) continue;
    if (entry->isFolder || next >= header.sizes.size()) return false;
    entry->size = header.sizes[next];
    entry->crc32 = header.crcs[next];
    ++next;
  }
  return next == header.sizes.size();
}

bool parsePlainHeader(std::span<const std::uint8_t> bytes, PlainHeader& header) {
  sz::HeaderParser in(bytes);
  return in.expect(sz::kHeader) && in.expect(sz::kMainStreamsInfo) &&
         parseStreamsInfo(in, header) && parseFilesInfo(in, header) && assignStreams(header);
}

// Collects one entry's data for extractToBuffer and stops right after it.
class BufferVisitor : public SevenZipVisitor {
 public:
  // Keeps references, so the name and the buffer have to outlive the visitor.
  BufferVisitor(const CowString& name, std::vector<std::uint8_t>& bytes)
      : name_(name), bytes_(bytes) {}

  std::int32_t beginEntry(const CowString& name, std::uint64_t) override {
    return name == name_ ? kReceiveEntry : kSkipEntry;
  }
  std::int32_t writeData(std::uint32_t count, const std::uint8_t* bytes) override {
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    return 0;
  }
  std::int32_t endEntry(std::uint64_t, bool crcMatched) override {
    // Bytes that fail their CRC-32 stay in the buffer, but received() then answers false.
    received_ = crcMatched;
    return 1;  // nothing more is wanted
  }
  void folderEntry(const CowString&, const SevenZipEntryInfo&) override {}
  void reportProgress(std::uint32_t) override {}

  bool received() const { return received_; }

 private:
  const CowString& name_;
  std::vector<std::uint8_t>& bytes_;
  bool received_ = false;
};

}  // namespace

// Hands the decoded bytes to the entries with data, in order, checking each
// entry's CRC-32 at its last byte.
class SevenZipReader::Distributor {
 public:
  // total is the unpacked size of the whole stream and serves the progress percentage alone.
  Distributor(const std::vector<std::shared_ptr<SevenZipEntryInfo>>& entries,
              SevenZipVisitor& visitor, std::uint64_t total)
      : entries_(entries), visitor_(visitor), total_(total) {}

  // False when the visitor stops, a CRC-32 does not match, or there are more
  // bytes than entries to receive them.
  bool deliver(const std::uint8_t* bytes, std::size_t count) {
    // Decoded pieces and entries do not line up: one call may finish several entries, and one
    // entry may span several calls. With entries of 3000 and 5000 bytes, a first call of 4096
    // gives 3000 to the first and 1096 to the second, and left_ stays at 3904 for the next call.
    while (count > 0) {
      if (current_ == nullptr && !beginNextEntry()) return false;
      const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(left_, count));
      if (answer_ == kReceiveEntry && visitor_.writeData(piece, bytes) != 0) return false;
      // Skipped entries are summed too, so damage in data the visitor did not want still ends the
      // extraction.
      crc_ = sz::crc32Update(crc_, bytes, piece);
      left_ -= piece;
      bytes += piece;
      count -= piece;
      delivered_ += piece;
      reportProgress();
      // The entry ends with its last byte and does not wait for the next call, which for the last
      // entry would not come.
      if (left_ == 0 && !endEntry()) return false;
    }
    return true;
  }

 private:
  // Moves on to the next entry that has bytes. Entries of size 0 are passed over without a call to
  // the visitor.
  bool beginNextEntry() {
    while (next_ < entries_.size() && entries_[next_]->size == 0) ++next_;
    if (next_ == entries_.size()) return false;
    current_ = entries_[next_++].get();
    left_ = current_->size;
    crc_ = 0;
    answer_ = visitor_.beginEntry(current_->name, current_->size);
    return answer_ != kStopExtraction;
  }

  bool endEntry() {
    const bool matched = crc_ == current_->crc32;
    const SevenZipEntryInfo& entry = *current_;
    // Makes deliver() begin another entry for the bytes that follow. The reference above keeps the
    // finished entry at hand for the call below.
    current_ = nullptr;
    if (answer_ == kReceiveEntry && visitor_.endEntry(entry.modificationTime, matched) != 0) {
      return false;
    }
    // The visitor has already been told of a mismatch at this point, so it can deal with the data
    // it received before the extraction ends.
    return matched;
  }

  // Calls the visitor when the whole percentage changes, not for each piece. As percent_ starts at
  // 0, that value is not reported: with 1000000 bytes in total, the first call comes once 10000
  // are delivered.
  void reportProgress() {
    if (total_ == 0) return;
    const auto percent = static_cast<std::uint32_t>(sz::percentOf(delivered_, total_));
    if (percent == percent_) return;
    percent_ = percent;
    visitor_.reportProgress(percent);
  }

  const std::vector<std::shared_ptr<SevenZipEntryInfo>>& entries_;
  SevenZipVisitor& visitor_;
  std::uint64_t total_;
  std::uint64_t delivered_ = 0;
  std::uint32_t percent_ = 0;
  std::size_t next_ = 0;
  // Null between entries. The object belongs to entries_, which has to stay as it is while the
  // extraction runs.
  const SevenZipEntryInfo* current_ = nullptr;
  std::uint64_t left_ = 0;
  std::int32_t answer_ = kSkipEntry;
  std::uint32_t crc_ = 0;
};

bool SevenZipReader::open(std::shared_ptr<platform::PlatformAccess> platform,
                          const CowString& archivePath) {
  // Drops what an earlier archive left behind, so one reader can open several in turn. On success
  // the input stays open, because extractAll() reads from it later.
  input_.close();
  entries_.clear();
  lzmaProperties_.clear();
  packPos_ = packSize_ = unpackSize_ = 0;
  platform_ = std::move(platform);
  archivePath_ = archivePath;
  if (!input_.openForRead(platform_, archivePath_)) return false;
  bool read = false;
  try {
    // Header sizes come from the file and can be large, so running out of memory counts as an
    // unreadable archive and does not reach the caller as an exception.
    read = readHeaders();
  } catch (const std::bad_alloc&) {
    read = false;
  }
  if (read) return true;
  entries_.clear();
  lzmaProperties_.clear();
  input_.close();
  return false;
}

bool SevenZipReader::readAt(std::uint64_t offset, std::uint64_t size,
                            std::vector<std::uint8_t>& bytes) {
  const std::uint64_t fileSize = input_.size();
  // Tested before the buffer is sized, so a header cannot claim more memory than the file has
  // bytes. The first half keeps fileSize - offset from wrapping.
  if (offset > fileSize || size > fileSize - offset) return false;
  if (!input_.seek(static_cast<std::int64_t>(offset), 0)) return false;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto wanted = static_cast<std::int32_t>(
        std::min<std::size_t>(bytes.size() - done, static_cast<std::size_t>(kMaxReadChunk)));
    const std::int32_t got = input_.read(bytes.data() + done, wanted);
    // A short read is carried on by the loop; a count of 0 or below means that the expected bytes
    // cannot be had.
    if (got <= 0 || got > wanted) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Goes from the signature header to the header it points at and on to the plain header, comparing
// the CRC-32 of each before parsing it. The members are set at the very end, once all checks have
// passed.
bool SevenZipReader::readHeaders() {
  std::vector<std::uint8_t> signature;
  if (!readAt(0, sz::kSignatureHeaderSize, signature)) return false;
  if (!std::equal(sz::kSignature.begin(), sz::kSignature.end(), signature.begin()) ||
      signature[6] != sz::kMajorVersion || signature[7] != sz::kMinorVersion ||
      readLittleEndian32(&signature[8]) != sz::crc32Of(std::span(signature).subspan(12))) {
    return false;
  }
  const std::uint64_t nextHeaderOffset = readLittleEndian64(&signature[12]);
  const std::uint64_t nextHeaderSize = readLittleEndian64(&signature[20]);
  const std::uint32_t nextHeaderCrc = readLittleEndian32(&signature[28]);

  // Offsets stored in the headers count from the end of the signature header: a stored 160 means
  // byte 192 of the file.
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> encoded;
  if (nextHeaderSize >= kHeaderSizeLimit ||
      !addChecked(sz::kSignatureHeaderSize, nextHeaderOffset, offset) ||
      !readAt(offset, nextHeaderSize, encoded) || sz::crc32Of(encoded) != nextHeaderCrc) {
    return false;
  }
  // Our archives describe the plain header by a Copy-coded encoded header;
  // 7-Zip with -mhc=off stores the plain header right there.
  std::vector<std::uint8_t> plain;
  // The first byte tells the two forms apart. An empty header goes to parseEncodedHeader(), which
  // fails at its first read.
  if (!encoded.empty() && encoded[0] == sz::kHeader) {
    plain = std::move(encoded);
  } else {
    HeaderLocation location;
    if (!parseEncodedHeader(encoded, location)) return false;
    if (location.size >= kHeaderSizeLimit ||
        !addChecked(sz::kSignatureHeaderSize, location.packPos, offset) ||
        !readAt(offset, location.size, plain) || sz::crc32Of(plain) != location.crc) {
      return false;
    }
  }
  PlainHeader header;
  if (!parsePlainHeader(plain, header)) return false;

  // The packed stream must lie inside the file.
  std::uint64_t packEnd = 0;
  if (!addChecked(sz::kSignatureHeaderSize, header.packPos, offset) ||
      !addChecked(offset, header.packSize, packEnd) || packEnd > input_.size()) {
    return false;
  }
  packPos_ = header.packPos;
  packSize_ = header.packSize;
  unpackSize_ = header.unpackSize;
  lzmaProperties_ = std::move(header.lzmaProperties);
  entries_ = std::move(header.entries);
  return true;
}

void SevenZipReader::listEntries(std::vector<std::shared_ptr<SevenZipEntryInfo>>& entries) const {
  // Appends copies, so a caller can change them without affecting the reader, and whatever the
  // vector already held stays.
  for (const auto& entry : entries_) entries.push_back(std::make_shared<SevenZipEntryInfo>(*entry));
}

// False covers a visitor that stopped as well as damaged data, so a caller that must know the
// difference has to ask its visitor, as extractToBuffer() does.
bool SevenZipReader::extractAll(SevenZipVisitor& visitor) {
  if (!input_.isOpen() || lzmaProperties_.size() != sz::kLzmaPropertiesSize) return false;
  // Folders are announced before any data, whatever their place in the archive, so a visitor can
  // create them before the first file arrives.
  for (const auto& entry : entries_) {
    if (entry->isFolder) visitor.folderEntry(entry->name, *entry);
  }
  Distributor distributor(entries_, visitor, unpackSize_);
  return decodeFolder(distributor);
}

bool SevenZipReader::decodeFolder(Distributor& distributor) {
  if (!input_.seek(static_cast<std::int64_t>(sz::kSignatureHeaderSize + packPos_), 0)) {
    return false;
  }
  // The dictionary never needs to be larger than the data it decodes.
  std::uint8_t properties[sz::kLzmaPropertiesSize];
  std::copy(lzmaProperties_.begin(), lzmaProperties_.end(), properties);
  // An archive that states 2 MiB for 10000 bytes of data gets a dictionary of 10000 bytes; with
  // 100 bytes of data it gets 4096. The limit applies to the reduced value, so a large stated size
  // does not by itself refuse a small archive.
  const std::uint64_t dictionarySize = std::min<std::uint64_t>(
      readLittleEndian32(&properties[1]), std::max<std::uint64_t>(unpackSize_, kPieceSize));
  if (dictionarySize > kMaxDictionarySize) return false;
  // LzmaDec_Allocate takes the dictionary size from these bytes, so the reduced value is written
  // back; byte 0 stays as stored.
  for (int i = 0; i < 4; ++i)
    properties[1 + i] = static_cast<std::uint8_t>(dictionarySize >> (8 * i));

  CLzmaDec decoder;
  LzmaDec_Construct(&decoder);
  if (LzmaDec_Allocate(&decoder, properties, sz::kLzmaPropertiesSize, &gLzmaAllocator) != SZ_OK) {
    return false;
  }
  // Construct, Allocate and Init have to run in this order before the first decode call.
  LzmaDec_Init(&decoder);

  std::uint8_t input[kPieceSize];
  std::uint8_t output[kPieceSize];
  std::size_t inputPos = 0;
  std::size_t inputSize = 0;
  std::uint64_t packedLeft = packSize_;
  std::uint64_t unpackedLeft = unpackSize_;
  bool decoded = true;
  while (unpackedLeft > 0) {
    // New input is read when the old is used up. With packedLeft at 0 the decoder is still called,
    // without input, since it may hold output that it has not handed over.
    if (inputPos == inputSize && packedLeft > 0) {
      const auto wanted =
          static_cast<std::int32_t>(std::min<std::uint64_t>(packedLeft, kPieceSize));
      const std::int32_t got = input_.read(input, wanted);
      if (got <= 0 || got > wanted) {
        // Leaving by break, here and below, leads to the LzmaDec_Free after the loop, which a
        // return would miss.
        decoded = false;
        break;
      }
      inputPos = 0;
      inputSize = static_cast<std::size_t>(got);
      packedLeft -= static_cast<std::uint64_t>(got);
    }
    // The last piece is asked for exactly, with the stream ending there.
    const bool last = unpackedLeft < kPieceSize;
    // Both sizes go in as the space and bytes available and come back as the amounts written and
    // used. With 10000 bytes of data, two full pieces leave 1808 for the last request.
    SizeT outputSize = last ? static_cast<SizeT>(unpackedLeft) : kPieceSize;
    SizeT inputUsed = inputSize - inputPos;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result =
        LzmaDec_DecodeToBuf(&decoder, output, &outputSize, input + inputPos, &inputUsed,
                            last ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status);
    inputPos += inputUsed;
    // A call that neither uses input nor yields output would repeat forever, as it would when the
    // packed data ends too early.
    if (result != SZ_OK || (inputUsed == 0 && outputSize == 0)) {
      decoded = false;
      break;
    }
    // The entry sizes add up to unpackSize_, so once this reaches 0 and the piece is delivered,
    // the last entry has ended and its CRC-32 has been compared.
    unpackedLeft -= outputSize;
    if (outputSize > 0 && !distributor.deliver(output, outputSize)) {
      decoded = false;
      break;
    }
  }
  LzmaDec_Free(&decoder, &gLzmaAllocator);
  return decoded;
}

bool SevenZipReader::extractToBuffer(const CowString& name, std::vector<std::uint8_t>& bytes) {
  // writeData() appends, so old contents would end up in front of the entry.
  bytes.clear();
  BufferVisitor visitor(name, bytes);
  // The result is no help here: the visitor stops the run after its entry, which makes
  // extractAll() return false even when the entry arrived whole.
  extractAll(visitor);
  // An entry without data gives false, just as a name that is not in the archive does.
  return visitor.received() && !bytes.empty();
}

}  // namespace instlogic

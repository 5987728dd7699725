/*
 * Builds a 7z archive in two phases: adding entries only records names, sizes and times, and
 * finishing reads the sources and writes the file. The LZMA encoder drives the second phase: it
 * pulls source bytes through one callback object and pushes packed bytes through another, and both
 * work on the entry list and the output handle of the writer that made them. The checksums come
 * into being during this pass, so the header can be built only after it. The signature header is
 * written twice, first to hold its place and at the end with the real offsets.
 */
#include "instlogic/sevenzip/SevenZipWriter.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "instlogic/sevenzip/SevenZipFormat.h"
#include "lzma/LzmaEnc.h"
#include "shim/kernel/Find.h"
#include "zelutils/Logger.h"
#include "zelutils/fs/PlatformFile.h"

namespace instlogic {

namespace sz = sevenzip;

namespace {

constexpr std::uint32_t kLzmaDictionarySize = 0x200000;
constexpr int kLzmaLevel = 5;
constexpr std::int32_t kMaxPlatformChunk = 1 << 20;
constexpr std::int32_t kCrcChunk = 8192;

void* lzmaAlloc(void*, size_t size) { return std::malloc(size); }
void lzmaFree(void*, void* address) { std::free(address); }
ISzAlloc gLzmaAllocator = {lzmaAlloc, lzmaFree};

// An error line framed as the engine frames them, then the log on storage.
void logFramedError(const char16_t* what, const CowString& path) {
  const CowString line = CowString(u"********** ") + what + path + u" **********";
  zelutils::Logger::instance().write(zelutils::Logger::kLevelNormal, line.length(), line.c_str());
  zelutils::flushLog();
}

// The halves are joined as high * 2^32 + low: high 1 and low 2 give 0x100000002. The cast comes
// before the shift because shifting a 32-bit value by 32 is undefined.
std::uint64_t fileTimeValue(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// An LZMA SDK stream interface with the object that serves it: the interface
// is the first member, so the SDK's pointer leads back to the object.
template <class Interface, class Owner>
struct SdkStream {
  Interface stream;
  Owner* owner;
};

}  // namespace

// The data of the entries in order, read for the LZMA encoder one piece at a
// time; entries of size 0 are passed over. Keeps each entry's CRC-32.
class SevenZipWriter::EntryInput {
 public:
  // The stream holds the address of this object, so it must stay where it was built: a copy would
  // send its callbacks to the original. The same holds for ArchiveOutput.
  EntryInput(SevenZipWriter& writer, SevenZipProgress* progress, std::uint64_t total)
      : stream_{{&EntryInput::readCallback}, this},
        writer_(writer),
        progress_(progress),
        total_(total) {}

  ISeqInStream* stream() { return &stream_.stream; }

 private:
  // An exception must not pass through the C frames of the encoder, so bad_alloc becomes an SDK
  // error code, which LzmaEnc_Encode hands back to writeArchive.
  static SRes readCallback(void* self, void* buffer, size_t* size) {
    EntryInput* input = static_cast<SdkStream<ISeqInStream, EntryInput>*>(self)->owner;
    try {
      return input->read(static_cast<std::uint8_t*>(buffer), *size);
    } catch (const std::bad_alloc&) {
      *size = 0;
      return SZ_ERROR_MEM;
    }
  }

  // Delivers at most one piece of one entry per call. On entry size is the room in the buffer, on
  // return the bytes delivered. The encoder takes 0 with SZ_OK as the end of the data, so the loop
  // steps over finished and empty entries until it has a byte to give or no entry is left.
  SRes read(std::uint8_t* buffer, size_t& size) {
    const size_t wanted = size;
    size = 0;
    auto& entries = writer_.entries_;
    while (index_ < entries.size()) {
      SevenZipWriterEntry& entry = *entries[index_];
      // buildPlainHeader leaves the same entries out of its stream sizes and CRC-32 values. If the
      // two tests differed, sizes and checksums would be matched to the wrong files.
      if (entry.size == 0) {
        ++index_;
        continue;
      }
      if (!file_.isOpen()) {
        if (!file_.openForRead(writer_.platform_, entry.sourcePath)) {
          logFramedError(u"Cannot open ", entry.sourcePath);
          return SZ_ERROR_READ;
        }
        left_ = entry.size;
        crc_ = 0;
      }
      // The CRC-32 is stored only on the call after the entry's last byte. For the last entry that
      // is the call that reports the end of the data, so the header must not be built before the
      // encoder has seen it.
      if (left_ == 0) {
        if (!file_.close()) {
          logFramedError(u"Cannot close ", entry.sourcePath);
          return SZ_ERROR_READ;
        }
        entry.crc32 = crc_;
        ++index_;
        continue;
      }
      if (wanted == 0) return SZ_OK;
      const auto count = static_cast<std::int32_t>(
          std::min<std::uint64_t>({left_, wanted, static_cast<std::uint64_t>(kMaxPlatformChunk)}));
      const std::int32_t got = file_.read(buffer, count);
      // An end of file while left_ is above 0 means that the source is shorter than addFile found
      // it. The header uses the size recorded then, so this has to fail; a source that has grown
      // is read only up to that size.
      if (got <= 0 || got > count) {
        logFramedError(u"Read error ", entry.sourcePath);
        return SZ_ERROR_READ;
      }
      crc_ = sz::crc32Update(crc_, buffer, static_cast<std::size_t>(got));
      left_ -= static_cast<std::uint64_t>(got);
      done_ += static_cast<std::uint64_t>(got);
      size = static_cast<size_t>(got);
      if (progress_) progress_->percent(sz::percentOf(done_, total_));
      return SZ_OK;
    }
    return SZ_OK;  // the end of the last entry
  }

  SdkStream<ISeqInStream, EntryInput> stream_;
  SevenZipWriter& writer_;
  SevenZipProgress* progress_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::size_t index_ = 0;
  platform::PlatformFileHandle file_;
  std::uint64_t left_ = 0;
  std::uint32_t crc_ = 0;
};

// The archive file behind the signature header, as the LZMA encoder writes
// it; counts the packed bytes.
class SevenZipWriter::ArchiveOutput {
 public:
  explicit ArchiveOutput(SevenZipWriter& writer)
      : stream_{{&ArchiveOutput::writeCallback}, this}, writer_(writer) {}

  ISeqOutStream* stream() { return &stream_.stream; }
  std::uint64_t written() const { return written_; }

 private:
  // The SDK takes a count other than size as a write error, so 0 makes the encoding fail. The
  // headers go through writeBytes directly, which leaves written_ with the packed bytes alone.
  static size_t writeCallback(void* self, const void* data, size_t size) {
    ArchiveOutput* output = static_cast<SdkStream<ISeqOutStream, ArchiveOutput>*>(self)->owner;
    if (!output->writer_.writeBytes(data, size)) return 0;
    output->written_ += size;
    return size;
  }

  SdkStream<ISeqOutStream, ArchiveOutput> stream_;
  SevenZipWriter& writer_;
  std::uint64_t written_ = 0;
};

SevenZipWriter::~SevenZipWriter() { output_.close(); }

bool SevenZipWriter::open(std::shared_ptr<platform::PlatformAccess> platform,
                          const CowString& archivePath) {
  // Has to run before the members are replaced, since it needs the old platform, path and entries.
  // Its result is dropped: a caller who wants it must call finish first.
  finish(nullptr);
  foldersAdded_.clear();
  entries_.clear();
  platform_ = std::move(platform);
  archivePath_ = archivePath;
  return output_.openForWrite(platform_, archivePath_);
}

bool SevenZipWriter::addFile(const CowString& sourcePath, const CowString& archiveName) {
  if (!sz::isSafeEntryName(archiveName)) return false;
  // The source as the device's file system reports it.
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(sourcePath.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  const std::uint64_t modificationTime = fileTimeValue(found.ftLastWriteTime);
  const bool isFolder = zelutils::findDataIsDirectory(found);

  // For "a/b/c.txt" the slashes at 1 and 3 give the folders "a" and "a/b", so parents come before
  // their contents.
  for (int i = 0; i < archiveName.length(); ++i) {
    if (archiveName[i] == u'/') addFolder(archiveName.left(i), modificationTime);
  }
  if (isFolder) {
    addFolder(archiveName, modificationTime);
    return true;
  }
  auto entry = std::make_shared<SevenZipWriterEntry>();
  entry->name = archiveName;
  entry->sourcePath = sourcePath;
  entry->size = zelutils::findDataSize(found);
  entry->modificationTimeLow = static_cast<std::uint32_t>(modificationTime);
  entry->modificationTimeHigh = static_cast<std::uint32_t>(modificationTime >> 32);
  entries_.push_back(std::move(entry));
  return true;
}

void SevenZipWriter::addFolder(const CowString& name, std::uint64_t modificationTime) {
  // The first call for a name wins: later files under the folder do not change its time, and
  // adding the folder itself afterwards adds no second entry.
  if (!foldersAdded_.insert(name).second) return;
  auto entry = std::make_shared<SevenZipWriterEntry>();
  entry->name = name;
  entry->isFolder = 1;
  entry->modificationTimeLow = static_cast<std::uint32_t>(modificationTime);
  entry->modificationTimeHigh = static_cast<std::uint32_t>(modificationTime >> 32);
  entries_.push_back(std::move(entry));
}

bool SevenZipWriter::finish(SevenZipProgress* progress) {
  if (!output_.isOpen()) return true;
  bool written = false;
  try {
    written = writeArchive(progress);
  } catch (const std::bad_alloc&) {
    written = false;
  }
  // The close runs whatever writeArchive answered and before the file is deleted. Its own failure
  // counts too, because data may be lost at that point.
  const bool closed = output_.close();
  if (written && closed) return true;
  platform_->deleteFile(archivePath_);
  return false;
}

bool SevenZipWriter::writeBytes(const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    const auto piece = static_cast<std::int32_t>(
        std::min<std::size_t>(count, static_cast<std::size_t>(kMaxPlatformChunk)));
    if (output_.write(bytes, piece) != piece) return false;
    bytes += piece;
    count -= static_cast<std::size_t>(piece);
  }
  return true;
}

bool SevenZipWriter::writeArchive(SevenZipProgress* progress) {
  // The offset, size and CRC-32 of the header are unknown until the data is packed, so this only
  // reserves the first bytes. The final signature header must have the same length, or it would
  // overwrite packed data or leave placeholder bytes behind.
  const auto placeholder = sz::makeSignatureHeader({});
  if (!writeBytes(placeholder.data(), placeholder.size())) return false;

  std::uint64_t total = 0;
  for (const auto& entry : entries_) total += entry->size;

  // One solid LZMA stream over the data of every entry.
  const CLzmaEncHandle encoder = LzmaEnc_Create(&gLzmaAllocator);
  if (encoder == nullptr) return false;
  CLzmaEncProps properties;
  LzmaEncProps_Init(&properties);
  properties.level = kLzmaLevel;
  properties.dictSize = kLzmaDictionarySize;
  properties.numThreads = 1;
  properties.writeEndMark = 0;
  std::uint8_t lzmaProperties[sz::kLzmaPropertiesSize] = {};
  SizeT propertiesSize = sizeof lzmaProperties;
  EntryInput input(*this, progress, total);
  ArchiveOutput output(*this);
  SRes result = LzmaEnc_SetProps(encoder, &properties);
  if (result == SZ_OK) result = LzmaEnc_WriteProperties(encoder, lzmaProperties, &propertiesSize);
  if (result == SZ_OK && propertiesSize != sz::kLzmaPropertiesSize) result = SZ_ERROR_PARAM;
  if (result == SZ_OK) {
    result = LzmaEnc_Encode(encoder, output.stream(), input.stream(), nullptr, &gLzmaAllocator,
                            &gLzmaAllocator);
  }
  LzmaEnc_Destroy(encoder, &gLzmaAllocator, &gLzmaAllocator);
  if (result != SZ_OK) return false;
  const std::uint64_t packSize = output.written();

  // The entries hold their CRC-32 values only now, and the encoded header is made from the
  // finished plain header, so these steps cannot move up or change places.
  const std::vector<std::uint8_t> plainHeader = buildPlainHeader(packSize, lzmaProperties);
  const std::vector<std::uint8_t> encodedHeader = sz::makeEncodedHeader(packSize, plainHeader);
  if (!writeBytes(plainHeader.data(), plainHeader.size()) ||
      !writeBytes(encodedHeader.data(), encodedHeader.size())) {
    return false;
  }

  sz::StartHeader start;
  // The offset counts from the end of the signature header: 1000 packed bytes and a plain header
  // of 200 put the encoded header at 1200.
  start.nextHeaderOffset = packSize + plainHeader.size();
  start.nextHeaderSize = encodedHeader.size();
  start.nextHeaderCrc = sz::crc32Of(encodedHeader);
  const auto signature = sz::makeSignatureHeader(start);
  return output_.seekToBegin() && writeBytes(signature.data(), signature.size());
}

std::vector<std::uint8_t> SevenZipWriter::buildPlainHeader(
    std::uint64_t packSize, std::span<const std::uint8_t> lzmaProperties) const {
  std::vector<const SevenZipWriterEntry*> withData;
  std::uint64_t total = 0;
  std::uint64_t nameUnits = 0;
  for (const auto& entry : entries_) {
    if (!entry->isFolder && entry->size != 0) withData.push_back(entry.get());
    total += entry->size;
    nameUnits += static_cast<std::uint64_t>(entry->name.length()) + 1;
  }
  const std::size_t fileCount = entries_.size();
  const std::size_t emptyCount = fileCount - withData.size();

  std::vector<std::uint8_t> bytes;
  sz::HeaderBuilder out(bytes);
  out.byte(sz::kHeader);
  out.byte(sz::kMainStreamsInfo);

  out.byte(sz::kPackInfo);
  out.number(0);  // PackPos
  out.number(1);  // NumPackStreams
  out.byte(sz::kSize);
  out.number(packSize);
  out.byte(sz::kEnd);

  out.byte(sz::kUnPackInfo);
  out.byte(sz::kFolder);
  out.number(1);  // NumFolders
  out.byte(0);    // External
  out.number(1);  // NumCoders
  out.byte(sz::kLzmaCoderFlag);
  out.bytes(sz::kLzmaCodecId);
  out.number(lzmaProperties.size());
  out.bytes(lzmaProperties);
  out.byte(sz::kCodersUnPackSize);
  out.number(total);
  out.byte(sz::kEnd);

  out.byte(sz::kSubStreamsInfo);
  out.byte(sz::kNumUnPackStream);
  out.number(withData.size());
  out.byte(sz::kSize);
  // The last size is left out because a reader gets it from the total: of 10, 20 and 30 only 10
  // and 20 are written, and 60 - 30 gives the rest. Comparing i + 1 avoids a wrap below zero when
  // no entry has data.
  for (std::size_t i = 0; i + 1 < withData.size(); ++i) out.number(withData[i]->size);
  // Without streams there is no kCRC: libarchive refuses an empty digest list.
  if (!withData.empty()) {
    out.byte(sz::kCRC);
    out.byte(1);  // AllAreDefined
    for (const SevenZipWriterEntry* entry : withData) out.u32(entry->crc32);
  }
  out.byte(sz::kEnd);
  out.byte(sz::kEnd);  // of the streams info

  out.byte(sz::kFilesInfo);
  out.number(fileCount);

  // Bits run from the highest down. A folder, a file with data and an empty file give emptyStream
  // the bits 1, 0, 1, or 0xA0. emptyFile has bits for the empty entries alone, so the empty file
  // is its second bit, or 0x40.
  std::vector<std::uint8_t> emptyStream((fileCount + 7) / 8, 0);
  std::vector<std::uint8_t> emptyFile((emptyCount + 7) / 8, 0);
  std::size_t emptyIndex = 0;
  for (std::size_t i = 0; i < fileCount; ++i) {
    const SevenZipWriterEntry& entry = *entries_[i];
    if (!entry.isFolder && entry.size != 0) continue;
    emptyStream[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    if (!entry.isFolder)
      emptyFile[emptyIndex / 8] |= static_cast<std::uint8_t>(0x80 >> (emptyIndex % 8));
    ++emptyIndex;
  }
  out.byte(sz::kEmptyStream);
  out.number(emptyStream.size());
  out.bytes(emptyStream);
  out.byte(sz::kEmptyFile);
  out.number(emptyFile.size());
  out.bytes(emptyFile);

  out.byte(sz::kName);
  // Two bytes for each unit, the closing zero of each name included, plus the External byte: a
  // single "a/b" takes 2 * 4 + 1 = 9.
  out.number(2 * nameUnits + 1);
  out.byte(0);  // External
  for (const auto& entry : entries_) {
    for (int i = 0; i < entry->name.length(); ++i) {
      out.byte(static_cast<std::uint8_t>(entry->name[i]));
      out.byte(static_cast<std::uint8_t>(entry->name[i] >> 8));
    }
    out.byte(0);
    out.byte(0);
  }

  out.byte(sz::kMTime);
  // The two flag bytes belong to the size: three entries need 8 * 3 + 2 = 26 bytes here and 4 * 3
  // + 2 = 14 for the attributes.
  out.number(8 * static_cast<std::uint64_t>(fileCount) + 2);
  out.byte(1);  // AllAreDefined
  out.byte(0);  // External
  for (const auto& entry : entries_) out.u64(entry->modificationTime());

  out.byte(sz::kWinAttributes);
  out.number(4 * static_cast<std::uint64_t>(fileCount) + 2);
  out.byte(1);  // AllAreDefined
  out.byte(0);  // External
  for (const auto& entry : entries_) {
    out.u32(entry->isFolder ? sz::kAttributeDirectory : sz::kAttributeArchive);
  }
  out.byte(sz::kEnd);  // of the files info
  out.byte(sz::kEnd);  // of the header
  return bytes;
}

std::optional<std::uint32_t> readFileCrc32(
    const std::shared_ptr<platform::PlatformAccess>& platform, const CowString& path) {
  platform::PlatformFileHandle file;
  if (!file.openForRead(platform, path)) return std::nullopt;
  std::vector<std::uint8_t> buffer(kCrcChunk);
  std::uint32_t crc = 0;
  for (;;) {
    const std::int32_t got = file.read(buffer.data(), kCrcChunk);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    crc = sz::crc32Update(crc, buffer.data(), static_cast<std::size_t>(got));
  }
  return crc;
}

std::uint32_t fileCrc32(const std::shared_ptr<platform::PlatformAccess>& platform,
                        const CowString& path) {
  // A file can really have this CRC-32, so a caller who must tell a failure apart needs
  // readFileCrc32.
  return readFileCrc32(platform, path).value_or(0xFFFFFFFF);
}

}  // namespace instlogic

// The 7z reader on arbitrary bytes as the archive file (ours, or 7-Zip's
// form of the same subset with the plain header at the next-header
// position): open, list, extract everything. It must never read outside the
// input, allocate what a stored size merely claims, hand over an unsafe name,
// or deliver more bytes for an entry than the entry's size. Each input is
// read as it is, then once more with its three header CRC values made to
// fit, so that mutations reach the header parsers behind them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/MemoryFileAccess.h"
#include "instlogic/sevenzip/SevenZipFormat.h"
#include "instlogic/sevenzip/SevenZipReader.h"

namespace {

using fuzz::MemoryFileAccess;
using platform::CowString;

// Checks what the reader hands over.
class CheckingVisitor : public instlogic::SevenZipVisitor {
 public:
  std::int32_t beginEntry(const CowString& name, std::uint64_t size) override {
    if (!instlogic::sevenzip::isSafeEntryName(name)) std::abort();
    left_ = size;
    return instlogic::kReceiveEntry;
  }
  std::int32_t writeData(std::uint32_t count, const std::uint8_t* bytes) override {
    if (count > left_) std::abort();
    left_ -= count;
    for (std::uint32_t i = 0; i < count; ++i) sum_ = sum_ + bytes[i];
    return 0;
  }
  std::int32_t endEntry(std::uint64_t, bool) override {
    if (left_ != 0) std::abort();
    return 0;
  }
  void folderEntry(const CowString& name, const instlogic::SevenZipEntryInfo& entry) override {
    if (!instlogic::sevenzip::isSafeEntryName(name) || !entry.isFolder) std::abort();
  }
  void reportProgress(std::uint32_t percent) override {
    if (percent > 100) std::abort();
  }

 private:
  std::uint64_t left_ = 0;
  volatile std::uint32_t sum_ = 0;  // keeps the reads
};

std::uint64_t readLittleEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return value;
}

void putLittleEndian32(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Sets the plain header's CRC (the u32 six bytes before the encoded header's
// end, as our archives have it; 7-Zip's plain header at the next-header
// position has none), NextHeaderCRC and StartHeaderCRC to the values of the
// bytes they cover, where those bytes lie inside the input.
void sealCrcs(std::vector<std::uint8_t>& bytes) {
  namespace sz = instlogic::sevenzip;
  if (bytes.size() < sz::kSignatureHeaderSize) return;
  const std::uint64_t room = bytes.size() - sz::kSignatureHeaderSize;
  const std::uint64_t offset = readLittleEndian(&bytes[12], 8);
  const std::uint64_t size = readLittleEndian(&bytes[20], 8);
  if (offset <= room && size <= room - offset) {
    const std::span encoded(bytes.data() + sz::kSignatureHeaderSize + offset,
                            static_cast<std::size_t>(size));
    sz::HeaderParser in(encoded);
    std::uint64_t plainPos = 0;
    std::uint64_t plainSize = 0;
    if (!encoded.empty() && encoded[0] == sz::kEncodedHeader && in.skip(2) && in.number(plainPos) &&
        in.skip(2) && in.number(plainSize) && size >= 6 && plainPos <= room &&
        plainSize <= room - plainPos) {
      const std::span plain(bytes.data() + sz::kSignatureHeaderSize + plainPos,
                            static_cast<std::size_t>(plainSize));
      putLittleEndian32(&encoded[encoded.size() - 6], sz::crc32Of(plain));
    }
    putLittleEndian32(&bytes[28], sz::crc32Of(encoded));
  }
  putLittleEndian32(&bytes[8], sz::crc32Of(std::span(bytes).subspan(12, 20)));
}

void readArchive(const std::uint8_t* data, std::size_t size) {
  auto access = std::make_shared<MemoryFileAccess>(data, size);
  instlogic::SevenZipReader reader;
  if (!reader.open(access, u"archive.7z")) return;
  std::vector<std::shared_ptr<instlogic::SevenZipEntryInfo>> entries;
  reader.listEntries(entries);
  CheckingVisitor visitor;
  reader.extractAll(visitor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  readArchive(data, size);
  std::vector<std::uint8_t> sealed(data, data + size);
  sealCrcs(sealed);
  readArchive(sealed.data(), sealed.size());
  return 0;
}

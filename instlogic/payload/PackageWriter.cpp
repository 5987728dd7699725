/*
 * Builds a payload by copying entries to the output while remembering a catalogue record for each,
 * then appending catalogue and footer. Positions come from the output's running byte count, and
 * checksums from its running sums, which restart for each entry and again for the catalogue. All
 * addEntry calls must therefore come before the one finish.
 */
#include "instlogic/payload/PackageWriter.h"

#include <algorithm>
#include <limits>

namespace instlogic {

namespace {

constexpr std::uint32_t kCopyChunk = 16384;

}  // namespace

PackageWriter::PackageWriter(std::shared_ptr<platform::PlatformAccess> platform,
                             OutputStream& output, std::uint64_t dataOffset)
    : platform_(std::move(platform)), output_(output), dataOffset_(dataOffset) {}

bool PackageWriter::addEntry(const CowString& name, std::uint32_t compressionKind,
                             InputStream& input, std::uint64_t decodedSize, int& error) {
  CatalogueEntry entry;
  entry.name = name;
  entry.compressionKind = compressionKind;
  // Counted from the start of the data, not of the file. Stored sizes of 100 and 50 give offsets 0
  // and 100; bytes left by a failed entry are counted too.
  entry.offset = output_.bytesWritten();
  entry.storedSize = input.size();
  entry.size = decodedSize;

  output_.resetChecksum();
  std::vector<std::uint8_t> buffer(kCopyChunk);
  for (std::uint64_t remaining = entry.storedSize; remaining != 0;) {
    // 40000 stored bytes go over as 16384, 16384 and 7232. A short read counts as a failure, since
    // the size is already fixed in the record.
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, kCopyChunk));
    std::uint32_t got = 0;
    if (!input.read(wanted, buffer.data(), got) || got != wanted ||
        !output_.write(got, buffer.data())) {
      error = kPayloadWriteError;
      return false;
    }
    remaining -= got;
  }
  entry.checksum = output_.checksumValue();
  catalogue_.push_back(std::move(entry));
  error = kPayloadOk;
  return true;
}

bool PackageWriter::finish(int& error) {
  output_.resetChecksum();
  // Taken before the catalogue is written, because this count marks where the data ends and the
  // catalogue begins.
  const std::uint64_t dataSize = output_.bytesWritten();
  const bool written = writeCatalogue() && writeFooter(dataSize);
  const bool closed = output_.close();
  error = written && closed ? kPayloadOk : kPayloadWriteError;
  return error == kPayloadOk;
}

bool PackageWriter::writeCatalogue() {
  std::vector<std::uint8_t> record;
  for (const CatalogueEntry& entry : catalogue_) {
    const int length = entry.name.length();
    // The record keeps the length in 16 bits, so a longer name would be cut and shift the fields
    // after it.
    if (length > std::numeric_limits<std::uint16_t>::max()) return false;
    record.assign(kCatalogueRecordFixedSize + std::size_t(length) * 2, 0);
    std::uint8_t* p = record.data();
    storeLe16(p, static_cast<std::uint16_t>(length));
    p += 2;
    for (int i = 0; i < length; ++i, p += 2) storeLe16(p, entry.name[i]);
    storeLe32(p, entry.compressionKind);
    storeLe64(p + 4, entry.offset);
    storeLe64(p + 12, entry.storedSize);
    storeLe64(p + 20, entry.size);
    storeLe32(p + 28, entry.checksum);
    if (!output_.write(static_cast<std::uint32_t>(record.size()), record.data())) return false;
  }
  return true;
}

bool PackageWriter::writeFooter(std::uint64_t dataSize) {
  std::uint8_t footer[kPayloadFooterSize];
  storeLe32(footer, kPayloadMagic);
  storeLe32(footer + 4, static_cast<std::uint32_t>(catalogue_.size()));
  storeLe64(footer + 8, dataOffset_);
  storeLe64(footer + 16, dataSize);
  storeLe64(footer + 24, dataOffset_ + dataSize);
  // No footer byte is written yet, so the difference is exactly the catalogue's size.
  storeLe64(footer + 32, output_.bytesWritten() - dataSize);
  if (!output_.write(kPayloadFooterChecksummed, footer)) return false;
  // The sums have run since finish reset them, so they cover the catalogue and the first part of
  // the footer. The checksum itself and the closing magic stay outside.
  storeLe32(footer + 40, output_.checksumValue());
  storeLe32(footer + 44, kPayloadMagic);
  return output_.write(kPayloadFooterSize - kPayloadFooterChecksummed, footer + 40);
}

}  // namespace instlogic

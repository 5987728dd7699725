// Writes a payload in the layout that PayloadArchive reads: the entries'
// stored bytes back to back, then the catalogue, then the footer, with the
// Adler-32 of each entry and of catalogue and footer. It does not compress:
// each entry comes in its stored form with its compression kind and decoded
// size (typically copied undecoded from the running payload). Every failure
// is error 101.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "instlogic/payload/PackageStreams.h"
#include "instlogic/payload/PayloadFormat.h"
#include "platform/PlatformAccess.h"

namespace instlogic {

class PackageWriter {
 public:
  // dataOffset: the absolute file offset of the first entry's bytes,
  // normally the output file's start position. The output outlives the
  // writer.
  PackageWriter(std::shared_ptr<platform::PlatformAccess> platform, OutputStream& output,
                std::uint64_t dataOffset);
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  // Copies the input as the entry's stored bytes in 16384-byte pieces. A
  // failed entry gets no catalogue record, but the bytes it wrote stay.
  bool addEntry(const CowString& name, std::uint32_t compressionKind, InputStream& input,
                std::uint64_t decodedSize, int& error);
  // Writes catalogue and footer and closes the output in every case. False
  // (101) when anything could not be written, a name longer than 65535 units
  // included.
  bool finish(int& error);

 private:
  bool writeCatalogue();
  bool writeFooter(std::uint64_t dataSize);

  std::shared_ptr<platform::PlatformAccess> platform_;
  ChecksumOutputStream output_;
  std::uint64_t dataOffset_;
  std::vector<CatalogueEntry> catalogue_;
};

}  // namespace instlogic

// The payload reader on arbitrary bytes as the payload file: loading, then
// verifying and extracting every entry (decoded and raw). Nothing may read
// outside the input or allocate what a stored size merely claims.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/MemoryFileAccess.h"
#include "instlogic/payload/PayloadArchive.h"

namespace {

using fuzz::MemoryFileAccess;

// Counts what arrives and stops decompression bombs at 16 MiB.
class CountingSink : public instlogic::ExtractionSink {
 public:
  void start(std::uint64_t) override { received_ = 0; }
  bool write(std::uint32_t count, const std::uint8_t* bytes) override {
    if (count != 0) checksum_ ^= bytes[0] ^ bytes[count - 1];
    received_ += count;
    return received_ <= (std::uint64_t{16} << 20);
  }
  bool finish() override { return true; }

 private:
  std::uint64_t received_ = 0;
  std::uint8_t checksum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFileAccess file(data, size);
  instlogic::PayloadArchive archive(file);
  int error = 0;
  if (!archive.load(u"payload", error)) return 0;
  for (std::size_t i = 0; i < archive.entryCount(); ++i) {
    const instlogic::CatalogueEntry entry = archive.getEntry(i);
    archive.verifyEntry(entry.name, error);
    CountingSink sink;
    archive.extract(entry.name, sink);
    std::uint64_t decodedSize = 0;
    std::uint32_t kind = 0;
    archive.extractRaw(entry.name, sink, decodedSize, kind);
    if (entry.size <= (std::uint64_t{1} << 20)) {
      std::vector<std::uint8_t> bytes;
      archive.extractToBuffer(entry.name, bytes);
    }
  }
  return 0;
}

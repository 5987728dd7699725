/*
 * Collects the bytes of one file in memory and converts them to text when the file ends. done_ is
 * set at that first end and refuses what follows, so the text is written at most once.
 */
#include "instlogic/package/PackageTextCollector.h"

#include "platform/PathText.h"
#include "zelutils/zeltext/TextConversion.h"

namespace instlogic {

bool PackageTextCollector::writeFile(std::uint32_t count, const std::uint8_t* bytes) {
  if (done_) return false;
  bytes_.insert(bytes_.end(), bytes, bytes + count);
  return true;
}

bool PackageTextCollector::endFile() {
  if (done_) return true;
  done_ = true;
  if (bytes_.empty()) return true;

  int markLength = 0;
  const zelutils::Bom bom = zelutils::detectBom(bytes_.data(), bytes_.size(), markLength);
  if (bom == zelutils::Bom::Utf16LE || bom == zelutils::Bom::Utf16BE) {
    // An odd last byte is dropped: 7 bytes give (7 - 2) / 2 = 2 units.
    const std::size_t count = (bytes_.size() - 2) / 2;
    // Index of the high byte within a pair: the bytes 41 00 in little-endian order give 0x0041,
    // the letter A.
    const int high = bom == zelutils::Bom::Utf16BE ? 0 : 1;
    zelutils::CowString text;
    char16_t* units = text.getBuffer(static_cast<int>(count));
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* pair = bytes_.data() + 2 + 2 * i;
      units[i] = static_cast<char16_t>(pair[high] << 8 | pair[1 - high]);
    }
    text.releaseBuffer(static_cast<int>(count));
    text_ = text;
    return true;
  }
  const std::size_t skip = bom == zelutils::Bom::Utf8 ? static_cast<std::size_t>(markLength) : 0;
  zelutils::CowString text;
  if (platform::utf8ToUtf16(bytes_.data() + skip, bytes_.data() + bytes_.size(), text))
    text_ = text;
  return true;
}

}  // namespace instlogic

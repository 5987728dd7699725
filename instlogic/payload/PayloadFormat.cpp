/*
 * Decodes the footer field by field at fixed byte offsets; the caller must supply 48 readable
 * bytes, and the checksum is loaded but not verified.
 */
#include "instlogic/payload/PayloadFormat.h"

namespace instlogic {

bool PayloadFooter::decode(const std::uint8_t* bytes) {
  magic = loadLe32(bytes);
  entryCount = loadLe32(bytes + 4);
  dataOffset = loadLe64(bytes + 8);
  dataSize = loadLe64(bytes + 16);
  catalogueOffset = loadLe64(bytes + 24);
  catalogueSize = loadLe64(bytes + 32);
  checksum = loadLe32(bytes + 40);
  magicAgain = loadLe32(bytes + 44);
  return magic == kPayloadMagic && magicAgain == kPayloadMagic;
}

}  // namespace instlogic

// The block readers of feature packages on arbitrary bytes: the first byte
// picks the block kind, the rest is the block, read into a fresh feature.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "instlogic/package/FeaturePackageFormat.h"
#include "instlogic/package/PackageBlocks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t kind =
      instlogic::kPackageBlockKinds[data[0] % instlogic::kPackageBlockKinds.size()];
  auto feature = std::make_shared<core::Feature>();
  instlogic::readPackageBlock(kind, feature, instlogic::PackageBlock(data + 1, size - 1));
  return 0;
}

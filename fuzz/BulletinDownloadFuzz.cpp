// A downloaded update bulletin on arbitrary bytes: the SHA-1 trailer check
// and the bounded LZMA unpacking never fault, never give more than the
// bulletin limit, and what they pass is read by the bulletin reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/bulletin/Bulletin.h"
#include "instlogic/wizard/PagePrerequisitesLogic.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> body(data, data + size);
  if (!instlogic::PagePrerequisitesLogic::verifyBulletin(u"http://h/bulletin.lzma", body)) return 0;
  if (body.size() > instlogic::PagePrerequisitesLogic::kMaxBulletinSize) std::abort();
  core::Bulletin bulletin;
  bulletin.parse(body, u"http://h/bulletin.lzma", core::BulletinSortFeatures);
  return 0;
}

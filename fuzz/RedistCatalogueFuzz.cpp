// The redistributables' catalogue reader on arbitrary decoded catalogue
// packages, followed by the walks over whatever catalogue resulted: every
// entry is required in turn (with its platforms taken as matching), then the
// required names are put in installation order. Names in the catalogue must
// each be one plain name (they become folders that are deleted again), the
// required list must hold each name once, and the order only names from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "instlogic/package/FeaturePackageFormat.h"
#include "instlogic/package/FeaturePackageReader.h"
#include "instlogic/redist/RedistInfoReader.h"
#include "instlogic/redist/RedistributableOrder.h"
#include "platform/WinCePlatformAccess.h"

namespace {

using zelutils::CowString;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader's target platform access is only asked for resume and
  // discard, which this never calls.
  platform::WinCePlatformAccess target;
  instlogic::RedistributableCatalogue catalogue;
  instlogic::RedistInfoReader receiver(catalogue);
  instlogic::FeaturePackageReader reader(nullptr, receiver, target);
  reader.setReRooting(false);
  reader.start(size);
  if (size > 0) reader.write(static_cast<std::uint32_t>(size), data);
  reader.finish();

  for (const auto& [name, entry] : catalogue) {
    if (!instlogic::isPlainPackageName(name) || !entry || entry->name() != name) std::abort();
  }

  instlogic::RequiredRedistributables required;
  const auto any = [](const core::Redistributable&) { return true; };
  for (const auto& [name, entry] : catalogue) required.add(catalogue, name, any);
  const std::set<CowString> unique(required.names().begin(), required.names().end());
  if (unique.size() != required.names().size()) std::abort();

  const std::vector<CowString> order = instlogic::orderForInstallation(catalogue, required.names());
  if (order.size() > required.names().size()) std::abort();
  for (const CowString& name : order) {
    if (unique.count(name) == 0) std::abort();
  }
  return 0;
}

// The administrative settings file on arbitrary bytes: loading refuses or
// reads it, never crashes, and a refused document leaves the object as it
// was. What was read is saved; those bytes load back and save again to the
// same bytes, so other installers read exactly what this one wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/MemoryFileAccess.h"
#include "instlogic/engine/AdministrativeData.h"

namespace {

std::vector<std::uint8_t> loadAndWrite(const std::uint8_t* data, std::size_t size, bool mustLoad,
                                       bool& loaded) {
  instlogic::AdministrativeData settings(std::make_shared<fuzz::MemoryFileAccess>(data, size));
  std::vector<std::uint8_t> untouched;
  if (!settings.writeDocument(untouched)) std::abort();
  bool formatError = false;
  loaded = settings.load(u"\\settings.xml", formatError);
  std::vector<std::uint8_t> written;
  if (!settings.writeDocument(written)) std::abort();
  if (!loaded) {
    if (mustLoad || written != untouched) std::abort();
    return {};
  }
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool loaded = false;
  const std::vector<std::uint8_t> first = loadAndWrite(data, size, false, loaded);
  if (!loaded) return 0;
  const std::vector<std::uint8_t> second = loadAndWrite(first.data(), first.size(), true, loaded);
  if (second != first) std::abort();
  return 0;
}

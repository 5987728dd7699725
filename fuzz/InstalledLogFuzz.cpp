// The installed-log reader on arbitrary bytes: a damaged log must be refused
// or read, never crash. A log that was read is written and read again; from
// the second writing on, writing and reading must give the same bytes, so
// nothing the reader accepts is written in a form it cannot read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "instlogic/installed/InstalledLog.h"

namespace {

std::vector<std::uint8_t> rewritten(const std::vector<std::uint8_t>& bytes) {
  instlogic::InstalledLog log;
  if (!log.parse(bytes)) std::abort();
  std::vector<std::uint8_t> written;
  if (!log.write(written)) std::abort();
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  instlogic::InstalledLog log;
  if (!log.parse(std::vector<std::uint8_t>(data, data + size))) return 0;
  std::vector<std::uint8_t> first;
  if (!log.write(first)) std::abort();
  const std::vector<std::uint8_t> second = rewritten(first);
  if (rewritten(second) != second) std::abort();
  return 0;
}

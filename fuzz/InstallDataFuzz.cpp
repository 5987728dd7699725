// The install-data reader on arbitrary bytes: a damaged or hostile document
// must be refused or read, never crash. A document that was read is written
// (with content) and must read back to a document that writes the same
// bytes: nothing the reader accepts is written in a form it cannot read back
// or reads back as something else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/documents/InstallDataWriter.h"
#include "core/model/InstallData.h"

namespace {

zelutils::CowString sameText(const zelutils::CowString&, const zelutils::CowString& target) {
  return target;
}

std::vector<std::uint8_t> written(core::InstallData& document) {
  std::vector<std::uint8_t> bytes;
  if (!core::writeInstallData(document, bytes, false, sameText)) std::abort();
  return bytes;
}

std::vector<std::uint8_t> rewritten(const std::vector<std::uint8_t>& bytes) {
  core::InstallData document;
  if (!document.parse(bytes)) std::abort();
  return written(document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  core::InstallData document;
  std::vector<zelutils::CowString> includes;
  if (!document.parse(std::span<const std::uint8_t>(data, size), &includes)) return 0;
  const std::vector<std::uint8_t> first = written(document);
  if (rewritten(first) != first) std::abort();
  return 0;
}

// The ".lng" reader on arbitrary bytes: it must never read outside them, must
// report at most one unclosed text, and must find every source it kept (the
// sort and the search by halving agree on the order).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zelutils/AssertionHook.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace {

std::atomic<int> gReports{0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool counting =
      (zelutils::setAssertionHook([](const char*, int, const char*) { ++gReports; }), true);
  (void)counting;

  gReports = 0;
  zelutils::TranslationTable table;
  table.parse(data, size);
  if (gReports > 1) std::abort();
  for (std::size_t i = 0; i < table.entryCount(); ++i) {
    const zelutils::CowString source = table.sourceAt(i);
    zelutils::CowString translation;
    const bool found = table.lookup(translation, source);
    // A source holding a real line break is looked up by its escaped form.
    const bool hasLineBreak = source.find(u'\r') >= 0 || source.find(u'\n') >= 0;
    if (!found && !hasLineBreak) std::abort();
  }
  return 0;
}

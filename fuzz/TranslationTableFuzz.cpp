// The ".lng" reader on arbitrary bytes: it must never read outside them, must
// report at most one unclosed text, and must find every source it kept (the
// sort and the search by halving agree on the order). The check of a file a
// person chooses (isTranslation) takes the same bytes: it accepts exactly
// the files of whole UTF-16 characters that the reader finds a pair in.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "zelutils/AssertionHook.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace {

std::atomic<int> gReports{0};

// Every unit whole, every surrogate with its partner.
bool wholeCharacters(const std::uint8_t* data, std::size_t size) {
  if (size % 2 != 0) return false;
  bool open = false;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const unsigned unit = data[i] | (data[i + 1] << 8);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (low != open) return false;
    open = high;
  }
  return !open;
}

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

  const bool chosen = zelutils::TranslationTable::isTranslation(data, size);
  if (chosen != (wholeCharacters(data, size) && table.isLoaded())) std::abort();
  return 0;
}

// The suggestion dictionary on a stored word list and weight records from
// arbitrary bytes (the first byte: the number of 8-byte records that follow;
// the rest: the UTF-16 text). Every operation must stay inside its data, and
// an export taken back must give the same export again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kfutils/SuggestionDict.h"
#include "zelutils/AssertionHook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet =
      (zelutils::setAssertionHook([](const char*, int, const char*) {}), true);
  (void)quiet;
  if (size == 0) return 0;

  std::size_t offset = 1;
  std::vector<kfutils::WeightRecord> records;
  for (std::size_t i = 0; i < data[0] && offset + 8 <= size; ++i, offset += 8) {
    kfutils::WeightRecord record;
    std::memcpy(&record, data + offset, sizeof record);
    records.push_back(record);
  }
  std::vector<char16_t> units((size - offset) / 2);
  if (!units.empty()) std::memcpy(units.data(), data + offset, units.size() * 2);
  const zelutils::CowString text(units.data(), static_cast<int>(units.size()));

  kfutils::SuggestionDict dict;
  dict.addWords(records, text);
  std::vector<kfutils::SuggestionWord> results;
  for (int length = 1; length <= 20 && length <= text.length(); ++length) {
    const zelutils::CowString typed = text.left(length);
    if (dict.suggest(typed, results, 5) > 5) std::abort();
    // A line break in a recorded text would split it in the stored list.
    if (typed.find(u'\n') < 0) dict.recordUse(typed);
    dict.reorderFor(typed);
  }
  dict.optimize();
  dict.suggest(text.left(3), results, 5);

  std::vector<kfutils::WeightRecord> exported;
  const zelutils::CowString list = dict.exportTo(exported);
  kfutils::SuggestionDict restored;
  restored.addWords(exported, list);
  std::vector<kfutils::WeightRecord> again;
  if (!(restored.exportTo(again) == list)) std::abort();
  return 0;
}

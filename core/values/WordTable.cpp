/*
 * Searches run from the first row and stop at a match, so the earlier of two equal rows wins.
 */
#include "core/values/WordTable.h"

#include "zelutils/zeltext/TextUtils.h"

namespace core {

// Returns the table's own pointer or the caller's fallback without copying, so the text must
// outlive the use of the result.
const char16_t* wordForValue(std::span<const WordValue> table, std::int32_t value,
                             const char16_t* fallback) {
  for (const WordValue& entry : table) {
    if (entry.value == value) return entry.word;
  }
  return fallback;
}

std::int32_t valueForWord(std::span<const WordValue> table, const zelutils::CowString& word,
                          std::int32_t fallback) {
  for (const WordValue& entry : table) {
    if (zelutils::compareNoCase(word.c_str(), entry.word) == 0) return entry.value;
  }
  return fallback;
}

std::int32_t valueForExactWord(std::span<const WordValue> table, const zelutils::CowString& word,
                               std::int32_t fallback) {
  for (const WordValue& entry : table) {
    if (word == entry.word) return entry.value;
  }
  return fallback;
}

}  // namespace core

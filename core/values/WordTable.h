// Enumerations kept in XML as words: a table of value and word pairs per
// enumeration, read and written through these two functions, each with the
// enumeration's own default for words and values outside the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "zelutils/zeltext/CowString.h"

namespace core {

struct WordValue {
  std::int32_t value;
  const char16_t* word;
};

// The word of the first entry with the value; fallback when there is none.
const char16_t* wordForValue(std::span<const WordValue> table, std::int32_t value,
                             const char16_t* fallback);

// The value of the first entry whose word equals the text without regard to
// case; fallback when there is none.
std::int32_t valueForWord(std::span<const WordValue> table, const zelutils::CowString& word,
                          std::int32_t fallback);

// The value of the first entry whose word equals the text exactly, with case;
// fallback when there is none.
std::int32_t valueForExactWord(std::span<const WordValue> table, const zelutils::CowString& word,
                               std::int32_t fallback);

enum class WordCase {
  Exact,       // words are read with case
  IgnoreCase,  // words are read without regard to case
};

// One enumeration's words together with its two defaults and its case rule,
// so that its reader and writer cannot disagree:
//
//   constexpr auto kModeWords = makeWordTable({{0, u"Integrated"}, {1, u"Classic"}},
//                                             u"Integrated", 0, WordCase::IgnoreCase);
//   kModeWords.word(7) == u"Integrated";  kModeWords.value(u"classic") == 1
//
// The two defaults are independent: an enumeration may write every unknown
// value as one word and read every unknown word as another value.
template <std::size_t N>
struct WordTable {
  std::array<WordValue, N> entries;
  // Written for a value the table does not hold.
  const char16_t* defaultWord;
  // Read for a word the table does not hold.
  std::int32_t defaultValue;
  WordCase wordCase;

  const char16_t* word(std::int32_t value) const {
    return wordForValue(entries, value, defaultWord);
  }
  std::int32_t value(const zelutils::CowString& word) const {
    return wordCase == WordCase::Exact ? valueForExactWord(entries, word, defaultValue)
                                       : valueForWord(entries, word, defaultValue);
  }
};

template <std::size_t N>
constexpr WordTable<N> makeWordTable(const WordValue (&entries)[N], const char16_t* defaultWord,
                                     std::int32_t defaultValue, WordCase wordCase) {
  WordTable<N> table{{}, defaultWord, defaultValue, wordCase};
  for (std::size_t i = 0; i < N; ++i) table.entries[i] = entries[i];
  return table;
}

}  // namespace core

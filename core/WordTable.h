// Enumerations kept in XML as words: a table of value and word pairs per
// enumeration, read and written through these two functions, each with the
// enumeration's own default for words and values outside the table.
#pragma once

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

}  // namespace core

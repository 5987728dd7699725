// Translations of the program's English texts, read from ".lng" files.
//
// A ".lng" file is UTF-16LE text (a trailing odd byte is ignored) made of
// pairs: a source text in brackets followed by its translation in brackets,
// "[Cancel][Abbrechen]". Everything outside brackets (a byte-order mark, line
// breaks, blanks, "=", remarks) is skipped. Brackets may nest inside a text
// when they are balanced ("[Size [m]][Größe [m]]"). Line breaks inside a text
// are written as the escapes "\r" and "\n". A pair with an empty side is not
// kept; a text longer than 65535 characters cannot be held and its pair is
// dropped (one log line per load counts them). A text that is opened and never
// closed is reported ("XLATE ERROR: ...") and ends the reading; the pairs
// before it stay.
//
// Every user-visible English text goes through translate. A key may carry a
// context behind "@@" ("Open@@menu"), which is never shown: without a
// translation the text is shown without it (stripContext).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "zelutils/zeltext/CowString.h"

namespace zelutils {

class TranslationTable {
 public:
  // Files above this size are refused.
  static constexpr std::uint64_t kMaxFileBytes = 64ULL * 1024 * 1024;
  // The longest text a pair may have.
  static constexpr std::size_t kMaxTextLength = 0xFFFF;

  // An empty table.
  TranslationTable() = default;
  // An empty table, then load(path).
  explicit TranslationTable(const CowString& path);

  // Reads the whole file into the table and answers isLoaded(). The path
  // already held answers at once, without reading the file again. Otherwise
  // the old pairs go first; a missing, empty, unreadable or too large file
  // answers false and holds no path. The table keeps its own copy of the
  // bytes, so the file may change or go away afterwards.
  bool load(const CowString& path);

  // Replaces the pairs by those of a file's bytes (no path is held) and
  // answers isLoaded().
  bool parse(const std::uint8_t* bytes, std::size_t size);

  // Whether a file's bytes are a translation a person may choose: UTF-16LE
  // of whole code units (an even size, no surrogate without its partner)
  // holding at least one pair. Text in another encoding, read as UTF-16,
  // has none.
  static bool isTranslation(const std::uint8_t* bytes, std::size_t size);

  // The translation of text, with the line-break escapes turned back into
  // CR and LF; true for a hit. Without a hit, or without any pair, out is
  // stripContext(text). A null text is reported and gives the empty text.
  // The key is searched exactly first, then without regard to case. Among
  // pairs with the same source the first in the file wins.
  bool lookup(CowString& out, const char16_t* text) const;
  bool lookup(CowString& out, const CowString& text) const;

  // At least one pair was read.
  bool isLoaded() const { return !entries_.empty(); }
  // The file the pairs came from; empty when none is held.
  const CowString& path() const { return path_; }

  // The pairs in the table's order (by source), with their texts as written
  // in the file (escapes kept).
  std::size_t entryCount() const { return entries_.size(); }
  CowString sourceAt(std::size_t index) const;
  CowString translationAt(std::size_t index) const;

 private:
  struct Entry {
    std::uint32_t sourceStart;
    std::uint16_t sourceLength;
    std::uint32_t translationStart;
    std::uint16_t translationLength;
  };

  std::u16string_view source(const Entry& entry) const;
  std::u16string_view translation(const Entry& entry) const;
  const Entry* find(std::u16string_view key) const;
  void clear();

  std::vector<char16_t> units_;  // the file's text; entries point into it
  std::vector<Entry> entries_;   // sorted by source
  CowString path_;
};

// ---- the process-wide table
//
// loadTranslation builds a new table completely and then puts it in place in
// one step; translate works on the table that was in place when it started,
// which lives until that lookup ends. Any thread may translate while the
// user-interface thread switches the language.

// Loads the process-wide table from path and answers whether it holds pairs.
// The path already loaded (compared code unit by code unit) is not read
// again; another path replaces the table, also when the new file holds no
// pair or cannot be read.
bool loadTranslation(const CowString& path);
// Drops the process-wide table: every text is English again.
void unloadTranslation();

// The translation of text through the process-wide table; without one (or
// without a hit) the text without its context (stripContext). A null or
// empty text gives the empty text.
CowString translate(const char16_t* text);
CowString translate(const CowString& text);
// An ASCII literal, converted in the ANSI code page, translated.
CowString translateText(const char* text);
// translateText, then "{1}" and "{2}" filled with the arguments
// (formatPlaceholders).
CowString translateFormat1(const char* text, const char16_t* argument);
CowString translateFormat1(const char* text, const CowString& argument);
CowString translateFormat2(const char* text, const char16_t* first, const char16_t* second);
CowString translateFormat2(const char* text, const CowString& first, const CowString& second);

// The text without its context: when the last "@" is directly preceded by
// another "@", the text before that "@@"; otherwise the text unchanged.
// "a@@b@@c" gives "a@@b", "@@x" the empty text, "a@b" stays.
CowString stripContext(const CowString& text);

}  // namespace zelutils

// Completion of typed text: a growing list of words or phrases, each with a
// usage weight, whose token beginnings are indexed, so that a typed text finds
// the entries with a part beginning with it, filled up with the most used
// entries. The dictionary also records uses and exports its word list and
// weights for storage (the texts joined by "\n" and WeightRecords), and takes
// them back.
//
// Index: level k maps the 16-bit prefixHash of a beginning of k+1 characters
// to the entries (word id, start of the token in the word) of the words that
// have a token beginning so. Only tokens starting within the first 15
// characters are indexed; a word with a blank at position 14 or later is also
// indexed whole. Lookups confirm each candidate's text under the case fold of
// prefixHash, so a hash collision never stands for another word.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "zelutils/zeltext/CowString.h"

namespace kfutils {

using zelutils::CowString;

struct SuggestionWord {
  CowString text;
  std::uint16_t weight = 0;
};

// The stored form of a word's weight: 8 bytes, the layout the field
// application keeps.
struct WeightRecord {
  std::uint32_t wordHash = 0;
  std::uint16_t weight = 0;
  std::uint16_t unused = 0;
};
static_assert(sizeof(WeightRecord) == 8);

// FNV-style 16-bit hash of the units, ASCII letters lowered first.
std::uint16_t prefixHash(const char16_t* units, int count);
inline std::uint16_t prefixHash(const CowString& text) {
  return prefixHash(text.c_str(), text.length());
}
// 32-bit hash of a word's units (MurmurHash3's mixing steps, seed 0); the
// stored weights are keyed by it, so it never changes. An empty text gives 0.
std::uint32_t wordHash(const CowString& text);
// Units that belong to a token: ASCII letters, digits and punctuation, and
// every unit from 256 up.
bool isTokenUnit(char16_t unit);

class SuggestionDict {
 public:
  // The id add answers when the dictionary is full.
  static constexpr std::uint16_t kNoWord = 0xFFFF;
  static constexpr std::size_t kMaxWords = 65535;
  // The longest word or phrase the dictionary takes: the index has a level
  // per character of its longest word, so one huge text would make the
  // dictionary huge.
  static constexpr int kMaxWordLength = 256;
  // Tokens starting at this position or later are not indexed.
  static constexpr int kIndexedStarts = 15;
  // The size of the top list and of a bucket's ordered front.
  static constexpr std::size_t kTopCount = 5;

  SuggestionDict() = default;
  SuggestionDict(const SuggestionDict&) = delete;
  SuggestionDict& operator=(const SuggestionDict&) = delete;

  // The operations keep this order.
  // True when a word of exactly this text (under the case fold) is indexed
  // under its full length.
  virtual bool contains(const CowString& text);
  // Appends the word with weight 0 and indexes it; answers its id (kNoWord,
  // with a report, when the dictionary already holds kMaxWords words or the
  // word is longer than kMaxWordLength).
  virtual std::uint16_t add(const CowString& word);
  // Adds every non-empty line of the text to the dictionary and the word
  // list (a line add refuses is left out), then applies the weights.
  virtual void addWords(const std::vector<WeightRecord>& records, const CowString& text);
  // Fills records with the weights grouped into numbers 1, 2, ... (the lowest
  // weight present is left out) and answers the word list's texts, each
  // followed by "\n".
  virtual CowString exportTo(std::vector<WeightRecord>& records);
  // Gives each word its weight from the records (by wordHash); with reorder,
  // a word whose weight changed is reordered in the index and offered to the
  // top list.
  virtual void applyWeights(const std::vector<WeightRecord>& records, bool reorder);
  // Orders every bucket, drops entries that can never reach a bucket's front
  // and rebuilds the top list from the one-character beginnings.
  virtual void optimize();
  // Raises the weight of the known text (up to 65535), or adds a new one
  // (unless add refuses it).
  virtual void recordUse(const CowString& text);
  // Orders the buckets of the text's token beginnings.
  virtual void reorderFor(const CowString& text);
  // Fills results with up to maximum words with a part beginning with the
  // text, sorted by text, then fills up from the top list; answers the count.
  virtual int suggest(const CowString& text, std::vector<SuggestionWord>& results, int maximum);
  // Sets every weight to 0; the index and the top list stay.
  virtual void resetWeights();
  virtual ~SuggestionDict();

  std::size_t wordCount() const { return words_.size(); }
  const SuggestionWord& word(std::uint16_t id) const { return words_[id]; }

 private:
  struct IndexEntry {
    std::uint16_t id;
    std::uint8_t start;
  };
  using Bucket = std::vector<IndexEntry>;
  using Level = std::map<std::uint16_t, Bucket>;

  bool comesBefore(const IndexEntry& a, const IndexEntry& b) const;
  bool sameText(std::uint16_t id, const CowString& text) const;
  bool beginsWith(const IndexEntry& entry, const CowString& text) const;
  const IndexEntry* findWhole(const CowString& text) const;
  void index(std::uint16_t id, const CowString& word);
  void sortBucket(Bucket& bucket, bool prune) const;
  void putInTopList(const IndexEntry& entry);
  void sortWordList();

  std::vector<SuggestionWord> words_;
  std::vector<Level> levels_;
  std::vector<std::uint16_t> wordList_;
  std::vector<IndexEntry> topList_;
};

}  // namespace kfutils

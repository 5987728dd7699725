/*
 * Keeps words with usage weights and answers typed beginnings from hashed buckets instead of
 * scanning the words. A word's id is its position in words_, and the index, the word list and the
 * top list hold such ids, so words_ may only grow at its end. Adding a word files its token
 * beginnings by length and hash; suggest opens the one bucket that fits the typed text, confirms
 * the candidates and fills up from the top list. Weight changes do not move index entries by
 * themselves: after loading or use, optimize or reorderFor must run before the buckets reflect the
 * new weights.
 */
#include "kfutils/SuggestionDict.h"

#include <algorithm>
#include <string>

#include "zelutils/DbgChk.h"

namespace kfutils {
namespace {

constexpr std::uint16_t kPrefixHashBasis = 0x9DC5;
constexpr std::uint32_t kPrefixHashPrime = 0x193;

// The lower-casing of prefixHash and of every comparison under its fold: the
// C locale's, so only "A" to "Z" change.
char16_t foldUnit(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
}

// Extends the hash of a beginning by one unit, so index and reorderFor get the hash of each longer
// beginning without starting over. The result must equal prefixHash of the same units, or lookups
// miss. From the basis, "a" and "A" both give 0x5D7E: 0x9DC5 * 0x193 ends in 0x5D1F, and xor with
// 0x61 follows.
std::uint16_t prefixHashStep(std::uint16_t hash, char16_t unit) {
  return static_cast<std::uint16_t>((hash * kPrefixHashPrime) ^ foldUnit(unit));
}

bool foldedEqual(const char16_t* a, const char16_t* b, int count) {
  for (int i = 0; i < count; ++i) {
    if (foldUnit(a[i]) != foldUnit(b[i])) return false;
  }
  return true;
}

// The bit count must lie between 1 and 31, since a count of 0 would shift by the full 32 bits,
// which is undefined.
std::uint32_t rotateLeft(std::uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

}  // namespace

std::uint16_t prefixHash(const char16_t* units, int count) {
  std::uint16_t hash = kPrefixHashBasis;
  for (int i = 0; i < count; ++i) hash = prefixHashStep(hash, units[i]);
  return hash;
}

// Hashes the units as they are, without the case fold of prefixHash, so "Word" and "word" have
// separate stored weights.
std::uint32_t wordHash(const CowString& text) {
  std::uint32_t seed = 0;
  for (int i = 0; i < text.length(); ++i) {
    // Each 16-bit unit is mixed alone as a 32-bit block; units are not packed in pairs.
    std::uint32_t k = text[i];
    k *= 0xCC9E2D51u;
    k = rotateLeft(k, 15);
    k *= 0x1B873593u;
    seed ^= k;
    seed = rotateLeft(seed, 13);
    seed = seed * 5 + 0xE6546B64u;
  }
  return seed;
}

// The blank, the control units and 0x7F to 0xFF separate tokens.
bool isTokenUnit(char16_t unit) { return unit >= 256 || (unit >= 0x21 && unit <= 0x7E); }

SuggestionDict::~SuggestionDict() = default;

// The order of buckets, top list and word list: earlier token start, then higher weight, then
// text. A token at start 0 with weight 1 comes before one at start 4 with weight 9. Weights are
// read from words_ at the time of the call, so a sorted list can fall out of order as soon as a
// weight changes.
bool SuggestionDict::comesBefore(const IndexEntry& a, const IndexEntry& b) const {
  if (a.start != b.start) return a.start < b.start;
  const SuggestionWord& wordA = words_[a.id];
  const SuggestionWord& wordB = words_[b.id];
  if (wordA.weight != wordB.weight) return wordA.weight > wordB.weight;
  return wordA.text < wordB.text;
}

bool SuggestionDict::sameText(std::uint16_t id, const CowString& text) const {
  const CowString& stored = words_[id].text;
  return stored.length() == text.length() &&
         foldedEqual(stored.c_str(), text.c_str(), text.length());
}

bool SuggestionDict::beginsWith(const IndexEntry& entry, const CowString& text) const {
  const CowString& stored = words_[entry.id].text;
  // The length test comes first and keeps foldedEqual within the stored text.
  return entry.start + text.length() <= stored.length() &&
         foldedEqual(stored.c_str() + entry.start, text.c_str(), text.length());
}

// Looks in the bucket for beginnings as long as the text. For "car" that bucket can also hold
// "card", which sameText rejects by its length. The pointer answered leads into a bucket and is
// invalid once that bucket grows or is sorted.
const SuggestionDict::IndexEntry* SuggestionDict::findWhole(const CowString& text) const {
  const auto length = static_cast<std::size_t>(text.length());
  // Without the test for 0, length - 1 would wrap; a text longer than the highest level has no
  // entry.
  if (length == 0 || length > levels_.size()) return nullptr;
  const Level& level = levels_[length - 1];
  const auto bucket = level.find(prefixHash(text));
  if (bucket == level.end()) return nullptr;
  for (const IndexEntry& entry : bucket->second) {
    if (sameText(entry.id, text)) return &entry;
  }
  return nullptr;
}

bool SuggestionDict::contains(const CowString& text) { return findWhole(text) != nullptr; }

// Walks the word once, with start at the current token and k as the offset in it. "ab cd" files
// "a" and "ab" with start 0, then "c" and "cd" with start 3. The limit applies to start alone, so
// a token that begins early enough is indexed to its end.
void SuggestionDict::index(std::uint16_t id, const CowString& word) {
  const int length = word.length();
  if (levels_.size() < static_cast<std::size_t>(length)) levels_.resize(length);
  // Every beginning of every token that starts within the first
  // kIndexedStarts characters, hashed as it grows.
  int start = 0;
  int k = 0;
  std::uint16_t hash = kPrefixHashBasis;
  while (start < kIndexedStarts && start + k < length) {
    const char16_t unit = word[start + k];
    if (!isTokenUnit(unit)) {
      start += k + 1;
      k = 0;
      continue;
    }
    // Every token starts from the basis again, because a typed text is hashed alone, without what
    // precedes it in the word.
    hash = prefixHashStep(k == 0 ? kPrefixHashBasis : hash, unit);
    levels_[k][hash].push_back(IndexEntry{id, static_cast<std::uint8_t>(start)});
    ++k;
  }
  // A word whose later tokens were not indexed can still be found whole.
  if (start >= kIndexedStarts) levels_[length - 1][prefixHash(word)].push_back(IndexEntry{id, 0});
}

std::uint16_t SuggestionDict::add(const CowString& word) {
  if (word.isEmpty()) DBGCHK("SuggestionDict: empty word");
  // The last id given is 65534, which keeps 0xFFFF free to mean kNoWord.
  if (words_.size() >= kMaxWords) {
    // One more would wrap the 16-bit ids.
    DBGCHK("SuggestionDict: the dictionary is full");
    return kNoWord;
  }
  if (word.length() > kMaxWordLength) {
    DBGCHK("SuggestionDict: word longer than 256 characters");
    return kNoWord;
  }
  const auto id = static_cast<std::uint16_t>(words_.size());
  words_.push_back(SuggestionWord{word, 0});
  // An empty word still takes an id and a place in words_, but gets no index entry.
  if (!word.isEmpty()) index(id, word);
  return id;
}

void SuggestionDict::addWords(const std::vector<WeightRecord>& records, const CowString& text) {
  const std::u16string_view all = text.view();
  std::size_t lineStart = 0;
  while (lineStart < all.size()) {
    std::size_t lineEnd = all.find(u'\n', lineStart);
    // The last line needs no "\n"; lineStart then passes the end and the loop stops.
    if (lineEnd == std::u16string_view::npos) lineEnd = all.size();
    if (lineEnd > lineStart) {
      const CowString line(all.data() + lineStart, static_cast<int>(lineEnd - lineStart));
      const std::uint16_t id = add(line);
      if (id != kNoWord) wordList_.push_back(id);
    }
    lineStart = lineEnd + 1;
  }
  // No reordering here: the buckets stay in the order of adding until optimize runs.
  applyWeights(records, false);
}

// Replaces weights by their rank, which keeps the order but not the distances. Weights 0, 3, 3 and
// 7 become no record, 1, 1 and 2. Records come from all words, the text only from wordList_, so a
// word given to add directly has no line in it.
CowString SuggestionDict::exportTo(std::vector<WeightRecord>& records) {
  records.clear();
  std::map<std::uint16_t, std::vector<std::uint16_t>> idsByWeight;
  for (std::size_t id = 0; id < words_.size(); ++id) {
    idsByWeight[words_[id].weight].push_back(static_cast<std::uint16_t>(id));
  }
  // The lowest weight present is the weight a word has without a record.
  if (!idsByWeight.empty()) idsByWeight.erase(idsByWeight.begin());
  // Cannot overflow: there are at most 65535 words, and the lowest weight has already been left
  // out.
  std::uint16_t group = 0;
  for (const auto& [weight, ids] : idsByWeight) {
    ++group;
    for (const std::uint16_t id : ids) {
      records.push_back(WeightRecord{wordHash(words_[id].text), group, 0});
    }
  }
  std::u16string text;
  for (const std::uint16_t id : wordList_) {
    text.append(words_[id].text.view());
    text.push_back(u'\n');
  }
  return CowString(text.data(), static_cast<int>(text.size()));
}

void SuggestionDict::applyWeights(const std::vector<WeightRecord>& records, bool reorder) {
  std::map<std::uint32_t, std::uint16_t> weights;
  // Of several records with the same hash, the last one counts.
  for (const WeightRecord& record : records) weights[record.wordHash] = record.weight;
  for (std::size_t id = 0; id < words_.size() && !weights.empty(); ++id) {
    SuggestionWord& word = words_[id];
    const auto found = weights.find(wordHash(word.text));
    if (found == weights.end()) continue;
    if (word.weight != found->second) {
      word.weight = found->second;
      if (reorder) {
        reorderFor(word.text);
        putInTopList(IndexEntry{static_cast<std::uint16_t>(id), 0});
      }
    }
    // A record serves one word, the one with the lowest id, and the loop can end once all are
    // used. Words without a record keep their weight.
    weights.erase(found);
  }
}

// Orders only the first kTopCount entries; those behind them stand in no particular order.
void SuggestionDict::sortBucket(Bucket& bucket, bool prune) const {
  if (bucket.size() < 2) return;
  const auto front = std::min(kTopCount, bucket.size());
  const auto before = [this](const IndexEntry& a, const IndexEntry& b) {
    return comesBefore(a, b);
  };
  std::partial_sort(bucket.begin(), bucket.begin() + front, bucket.end(), before);
  if (prune && bucket.size() > kTopCount) {
    // Entries starting later than the fifth can never come before it.
    const std::uint8_t lastStart = bucket[kTopCount - 1].start;
    // The entries behind the front start at lastStart or later. Those starting exactly there stay,
    // since a higher weight can still lift them into the front.
    bucket.erase(std::remove_if(bucket.begin() + kTopCount, bucket.end(),
                                [lastStart](const IndexEntry& e) { return e.start > lastStart; }),
                 bucket.end());
    bucket.shrink_to_fit();
  }
}

void SuggestionDict::putInTopList(const IndexEntry& entry) {
  if (topList_.empty()) {
    topList_.push_back(entry);
    return;
  }
  const auto before = [this](const IndexEntry& a, const IndexEntry& b) {
    return comesBefore(a, b);
  };
  // Weights may have changed since the last call, and the search below needs the list in its
  // current order.
  std::sort(topList_.begin(), topList_.end(), before);
  const auto position = std::find_if(topList_.begin(), topList_.end(),
                                     [&](const IndexEntry& e) { return !comesBefore(e, entry); });
  if (position != topList_.end() && position->id == entry.id) return;
  topList_.insert(position, entry);
  // An entry that comes after five others is inserted at the end and cut off again here.
  if (topList_.size() > kTopCount) topList_.resize(kTopCount);
}

void SuggestionDict::sortWordList() {
  std::stable_sort(wordList_.begin(), wordList_.end(), [this](std::uint16_t a, std::uint16_t b) {
    return comesBefore(IndexEntry{a, 0}, IndexEntry{b, 0});
  });
}

void SuggestionDict::optimize() {
  // Must come before the top list is rebuilt, which reads only the ordered front of each bucket.
  for (Level& level : levels_) {
    for (auto& [hash, bucket] : level) sortBucket(bucket, true);
  }
  topList_.clear();
  if (!levels_.empty()) {
    for (const auto& [hash, bucket] : levels_[0]) {
      const auto front = std::min(kTopCount, bucket.size());
      for (std::size_t i = 0; i < front && words_[bucket[i].id].weight > 0; ++i) {
        topList_.push_back(bucket[i]);
      }
    }
  }
  if (topList_.size() >= 2) {
    const auto front = std::min(kTopCount, topList_.size());
    std::partial_sort(
        topList_.begin(), topList_.begin() + front, topList_.end(),
        [this](const IndexEntry& a, const IndexEntry& b) { return comesBefore(a, b); });
    // Keeps only entries with the same start as the best one: starts 0, 0, 4 leave two. This also
    // prevents a word from standing in the list twice through two of its tokens.
    std::size_t keep = 1;
    while (keep < front && topList_[keep].start <= topList_[0].start) ++keep;
    topList_.resize(keep);
  }
}

void SuggestionDict::recordUse(const CowString& text) {
  if (text.isEmpty()) return;
  if (const IndexEntry* found = findWhole(text)) {
    const IndexEntry entry = *found;
    SuggestionWord& word = words_[entry.id];
    // Stops at the maximum, since wrapping to 0 would turn the most used word into an unused one.
    if (word.weight < 0xFFFF) ++word.weight;
    sortWordList();
    putInTopList(entry);
    return;
  }
  // A new text starts with weight 0, so its first use is not counted in the weight.
  const std::uint16_t id = add(text);
  if (id != kNoWord) wordList_.push_back(id);
}

// Repeats the walk of index, so both must split tokens and hash alike, or the buckets are not
// found. Nothing is pruned here.
void SuggestionDict::reorderFor(const CowString& text) {
  const int length = text.length();
  if (static_cast<std::size_t>(length) > levels_.size()) {
    DBGCHK("SuggestionDict: text longer than every word");
    return;
  }
  int start = 0;
  int k = 0;
  std::uint16_t hash = kPrefixHashBasis;
  while (start < kIndexedStarts && start + k < length) {
    const char16_t unit = text[start + k];
    if (!isTokenUnit(unit)) {
      start += k + 1;
      k = 0;
      continue;
    }
    hash = prefixHashStep(k == 0 ? kPrefixHashBasis : hash, unit);
    const auto bucket = levels_[k].find(hash);
    if (bucket == levels_[k].end()) {
      DBGCHK("SuggestionDict: no bucket for a beginning");
    } else {
      sortBucket(bucket->second, false);
    }
    ++k;
  }
}

// Bucket order decides which words are taken when there are more than maximum; sorting by text
// happens only afterwards. An empty text gets top list words alone.
int SuggestionDict::suggest(const CowString& text, std::vector<SuggestionWord>& results,
                            int maximum) {
  results.clear();
  if (maximum <= 0) return 0;
  const auto limit = static_cast<std::size_t>(maximum);
  const auto length = static_cast<std::size_t>(text.length());
  const auto byText = [](const SuggestionWord& a, const SuggestionWord& b) {
    return a.text < b.text;
  };

  if (length > 0 && length <= levels_.size()) {
    const Level& level = levels_[length - 1];
    const auto bucket = level.find(prefixHash(text));
    if (bucket != level.end()) {
      std::vector<std::uint16_t> taken;
      for (const IndexEntry& entry : bucket->second) {
        if (results.size() >= limit) break;
        // A hash collision, or a second token of a word already taken.
        if (!beginsWith(entry, text)) continue;
        if (std::find(taken.begin(), taken.end(), entry.id) != taken.end()) continue;
        taken.push_back(entry.id);
        results.push_back(words_[entry.id]);
      }
      std::sort(results.begin(), results.end(), byText);
    }
  }

  if (results.size() < limit) {
    // With a maximum of 5 and two matches, up to three top list words follow. They are sorted
    // among themselves, so the matches stay in front.
    const std::size_t room = limit - results.size();
    std::vector<SuggestionWord> fill;
    const auto listed = [](const std::vector<SuggestionWord>& list, const CowString& wanted) {
      return std::any_of(list.begin(), list.end(),
                         [&](const SuggestionWord& w) { return w.text == wanted; });
    };
    for (const IndexEntry& entry : topList_) {
      if (fill.size() >= room) break;
      const SuggestionWord& word = words_[entry.id];
      if (listed(results, word.text) || listed(fill, word.text)) continue;
      fill.push_back(word);
    }
    std::sort(fill.begin(), fill.end(), byText);
    results.insert(results.end(), fill.begin(), fill.end());
  }
  return static_cast<int>(results.size());
}

// An optimize after this leaves the top list empty, as it takes only weights above 0.
void SuggestionDict::resetWeights() {
  for (SuggestionWord& word : words_) word.weight = 0;
}

}  // namespace kfutils

/*
 * Exercises a dictionary of weighted words that answers typed beginnings with suggestions. Words
 * enter through addWords, add or recordUse; weights come from repeated use or from records keyed
 * by wordHash; suggest, word and exportTo show the outcome. Small helpers turn answers into plain
 * string vectors, so a whole answer is compared at once, order included. Every test builds its own
 * dictionaries, and those that provoke refusals keep an AssertionRecorder alive around the calls
 * and count its reports.
 */
#include "kfutils/SuggestionDict.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "zelutils/tests/AssertionRecorder.h"
#include "zelutils/tests/StringPrinters.h"

namespace kfutils {
namespace {

using zelutils::tests::AssertionRecorder;

std::vector<std::u16string> texts(const std::vector<SuggestionWord>& words) {
  std::vector<std::u16string> out;
  for (const SuggestionWord& word : words) out.emplace_back(word.text.view());
  return out;
}

// Each answer fetched through here also proves that the returned count equals the size of the
// filled vector, so the tests compare only texts.
std::vector<std::u16string> suggestions(SuggestionDict& dict, const char16_t* typed, int maximum) {
  std::vector<SuggestionWord> results;
  const int count = dict.suggest(typed, results, maximum);
  EXPECT_EQ(count, static_cast<int>(results.size()));
  return texts(results);
}

// Searches the ids in order and takes the first matching text. A missing word records a failure as
// well as returning 0, so a check for weight 0 cannot pass just because the word is absent.
std::uint16_t weightOf(const SuggestionDict& dict, const char16_t* text) {
  for (std::size_t id = 0; id < dict.wordCount(); ++id) {
    if (dict.word(static_cast<std::uint16_t>(id)).text == text) {
      return dict.word(static_cast<std::uint16_t>(id)).weight;
    }
  }
  ADD_FAILURE() << "no word " << shim::toUtf8(text);
  return 0;
}

// Records name a word only by its hash. wordHash tells upper from lower case, so the text must be
// spelled exactly as it is in the dictionary.
WeightRecord weight(const char16_t* text, std::uint16_t value) {
  return WeightRecord{wordHash(text), value, 0};
}

// Values from suggestion_hash_reference.py beside this test, an independent
// computation from the definitions of the two hashes.
TEST(SuggestionHashTest, GoldenValues) {
  struct Case {
    const char16_t* text;
    std::uint16_t prefix;
    std::uint32_t word;
  };
  // The pairs differing only in case share the prefix value but not the word value: "a" and "A"
  // both give 0x5D7E, yet 0x3079BD91 and 0xFCC21AB7. Lookups can therefore ignore case while
  // weight records stay exact.
  const Case cases[] = {
      {u"", 0x9DC5, 0x00000000u},
      {u"a", 0x5D7E, 0x3079BD91u},
      {u"A", 0x5D7E, 0xFCC21AB7u},
      {u"north gate", 0x1217, 0x2F810B5Cu},
      {u"North Gate", 0x1217, 0xA35D1127u},
      {u"Gr\u00FC\u00DFe", 0x104E, 0x6D0B322Eu},
      {u"\u6771\u4EAC", 0xB586, 0x4A8D7F1Eu},
      {u"x\U0001F600", 0xF6C8, 0x2C338938u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shim::toUtf8(c.text));
    EXPECT_EQ(prefixHash(CowString(c.text)), c.prefix);
    EXPECT_EQ(wordHash(CowString(c.text)), c.word);
  }
}

TEST(SuggestionHashTest, TokenUnitsAreAsciiGraphicsAndEverythingFrom256) {
  // The cases sit on the edges of the two ranges: '!' and '~' are the first and last ASCII
  // graphics, 0x7F and 0xFF lie just outside, and 0x100 starts the upper range. A Latin-1 letter
  // such as 0xE9 is not a token unit.
  const std::map<char16_t, bool> cases = {
      {u' ', false}, {u'\t', false}, {0x7F, false},  {0xA0, false}, {0xE9, false},
      {0xFF, false}, {u'!', true},   {u'~', true},   {u'0', true},  {u'Z', true},
      {0x100, true}, {0x4E2D, true}, {0xFFFF, true},
  };
  for (const auto& [unit, token] : cases) EXPECT_EQ(isTokenUnit(unit), token) << int{unit};
}

TEST(SuggestionDictTest, IndexesTheBeginningsOfEachToken) {
  SuggestionDict dict;
  dict.addWords({}, u"north gate");
  for (const char16_t* typed :
       {u"n", u"no", u"nor", u"nort", u"north", u"g", u"ga", u"gat", u"gate", u"NO", u"GaTe"}) {
    // One word is reachable from both of its tokens, and typing "NO" or "GaTe" finds it as well,
    // since the lookup ignores case.
    EXPECT_EQ(suggestions(dict, typed, 5), std::vector<std::u16string>{u"north gate"})
        << shim::toUtf8(typed);
  }
  // Not a beginning of a token, and the top list is empty.
  EXPECT_TRUE(suggestions(dict, u"ate", 5).empty());
  // A typed text that runs across the blank is the beginning of neither "north" nor "gate", so it
  // finds nothing.
  EXPECT_TRUE(suggestions(dict, u"north g", 5).empty());
  EXPECT_TRUE(suggestions(dict, u"", 5).empty());
  // Two tokens within the first 15 characters: never indexed whole.
  EXPECT_FALSE(dict.contains(u"north gate"));
  // Because the two-token word is not found as a whole, recordUse appends a second entry with the
  // same text instead of raising the first one; hence two words.
  dict.recordUse(u"north gate");
  EXPECT_EQ(dict.wordCount(), 2u);
}

TEST(SuggestionDictTest, TokensStartingFrom15AreNotIndexedButTheWordIsWholly) {
  SuggestionDict dict;
  // The second token starts at 16, after the blank at 15.
  dict.addWords({}, u"abcdefghijklmno qrs\nshort");
  EXPECT_EQ(suggestions(dict, u"abc", 5), std::vector<std::u16string>{u"abcdefghijklmno qrs"});
  EXPECT_TRUE(suggestions(dict, u"qrs", 5).empty());
  // Only one token starts within the first 15 characters here, so the complete text is indexed and
  // contains finds it in either case.
  EXPECT_TRUE(dict.contains(u"abcdefghijklmno qrs"));
  EXPECT_TRUE(dict.contains(u"ABCDEFGHIJKLMNO QRS"));
  EXPECT_TRUE(dict.contains(u"short"));
  // A match must cover the complete text: "shore" differs in the last letter, "shor" is merely a
  // beginning and "shorter" runs on past the word.
  EXPECT_FALSE(dict.contains(u"shore"));
  EXPECT_FALSE(dict.contains(u"shor"));
  EXPECT_FALSE(dict.contains(u"shorter"));
  EXPECT_FALSE(dict.contains(u""));
}

TEST(SuggestionDictTest, FillsUpFromTheTopList) {
  SuggestionDict dict;
  dict.addWords({}, u"apple\nalpha\nzeta\nyak\nxray\nwolf\nvine");
  const std::vector<std::pair<const char16_t*, int>> uses = {
      {u"apple", 4}, {u"zeta", 3}, {u"yak", 2}, {u"xray", 1}, {u"wolf", 1}, {u"vine", 1}};
  // The words are already in the dictionary with weight 0, so each use adds exactly one. "alpha"
  // is never used and stays at 0, which keeps it out of the top list.
  for (const auto& [text, count] : uses) {
    for (int i = 0; i < count; ++i) dict.recordUse(text);
  }
  EXPECT_EQ(weightOf(dict, u"zeta"), 3);
  // Top list: apple 4, zeta 3, yak 2, vine 1, wolf 1 (xray comes after them).
  // The bucket's two words sorted by text, then three from the top list
  // without apple, sorted by text.
  EXPECT_EQ(suggestions(dict, u"a", 5),
            (std::vector<std::u16string>{u"alpha", u"apple", u"vine", u"yak", u"zeta"}));
  // The bucket fills two of the three places. The heaviest entry of the top list, apple, is
  // already present, so the last place goes to zeta with 3.
  EXPECT_EQ(suggestions(dict, u"a", 3), (std::vector<std::u16string>{u"alpha", u"apple", u"zeta"}));
  // No word begins with q, so all three places come from the top list: the heaviest three are
  // apple 4, zeta 3 and yak 2, then listed by text.
  EXPECT_EQ(suggestions(dict, u"q", 3), (std::vector<std::u16string>{u"apple", u"yak", u"zeta"}));
  EXPECT_TRUE(suggestions(dict, u"a", 0).empty());
}

TEST(SuggestionDictTest, ReorderedBucketsAndTheRebuiltTopListPutHeavyWordsFirst) {
  SuggestionDict dict;
  dict.addWords({}, u"aw0\naw1\naw2\naw3\naw4\naw5\naw6\nbee");
  EXPECT_EQ(suggestions(dict, u"aw", 2), (std::vector<std::u16string>{u"aw0", u"aw1"}));

  // With true the new weights count at once: only two of the seven matching words fit, and aw6
  // with 9 and aw3 with 5 displace aw0 and aw1. The answer itself is still listed by text.
  dict.applyWeights({weight(u"aw6", 9), weight(u"aw3", 5)}, true);
  EXPECT_EQ(suggestions(dict, u"aw", 2), (std::vector<std::u16string>{u"aw3", u"aw6"}));
  // Both went into the top list.
  EXPECT_EQ(suggestions(dict, u"b", 3), (std::vector<std::u16string>{u"bee", u"aw3", u"aw6"}));

  // With false the weight is only stored here; the explicit optimize call that follows does the
  // reordering.
  dict.applyWeights({weight(u"bee", 2)}, false);
  dict.optimize();
  EXPECT_EQ(suggestions(dict, u"a", 2), (std::vector<std::u16string>{u"aw3", u"aw6"}));
  // Nothing begins with zz, so this shows the whole top list. Five were asked for but three come
  // back: words of weight 0 do not fill the remaining places.
  EXPECT_EQ(suggestions(dict, u"zz", 5), (std::vector<std::u16string>{u"aw3", u"aw6", u"bee"}));

  dict.resetWeights();
  EXPECT_EQ(weightOf(dict, u"aw6"), 0);
}

TEST(SuggestionDictTest, RecordUseAddsOrRaisesAndSaturates) {
  SuggestionDict dict;
  dict.recordUse(u"");
  EXPECT_EQ(dict.wordCount(), 0u);
  // The first use only adds the word, at weight 0. The next one, though spelled in capitals, finds
  // the same entry and raises it to 1.
  dict.recordUse(u"gate");
  EXPECT_TRUE(dict.contains(u"gate"));
  EXPECT_EQ(weightOf(dict, u"gate"), 0);
  dict.recordUse(u"GATE");
  EXPECT_EQ(dict.wordCount(), 1u);
  EXPECT_EQ(weightOf(dict, u"gate"), 1);

  // Starts one below the 16-bit maximum: the first use reaches 65535, and the second must stay
  // there instead of wrapping to 0.
  dict.applyWeights({weight(u"gate", 65534)}, false);
  dict.recordUse(u"gate");
  EXPECT_EQ(weightOf(dict, u"gate"), 65535);
  dict.recordUse(u"gate");
  EXPECT_EQ(weightOf(dict, u"gate"), 65535);
}

TEST(SuggestionDictTest, AHashCollisionIsNotTakenForTheWord) {
  // Two lower-case three-letter words with the same prefixHash.
  std::map<std::uint16_t, std::u16string> seen;
  std::u16string first;
  std::u16string second;
  // Tries up to 26 * 26 * 26 = 17576 texts against 65536 possible hash values. A repeat is very
  // likely but not certain, which is why the result is asserted before use. Testing second in all
  // three loop heads ends the search at the first pair.
  for (char16_t a = u'a'; a <= u'z' && second.empty(); ++a) {
    for (char16_t b = u'a'; b <= u'z' && second.empty(); ++b) {
      for (char16_t c = u'a'; c <= u'z' && second.empty(); ++c) {
        const std::u16string text{a, b, c};
        // emplace leaves an existing entry alone, so on a repeat the iterator still leads to the
        // earlier text with this hash.
        const auto [it, inserted] = seen.emplace(prefixHash(text.data(), 3), text);
        if (!inserted) {
          first = it->second;
          second = text;
        }
      }
    }
  }
  ASSERT_FALSE(second.empty());

  SuggestionDict dict;
  dict.recordUse(first.c_str());
  // Both words lead to the same hash, so only a comparison of the texts can tell that the second
  // one is absent.
  EXPECT_FALSE(dict.contains(second.c_str()));
  // The first word has weight 0 after a single use, so the top list cannot offer it either and the
  // answer is empty.
  EXPECT_EQ(suggestions(dict, second.c_str(), 5), std::vector<std::u16string>{});
  dict.recordUse(second.c_str());
  EXPECT_EQ(dict.wordCount(), 2u);
  // Using the second word added an entry of its own; had the hash alone decided, the first word
  // would now weigh 1.
  EXPECT_EQ(weightOf(dict, first.c_str()), 0);
  EXPECT_TRUE(dict.contains(second.c_str()));
  EXPECT_EQ(suggestions(dict, second.c_str(), 1), std::vector<std::u16string>{second});
}

TEST(SuggestionDictTest, ExportGroupsWeightsAboveTheLowest) {
  SuggestionDict dict;
  dict.addWords({}, u"one\ntwo\nthree\nfour");
  // The weights are now 0, 0, 3 and 7. The lowest gets no record and the distinct higher ones are
  // numbered upward, so 3 is exported as 1 and 7 as 2.
  dict.applyWeights({weight(u"three", 3), weight(u"four", 7)}, false);
  std::vector<WeightRecord> records;
  EXPECT_EQ(dict.exportTo(records), u"one\ntwo\nthree\nfour\n");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].wordHash, wordHash(u"three"));
  EXPECT_EQ(records[0].weight, 1);
  EXPECT_EQ(records[1].wordHash, wordHash(u"four"));
  EXPECT_EQ(records[1].weight, 2);

  const CowString exported = dict.exportTo(records);
  SuggestionDict restored;
  restored.addWords(records, exported);
  EXPECT_EQ(weightOf(restored, u"one"), 0);
  EXPECT_EQ(weightOf(restored, u"three"), 1);
  EXPECT_EQ(weightOf(restored, u"four"), 2);

  SuggestionDict equal;
  // Both weights equal the lowest, 5, so neither needs a record. The blank line at the end of the
  // list adds no word.
  equal.addWords({weight(u"a", 5), weight(u"b", 5)}, u"a\nb\n\n");
  EXPECT_EQ(equal.wordCount(), 2u);
  EXPECT_EQ(equal.exportTo(records), u"a\nb\n");
  // The vector still held the two records of the earlier export, so this also shows that exportTo
  // empties it first.
  EXPECT_TRUE(records.empty());
}

TEST(SuggestionDictTest, ExportAndRestoreBeyond4096Words) {
  constexpr int kWords = 5000;
  std::u16string list;
  std::vector<WeightRecord> weights;
  for (int i = 0; i < kWords; ++i) {
    CowString text;
    text.format(u"word%d", i);
    list.append(text.view());
    list.push_back(u'\n');
    // Weights cycle through 0, 10 and 20, which the export numbers 0, 1 and 2; after the restore,
    // word i must therefore weigh i % 3.
    weights.push_back(WeightRecord{wordHash(text), static_cast<std::uint16_t>(i % 3 * 10), 0});
  }
  SuggestionDict dict;
  dict.addWords(weights, CowString(list.data(), static_cast<int>(list.size())));
  std::vector<WeightRecord> records;
  const CowString exported = dict.exportTo(records);
  EXPECT_EQ(exported.view(), list);
  // Words whose number divides by 3 have the lowest weight and get no record: (5000 + 2) / 3 =
  // 1667 of them, leaving 3333 records.
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kWords - (kWords + 2) / 3));

  SuggestionDict restored;
  restored.addWords(records, exported);
  ASSERT_EQ(restored.wordCount(), static_cast<std::size_t>(kWords));
  for (int i = 0; i < kWords; ++i) {
    ASSERT_EQ(restored.word(static_cast<std::uint16_t>(i)).weight, i % 3) << i;
  }
  // Other words weigh up to 2, yet none fills the four free places: addWords by itself puts
  // nothing into the top list.
  EXPECT_EQ(suggestions(restored, u"word4999", 5), std::vector<std::u16string>{u"word4999"});
  EXPECT_TRUE(restored.contains(u"word4097"));
}

TEST(SuggestionDictTest, RefusesToGrowPast65535Words) {
  SuggestionDict dict;
  // add does not look for an existing entry, so repeating one text is enough to use up all the
  // ids.
  for (std::size_t i = 0; i < SuggestionDict::kMaxWords; ++i) dict.add(u"w");
  AssertionRecorder reports;
  EXPECT_EQ(dict.add(u"more"), SuggestionDict::kNoWord);
  EXPECT_EQ(dict.wordCount(), SuggestionDict::kMaxWords);
  EXPECT_EQ(reports.count(), 1);
  dict.recordUse(u"more");
  EXPECT_FALSE(dict.contains(u"more"));
}

TEST(SuggestionDictTest, RefusesWordsLongerThanItsLimit) {
  const std::u16string longest(SuggestionDict::kMaxWordLength, u'a');
  const std::u16string tooLong(SuggestionDict::kMaxWordLength + 1, u'b');
  const std::u16string huge(std::size_t{1} << 20, u'c');
  SuggestionDict dict;
  AssertionRecorder reports;
  EXPECT_EQ(dict.add(longest.c_str()), 0);
  EXPECT_TRUE(dict.contains(longest.c_str()));
  // One character over the limit is refused with one report. recordUse below meets the same limit
  // and adds the second.
  EXPECT_EQ(dict.add(tooLong.c_str()), SuggestionDict::kNoWord);
  EXPECT_EQ(reports.count(), 1);
  dict.recordUse(tooLong.c_str());
  // The line of 2^20 characters is skipped with a third report, and reading goes on after it, so
  // both x and y are taken.
  dict.addWords({}, CowString((u"x\n" + huge + u"\ny").c_str()));
  EXPECT_EQ(reports.count(), 3);
  EXPECT_EQ(dict.wordCount(), 3u);  // the longest, "x" and "y"
  std::vector<WeightRecord> records;
  // The word of maximum length stays in the dictionary but is not part of the exported text.
  EXPECT_EQ(dict.exportTo(records), u"x\ny\n");
  // The index never grew past the longest word taken.
  dict.reorderFor(tooLong.c_str());
  EXPECT_EQ(reports.count(), 4);
}

TEST(SuggestionDictTest, EmptyWordTakesAnIdWithAReport) {
  SuggestionDict dict;
  AssertionRecorder reports;
  // Even the empty word uses up id 0, so the next word gets 1; the single report belongs to the
  // empty one.
  EXPECT_EQ(dict.add(u""), 0);
  EXPECT_EQ(dict.add(u"x"), 1);
  EXPECT_EQ(reports.count(), 1);
  dict.reorderFor(u"longer");
  EXPECT_EQ(reports.count(), 2);
}

}  // namespace
}  // namespace kfutils

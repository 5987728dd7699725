#include "instlogic/backup/BackupFilters.h"

#include <algorithm>

namespace instlogic {

using zelutils::CowString;

std::vector<CowString> splitFilterList(const CowString& text) {
  std::vector<CowString> patterns;
  int start = 0;
  const int length = text.length();
  for (int i = 0; i <= length; ++i) {
    if (i < length && text[i] != u',' && text[i] != u';') continue;
    CowString piece = text.mid(start, i - start);
    piece.trimLeft();
    piece.trimRight();
    if (piece == u"*.*") piece = u"*";
    if (!piece.isEmpty()) patterns.push_back(piece);
    start = i + 1;
  }
  return patterns;
}

bool matchesWildcard(std::u16string_view pattern, std::u16string_view name) {
  // Greedy with one remembered "*": when a literal fails, the last "*" takes
  // one more character and the rest of the pattern is tried again from
  // there. An earlier "*" never needs to take more, because the later one
  // could take those characters as well.
  constexpr std::size_t kNoStar = std::u16string_view::npos;
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t afterStar = kNoStar;
  std::size_t starTakesFrom = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      afterStar = ++p;
      starTakesFrom = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (afterStar != kNoStar) {
      p = afterStar;
      n = ++starTakesFrom;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

std::int32_t patternSpecificity(std::u16string_view pattern) {
  return static_cast<std::int32_t>(pattern.size()) -
         static_cast<std::int32_t>(std::count(pattern.begin(), pattern.end(), u'*'));
}

std::int32_t matchScore(const std::vector<CowString>& patterns, std::u16string_view name) {
  std::int32_t score = -1;
  for (const CowString& pattern : patterns) {
    if (pattern == u"*" || matchesWildcard(pattern.view(), name)) {
      score = std::max(score, patternSpecificity(pattern.view()));
    }
  }
  return score;
}

bool isNameTaken(std::u16string_view name, const std::vector<CowString>& include,
                 const std::vector<CowString>& exclude) {
  const std::int32_t includeScore = matchScore(include, name);
  return includeScore >= 0 && includeScore >= matchScore(exclude, name);
}

}  // namespace instlogic

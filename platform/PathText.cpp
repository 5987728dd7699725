/*
 * Joins, splits, compares and decodes path text by character index. For comparison, comparedPath
 * trims a path, foldedPathChar folds one character, and foldedPathKey combines them into a key.
 * resolveRelativePath climbs with parentFolder and finishes with joinPath, while relativePath goes
 * the other way, splitting both paths with splitText and counting their shared parts. pathPrefixes
 * and splitText append to the caller's vector without clearing it, so a reused vector keeps its
 * earlier entries.
 */
#include "platform/PathText.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "shim/kernel/CaseTable.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace platform {

namespace {

using zelutils::isSeparator;

// Only the second character is tested for the drive form, so "C:data" counts as absolute too.
bool isAbsolute(const CowString& path) {
  return (path.length() >= 2 && path[1] == u':') || (!path.isEmpty() && isSeparator(path[0]));
}

}  // namespace

// The view points into path's own buffer and must not outlive it. Slashes are still as written
// here; foldedPathChar makes them alike. A path of separators only becomes empty, so "\" and ""
// compare equal.
std::u16string_view comparedPath(const CowString& path) {
  std::u16string_view text(path.c_str(), static_cast<std::size_t>(path.length()));
  while (!text.empty() && (text.back() == u'\\' || text.back() == u'/')) text.remove_suffix(1);
  return text.substr(0, text.find(u'\0'));
}

char16_t foldedPathChar(char16_t c) { return shim::caseFold(c == u'/' ? u'\\' : c); }

std::u16string foldedPathKey(const CowString& path) {
  const std::u16string_view text = comparedPath(path);
  std::u16string key(text.size(), u'\0');
  std::transform(text.begin(), text.end(), key.begin(), foldedPathChar);
  return key;
}

namespace {

// The folder above; the root ("\" or "/") and a bare name's empty folder stay
// as they are.
CowString parentFolder(const CowString& folder) {
  const int separator = zelutils::lastSeparatorIndex(folder);
  if (separator < 0) return CowString();
  // Keeps a separator at index 0: "\a\b" gives "\a", that gives "\", and "\" gives itself, so
  // surplus ".." parts stop at the root.
  return folder.left(separator == 0 ? 1 : separator);
}

}  // namespace

CowString joinPath(const CowString& a, const CowString& b) {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  const bool aEnds = isSeparator(a[a.length() - 1]);
  const bool bStarts = isSeparator(b[0]);
  if (aEnds && bStarts) return a + b.midFrom(1);
  if (aEnds || bStarts) return a + b;
  return a + u"/" + b;
}

CowString resolveRelativePath(const CowString& baseFolder, const CowString& path) {
  if (baseFolder.isEmpty() || isAbsolute(path)) return path;
  const int length = path.length();
  int position = 0;
  int levelsUp = 0;
  // Only a whole ".." part counts, so a name such as "..x" ends the loop. For "../../w" position
  // goes 0, 3, 6 and levelsUp reaches 2. A ".." further inside the path is joined as it stands.
  while (length - position >= 2 && path[position] == u'.' && path[position + 1] == u'.' &&
         (position + 2 == length || isSeparator(path[position + 2]))) {
    ++levelsUp;
    position += position + 2 == length ? 2 : 3;
  }
  // Without this, the first step up from "/x/y/" would only drop the trailing separator and stay
  // in "/x/y".
  CowString folder = zelutils::withoutTrailingSeparator(baseFolder);
  for (int i = 0; i < levelsUp; ++i) folder = parentFolder(folder);
  return joinPath(folder, path.midFrom(position));
}

CowString relativePath(const CowString& baseFolder, const CowString& target) {
  const auto partsOf = [](const CowString& path) {
    // A relative path is completed with the current directory, not with baseFolder.
    const CowString absolute =
        isAbsolute(path) ? path : joinPath(zelutils::currentDirectory(), path);
    std::vector<CowString> parts;
    splitText(absolute, u"/\\", parts);
    return parts;
  };
  const std::vector<CowString> base = partsOf(baseFolder);
  const std::vector<CowString> to = partsOf(target);
  // A root has no parts and skips this test: from "\" the target "\a" gives "a".
  if (!base.empty() && !to.empty() && zelutils::compareNoCase(base[0], to[0]) != 0) return target;

  std::size_t shared = 0;
  while (shared < base.size() && shared < to.size() &&
         zelutils::compareNoCase(base[shared], to[shared]) == 0) {
    ++shared;
  }
  CowString result;
  const auto add = [&result](const CowString& part) {
    if (!result.isEmpty()) result += u"\\";
    result += part;
  };
  for (std::size_t i = shared; i < base.size(); ++i) {
    // A "." part of the base names no level of its own, so it needs no step up.
    if (!(base[i] == u".")) add(CowString(u".."));
  }
  // With "\proj\main" and "\proj\inc\a.xml" one part is shared: "main" gave one "..", and "inc"
  // and "a.xml" follow. Equal paths give an empty result.
  for (std::size_t i = shared; i < to.size(); ++i) add(to[i]);
  return result;
}

CowString pathPrefixes(const CowString& path, std::vector<CowString>& prefixes) {
  CowString current = path;
  prefixes.push_back(current);
  // A trailing separator yields one more entry: "/a/b/" gives "/a/b/", "/a/b" and "/a".
  for (int separator = zelutils::lastSeparatorIndex(current); separator >= 1;
       separator = zelutils::lastSeparatorIndex(current)) {
    current = current.left(separator);
    prefixes.push_back(current);
  }
  return current;
}

void splitText(const CowString& text, const char16_t* separators, std::vector<CowString>& tokens) {
  // Without separators the whole text becomes one token.
  const std::u16string_view separatorSet = separators ? separators : u"";
  const int length = text.length();
  int start = 0;
  for (int i = 0; i <= length; ++i) {
    // The end of the text closes the last token like a separator; testing it first keeps text[i]
    // within the text.
    if (i == length || separatorSet.find(text[i]) != std::u16string_view::npos) {
      if (i > start) tokens.push_back(text.mid(start, i - start));
      start = i + 1;
    }
  }
}

std::int32_t findText(const CowString& text, const CowString& pattern, std::int32_t start) {
  if (start < 0) start = 0;
  const int length = text.length();
  const int patternLength = pattern.length();
  // Testing start first keeps the difference from going negative. An empty pattern is found at
  // start, even at the very end of the text.
  if (start > length || patternLength > length - start) return -1;
  for (int i = start; i <= length - patternLength; ++i) {
    int matched = 0;
    while (matched < patternLength &&
           shim::caseFold(text[i + matched]) == shim::caseFold(pattern[matched])) {
      ++matched;
    }
    if (matched == patternLength) return i;
  }
  return -1;
}

bool hasExtension(const CowString& fileName, const CowString& extension) {
  const CowString plain =
      !extension.isEmpty() && extension[0] == u'.' ? extension.midFrom(1) : extension;
  if (plain.isEmpty()) return false;
  // For "a.dll" and "dll" this is 5 - 3 - 1 = 1, the dot. A name too short for dot and extension
  // gives a negative index.
  const int dot = fileName.length() - plain.length() - 1;
  return dot >= 0 && fileName[dot] == u'.' &&
         zelutils::compareNoCase(fileName.right(plain.length()), plain) == 0;
}

bool utf8ToUtf16(const std::uint8_t* bytes, const std::uint8_t* end, CowString& text) {
  // An empty range, two null pointers included, is a valid empty text; a reversed one is an error.
  if (bytes == nullptr || end <= bytes) {
    text.clear();
    return bytes == end;
  }
  if (end - bytes > std::numeric_limits<int>::max()) return false;
  // Never more units than bytes: a four-byte sequence gives two.
  char16_t* out = text.getBuffer(static_cast<int>(end - bytes));
  int written = 0;
  const std::uint8_t* p = bytes;
  bool complete = true;
  while (p < end) {
    const std::uint8_t lead = *p++;
    if (lead < 0xC0) {
      out[written++] = lead;
      continue;
    }
    const int continuations = lead < 0xE0 ? 1 : lead >= 0xF0 ? 3 : 2;
    if (end - p < continuations) {
      complete = false;
      break;
    }
    // Keeps 5, 4 or 3 payload bits of the lead byte for 1, 2 or 3 continuations. E2 82 AC starts
    // with 2, then becomes 0x82 and 0x20AC.
    std::uint32_t codePoint = lead & ((1u << (6 - continuations)) - 1);
    for (int i = 0; i < continuations; ++i) codePoint = (codePoint << 6) | (*p++ & 0x3Fu);
    if (codePoint > 0x10FFFF) {
      complete = false;
      break;
    }
    if (codePoint < 0x10000) {
      out[written++] = static_cast<char16_t>(codePoint);
    } else {
      // For U+1F600 the rest is 0xF600: its upper bits 0x3D give 0xD83D, its lower ten bits 0x200
      // give 0xDE00.
      codePoint -= 0x10000;
      out[written++] = static_cast<char16_t>(0xD800 | (codePoint >> 10));
      out[written++] = static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF));
    }
  }
  // Reached on failure too, so the buffer taken above is released on both outcomes.
  text.releaseBuffer(written);
  return complete;
}

}  // namespace platform

/*
 * Reads bracketed text pairs from a file into one block of UTF-16 units and finds translations in
 * it. Parsing records each kept pair as start indexes and lengths into that block and sorts the
 * pairs by source; a lookup escapes the line breaks of its key, searches by halving, then scans
 * without regard to case, and unescapes what it found. The process-wide table is held as a shared
 * pointer to a const table: a load builds a new one and swaps it in, while running lookups keep
 * the one they started with.
 */
#include "zelutils/zeltext/TranslationTable.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "shim/kernel/CaseTable.h"
#include "zelutils/DbgChk.h"
#include "zelutils/Logger.h"
#include "zelutils/fs/PlatformFile.h"
#include "zelutils/zeltext/TextUtils.h"

namespace zelutils {

namespace {

constexpr char16_t kOpen = u'[';
constexpr char16_t kClose = u']';

// The index behind the "]" that closes a text opened at start (the index of
// its "["); npos when the text is never closed.
std::size_t closingBracket(const std::vector<char16_t>& units, std::size_t start) {
  // Counts the inner brackets still open. In "[Size [m]]" the "[" at 6 raises it to 1, the "]" at
  // 8 lowers it to 0, and the "]" at 9 is the one returned.
  int depth = 0;
  for (std::size_t i = start + 1; i < units.size(); ++i) {
    if (units[i] == kOpen) {
      ++depth;
    } else if (units[i] == kClose) {
      if (depth == 0) return i;
      --depth;
    }
  }
  return std::u16string_view::npos;
}

std::size_t nextOpening(const std::vector<char16_t>& units, std::size_t from) {
  for (std::size_t i = from; i < units.size(); ++i) {
    if (units[i] == kOpen) return i;
  }
  return std::u16string_view::npos;
}

// Code unit by code unit over the shorter length; on a common prefix the
// longer text comes first.
bool sortsBefore(std::u16string_view a, std::u16string_view b) {
  // Both texts are cut to the shorter length first, so 0 means that one is a prefix of the other:
  // "Open@@menu" sorts before "Open". The sort in parse and the search in find must both use this
  // order.
  const int common = a.substr(0, b.size()).compare(b.substr(0, a.size()));
  if (common != 0) return common < 0;
  return a.size() > b.size();
}

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (shim::caseFold(a[i]) != shim::caseFold(b[i])) return false;
  }
  return true;
}

// CR and LF as the two-character escapes of the file.
std::u16string escapeLineBreaks(std::u16string_view text) {
  std::u16string key;
  key.reserve(text.size());
  for (const char16_t unit : text) {
    if (unit == u'\r') {
      key += u"\\r";
    } else if (unit == u'\n') {
      key += u"\\n";
    } else {
      key += unit;
    }
  }
  return key;
}

CowString unescapeLineBreaks(std::u16string_view text) {
  std::u16string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash before any other character, or at the very end, is kept as it stands.
    if (text[i] == u'\\' && i + 1 < text.size() && (text[i + 1] == u'r' || text[i + 1] == u'n')) {
      result += text[i + 1] == u'r' ? u'\r' : u'\n';
      ++i;
    } else {
      result += text[i];
    }
  }
  return CowString(result.data(), static_cast<int>(result.size()));
}

CowString toCowString(std::u16string_view text) {
  return CowString(text.data(), static_cast<int>(text.size()));
}

// The whole file, at most TranslationTable::kMaxFileBytes; false when it
// cannot be opened or read, is larger or is empty.
bool readWholeFile(const CowString& path, std::vector<std::uint8_t>& bytes) {
  FileHandle file;
  if (!file.openRead(path)) return false;
  FileInfo info;
  if (!PlatformFile::getInfo(file.raw(), info) || info.isDirectory) return false;
  // Checked before the buffer is sized, so an oversized file costs no memory; the limit also lets
  // the byte counts below fit 32 bits.
  if (info.size > TranslationTable::kMaxFileBytes) {
    logW(u"Translation file %s refused: %I64u bytes, more than 64 MiB", path.c_str(), info.size);
    return false;
  }
  bytes.resize(static_cast<std::size_t>(info.size));
  std::size_t filled = 0;
  // A read may deliver less than was asked for, so reading goes on behind the bytes already
  // filled.
  while (filled < bytes.size()) {
    const std::int32_t count = PlatformFile::read(
        file.raw(), bytes.data() + filled, static_cast<std::uint32_t>(bytes.size() - filled));
    if (count < 0) return false;
    if (count == 0) break;  // the file became shorter meanwhile
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  return !bytes.empty();
}

}  // namespace

TranslationTable::TranslationTable(const CowString& path) { load(path); }

void TranslationTable::clear() {
  units_.clear();
  entries_.clear();
  path_.clear();
}

bool TranslationTable::load(const CowString& path) {
  // An empty path never counts as held. A file that was read but had no pairs does keep its path,
  // so asking for it again answers false without another read.
  if (!path_.isEmpty() && path_ == path) return isLoaded();
  clear();
  std::vector<std::uint8_t> bytes;
  if (!readWholeFile(path, bytes)) return false;
  parse(bytes.data(), bytes.size());
  // Must follow parse, which clears the path along with the old pairs.
  path_ = path;
  return isLoaded();
}

bool TranslationTable::isTranslation(const std::uint8_t* bytes, std::size_t size) {
  if (bytes == nullptr || size == 0 || size % 2 != 0 || size > kMaxFileBytes) return false;
  bool highBefore = false;
  for (std::size_t i = 0; i < size; i += 2) {
    const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    // A low surrogate must stand directly behind a high one and nowhere else; this one comparison
    // catches both a low one alone and a high one followed by something else.
    if (low != highBefore) return false;
    highBefore = high;
  }
  if (highBefore) return false;
  // Parses into a temporary table, so the check leaves no loaded table changed. In 8-bit text the
  // bytes of "[A" form the single unit 0x415B, which is not a bracket.
  TranslationTable table;
  return table.parse(bytes, size);
}

bool TranslationTable::parse(const std::uint8_t* bytes, std::size_t size) {
  clear();
  if (bytes == nullptr) size = 0;
  units_.resize(size / 2);
  for (std::size_t i = 0; i < units_.size(); ++i) {
    units_[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }

  std::size_t droppedLong = 0;
  std::size_t position = 0;
  for (;;) {
    const std::size_t sourceOpen = nextOpening(units_, position);
    if (sourceOpen == std::u16string_view::npos) break;
    const std::size_t sourceClose = closingBracket(units_, sourceOpen);
    if (sourceClose == std::u16string_view::npos) {
      DBGCHK("XLATE ERROR: No matching ']' in xlate file");
      break;
    }
    // Pairing goes by position alone: "[A] [B][C]" makes B the translation of A, so one missing
    // translation shifts the pairs behind it.
    const std::size_t translationOpen = nextOpening(units_, sourceClose + 1);
    if (translationOpen == std::u16string_view::npos) break;
    const std::size_t translationClose = closingBracket(units_, translationOpen);
    if (translationClose == std::u16string_view::npos) {
      DBGCHK("XLATE ERROR: No matching ']' in xlate file");
      break;
    }
    // Moved on before the checks below, so that a skipped pair is passed over and not read again
    // forever.
    position = translationClose + 1;

    const std::size_t sourceLength = sourceClose - sourceOpen - 1;
    const std::size_t translationLength = translationClose - translationOpen - 1;
    if (sourceLength == 0 || translationLength == 0) continue;
    // Entry holds lengths in 16 bits; a longer text would be cut by the casts below.
    if (sourceLength > kMaxTextLength || translationLength > kMaxTextLength) {
      ++droppedLong;
      continue;
    }
    // "[Cancel][Abbrechen]" is stored as start 1, length 6 and start 9, length 9. Indexes, unlike
    // pointers, stay valid when the table is copied.
    entries_.push_back({static_cast<std::uint32_t>(sourceOpen + 1),
                        static_cast<std::uint16_t>(sourceLength),
                        static_cast<std::uint32_t>(translationOpen + 1),
                        static_cast<std::uint16_t>(translationLength)});
  }
  if (droppedLong > 0) {
    logW(u"Translation: %u pairs with a text longer than 65535 characters dropped",
         static_cast<std::uint32_t>(droppedLong));
  }

  // Stable, so that among equal sources the first of the file comes first.
  std::stable_sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
    return sortsBefore(source(a), source(b));
  });
  return isLoaded();
}

// The view points into units_ and is good only until the table is cleared or parsed again.
std::u16string_view TranslationTable::source(const Entry& entry) const {
  return {units_.data() + entry.sourceStart, entry.sourceLength};
}

std::u16string_view TranslationTable::translation(const Entry& entry) const {
  return {units_.data() + entry.translationStart, entry.translationLength};
}

CowString TranslationTable::sourceAt(std::size_t index) const {
  return index < entries_.size() ? toCowString(source(entries_[index])) : CowString();
}

CowString TranslationTable::translationAt(std::size_t index) const {
  return index < entries_.size() ? toCowString(translation(entries_[index])) : CowString();
}

const TranslationTable::Entry* TranslationTable::find(std::u16string_view key) const {
  // By halving, in the order of the sort: the first entry not before the key
  // is the first of the pairs with that source, if there is one.
  const auto hit = std::partition_point(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return sortsBefore(source(entry), key);
  });
  // The entry found may be a different source that merely sorts behind the key, hence the
  // comparison.
  if (hit != entries_.end() && source(*hit) == key) return &*hit;
  // Runs through the whole table on a miss. It follows the sort order, not the file's: for the key
  // "open", "OPEN" is found before "Open".
  for (const Entry& entry : entries_) {
    if (equalsNoCase(source(entry), key)) return &entry;
  }
  return nullptr;
}

bool TranslationTable::lookup(CowString& out, const char16_t* text) const {
  if (text == nullptr) {
    DBGCHK("lookup of a null text");
    out.clear();
    return false;
  }
  return lookup(out, CowString(text));
}

bool TranslationTable::lookup(CowString& out, const CowString& text) const {
  if (isLoaded()) {
    // The entries keep their escapes, so a key with real line breaks must be escaped to match. The
    // context stays in the key: "Open@@menu" does not find a pair whose source is just "Open".
    const std::u16string key = escapeLineBreaks(text.view());
    if (const Entry* entry = find(key)) {
      out = unescapeLineBreaks(translation(*entry));
      return true;
    }
  }
  out = stripContext(text);
  return false;
}

// ---- the process-wide table

namespace {

// The current table is swapped under `guard`, which readers hold only to copy
// the pointer; loading a file happens outside it, under `loading`.
class ProcessTable {
 public:
  std::shared_ptr<const TranslationTable> current() const {
    std::lock_guard lock(guard_);
    return current_;
  }
  void replace(std::shared_ptr<const TranslationTable> table) {
    std::lock_guard lock(guard_);
    // The parameter now holds the old table. It is destroyed after the lock, a local, so freeing a
    // large table does not hold up readers.
    current_.swap(table);
    // The old table goes when its last reader lets it go, outside the lock.
  }

  // Taken before guard_ by loading and unloading, while translate takes guard_ only; keep that
  // order to rule out a deadlock.
  std::mutex loading;  // one load at a time

 private:
  mutable std::mutex guard_;
  std::shared_ptr<const TranslationTable> current_;
};

ProcessTable& processTable() {
  static ProcessTable table;
  return table;
}

}  // namespace

bool loadTranslation(const CowString& path) {
  ProcessTable& table = processTable();
  std::lock_guard lock(table.loading);
  const std::shared_ptr<const TranslationTable> current = table.current();
  // The path is empty after a file that could not be read, so the next call for it tries again.
  if (current && !current->path().isEmpty() && current->path() == path) {
    return current->isLoaded();
  }
  auto replacement = std::make_shared<const TranslationTable>(path);
  // Asked before the move below, which leaves replacement null.
  const bool loaded = replacement->isLoaded();
  table.replace(std::move(replacement));
  return loaded;
}

void unloadTranslation() {
  ProcessTable& table = processTable();
  std::lock_guard lock(table.loading);
  table.replace(nullptr);
}

CowString translate(const CowString& text) {
  if (text.isEmpty()) return CowString();
  // This copy of the pointer keeps the table alive until the lookup is done, even if another
  // thread replaces it meanwhile.
  const std::shared_ptr<const TranslationTable> table = processTable().current();
  if (!table) return stripContext(text);
  CowString result;
  // The answer can be ignored, as result is filled on a miss too, with the text without its
  // context.
  table->lookup(result, text);
  return result;
}

CowString translate(const char16_t* text) {
  return text == nullptr ? CowString() : translate(CowString(text));
}

CowString translateText(const char* text) { return translate(CowString(text, CP_ACP)); }

CowString translateFormat1(const char* text, const char16_t* argument) {
  // The translated pattern is a temporary that lives until the end of this statement, so its
  // pointer holds during formatting.
  return formatPlaceholders(translateText(text).c_str(), argument);
}

CowString translateFormat1(const char* text, const CowString& argument) {
  return translateFormat1(text, argument.c_str());
}

CowString translateFormat2(const char* text, const char16_t* first, const char16_t* second) {
  return formatPlaceholders(translateText(text).c_str(), first, second);
}

CowString translateFormat2(const char* text, const CowString& first, const CowString& second) {
  return translateFormat2(text, first.c_str(), second.c_str());
}

CowString stripContext(const CowString& text) {
  const std::u16string_view view = text.view();
  const std::size_t last = view.rfind(u'@');
  // Testing for 0 first keeps last - 1 within the text. Only the last "@" counts: "a@@b@c" stays
  // whole, because a "b" stands before it. In "Open@@menu" it is at 5, so the first 4 characters
  // remain.
  if (last == std::u16string_view::npos || last == 0 || view[last - 1] != u'@') return text;
  return text.left(static_cast<int>(last - 1));
}

}  // namespace zelutils

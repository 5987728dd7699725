/*
 * Walks a document once from "<" to "<" and reports elements to a handler as it goes. parse looks
 * at the byte behind each "<" and hands over to one of three methods, which move cursor_ past what
 * they consumed. Start tags push a range onto openElements_ and end tags must match its top, so an
 * empty stack at the end means that the elements were closed. The ranges point into the caller's
 * bytes, while attribute values are decoded into strings recycled from tag to tag. open must come
 * before each parse.
 */
#include "zelutils/formats/XmlReader.h"

#include <climits>
#include <cstring>

namespace zelutils {

namespace {

// The first ch in [from, to), or null.
const char* findByte(const char* from, const char* to, char ch) {
  return static_cast<const char*>(std::memchr(from, ch, static_cast<std::size_t>(to - from)));
}

struct Entity {
  std::string_view text;
  char16_t character;
};
constexpr Entity kEntities[] = {
    {"&lt;", u'<'}, {"&gt;", u'>'}, {"&amp;", u'&'}, {"&apos;", u'\''}, {"&quot;", u'"'},
};

// Decodes the UTF-8 bytes of a value or text and replaces the five entities.
// False when a multi-byte sequence runs past the end.
bool decodeText(const char* from, const char* to, CowString& out) {
  // The output never has more units than the input has bytes, so one buffer of byteCount units is
  // enough and the loop needs no bounds check on units.
  const std::size_t byteCount = static_cast<std::size_t>(to - from);
  if (byteCount == 0) {
    out.clear();
    return true;
  }
  if (byteCount > INT_MAX) return false;
  // Every byte yields at most one unit (a four-byte sequence yields two).
  char16_t* units = out.getBuffer(static_cast<int>(byteCount));
  int length = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(from);
  const auto* end = reinterpret_cast<const unsigned char*>(to);
  while (p < end) {
    const unsigned char lead = *p;
    if (lead == '&') {
      const std::string_view rest(reinterpret_cast<const char*>(p),
                                  static_cast<std::size_t>(end - p));
      char16_t replaced = 0;
      std::size_t entityLength = 1;
      // Replacement is a single pass: p moves behind the entity, so "&amp;lt;" becomes "&lt;" and
      // not "<".
      for (const Entity& entity : kEntities) {
        if (rest.starts_with(entity.text)) {
          replaced = entity.character;
          entityLength = entity.text.size();
          break;
        }
      }
      units[length++] = replaced != 0 ? replaced : u'&';
      p += entityLength;
      continue;
    }
    // ASCII, but also a stray continuation byte (0x80 to 0xBF), which passes through as the
    // character of the same number.
    if (lead < 0xC0) {
      units[length++] = lead;
      ++p;
      continue;
    }
    std::size_t following;
    char32_t codePoint;
    if (lead < 0xE0) {
      following = 1;
      codePoint = lead & 0x1F;
    } else if (lead < 0xF0) {
      following = 2;
      codePoint = lead & 0x0F;
    } else {
      following = 3;
      codePoint = lead & 0x07;
    }
    // The sequence needs following + 1 bytes. E2 82 at the end has 2 bytes left and following is
    // 2, so it fails before p[2] would be read.
    if (static_cast<std::size_t>(end - p) <= following) {
      // The buffer from getBuffer is given back on failure too, leaving the text empty.
      out.releaseBuffer(0);
      return false;
    }
    // Each following byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    for (std::size_t i = 1; i <= following; ++i) codePoint = (codePoint << 6) | (p[i] & 0x3F);
    p += following + 1;
    if (codePoint > 0x10FFFF) codePoint = 0xFFFD;
    if (codePoint > 0xFFFF) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and
      // lower ten bits 0x200 give DE00.
      codePoint -= 0x10000;
      units[length++] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
      units[length++] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    } else {
      units[length++] = static_cast<char16_t>(codePoint);
    }
  }
  out.releaseBuffer(length);
  return true;
}

// One shared object, so the reference handed to a handler outlives the call that returns it.
const CowString& emptyText() {
  static const CowString empty;
  return empty;
}

}  // namespace

bool XmlReader::open(const void* data, std::size_t size) {
  if (data == nullptr) return false;
  cursor_ = static_cast<const char*>(data);
  end_ = cursor_ + size;
  openElements_.clear();
  return true;
}

bool XmlReader::parse(XmlHandler& handler) {
  if (cursor_ == nullptr) return false;
  for (;;) {
    const char* tagStart = findByte(cursor_, end_, '<');
    // No further tag: trailing text is ignored, and the document is complete only if no element is
    // still open.
    if (tagStart == nullptr) {
      cursor_ = end_;
      return openElements_.empty();
    }
    cursor_ = tagStart + 1;
    bool ok;
    if (cursor_ < end_ && *cursor_ == '/') {
      ok = parseEndTag(handler);
    } else if (cursor_ < end_ && *cursor_ == '?') {
      ok = skipProcessingInstruction();
    } else {
      ok = parseStartTag(handler);
    }
    if (!ok) return false;
  }
}

bool XmlReader::parseEndTag(XmlHandler& handler) {
  if (openElements_.empty()) return false;
  const char* nameBegin = cursor_ + 1;
  const char* tagEnd = findByte(nameBegin, end_, '>');
  if (tagEnd == nullptr) return false;
  const XmlRange name{nameBegin, tagEnd};
  // Compared before the handler is called, so a handler never sees an end tag that does not match.
  if (name.view() != openElements_.back().view()) return false;
  if (!handler.endElement(name)) return false;
  openElements_.pop_back();
  cursor_ = tagEnd + 1;
  return true;
}

bool XmlReader::skipProcessingInstruction() {
  // The search starts behind the "?" of "<?", so "<?>" does not count as its own end.
  const std::string_view rest(cursor_ + 1, static_cast<std::size_t>(end_ - cursor_ - 1));
  const std::size_t close = rest.find("?>");
  if (close == std::string_view::npos) return false;
  cursor_ = rest.data() + close + 2;
  return true;
}

bool XmlReader::parseStartTag(XmlHandler& handler) {
  const char* tagBegin = cursor_;
  // The first ">" ends the tag, even between quotes; XmlWriter escapes it in values, so a value it
  // wrote cannot cut the tag short.
  const char* close = findByte(tagBegin, end_, '>');
  if (close == nullptr) return false;
  // The "/" of "<name/>" belongs to neither the name nor the last attribute.
  const bool selfClosing = close > tagBegin && close[-1] == '/';
  const char* tagEnd = selfClosing ? close - 1 : close;
  XmlRange name;
  if (!splitTag(tagBegin, tagEnd, name)) return false;

  if (selfClosing) {
    cursor_ = close + 1;
    return handler.startElement(name, attributes_, emptyText()) && handler.endElement(name);
  }
  const char* textBegin = close + 1;
  const char* textEnd = findByte(textBegin, end_, '<');
  // An open element still needs its end tag, so running out of "<" here means that the document is
  // cut off.
  if (textEnd == nullptr) return false;
  CowString text;
  if (!decodeText(textBegin, textEnd, text)) return false;
  // Left on the "<" itself, which parse then finds as the next tag.
  cursor_ = textEnd;
  if (!handler.startElement(name, attributes_, text)) return false;
  // Without attributes the whole tag must come back in the end tag, so
  // "<a >" is not closed by "</a>".
  openElements_.push_back(attributes_.empty() ? XmlRange{tagBegin, tagEnd} : name);
  return true;
}

bool XmlReader::splitTag(const char* begin, const char* end, XmlRange& name) {
  // The old values move to the spare list before the attributes are cleared. A handler must
  // therefore copy what it wants to keep, as the values last only until the next start tag.
  for (XmlAttribute& attribute : attributes_) spareValues_.push_back(std::move(attribute.value));
  attributes_.clear();
  const char* nameEnd = findByte(begin, end, ' ');
  if (nameEnd == nullptr) nameEnd = end;
  if (nameEnd == begin) return false;
  name = XmlRange{begin, nameEnd};

  const char* p = nameEnd;
  for (;;) {
    while (p < end && *p == ' ') ++p;
    if (p == end) return true;
    // The name runs up to the "=", so a blank in front of the "=" would become part of it.
    const char* equals = findByte(p, end, '=');
    if (equals == nullptr) return false;
    const char* open = findByte(equals + 1, end, '"');
    if (open == nullptr) return false;
    const char* close = findByte(open + 1, end, '"');
    if (close == nullptr) return false;
    if (spareValues_.empty()) spareValues_.emplace_back();
    // The recycled string may still hold old text; decodeText overwrites or clears it.
    attributes_.push_back({XmlRange{p, equals}, std::move(spareValues_.back())});
    spareValues_.pop_back();
    XmlAttribute& attribute = attributes_.back();
    if (!decodeText(open + 1, close, attribute.value)) return false;
    p = close + 1;
  }
}

// The pointer leads into attributes and is valid only as long as that vector is unchanged.
const CowString* findXmlAttribute(const XmlAttributes& attributes, std::string_view name) {
  const CowString* found = nullptr;
  for (const auto& attribute : attributes) {
    if (attribute.name.equals(name)) found = &attribute.value;
  }
  return found;
}

CowString xmlAttributeOr(const XmlAttributes& attributes, std::string_view name,
                         const CowString& fallback) {
  const CowString* value = findXmlAttribute(attributes, name);
  return value != nullptr ? *value : fallback;
}

bool isWholeXmlDocument(const std::vector<std::uint8_t>& bytes) {
  class ElementCounter final : public XmlHandler {
   public:
    bool startElement(const XmlRange&, const XmlAttributes&, const CowString&) override {
      ++elements;
      return true;
    }
    bool endElement(const XmlRange&) override { return true; }
    std::size_t elements = 0;
  } counter;
  XmlReader reader;
  // The count matters because parse also succeeds on input without any tag. "<a><b/>" fails in
  // parse, since a stays open.
  return reader.open(bytes.data(), bytes.size()) && reader.parse(counter) && counter.elements != 0;
}

}  // namespace zelutils

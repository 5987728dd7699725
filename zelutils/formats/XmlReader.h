// The system's XML reader: an event-driven reader of the dialect XmlWriter
// writes, over bytes that the caller keeps valid during the parse (they need
// no terminating NUL). It accepts what the writer produces and little else:
//
// - "<?...?>" is skipped; anything outside the elements is ignored, so is a
//   byte-order mark in front.
// - A start tag is "<name", then attributes name="value" separated by blanks
//   (byte 0x20 only), then ">" or "/>". Values are in double quotes.
// - An element's text is what stands between its start tag and the next "<"
//   (white space included); text behind a child element is never passed.
// - An end tag must name the innermost open element exactly: "</a >" does
//   not close "a", nor does "</a>" close "<a >".
// - Values and texts are decoded from UTF-8 leniently (continuation bytes are
//   not checked; a code point above U+10FFFF becomes U+FFFD; a sequence cut by
//   the end of the value fails) and the five entities "&lt;", "&gt;",
//   "&amp;", "&apos;", "&quot;" are replaced; any other "&" (numeric
//   references too) stays as it is.
// - Comments, DOCTYPE, CDATA, single-quoted values and tabs or line breaks
//   inside tags are not part of the dialect: such documents fail or are
//   misread.
//
// Names reach the handler as ranges of the document's undecoded bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "zelutils/zeltext/CowString.h"

namespace zelutils {

// A byte range of the document.
struct XmlRange {
  const char* begin = nullptr;
  const char* end = nullptr;

  std::size_t size() const { return static_cast<std::size_t>(end - begin); }
  std::string_view view() const { return std::string_view(begin, size()); }
  // The range holds exactly the bytes of name (case-sensitive). Inline, so
  // that a literal's length is known where it is compared.
  bool equals(std::string_view name) const { return view() == name; }
};

struct XmlAttribute {
  XmlRange name;
  CowString value;  // decoded
};
using XmlAttributes = std::vector<XmlAttribute>;

// The value of the attribute with the name, null when there is none. When a
// name repeats, the last one counts, as it does for readers that walk the
// attributes in document order.
const CowString* findXmlAttribute(const XmlAttributes& attributes, std::string_view name);
// The value of the attribute with the name, or `fallback` when there is none.
CowString xmlAttributeOr(const XmlAttributes& attributes, std::string_view name,
                         const CowString& fallback = CowString());

class XmlHandler {
 public:
  // An element starts: its name, its attributes in document order and its
  // text (empty for "<name/>"). False stops the parse, which then fails.
  virtual bool startElement(const XmlRange& name, const XmlAttributes& attributes,
                            const CowString& text) = 0;
  // An element ends (at once behind startElement for "<name/>"). False stops
  // the parse, which then fails.
  virtual bool endElement(const XmlRange& name) = 0;
  virtual ~XmlHandler() = default;
};

// A document of at least one element that the reader reads to its end with
// every element closed: a file cut short (by a power loss while it was
// written) is not whole.
bool isWholeXmlDocument(const std::vector<std::uint8_t>& bytes);

class XmlReader {
 public:
  // Reads from data (size bytes) from now on; false for null data.
  bool open(const void* data, std::size_t size);

  // Reads the whole document and calls the handler. True when the document
  // ended with every element closed and nothing stopped the parse.
  bool parse(XmlHandler& handler);

 private:
  bool parseEndTag(XmlHandler& handler);
  bool skipProcessingInstruction();
  bool parseStartTag(XmlHandler& handler);
  // Splits the bytes between "<" and ">" (without a closing "/") into the
  // name and attributes_.
  bool splitTag(const char* begin, const char* end, XmlRange& name);

  const char* cursor_ = nullptr;
  const char* end_ = nullptr;
  std::vector<XmlRange> openElements_;
  XmlAttributes attributes_;  // reused from tag to tag
  // The values of the last tag's attributes, whose buffers the next tag's
  // values take over where no handler kept them.
  std::vector<CowString> spareValues_;
};

}  // namespace zelutils

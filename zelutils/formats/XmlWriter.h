// The system's XML writer: streams UTF-8 XML with a fixed layout into a
// ByteStream. Every stored document is written with it, so its bytes are part
// of the file formats:
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <root attr="value">
//    <empty/>
//    <child>text</child>
//   </root>
//
// The declaration line (optionally behind the UTF-8 byte-order mark); each
// start tag on its own line indented by one blank per depth; attributes while
// the start tag is open; text inline behind its start tag, with the end tag
// on the same line; an element without content closed with "/>". Every line
// ends in a line feed.
//
// Names are written as given (narrow, unescaped). Values and texts are
// escaped ("&quot;", "&amp;", "&apos;", "&lt;", "&gt;") and encoded in UTF-8:
// wide text from UTF-16, where a surrogate that is not part of a valid pair
// becomes U+FFFD; narrow text as Latin-1.
//
// Output goes through a 4096-byte buffer. When the sink refuses or cuts a
// write, everything after is dropped and finish() reports the failure: a
// caller that saves a document must check it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zelutils/formats/ByteStream.h"
#include "zelutils/zeltext/CowString.h"

namespace zelutils {

class XmlWriter {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  // Starts a document on sink (which must outlive the writer's use): resets
  // the state, writes the byte-order mark EF BB BF when withBom is set, then
  // the declaration line.
  void begin(ByteStream& sink, bool withBom);

  // Closes an open start tag with ">" and a line feed, indents and opens the
  // new start tag; it stays open for attributes.
  void startElement(const char* name);

  // name="value" inside the open start tag; ignored when no start tag is open
  // (after text or a child element).
  void attribute(const char* name, std::u16string_view value);
  void attribute(const char* name, const CowString& value) { attribute(name, value.view()); }
  void attribute(const char* name, const char16_t* value) {
    attribute(name, std::u16string_view(value == nullptr ? u"" : value));
  }
  // A narrow value, taken as Latin-1.
  void attributeA(const char* name, std::string_view value);

  // Text inside the current element, written inline: an open start tag is
  // closed with ">" and no line feed, and the end tag follows on the same line.
  void text(std::u16string_view text);
  void text(const CowString& text) { this->text(text.view()); }
  void text(const char16_t* text) { this->text(std::u16string_view(text == nullptr ? u"" : text)); }
  // Narrow text, taken as Latin-1.
  void textA(std::string_view text);

  // Closes the current element: "/>" when its start tag is still open,
  // otherwise its end tag (indented unless text was written); then a line
  // feed.
  void endElement(const char* name);

  // Writes out the buffer. True when every byte of the document reached the
  // sink. A writer that is not finished loses what it buffered.
  bool finish();

  // A sink write failed or was cut; nothing more reaches the sink.
  bool failed() const { return failed_; }

 private:
  void closeStartTagForText();
  void writeRaw(std::string_view bytes);
  void writeName(const char* name);
  void writeByte(char byte);
  void writeIndent();
  void writeEscapedWide(std::u16string_view text);
  void writeEscapedLatin1(std::string_view text);
  // Escapes or encodes one code point into the buffer, which has room for 6.
  void putCodePoint(char32_t codePoint);
  void ensureRoom(std::size_t bytes);
  void flush();

  ByteStream* sink_ = nullptr;
  char buffer_[kBufferSize];
  std::size_t used_ = 0;
  bool failed_ = false;
  bool startTagClosed_ = true;
  int depth_ = 0;
  bool textWritten_ = false;
};

}  // namespace zelutils

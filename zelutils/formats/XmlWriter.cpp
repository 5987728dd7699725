/*
 * Writes indented UTF-8 XML through a fixed buffer into a byte stream. A start tag stays open
 * after startElement so that attributes can follow; the next child, text or end call closes it,
 * and startTagClosed_ tells them whether that is still due. Starting a, then b, then ending both
 * gives "<a>", " <b/>" and "</a>" on three lines. Write errors are only remembered, so callers run
 * begin first, then the elements, and learn the outcome from finish.
 */
#include "zelutils/formats/XmlWriter.h"

#include <algorithm>
#include <cstring>

#include "zelutils/DbgChk.h"

namespace zelutils {

namespace {

// The longest thing one character can become: "&quot;".
constexpr std::size_t kLongestCharacter = 6;

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void XmlWriter::begin(ByteStream& sink, bool withBom) {
  sink_ = &sink;
  used_ = 0;
  failed_ = false;
  startTagClosed_ = true;
  depth_ = 0;
  textWritten_ = false;
  // A byte-order mark counts only as the first bytes of the output, so it precedes the
  // declaration.
  if (withBom) writeRaw(kByteOrderMark);
  writeRaw(kDeclaration);
}

void XmlWriter::startElement(const char* name) {
  if (!startTagClosed_) {
    writeRaw(">\n");
    startTagClosed_ = true;
  }
  // Indents by the depth before it is raised; endElement lowers the depth first, so both tags of
  // an element line up.
  writeIndent();
  ++depth_;
  writeByte('<');
  writeName(name);
  startTagClosed_ = false;
}

void XmlWriter::attribute(const char* name, std::u16string_view value) {
  // Once the tag is closed an attribute has no place to go and is dropped silently.
  if (startTagClosed_) return;
  writeByte(' ');
  writeName(name);
  writeRaw("=\"");
  writeEscapedWide(value);
  writeByte('"');
}

void XmlWriter::attributeA(const char* name, std::string_view value) {
  if (startTagClosed_) return;
  writeByte(' ');
  writeName(name);
  writeRaw("=\"");
  writeEscapedLatin1(value);
  writeByte('"');
}

void XmlWriter::text(std::u16string_view text) {
  // Even an empty text closes the start tag, giving "<a></a>" where no text call gives "<a/>".
  closeStartTagForText();
  writeEscapedWide(text);
  textWritten_ = true;
}

void XmlWriter::textA(std::string_view text) {
  closeStartTagForText();
  writeEscapedLatin1(text);
  textWritten_ = true;
}

void XmlWriter::endElement(const char* name) {
  if (depth_ == 0) {
    DBGCHK("end of an element that was never started");
    return;
  }
  --depth_;
  if (!startTagClosed_) {
    writeRaw("/>");
    startTagClosed_ = true;
  } else {
    // Behind text the end tag follows directly, since an indent would become part of the text.
    if (textWritten_) {
      textWritten_ = false;
    } else {
      writeIndent();
    }
    writeRaw("</");
    writeName(name);
    writeByte('>');
  }
  writeByte('\n');
}

bool XmlWriter::finish() {
  // The last bytes reach the sink only here; without this call they would stay in the buffer.
  flush();
  return !failed_;
}

void XmlWriter::closeStartTagForText() {
  if (!startTagClosed_) {
    writeByte('>');
    startTagClosed_ = true;
  }
}

void XmlWriter::writeRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == kBufferSize) flush();
    // Takes what fits and goes round again after a flush, so the bytes may be longer than the
    // buffer.
    const std::size_t piece = std::min(bytes.size(), kBufferSize - used_);
    std::memcpy(buffer_ + used_, bytes.data(), piece);
    used_ += piece;
    bytes.remove_prefix(piece);
  }
}

void XmlWriter::writeName(const char* name) {
  if (name == nullptr) {
    DBGCHK("XML name missing");
    return;
  }
  // Names are not escaped, so they must already be valid XML names.
  writeRaw(name);
}

void XmlWriter::writeByte(char byte) {
  if (used_ == kBufferSize) flush();
  buffer_[used_++] = byte;
}

void XmlWriter::writeIndent() {
  for (int i = 0; i < depth_; ++i) writeByte(' ');
}

void XmlWriter::writeEscapedWide(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    char32_t codePoint = unit;
    if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The second unit is consumed here; half
      // a pair on its own becomes U+FFFD.
      codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                  (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      codePoint = 0xFFFD;
    }
    ensureRoom(kLongestCharacter);
    putCodePoint(codePoint);
  }
}

void XmlWriter::writeEscapedLatin1(std::string_view text) {
  for (const char byte : text) {
    ensureRoom(kLongestCharacter);
    // The cast keeps bytes from 0x80 up from turning negative where char is signed: 0xE9 becomes
    // U+00E9, written as C3 A9.
    putCodePoint(static_cast<unsigned char>(byte));
  }
}

// Writes without checking for space: the caller must have called ensureRoom for kLongestCharacter
// bytes, which also covers the four of the longest UTF-8 sequence.
void XmlWriter::putCodePoint(char32_t codePoint) {
  const auto put = [this](std::string_view bytes) {
    std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  };
  const auto unit = [](char32_t value) { return static_cast<char>(value); };
  switch (codePoint) {
    case U'"':
      return put("&quot;");
    case U'&':
      return put("&amp;");
    case U'\'':
      return put("&apos;");
    case U'<':
      return put("&lt;");
    case U'>':
      return put("&gt;");
    default:
      break;
  }
  char* out = buffer_ + used_;
  if (codePoint < 0x80) {
    out[0] = unit(codePoint);
    used_ += 1;
  } else if (codePoint < 0x800) {
    out[0] = unit(0xC0 | (codePoint >> 6));
    out[1] = unit(0x80 | (codePoint & 0x3F));
    used_ += 2;
  } else if (codePoint < 0x10000) {
    out[0] = unit(0xE0 | (codePoint >> 12));
    out[1] = unit(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = unit(0x80 | (codePoint & 0x3F));
    used_ += 3;
  } else {
    out[0] = unit(0xF0 | (codePoint >> 18));
    out[1] = unit(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = unit(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = unit(0x80 | (codePoint & 0x3F));
    used_ += 4;
  }
}

void XmlWriter::ensureRoom(std::size_t bytes) {
  if (kBufferSize - used_ < bytes) flush();
}

void XmlWriter::flush() {
  if (used_ == 0) return;
  if (!failed_) {
    std::size_t transferred = 0;
    // A short write counts as a failure too. After the first failure the sink is not called again
    // until begin resets the flag.
    if (sink_ == nullptr || !sink_->write(buffer_, used_, transferred) || transferred != used_) {
      failed_ = true;
    }
  }
  // Emptied even after a failure: writeRaw would otherwise find no room and loop for ever.
  used_ = 0;
}

}  // namespace zelutils

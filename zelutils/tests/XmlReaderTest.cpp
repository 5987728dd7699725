#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shim/kernel/CodePages.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/formats/XmlReader.h"
#include "zelutils/formats/XmlWriter.h"

namespace {

using zelutils::CowString;
using zelutils::XmlAttributes;
using zelutils::XmlRange;

// Records every event as a line: "+name a=v b=w |text|" and "-name", with
// decoded values and texts as UTF-8.
class Recorder : public zelutils::XmlHandler {
 public:
  bool startElement(const XmlRange& name, const XmlAttributes& attributes,
                    const CowString& text) override {
    std::string line = "+" + std::string(name.view());
    for (const auto& attribute : attributes) {
      line += " " + std::string(attribute.name.view()) + "=" + shim::toUtf8(attribute.value.view());
    }
    line += " |" + shim::toUtf8(text.view()) + "|";
    events.push_back(line);
    return !(stopAtStart && name.equals(stopAtStart));
  }
  bool endElement(const XmlRange& name) override {
    events.push_back("-" + std::string(name.view()));
    return !(stopAtEnd && name.equals(stopAtEnd));
  }

  std::vector<std::string> events;
  const char* stopAtStart = nullptr;
  const char* stopAtEnd = nullptr;
};

// Parses a heap copy of exactly the document's bytes, so that AddressSanitizer
// sees any read past them.
bool parse(const std::string& document, Recorder& recorder) {
  const auto copy = std::make_unique<char[]>(document.size() + (document.empty() ? 1 : 0));
  document.copy(copy.get(), document.size());
  zelutils::XmlReader reader;
  return reader.open(copy.get(), document.size()) && reader.parse(recorder);
}

std::vector<std::string> eventsOf(const std::string& document) {
  Recorder recorder;
  EXPECT_TRUE(parse(document, recorder)) << document;
  return recorder.events;
}

using Events = std::vector<std::string>;

TEST(XmlReader, ReadsTheDialect) {
  struct Case {
    std::string document;
    Events expected;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a x=\"1\" y=\"\"/>\n",
       {"+a x=1 y= ||", "-a"}},
      {"<a>\n <b>t</b>\n tail\n</a>", {"+a |\n |", "+b |t|", "-b", "-a"}},
      {"<a  x=\"1\"y=\"2\"  ></a>", {"+a x=1 y=2 ||", "-a"}},
      {"<a x=\"&lt;&gt;&amp;&apos;&quot;\">&#65;&amp &unknown;</a>",
       {"+a x=<>&'\" |&#65;&amp &unknown;|", "-a"}},
      {"<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>",
       {"+a |\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80|", "-a"}},
      // Leniency: a stray continuation byte is a code point of its own, an
      // overlong form is taken as it comes, beyond U+10FFFF is U+FFFD.
      {"<a>\x80\xC1\x81\xF7\xBF\xBF\xBF</a>", {"+a |\xC2\x80\x41\xEF\xBF\xBD|", "-a"}},
      {"<a/><?pi ?>trailing", {"+a ||", "-a"}},
      {"no elements at all", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(eventsOf(c.document), c.expected) << c.document;
}

TEST(XmlReader, RefusesWhatIsOutsideTheDialect) {
  const std::string cases[] = {
      "<a>",                    // unclosed root
      "<a><b/>",                // unclosed root after a child
      "<a><!-- note --></a>",   // comment
      "<!-- note --><a/>",      // comment before the root
      "<!DOCTYPE a><a/>",       // DOCTYPE
      "<a></b>",                // mismatched end tag
      "<a><b></a></b>",         // end tag of an outer element
      "<a></a >",               // blank in an end tag
      "<a ></a>",               // blank in a start tag without attributes
      "</a>",                   // end tag without an open element
      "<a x=\"1/>",             // missing closing quote
      "<a x=\"1></a>",          // missing closing quote
      "<a x='1'/>",             // single quotes
      "<a x/>",                 // attribute without value
      "<a>\xC3</a>",            // truncated UTF-8 in a text
      "<a x=\"\xE2\x82\"/>",    // truncated UTF-8 in a value
      "<a>\xF0\x9F\x98</a>",    // truncated four-byte sequence
      "<a>text",                // nothing after the text
      "<?xml version=\"1.0\"",  // "<?" without "?>"
      "<?xml ?><a",             // tag without ">"
      "<>",                     // empty name
      "< a/>",                  // empty name
      "<a></",                  // end tag without ">"
  };
  for (const std::string& document : cases) {
    Recorder recorder;
    EXPECT_FALSE(parse(document, recorder)) << document;
  }
  zelutils::XmlReader reader;
  EXPECT_FALSE(reader.open(nullptr, 0));
}

TEST(XmlReader, HandlerRefusalStopsTheParse) {
  const std::string document = "<a><b/><c></c><d/></a>";
  Recorder atStart;
  atStart.stopAtStart = "c";
  EXPECT_FALSE(parse(document, atStart));
  EXPECT_EQ(atStart.events, (Events{"+a ||", "+b ||", "-b", "+c ||"}));

  Recorder atEnd;
  atEnd.stopAtEnd = "b";
  EXPECT_FALSE(parse(document, atEnd));
  EXPECT_EQ(atEnd.events, (Events{"+a ||", "+b ||", "-b"}));
}

// The reader reuses its buffers for the values of the next tags: a value a
// handler kept must stay as it was read, however the tags after it go.
TEST(XmlReader, ValuesAHandlerKeepsStayAsRead) {
  class Keeper : public zelutils::XmlHandler {
   public:
    bool startElement(const XmlRange&, const XmlAttributes& attributes, const CowString&) override {
      for (const auto& attribute : attributes) {
        if (attribute.name.equals("keep")) kept.push_back(attribute.value);
      }
      return true;
    }
    bool endElement(const XmlRange&) override { return true; }
    std::vector<CowString> kept;
  };
  const std::string document =
      "<r><a keep=\"a long first value\" drop=\"1\"/><a drop=\"two two\" keep=\"x\"/>"
      "<a keep=\"\"/><a drop=\"&amp;&amp;\" keep=\"&lt;\" also=\"3\"/></r>";
  Keeper keeper;
  zelutils::XmlReader reader;
  ASSERT_TRUE(reader.open(document.data(), document.size()) && reader.parse(keeper));
  std::vector<std::string> kept;
  for (const CowString& value : keeper.kept) kept.push_back(shim::toUtf8(value.view()));
  EXPECT_EQ(kept, (std::vector<std::string>{"a long first value", "x", "", "<"}));
}

// A document as the writer lays it out, larger than its buffer, and the
// events the reader must replay for it.
struct WrittenDocument {
  std::string bytes;
  Events events;
};

WrittenDocument writeSample(int files) {
  std::vector<std::uint8_t> bytes;
  zelutils::MemoryByteStream sink(bytes);
  zelutils::XmlWriter writer;
  Events events;
  writer.begin(sink, true);
  writer.startElement("data");
  writer.attribute("Owner", u"J\u00F6rg \"quoted\" & <angled>");
  events.push_back("+data Owner=J\xC3\xB6rg \"quoted\" & <angled> |\n |");
  writer.startElement("Name");
  writer.text(u"Product \U0001F600 'one'");
  writer.endElement("Name");
  events.push_back("+Name |Product \xF0\x9F\x98\x80 'one'|");
  events.push_back("-Name");
  writer.startElement("Folder");
  writer.attribute("Name", u"\\Program Files");
  events.push_back("+Folder Name=\\Program Files |\n  |");
  for (int i = 0; i < files; ++i) {
    const std::string name = "file" + std::to_string(i) + ".dll";
    writer.startElement("File");
    writer.attributeA("Name", name);
    writer.attributeA("Flags", std::to_string(i % 7));
    writer.endElement("File");
    events.push_back("+File Name=" + name + " Flags=" + std::to_string(i % 7) + " ||");
    events.push_back("-File");
  }
  writer.endElement("Folder");
  events.push_back("-Folder");
  writer.endElement("data");
  events.push_back("-data");
  EXPECT_TRUE(writer.finish());
  return {std::string(bytes.begin(), bytes.end()), events};
}

TEST(XmlReader, ReplaysWhatTheWriterWrote) {
  const WrittenDocument written = writeSample(300);
  ASSERT_GT(written.bytes.size(), zelutils::XmlWriter::kBufferSize);
  EXPECT_EQ(eventsOf(written.bytes), written.events);
}

TEST(XmlReader, EveryPrefixCuttingTheRootFails) {
  const std::string document = writeSample(3).bytes;
  const std::size_t rootStart = document.find("<data");
  const std::size_t rootEnd = document.rfind('>') + 1;
  for (std::size_t length = rootStart + 1; length < rootEnd; ++length) {
    Recorder recorder;
    EXPECT_FALSE(parse(document.substr(0, length), recorder)) << length;
  }
}

}  // namespace

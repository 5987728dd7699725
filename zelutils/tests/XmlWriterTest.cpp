/*
 * Tests the in-memory byte stream and the XmlWriter that writes to such streams. A writer is
 * started with begin, takes elements, attributes and texts in document order, and collects their
 * bytes in a buffer that goes to the sink in portions. The rest arrives with finish, whose result
 * tells whether the whole document got through, so the tests compare the bytes only after it.
 * FailingSink stands in for a sink that runs out of room.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zelutils/formats/ByteStream.h"
#include "zelutils/formats/XmlWriter.h"

namespace {

using zelutils::MemoryByteStream;
using zelutils::XmlWriter;

std::string asText(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

TEST(MemoryByteStream, WriteOverwritesThenAppends) {
  std::vector<std::uint8_t> bytes{'a', 'b', 'c'};
  MemoryByteStream stream(bytes);
  std::size_t transferred = 0;
  ASSERT_TRUE(stream.write("XY", 2, transferred));
  EXPECT_EQ(asText(bytes), "XYc");
  // The position is 2 after the first write, so "1" replaces the "c" and "234" extends the vector.
  ASSERT_TRUE(stream.write("1234", 4, transferred));
  EXPECT_EQ(asText(bytes), "XY1234");
  // The stream adds to the counter instead of setting it: 2 + 4 = 6. A caller that wants the count
  // of one call must clear it first, as is done before the read below.
  EXPECT_EQ(transferred, 6u);

  stream.rewind();
  char read[8] = {};
  transferred = 0;
  // Asking for 8 bytes when 6 are left is a success with a short count; the next read, which finds
  // nothing, fails.
  ASSERT_TRUE(stream.read(read, sizeof read, transferred));
  EXPECT_EQ(transferred, 6u);
  EXPECT_EQ(std::string(read, 6), "XY1234");
  EXPECT_FALSE(stream.read(read, sizeof read, transferred));
  std::size_t size = 0;
  ASSERT_TRUE(stream.size(size));
  EXPECT_EQ(size, 6u);
}

TEST(MemoryByteStream, StreamOverConstBytesIsReadOnly) {
  // The const vector makes the stream read-only: a write is refused and leaves the counter alone.
  const std::vector<std::uint8_t> bytes{'a', 'b'};
  MemoryByteStream stream(bytes);
  std::size_t transferred = 0;
  EXPECT_FALSE(stream.write("x", 1, transferred));
  EXPECT_EQ(transferred, 0u);
  char read[1];
  ASSERT_TRUE(stream.read(read, 1, transferred));
  EXPECT_EQ(read[0], 'a');
}

// The layout every stored document depends on, byte for byte.
TEST(XmlWriter, LayoutIsByteExact) {
  for (const bool withBom : {false, true}) {
    std::vector<std::uint8_t> bytes;
    MemoryByteStream sink(bytes);
    XmlWriter writer;
    writer.begin(sink, withBom);
    writer.startElement("root");
    writer.attribute("Name", u"Product");
    writer.startElement("Empty");
    writer.endElement("Empty");
    writer.startElement("Child");
    writer.text(u"text");
    writer.endElement("Child");
    writer.startElement("Group");
    writer.startElement("Leaf");
    writer.attributeA("Flags", "3");
    writer.endElement("Leaf");
    writer.endElement("Group");
    writer.endElement("root");
    ASSERT_TRUE(writer.finish());
    // Each level indents by one blank. An element without content closes itself with "/>", one
    // with text stays on a single line, and one with children puts its end tag on a line of its
    // own.
    EXPECT_EQ(asText(bytes), std::string(withBom ? "\xEF\xBB\xBF" : "") + kDeclaration +
                                 "<root Name=\"Product\">\n"
                                 " <Empty/>\n"
                                 " <Child>text</Child>\n"
                                 " <Group>\n"
                                 "  <Leaf Flags=\"3\"/>\n"
                                 " </Group>\n"
                                 "</root>\n");
  }
}

TEST(XmlWriter, AttributeOnlyWhileStartTagIsOpen) {
  std::vector<std::uint8_t> bytes;
  MemoryByteStream sink(bytes);
  XmlWriter writer;
  writer.begin(sink, false);
  writer.startElement("a");
  writer.startElement("b");
  writer.endElement("b");
  // The child "b" has already closed the start tag of "a", so the attribute is dropped. That does
  // not count as a failure: finish still returns true.
  writer.attribute("late", u"1");  // after a child
  writer.endElement("a");
  // A second element at the top level is accepted; the writer does not insist on a single root.
  writer.startElement("c");
  writer.text(u"t");
  writer.attributeA("late", "1");  // after text
  writer.endElement("c");
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(asText(bytes), kDeclaration + "<a>\n <b/>\n</a>\n<c>t</c>\n");
}

TEST(XmlWriter, EscapesAndEncodesValuesAndTexts) {
  struct Case {
    std::u16string wide;
    std::string expected;
  };
  // The pair D83D DE00 must be joined into one code point of four UTF-8 bytes, whereas a surrogate
  // without its partner becomes U+FFFD (EF BF BD) and the character after it is kept.
  const Case cases[] = {
      {u"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},                            // a surrogate pair
      {std::u16string(1, char16_t{0xD83D}) + u"x", "\xEF\xBF\xBDx"},  // lone high
      {std::u16string(1, char16_t{0xDE00}), "\xEF\xBF\xBD"},          // lone low
      {std::u16string(1, char16_t{0xD83D}), "\xEF\xBF\xBD"},          // high at the end
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    MemoryByteStream sink(bytes);
    XmlWriter writer;
    writer.begin(sink, false);
    writer.startElement("e");
    // The same value goes in as attribute and as text because both are escaped alike, quotes
    // included.
    writer.attribute("v", c.wide);
    writer.text(c.wide);
    writer.endElement("e");
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(asText(bytes), kDeclaration + "<e v=\"" + c.expected + "\">" + c.expected + "</e>\n")
        << c.expected;
  }

  // Narrow values and texts are Latin-1.
  std::vector<std::uint8_t> bytes;
  MemoryByteStream sink(bytes);
  XmlWriter writer;
  writer.begin(sink, false);
  writer.startElement("e");
  // Byte E9 is U+00E9 and so becomes C3 A9 in UTF-8; FF becomes C3 BF.
  writer.attributeA("v", "\xE9&");
  writer.textA("<\xFF");
  writer.endElement("e");
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(asText(bytes), kDeclaration + "<e v=\"\xC3\xA9&amp;\">&lt;\xC3\xBF</e>\n");
}

TEST(XmlWriter, LargeDocumentReachesSinkInFullOnlyAtFinish) {
  std::vector<std::uint8_t> bytes;
  MemoryByteStream sink(bytes);
  XmlWriter writer;
  writer.begin(sink, true);
  writer.startElement("root");
  std::string expected = "\xEF\xBB\xBF" + kDeclaration + "<root>\n";
  for (int i = 0; i < 500; ++i) {
    writer.startElement("File");
    writer.attribute("Name", u"\\Program Files\\Product\\\u00E9l\u00E8ve & <co>.dll");
    writer.endElement("File");
    expected +=
        " <File Name=\"\\Program Files\\Product\\\xC3\xA9l\xC3\xA8ve &amp; &lt;co&gt;.dll\"/>\n";
  }
  writer.endElement("root");
  expected += "</root>\n";
  // Makes sure the document fills the buffer several times, so that the sink gets portions before
  // the end.
  ASSERT_GT(expected.size(), 3 * XmlWriter::kBufferSize);
  // What is missing from the sink before finish is still in the buffer and so cannot exceed its
  // size.
  EXPECT_LT(bytes.size(), expected.size());
  EXPECT_LE(expected.size() - bytes.size(), XmlWriter::kBufferSize);
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(asText(bytes), expected);
}

// A sink that accepts a number of bytes and then refuses, or cuts the write
// short while reporting success.
class FailingSink : public zelutils::ByteStream {
 public:
  FailingSink(std::size_t capacity, bool reportSuccess)
      : capacity_(capacity), reportSuccess_(reportSuccess) {}
  bool read(void*, std::size_t, std::size_t&) override { return false; }
  bool write(const void*, std::size_t count, std::size_t& transferred) override {
    // No more than the remaining room is accepted, so written_ never passes capacity_ and the
    // subtraction cannot wrap around.
    const std::size_t accepted = std::min(count, capacity_ - written_);
    written_ += accepted;
    transferred += accepted;
    ++calls_;
    // With reportSuccess_ a short write still returns true, and the writer can notice it only by
    // comparing the transferred count.
    return accepted == count || reportSuccess_;
  }
  bool size(std::size_t& size) override {
    size = written_;
    return true;
  }
  void rewind() override {}
  int calls() const { return calls_; }

 private:
  std::size_t capacity_;
  bool reportSuccess_;
  std::size_t written_ = 0;
  int calls_ = 0;
};

TEST(XmlWriter, FinishReportsSinkFailure) {
  for (const bool reportSuccess : {false, true}) {
    // The document is far larger than the sink: 1000 lines of 9 bytes, " <Item/>" and the line
    // feed, make 9000 bytes against 5000.
    FailingSink sink(5000, reportSuccess);
    XmlWriter writer;
    writer.begin(sink, false);
    writer.startElement("root");
    for (int i = 0; i < 1000; ++i) {
      writer.startElement("Item");
      writer.endElement("Item");
    }
    writer.endElement("root");
    EXPECT_FALSE(writer.finish()) << reportSuccess;
    EXPECT_TRUE(writer.failed());
    // Nothing is written after the failure.
    EXPECT_EQ(sink.calls(), 2);
  }

  // The counterpart: with enough room the same kind of sink lets finish succeed, so the failures
  // above come from the capacity.
  FailingSink roomy(100000, false);
  XmlWriter writer;
  writer.begin(roomy, false);
  writer.startElement("root");
  writer.endElement("root");
  EXPECT_TRUE(writer.finish());
}

}  // namespace

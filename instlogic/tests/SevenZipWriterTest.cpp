/*
 * Checks the 7z writer against headers built by hand and by reading its archives back. The tests
 * put source files on the test's device, record them with addFile and pack them with finish; the
 * result is then compared as raw host bytes or opened with SevenZipReader. The order open,
 * addFile, finish matters throughout: addFile fixes an entry's name and size, while finish still
 * needs the source, and several tests change a source between the two. Two tests ahead of these
 * pin down the number encoding and the entry name rule.
 */
#include "instlogic/sevenzip/SevenZipWriter.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <map>

#include "instlogic/sevenzip/SevenZipFormat.h"
#include "instlogic/sevenzip/SevenZipReader.h"
#include "instlogic/tests/SevenZipTestSupport.h"
#include "testsupport/DeviceFixture.h"

namespace instlogic {
namespace {

using testing::Bytes;
using testing::putDeviceFile;
using testing::textBytes;

// The leading one bits of the first byte tell how many bytes follow, lowest first; the bits after
// the next zero bit are the top of the value. So 0x3FFF is 0xBF 0xFF: one byte follows, 0x3F is
// the high part and 0xFF the low. 0x4000 no longer fits in those 14 bits and needs two bytes after
// 0xC0, 0x00 and then 0x40.
TEST(SevenZipNumberTest, EncodesAndDecodesTheFormatsVariableLengthNumbers) {
  const struct {
    std::uint64_t value;
    Bytes encoded;
  } cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x80}},
      {0x3FFF, {0xBF, 0xFF}},
      {0x4000, {0xC0, 0x00, 0x40}},
      {std::uint64_t{1} << 32, {0xF1, 0x00, 0x00, 0x00, 0x00}},
      {(std::uint64_t{1} << 56) - 1, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {std::uint64_t{1} << 56, {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {~std::uint64_t{0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    Bytes bytes;
    sevenzip::HeaderBuilder(bytes).number(c.value);
    EXPECT_EQ(bytes, c.encoded) << c.value;
    sevenzip::HeaderParser in(c.encoded);
    std::uint64_t decoded = 0;
    EXPECT_TRUE(in.number(decoded));
    EXPECT_EQ(decoded, c.value);
    EXPECT_EQ(in.remaining(), 0u);
    // Cut short, the number fails.
    sevenzip::HeaderParser cut(std::span(c.encoded).first(c.encoded.size() - 1));
    // For 0 the cut leaves no bytes, so empty input must fail as well.
    EXPECT_FALSE(cut.number(decoded)) << c.value;
  }
}

TEST(SevenZipNameTest, OnlyRelativeNamesInsideTheTargetAreSafe) {
  // Two dots are refused as a whole path component, not as part of one, so "..a" and "b.." pass.
  for (const char16_t* name : {u"a", u"a/b.txt", u"a\\b", u"..a/b..", u".hidden"}) {
    EXPECT_TRUE(sevenzip::isSafeEntryName(name)) << zelutils::CowStringA(name).c_str();
  }
  // Empty components fail too: "a//b" has one in the middle and "a/" one at the end.
  for (const char16_t* name :
       {u"", u"/a", u"\\a", u"C:a", u"a/../b", u"..", u"a/..", u"./a", u"a//b", u"a/", u"..\\x"}) {
    EXPECT_FALSE(sevenzip::isSafeEntryName(name)) << zelutils::CowStringA(name).c_str();
  }
}

class SevenZipWriterTest : public testsupport::DeviceTest {
 protected:
  std::shared_ptr<platform::PlatformAccess> platform_ = testing::devicePlatform();
};

class RecordingProgress : public SevenZipProgress {
 public:
  void percent(std::uint64_t value) override { values.push_back(value); }
  std::vector<std::uint64_t> values;
};

// A NUMBER below 0x4000 (enough for the tiny archive).
Bytes smallNumber(std::size_t value) {
  if (value < 0x80) return {static_cast<std::uint8_t>(value)};
  // 300 is 0x12C and gives 0x81, 0x2C. From 0x4000 on, the high part would run into the marker
  // bits.
  return {static_cast<std::uint8_t>(0x80 | value >> 8), static_cast<std::uint8_t>(value)};
}

void append(Bytes& bytes, const Bytes& more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
}

void appendU32(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendU64(Bytes& bytes, std::uint64_t value) {
  appendU32(bytes, static_cast<std::uint32_t>(value));
  appendU32(bytes, static_cast<std::uint32_t>(value >> 32));
}

// Asks zlib directly and not sevenzip::crc32Of, so that the expected values do not come from the
// code under test.
std::uint32_t zlibCrc(const Bytes& bytes) {
  return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Builds the expected archive from the inside out: the plain header, the encoded header that
// points to it, then the signature that points to the encoded header. The order is forced, since
// each outer part holds the size and CRC of the one before.
TEST_F(SevenZipWriterTest, TinyArchiveHasTheLayoutFieldByField) {
  const Bytes c = textBytes("hello");
  const Bytes d = textBytes("world!");
  putDeviceFile(u"\\src\\c.txt", c);
  putDeviceFile(u"\\src\\d.txt", d);
  putDeviceFile(u"\\src\\e.txt", {});
  const std::uint64_t cTime = testing::deviceModificationTime(u"\\src\\c.txt");
  const std::uint64_t dTime = testing::deviceModificationTime(u"\\src\\d.txt");
  const std::uint64_t eTime = testing::deviceModificationTime(u"\\src\\e.txt");

  SevenZipWriter writer;
  ASSERT_TRUE(writer.open(platform_, u"\\tiny.7z"));
  ASSERT_TRUE(writer.addFile(u"\\src\\c.txt", u"a/b/c.txt"));
  ASSERT_TRUE(writer.addFile(u"\\src\\d.txt", u"a/d.txt"));
  ASSERT_TRUE(writer.addFile(u"\\src\\e.txt", u"e.txt"));
  std::vector<std::u16string> names;
  for (const auto& entry : writer.entries()) names.emplace_back(entry->name.view());
  // The parent folders a and a/b come in by themselves, ahead of the first file that needs them;
  // a/d.txt finds a already there and adds no second one.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"a/b", u"a/b/c.txt", u"a/d.txt", u"e.txt"}));
  ASSERT_TRUE(writer.finish(nullptr));

  const Bytes archive = testing::readHostFile(shim::hostPathOf(u"\\tiny.7z"));
  ASSERT_GT(archive.size(), 32u);

  // The plain header, as it must be.
  Bytes plain = {0x01, 0x04};
  const Bytes packInfoTail = {0x00};
  Bytes unpackInfo = {0x07, 0x0B, 0x01, 0x00, 0x01, 0x23, 0x03, 0x01, 0x01,
                      0x05, 0x5D, 0x00, 0x00, 0x20, 0x00, 0x0C, 0x0B, 0x00};
  Bytes subStreams = {0x08, 0x0D, 0x02, 0x09, 0x05, 0x0A, 0x01};
  appendU32(subStreams, zlibCrc(c));
  appendU32(subStreams, zlibCrc(d));
  append(subStreams, {0x00, 0x00});
  Bytes files = {0x05, 0x05, 0x0E, 0x01, 0xC8, 0x0F, 0x01, 0x20, 0x11, 0x3D, 0x00};
  for (const char16_t* name : {u"a", u"a/b", u"a/b/c.txt", u"a/d.txt", u"e.txt"}) {
    // The closing zero unit belongs to the name's bytes, so it is pushed first and tested
    // afterwards.
    for (const char16_t* unit = name;; ++unit) {
      files.push_back(static_cast<std::uint8_t>(*unit));
      files.push_back(static_cast<std::uint8_t>(*unit >> 8));
      if (*unit == 0) break;
    }
  }
  append(files, {0x14, 0x2A, 0x01, 0x00});
  // The two folders made for a/b/c.txt carry that file's time, hence cTime three times.
  for (const std::uint64_t time : {cTime, cTime, cTime, dTime, eTime}) appendU64(files, time);
  append(files, {0x15, 0x16, 0x01, 0x00});
  for (const std::uint32_t attributes : {0x10u, 0x10u, 0x20u, 0x20u, 0x20u}) {
    appendU32(files, attributes);
  }
  append(files, {0x00, 0x00});

  // The packed size is small: one byte in kPackInfo.
  const std::size_t plainSize = 2 + 6 + unpackInfo.size() + subStreams.size() + files.size();
  const std::uint64_t nextHeaderOffset = testing::readU64(archive, 12);
  // The compressed length is taken from the archive, not predicted: the next header's offset
  // covers the packed data and the plain header. An offset below plainSize would wrap to a huge
  // unsigned value, which the next check stops.
  const std::uint64_t packSize = nextHeaderOffset - plainSize;
  ASSERT_LT(packSize, 0x80u);
  append(plain, {0x06, 0x00, 0x01, 0x09, static_cast<std::uint8_t>(packSize)});
  append(plain, packInfoTail);
  append(plain, unpackInfo);
  append(plain, subStreams);
  append(plain, files);
  ASSERT_EQ(plain.size(), plainSize);

  Bytes encoded = {0x17, 0x06, static_cast<std::uint8_t>(packSize), 0x01, 0x09};
  append(encoded, smallNumber(plain.size()));
  // The Copy coder without properties (7-Zip refuses a property byte there).
  append(encoded, {0x00, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x01, 0x00, 0x0C});
  append(encoded, smallNumber(plain.size()));
  append(encoded, {0x0A, 0x01});
  appendU32(encoded, zlibCrc(plain));
  append(encoded, {0x00, 0x00});

  Bytes signature = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
  // These 20 bytes (8 + 8 + 4) are gathered apart because their CRC goes in front of them; with
  // the 8 bytes above and the 4 of the CRC they make 32.
  Bytes start;
  appendU64(start, packSize + plain.size());
  appendU64(start, encoded.size());
  appendU32(start, zlibCrc(encoded));
  appendU32(signature, zlibCrc(start));
  append(signature, start);

  ASSERT_EQ(archive.size(), 32 + packSize + plain.size() + encoded.size());
  EXPECT_EQ(Bytes(archive.begin(), archive.begin() + 32), signature);
  EXPECT_EQ(archive[32 + packSize], 0x01);
  EXPECT_EQ(archive[32 + nextHeaderOffset], 0x17);
  EXPECT_EQ(Bytes(archive.begin() + 32 + static_cast<std::ptrdiff_t>(packSize),
                  archive.begin() + 32 + static_cast<std::ptrdiff_t>(nextHeaderOffset)),
            plain);
  EXPECT_EQ(
      Bytes(archive.begin() + 32 + static_cast<std::ptrdiff_t>(nextHeaderOffset), archive.end()),
      encoded);
}

TEST_F(SevenZipWriterTest, ArchiveOfOnlyEmptyFilesHasNoStreamsAndReadsBack) {
  putDeviceFile(u"\\src\\one", {});
  putDeviceFile(u"\\src\\two", {});
  SevenZipWriter writer;
  ASSERT_TRUE(writer.open(platform_, u"\\empty.7z"));
  ASSERT_TRUE(writer.addFile(u"\\src\\one", u"one"));
  ASSERT_TRUE(writer.addFile(u"\\src\\two", u"sub/two"));
  ASSERT_TRUE(writer.finish(nullptr));

  testing::ArchiveImage image(testing::readHostFile(shim::hostPathOf(u"\\empty.7z")));
  // N = 0 and an empty kSize list; no kCRC, which libarchive refuses when it
  // holds no values.
  const Bytes noStreams = {0x08, 0x0D, 0x00, 0x09, 0x00, 0x00};
  EXPECT_NE(std::search(image.plainHeader.begin(), image.plainHeader.end(), noStreams.begin(),
                        noStreams.end()),
            image.plainHeader.end());

  // Archives that keep an empty kCRC list read as well.
  testing::ArchiveImage withEmptyCrcList = image;
  ASSERT_TRUE(withEmptyCrcList.replaceInPlainHeader(
      noStreams, {0x08, 0x0D, 0x00, 0x09, 0x0A, 0x01, 0x00, 0x00}));
  // The plain header grew from six to eight bytes at this place, so its size and CRC, and the
  // signature's offset behind it, must be made anew before a reader sees them.
  withEmptyCrcList.seal();
  testing::writeHostFile(shim::hostPathOf(u"\\empty-crc.7z"), withEmptyCrcList.bytes());
  SevenZipReader reader;
  EXPECT_TRUE(reader.open(platform_, u"\\empty-crc.7z"));
  ASSERT_TRUE(reader.open(platform_, u"\\empty.7z"));
  std::vector<std::shared_ptr<SevenZipEntryInfo>> entries;
  reader.listEntries(entries);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1]->name, u"sub");
  EXPECT_EQ(entries[1]->isFolder, 1);
  EXPECT_EQ(entries[2]->isEmptyStream, 1);
  std::vector<std::uint8_t> bytes;
  // An entry without a stream is reported as a failure, not as success with no bytes.
  EXPECT_FALSE(reader.extractToBuffer(u"one", bytes));
}

TEST_F(SevenZipWriterTest, AddFileRefusesMissingSourcesAndUnsafeNames) {
  putDeviceFile(u"\\src\\a.txt", textBytes("a"));
  SevenZipWriter writer;
  ASSERT_TRUE(writer.open(platform_, u"\\a.7z"));
  EXPECT_FALSE(writer.addFile(u"\\src\\missing.txt", u"missing.txt"));
  for (const char16_t* name : {u"", u"/abs.txt", u"../up.txt", u"a/../../up.txt", u"C:x"}) {
    EXPECT_FALSE(writer.addFile(u"\\src\\a.txt", name));
  }
  // A refused name must leave no trace, not even a folder entry for the "a" in "a/../../up.txt".
  EXPECT_TRUE(writer.entries().empty());
  EXPECT_TRUE(writer.addFile(u"\\src\\a.txt", u"a.txt"));
  EXPECT_TRUE(writer.finish(nullptr));
}

// Adding the folder as "dir" succeeds but adds nothing, since dir/f.txt already brought that entry
// in; "other" is new and makes three. The file inside the source folder is not taken along.
TEST_F(SevenZipWriterTest, FolderSourcesBecomeOneFolderEntry) {
  putDeviceFile(u"\\src\\dir\\f.txt", textBytes("f"));
  SevenZipWriter writer;
  ASSERT_TRUE(writer.open(platform_, u"\\a.7z"));
  ASSERT_TRUE(writer.addFile(u"\\src\\dir\\f.txt", u"dir/f.txt"));
  ASSERT_TRUE(writer.addFile(u"\\src\\dir", u"dir"));
  ASSERT_TRUE(writer.addFile(u"\\src\\dir", u"other"));
  ASSERT_EQ(writer.entries().size(), 3u);
  EXPECT_EQ(writer.entries()[2]->name, u"other");
  EXPECT_EQ(writer.entries()[2]->isFolder, 1);
  EXPECT_EQ(writer.entries()[2]->size, 0u);
  EXPECT_TRUE(writer.finish(nullptr));
}

TEST_F(SevenZipWriterTest, SourceGoneBeforeFinishFailsAndRemovesTheArchive) {
  putDeviceFile(u"\\src\\a.txt", textBytes("first"));
  putDeviceFile(u"\\src\\b.txt", textBytes("second"));
  SevenZipWriter writer;
  ASSERT_TRUE(writer.open(platform_, u"\\gone.7z"));
  ASSERT_TRUE(writer.addFile(u"\\src\\a.txt", u"a.txt"));
  ASSERT_TRUE(writer.addFile(u"\\src\\b.txt", u"b.txt"));
  // addFile has accepted this file, yet finish still needs the source. The failure must not leave
  // a partial archive behind.
  std::filesystem::remove(shim::hostPathOf(u"\\src\\b.txt"));
  EXPECT_FALSE(writer.finish(nullptr));
  EXPECT_FALSE(std::filesystem::exists(shim::hostPathOf(u"\\gone.7z")));
  // Nothing is left open: finishing again has nothing to do.
  EXPECT_TRUE(writer.finish(nullptr));
}

// The size recorded by addFile decides. Ten bytes recorded and five found is an error; five
// recorded and ten found packs the first five, "01234".
TEST_F(SevenZipWriterTest, ShrunkSourceIsAReadErrorAndGrownSourceKeepsItsRecordedSize) {
  putDeviceFile(u"\\src\\a.txt", textBytes("0123456789"));
  SevenZipWriter writer;
  ASSERT_TRUE(writer.open(platform_, u"\\shrunk.7z"));
  ASSERT_TRUE(writer.addFile(u"\\src\\a.txt", u"a.txt"));
  putDeviceFile(u"\\src\\a.txt", textBytes("01234"));
  EXPECT_FALSE(writer.finish(nullptr));
  EXPECT_FALSE(std::filesystem::exists(shim::hostPathOf(u"\\shrunk.7z")));

  ASSERT_TRUE(writer.open(platform_, u"\\grown.7z"));
  ASSERT_TRUE(writer.addFile(u"\\src\\a.txt", u"a.txt"));
  putDeviceFile(u"\\src\\a.txt", textBytes("0123456789"));
  ASSERT_TRUE(writer.finish(nullptr));
  SevenZipReader reader;
  ASSERT_TRUE(reader.open(platform_, u"\\grown.7z"));
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(reader.extractToBuffer(u"a.txt", bytes));
  EXPECT_EQ(bytes, textBytes("01234"));
}

TEST_F(SevenZipWriterTest, ProgressRisesToOneHundredPercent) {
  putDeviceFile(u"\\src\\a.bin", testing::mixedBytes(300000, 1));
  putDeviceFile(u"\\src\\b.bin", testing::mixedBytes(200000, 2));
  SevenZipWriter writer;
  ASSERT_TRUE(writer.open(platform_, u"\\p.7z"));
  ASSERT_TRUE(writer.addFile(u"\\src\\a.bin", u"a.bin"));
  ASSERT_TRUE(writer.addFile(u"\\src\\b.bin", u"b.bin"));
  RecordingProgress progress;
  ASSERT_TRUE(writer.finish(&progress));
  ASSERT_FALSE(progress.values.empty());
  // Equal neighbours pass, so a percentage may be reported twice but must not fall.
  EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
  EXPECT_EQ(progress.values.back(), 100u);
}

TEST_F(SevenZipWriterTest, OpenStartsAFreshArchiveAfterFinishingTheOpenOne) {
  putDeviceFile(u"\\src\\a.txt", textBytes("a"));
  putDeviceFile(u"\\src\\b.txt", textBytes("b"));
  SevenZipWriter writer;
  ASSERT_TRUE(writer.open(platform_, u"\\first.7z"));
  ASSERT_TRUE(writer.addFile(u"\\src\\a.txt", u"a.txt"));
  // No finish comes before this call: open itself must complete first.7z, or the reader below
  // could not open it.
  ASSERT_TRUE(writer.open(platform_, u"\\second.7z"));
  ASSERT_TRUE(writer.addFile(u"\\src\\b.txt", u"b.txt"));
  ASSERT_TRUE(writer.finish(nullptr));

  for (const auto& [path, name] : std::map<std::u16string, std::u16string>{
           {u"\\first.7z", u"a.txt"}, {u"\\second.7z", u"b.txt"}}) {
    SevenZipReader reader;
    ASSERT_TRUE(reader.open(platform_, path.c_str()));
    std::vector<std::shared_ptr<SevenZipEntryInfo>> entries;
    reader.listEntries(entries);
    // One entry in each shows that a.txt did not carry over into the second archive.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->name, name.c_str());
  }
}

TEST_F(SevenZipWriterTest, FileCrc32MatchesZlibAndMarksUnreadableFiles) {
  const Bytes data = testing::mixedBytes(20000, 3);
  putDeviceFile(u"\\src\\data.bin", data);
  EXPECT_EQ(fileCrc32(platform_, u"\\src\\data.bin"), zlibCrc(data));
  putDeviceFile(u"\\src\\empty.bin", {});
  // An empty file gives 0, the CRC of no bytes, and so stays apart from the 0xFFFFFFFF of a
  // missing one.
  EXPECT_EQ(fileCrc32(platform_, u"\\src\\empty.bin"), 0u);
  EXPECT_EQ(fileCrc32(platform_, u"\\src\\missing.bin"), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace instlogic

/*
 * Runs SevenZipReader against archives from three sources: SevenZipWriter, a small archive changed
 * byte by byte, and the 7zz command-line tool. Most tests write an archive to the device folder,
 * open it with a reader and compare what extractAll hands to a recording visitor with the source
 * bytes. The refusal tests take the archive apart as an ArchiveImage, change a field and recompute
 * the checksums around it, so that the changed field is what the reader has to reject. Those byte
 * patterns depend on the exact names and sizes of the small file set. Tests that need 7zz or
 * bsdtar skip themselves when the tool is absent.
 */
#include "instlogic/sevenzip/SevenZipReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "instlogic/sevenzip/SevenZipWriter.h"
#include "instlogic/tests/SevenZipTestSupport.h"
#include "testsupport/DeviceFixture.h"

namespace instlogic {
namespace {

using testing::ArchiveImage;
using testing::Bytes;
using testing::SourceFile;
using testing::textBytes;

using EntryList = std::vector<std::shared_ptr<SevenZipEntryInfo>>;

// Records what extractAll hands over; answers beginEntry from a table (0 for
// names not in it).
class RecordingVisitor : public SevenZipVisitor {
 public:
  std::int32_t beginEntry(const CowString& name, std::uint64_t size) override {
    // writeData and endEntry get no name, so the name is kept here and what they receive is filed
    // under it. This relies on the reader finishing one entry before it begins the next.
    current = std::u16string(name.view());
    events.push_back("begin " + narrow(current) + " " + std::to_string(size));
    const auto answer = answers.find(current);
    return answer == answers.end() ? kReceiveEntry : answer->second;
  }
  std::int32_t writeData(std::uint32_t count, const std::uint8_t* bytes) override {
    // The map entry is created by the first block of data, so a name missing from received means
    // that writeData was not called for it. Later blocks are appended, which lets the reader
    // deliver a file in pieces.
    auto& data = received[current];
    data.insert(data.end(), bytes, bytes + count);
    return 0;
  }
  std::int32_t endEntry(std::uint64_t modificationTime, bool crcMatched) override {
    // The checksum verdict goes into the event text, so one comparison of events covers both the
    // order of the calls and the CRC results.
    events.push_back("end " + narrow(current) + (crcMatched ? " ok" : " mismatch"));
    times[current] = modificationTime;
    return 0;
  }
  void folderEntry(const CowString& name, const SevenZipEntryInfo& entry) override {
    EXPECT_EQ(entry.isFolder, 1);
    events.push_back("folder " + narrow(std::u16string(name.view())));
  }
  void reportProgress(std::uint32_t percent) override { progress.push_back(percent); }

  static std::string narrow(const std::u16string& text) {
    // The temporary strings live until the end of the return expression, long enough for the
    // std::string to copy the UTF-8 text.
    return zelutils::CowStringA(CowString(text.c_str()).c_str(), CP_UTF8).c_str();
  }

  // Filled by a test before extraction to make the reader skip an entry or stop at it.
  std::map<std::u16string, std::int32_t> answers;
  std::u16string current;
  std::vector<std::string> events;
  std::map<std::u16string, Bytes> received;
  std::map<std::u16string, std::uint64_t> times;
  std::vector<std::uint32_t> progress;
};

class SevenZipReaderTest : public testsupport::DeviceTest {
 protected:
  // The archive used by the refusal cases: a.txt, dir, dir/b.bin, empty.txt.
  Bytes smallArchive() {
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns Bytes.
    EXPECT_TRUE(testing::writeArchive(platform_, u"\\small.7z", smallFiles()));
    return testing::readHostFile(shim::hostPathOf(u"\\small.7z"));
  }

  // The byte patterns in the refusal cases are tied to this set. Twenty times "alpha" makes 100
  // bytes (0x64), and with the 200 of b.bin the unpacked stream has 300. The four names with their
  // terminators take 6 + 4 + 10 + 10 = 30 UTF-16 units, or 60 bytes, and one more byte in front
  // gives the names property its size 0x3D. A changed name, size or number of files means new
  // patterns.
  static std::vector<SourceFile> smallFiles() {
    std::string alpha;
    for (int i = 0; i < 20; ++i) alpha += "alpha";
    return {{u"a.txt", textBytes(alpha)},
            {u"dir/b.bin", testing::mixedBytes(200, 7)},
            {u"empty.txt", {}}};
  }

  // Overwrites the same device file on each call and uses a new reader, so no state passes from
  // one case to the next.
  bool opens(const Bytes& archive) {
    testing::writeHostFile(shim::hostPathOf(u"\\case.7z"), archive);
    SevenZipReader reader;
    return reader.open(platform_, u"\\case.7z");
  }

  std::shared_ptr<platform::PlatformAccess> platform_ = testing::devicePlatform();
};

struct Scenario {
  const char* what;
  std::vector<SourceFile> files;
};

// File sets shared by the round trip and the external tool test. Folders are not listed, as they
// follow from the slashes in the names.
std::vector<Scenario> scenarios() {
  std::vector<Scenario> result;
  result.push_back({"empty files and folders",
                    {{u"top.txt", textBytes("top")},
                     {u"a/empty1", {}},
                     {u"a/b/c/deep.txt", textBytes("deep")},
                     {u"a/b/empty2", {}},
                     {u"z.txt", textBytes("last")}}});
  result.push_back(
      {"one large file", {{u"big/large.bin", testing::mixedBytes(3 * 1024 * 1024 + 77, 11)}}});
  Scenario many{"many small files", {}};
  for (int i = 0; i < 300; ++i) {
    const std::string number = std::to_string(i);
    // The padding makes neighbouring sizes differ: i = 16 adds sixteen x, while i = 17 adds none.
    // Copying the digits char by char into a UTF-16 string works because they are ASCII.
    many.files.push_back(
        {u"many/" + std::u16string(number.begin(), number.end()) + u".txt",
         textBytes("file " + number + std::string(static_cast<std::size_t>(i % 17), 'x'))});
  }
  result.push_back(many);
  // U+1F600 lies outside the basic plane and takes two UTF-16 units, so this set also covers
  // surrogate pairs in names.
  result.push_back({"non-ASCII names",
                    {{u"Ünïcødé/日本語 €.txt", textBytes("nihongo")},
                     {u"Ünïcødé/\U0001F600.txt", textBytes("smile")},
                     {u"ß", {}}}});
  return result;
}

TEST_F(SevenZipReaderTest, WrittenArchivesReadBackEntryForEntryAndByteForByte) {
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.what);
    SevenZipWriter writer;
    ASSERT_TRUE(writer.open(platform_, u"\\round.7z"));
    std::map<std::u16string, Bytes> expected;
    for (const SourceFile& file : scenario.files) {
      std::u16string source = u"\\src\\" + file.name;
      // The device path needs backslashes, while the name stored in the archive keeps its forward
      // slashes.
      std::replace(source.begin(), source.end(), u'/', u'\\');
      testing::putDeviceFile(source, file.data);
      ASSERT_TRUE(writer.addFile(source.c_str(), file.name.c_str()));
      expected[file.name] = file.data;
    }
    ASSERT_TRUE(writer.finish(nullptr));

    SevenZipReader reader;
    ASSERT_TRUE(reader.open(platform_, u"\\round.7z"));
    EntryList entries;
    reader.listEntries(entries);
    // Both lists include the folders, so they can be compared index by index below. The size check
    // comes first because the loop indexes the writer's list with the reader's count.
    ASSERT_EQ(entries.size(), writer.entries().size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const SevenZipWriterEntry& written = *writer.entries()[i];
      EXPECT_EQ(entries[i]->name, written.name);
      EXPECT_EQ(entries[i]->size, written.size);
      EXPECT_EQ(entries[i]->modificationTime, written.modificationTime());
      EXPECT_EQ(entries[i]->isFolder, written.isFolder);
      // The conditional applies to the whole "or": a folder and a zero-length file both count as
      // an empty stream.
      EXPECT_EQ(entries[i]->isEmptyStream, written.isFolder || written.size == 0 ? 1 : 0);
      // The CRC is compared only where there is data for it to cover.
      if (written.size != 0) {
        EXPECT_EQ(entries[i]->crc32, written.crc32);
      }
    }

    RecordingVisitor visitor;
    ASSERT_TRUE(reader.extractAll(visitor));
    for (const auto& [name, data] : expected) {
      // An empty file must not lead to a writeData call, hence the check for a missing map entry.
      // Using operator[] here would create the entry.
      if (data.empty()) {
        EXPECT_EQ(visitor.received.count(name), 0u);
      } else {
        EXPECT_EQ(visitor.received[name], data) << RecordingVisitor::narrow(name);
      }
    }
    for (const std::string& event : visitor.events)
      EXPECT_EQ(event.find("mismatch"), std::string::npos);
    EXPECT_TRUE(std::is_sorted(visitor.progress.begin(), visitor.progress.end()));
    // Sorted and without equal neighbours together mean strictly rising: 10, 20, 20 would pass the
    // check above but fail here.
    EXPECT_EQ(std::adjacent_find(visitor.progress.begin(), visitor.progress.end()),
              visitor.progress.end());
    EXPECT_EQ(visitor.progress.back(), 100u);

    // One entry into memory; an empty file has no data to give.
    for (const SourceFile& file : scenario.files) {
      Bytes bytes;
      // Runs on the reader that has just extracted everything, so it also shows that a reader can
      // be used again after extractAll.
      EXPECT_EQ(reader.extractToBuffer(file.name.c_str(), bytes), !file.data.empty());
      if (!file.data.empty()) {
        EXPECT_EQ(bytes, file.data);
      }
      if (file.name == u"many/3.txt") break;  // a few are enough
    }
    Bytes bytes;
    EXPECT_FALSE(reader.extractToBuffer(u"no such entry", bytes));
  }
}

TEST_F(SevenZipReaderTest, FoldersComeFirstThenTheDataInArchiveOrder) {
  ASSERT_TRUE(testing::writeArchive(platform_, u"\\small.7z", smallFiles()));
  SevenZipReader reader;
  ASSERT_TRUE(reader.open(platform_, u"\\small.7z"));
  RecordingVisitor visitor;
  ASSERT_TRUE(reader.extractAll(visitor));
  // The folder is reported before a.txt although the archive lists a.txt first. The file empty.txt
  // causes no event at all, so a visitor learns of it only through listEntries.
  EXPECT_EQ(visitor.events,
            (std::vector<std::string>{"folder dir", "begin a.txt 100", "end a.txt ok",
                                      "begin dir/b.bin 200", "end dir/b.bin ok"}));
  EXPECT_EQ(visitor.times[u"a.txt"], testing::deviceModificationTime(u"\\src\\a.txt"));
}

// The archive with dir/b.bin's CRC-32 changed (and the headers sealed again).
Bytes withWrongCrcOfB(const Bytes& archive, const Bytes& b) {
  // The CRC is found by searching the plain header for its four bytes, not by a fixed position.
  // Sealing again keeps the header checksums valid, so open still succeeds and the mismatch shows
  // up only when the data is decoded.
  ArchiveImage image(archive);
  Bytes crc(4);
  testing::putU32(crc, 0, testing::crcOf(b, 0, b.size()));
  Bytes wrong = crc;
  wrong[0] ^= 0xFF;
  EXPECT_TRUE(image.replaceInPlainHeader(crc, wrong));
  image.seal();
  return image.bytes();
}

TEST_F(SevenZipReaderTest, CrcMismatchStopsAtThatEntryEvenWhenItIsSkipped) {
  const Bytes archive = withWrongCrcOfB(smallArchive(), smallFiles()[1].data);
  testing::writeHostFile(shim::hostPathOf(u"\\bad.7z"), archive);
  SevenZipReader reader;
  ASSERT_TRUE(reader.open(platform_, u"\\bad.7z"));

  RecordingVisitor receiving;
  // The mismatch can be known only after the last byte of the entry, so the visitor has received
  // all 200 bytes by the time endEntry reports it and extractAll returns false.
  EXPECT_FALSE(reader.extractAll(receiving));
  EXPECT_EQ(receiving.events,
            (std::vector<std::string>{"folder dir", "begin a.txt 100", "end a.txt ok",
                                      "begin dir/b.bin 200", "end dir/b.bin mismatch"}));
  // The bytes delivered before stay with the visitor.
  EXPECT_EQ(receiving.received[u"dir/b.bin"], smallFiles()[1].data);

  RecordingVisitor skipping;
  skipping.answers[u"dir/b.bin"] = kSkipEntry;
  // A skipped entry gets neither writeData nor endEntry, so the return value is the one sign of
  // the mismatch here.
  EXPECT_FALSE(reader.extractAll(skipping));
  EXPECT_EQ(skipping.events.back(), "begin dir/b.bin 200");
  EXPECT_EQ(skipping.received.count(u"dir/b.bin"), 0u);

  Bytes bytes;
  // The wrong CRC belongs to the later entry and must not spoil a.txt, whose data comes before it.
  EXPECT_TRUE(reader.extractToBuffer(u"a.txt", bytes));
  EXPECT_FALSE(reader.extractToBuffer(u"dir/b.bin", bytes));
}

TEST_F(SevenZipReaderTest, VisitorAnswersStopTheExtraction) {
  ASSERT_TRUE(testing::writeArchive(platform_, u"\\small.7z", smallFiles()));
  SevenZipReader reader;
  ASSERT_TRUE(reader.open(platform_, u"\\small.7z"));

  RecordingVisitor stopping;
  stopping.answers[u"a.txt"] = kStopExtraction;
  EXPECT_FALSE(reader.extractAll(stopping));
  // Stopping ends the run without an endEntry call for the entry that was begun.
  EXPECT_EQ(stopping.events, (std::vector<std::string>{"folder dir", "begin a.txt 100"}));
  EXPECT_TRUE(stopping.received.empty());

  RecordingVisitor skipping;
  skipping.answers[u"a.txt"] = kSkipEntry;
  EXPECT_TRUE(reader.extractAll(skipping));
  EXPECT_EQ(skipping.received.count(u"a.txt"), 0u);
  // Both files are parts of one compressed stream, b.bin from byte 100 on. The reader must still
  // decode the skipped a.txt, or these bytes would come out wrong.
  EXPECT_EQ(skipping.received[u"dir/b.bin"], smallFiles()[1].data);

  // A nonzero result from writeData must end the extraction before endEntry. The override is
  // private here, yet the reader still reaches it through the virtual call on the base class.
  class RefusingWrites : public RecordingVisitor {
    std::int32_t writeData(std::uint32_t, const std::uint8_t*) override { return 1; }
  } refusing;
  EXPECT_FALSE(reader.extractAll(refusing));
  EXPECT_EQ(refusing.events.back(), "begin a.txt 100");
}

TEST_F(SevenZipReaderTest, CorruptPackedDataFailsTheExtractionCleanly) {
  const Bytes original = smallArchive();
  // The packed data starts right after the 32-byte signature header, so the loop changes one
  // packed byte at a time.
  for (std::size_t offset = 32; offset < 32 + ArchiveImage(original).packed.size(); ++offset) {
    Bytes archive = original;
    archive[offset] ^= 0x55;
    testing::writeHostFile(shim::hostPathOf(u"\\corrupt.7z"), archive);
    SevenZipReader reader;
    // Opening must succeed, since the headers are intact and the packed data is not looked at
    // until extraction.
    ASSERT_TRUE(reader.open(platform_, u"\\corrupt.7z"));
    RecordingVisitor visitor;
    // The decoder or a CRC-32 notices the change, unless it lies in the
    // range coder's final bytes and changes nothing that is decoded.
    if (reader.extractAll(visitor)) {
      EXPECT_EQ(visitor.received[u"a.txt"], smallFiles()[0].data) << offset;
      EXPECT_EQ(visitor.received[u"dir/b.bin"], smallFiles()[1].data) << offset;
    } else {
      // An "ok" for a.txt is allowed, because the damage may lie behind it. An "ok" for b.bin is
      // not: it is the last entry with data, so nothing after it could have made the extraction
      // fail.
      for (const std::string& event : visitor.events) {
        EXPECT_EQ(event.find("end dir/b.bin ok"), std::string::npos) << offset;
      }
    }
  }
}

TEST_F(SevenZipReaderTest, ArchivesOutsideTheSubsetAreRefused) {
  const Bytes original = smallArchive();
  // Shows that the unchanged archive opens, so a refusal below comes from the change made.
  ASSERT_TRUE(opens(original));

  using Change = std::function<void(ArchiveImage&)>;
  // Builds a change that swaps one byte pattern in the plain header and recomputes the checksums,
  // so the parser itself has to refuse the result. The patterns are captured by value because the
  // returned function outlives this call. A pattern that is not found is reported as a failure, as
  // the case would otherwise test nothing.
  const auto plainChange = [](Bytes pattern, Bytes replacement) -> Change {
    return [pattern, replacement](ArchiveImage& image) {
      ASSERT_TRUE(image.replaceInPlainHeader(pattern, replacement));
      image.seal();
    };
  };
  // Names are stored as UTF-16 with the low byte first. The replacement names in the cases have
  // five units like "a.txt", so the size of the names property stays right.
  const auto name = [](const std::u16string& text) {
    Bytes bytes;
    for (const char16_t unit : text) {
      bytes.push_back(static_cast<std::uint8_t>(unit));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
  };
  // Bits in the empty-stream byte run from the highest down, in the order a.txt, dir, dir/b.bin,
  // empty.txt. 0x50 marks dir and empty.txt. 0x40 marks dir alone, leaving three entries with data
  // for two streams. 0x90 marks a.txt and empty.txt, so the count of two still fits but dir gets
  // data.
  const struct {
    // Shown when a case fails, since the loop shares one expectation.
    const char* what;
    // Long counts use the 7z variable-length form: the leading one bits of the first byte tell how
    // many bytes follow, low byte first, and its remaining bits are the highest part. So 0x81 0x2C
    // is 256 + 44 = 300, 0xE4 with three zero bytes is 4 * 2^24 = 67108864, and 0xE3 with three
    // 0xFF bytes is one less. In the cases that lack a property, 0x19 replaces its type while the
    // size stays, so the parser can step over it and must notice the absence itself.
    Change change;
  } cases[] = {
      {"minor version 3",
       [](ArchiveImage& image) {
         image.signature[7] = 3;
         // The start header is sealed again so that a bad checksum cannot be the reason for the
         // refusal.
         image.sealSignature();
       }},
      {"major version 1",
       [](ArchiveImage& image) {
         image.signature[6] = 1;
         image.sealSignature();
       }},
      {"bad signature",
       [](ArchiveImage& image) {
         image.signature[0] = 'x';
         image.sealSignature();
       }},
      {"LZMA-coded encoded header",
       [](ArchiveImage& image) {
         const Bytes folder = {0x0B, 0x01, 0x00, 0x01, 0x01, 0x00};
         const auto at = std::search(image.encodedHeader.begin(), image.encodedHeader.end(),
                                     folder.begin(), folder.end());
         ASSERT_NE(at, image.encodedHeader.end());
         // The coder's first byte holds the length of its ID in the low bits and a flag for
         // properties in 0x20. It changes from a one-byte ID without properties to a three-byte ID
         // with them.
         at[4] = 0x23;
         image.sealSignature();
       }},
      {"wrong StartHeaderCRC", [](ArchiveImage& image) { image.signature[8] ^= 1; }},
      {"wrong NextHeaderCRC",
       [](ArchiveImage& image) {
         image.sealSignature();
         image.signature[28] ^= 1;
         // The NextHeaderCRC lies inside the 20 bytes from offset 12 that the StartHeaderCRC at
         // offset 8 covers. Without this update the reader would already refuse the start header
         // and the later check would go untested.
         testing::putU32(image.signature, 8, testing::crcOf(image.signature, 12, 20));
       }},
      {"wrong plain header CRC",
       [](ArchiveImage& image) {
         // The stored CRC of the plain header is followed by two end markers, so the sixth byte
         // from the end is the first byte of that CRC.
         image.encodedHeader[image.encodedHeader.size() - 6] ^= 1;
         image.sealSignature();
       }},
      {"NextHeaderSize beyond the file",
       [](ArchiveImage& image) {
         testing::putU64(image.signature, 20, std::uint64_t{1} << 31);
         testing::putU32(image.signature, 8, testing::crcOf(image.signature, 12, 20));
       }},
      {"NextHeaderOffset beyond the file",
       [](ArchiveImage& image) {
         // The value is 2^64 - 9. Adding the 32 bytes of the signature header wraps round to 23,
         // which would look like a position inside the file if the sum were not guarded against
         // overflow.
         testing::putU64(image.signature, 12, ~std::uint64_t{0} - 8);
         testing::putU32(image.signature, 8, testing::crcOf(image.signature, 12, 20));
       }},
      {"sizes above the unpack size", plainChange({0x0C, 0x81, 0x2C}, {0x0C, 0x10})},
      {"two folders", plainChange({0x07, 0x0B, 0x01}, {0x07, 0x0B, 0x02})},
      {"coder other than LZMA", plainChange({0x23, 0x03, 0x01, 0x01}, {0x23, 0x04, 0x01, 0x08})},
      {"file count at the limit",
       plainChange({0x00, 0x05, 0x04, 0x0E}, {0x00, 0x05, 0xE4, 0x00, 0x00, 0x00, 0x0E})},
      {"file count beyond the header",
       plainChange({0x00, 0x05, 0x04, 0x0E}, {0x00, 0x05, 0xE3, 0xFF, 0xFF, 0xFF, 0x0E})},
      {"more files with data than streams", plainChange({0x0E, 0x01, 0x50}, {0x0E, 0x01, 0x40})},
      {"a folder with data", plainChange({0x0E, 0x01, 0x50}, {0x0E, 0x01, 0x90})},
      {"kEnd in place of kName",
       plainChange({0x0F, 0x01, 0x40, 0x11}, {0x0F, 0x01, 0x40, 0x00, 0x11})},
      {"name going up", plainChange(name(u"a.txt"), name(u"../ab"))},
      {"absolute name", plainChange(name(u"a.txt"), name(u"/atxt"))},
      {"name with a drive", plainChange(name(u"a.txt"), name(u"C:txt"))},
      {"external names", plainChange({0x11, 0x3D, 0x00}, {0x11, 0x3D, 0x01})},
      {"times not all defined", plainChange({0x14, 0x22, 0x01}, {0x14, 0x22, 0x00})},
      {"attributes of the wrong size", plainChange({0x15, 0x12}, {0x15, 0x13})},
      {"kEmptyStream twice", plainChange({0x0F, 0x01, 0x40}, {0x0E, 0x01, 0x50})},
      {"no kName", plainChange({0x11, 0x3D, 0x00}, {0x19, 0x3D, 0x00})},
      {"no kMTime", plainChange({0x14, 0x22, 0x01}, {0x19, 0x22, 0x01})},
      {"no kWinAttributes", plainChange({0x15, 0x12, 0x01}, {0x19, 0x12, 0x01})},
      {"two streams without kSize",
       plainChange({0x08, 0x0D, 0x02, 0x09, 0x64}, {0x08, 0x0D, 0x02})},
      {"plain header at the next-header position with a wrong CRC",
       [](ArchiveImage& image) {
         // Puts the plain header where the encoded one was, then breaks its CRC as above. The same
         // layout with a right CRC is among the accepted cases.
         image.encodedHeader = image.plainHeader;
         image.sealSignature();
         image.signature[28] ^= 1;
         testing::putU32(image.signature, 8, testing::crcOf(image.signature, 12, 20));
       }},
  };
  for (const auto& c : cases) {
    // Starts from the original each time, so changes do not add up.
    ArchiveImage image(original);
    c.change(image);
    EXPECT_FALSE(opens(image.bytes())) << c.what;
  }

  // Properties the reader does not know are passed over, kEmptyFile included.
  const struct {
    // These cases guard against a reader that is too strict: each differs from our writer's layout
    // but must still open.
    const char* what;
    Change change;
  } accepted[] = {
      {"unknown property before kName",
       plainChange({0x0F, 0x01, 0x40, 0x11}, {0x0F, 0x01, 0x40, 0x19, 0x02, 0xAA, 0xBB, 0x11})},
      {"no kEmptyFile", plainChange({0x0F, 0x01, 0x40, 0x11}, {0x11})},
      {"kWinAttributes before kName with a Unix mode in the high half",
       [](ArchiveImage& image) {
         const Bytes pattern = {0x15, 0x12, 0x01, 0x00};
         const auto at = std::search(image.plainHeader.begin(), image.plainHeader.end(),
                                     pattern.begin(), pattern.end());
         ASSERT_NE(at, image.plainHeader.end());
         // The property takes 20 bytes: type, size, two flag bytes and four attributes of four
         // bytes. It is copied out before the erase, which invalidates the iterator.
         Bytes attributes(at, at + 20);
         for (std::size_t value = 4; value < attributes.size(); value += 4) {
           // Bytes 2 and 3 of an attribute are its high half, low byte first, giving 0x81A4. That
           // is octal 100644, a regular file with mode 644, and it must not disturb how the low
           // half is read.
           attributes[value + 2] = 0xA4;
           attributes[value + 3] = 0x81;
         }
         image.plainHeader.erase(at, at + 20);
         const Bytes names = {0x11, 0x3D, 0x00};
         const auto place = std::search(image.plainHeader.begin(), image.plainHeader.end(),
                                        names.begin(), names.end());
         ASSERT_NE(place, image.plainHeader.end());
         image.plainHeader.insert(place, attributes.begin(), attributes.end());
         image.seal();
       }},
      {"the plain header at the next-header position",
       [](ArchiveImage& image) {
         image.encodedHeader = image.plainHeader;
         image.sealSignature();
       }},
      {"Copy coder with a property byte",
       [](ArchiveImage& image) {
         const Bytes plain = {0x01, 0x00, 0x0C};
         const Bytes withProperty = {0x21, 0x00, 0x01, 0x01, 0x0C};
         const auto at = std::search(image.encodedHeader.begin(), image.encodedHeader.end(),
                                     plain.begin(), plain.end());
         ASSERT_NE(at, image.encodedHeader.end());
         // The erase returns the position after the removed bytes, and the longer coder record
         // goes in there. It has the property flag set, a one-byte ID, a property size of 1 and
         // the property itself.
         image.encodedHeader.insert(image.encodedHeader.erase(at, at + 3), withProperty.begin(),
                                    withProperty.end());
         image.sealSignature();
       }},
  };
  for (const auto& c : accepted) {
    ArchiveImage image(original);
    c.change(image);
    EXPECT_TRUE(opens(image.bytes())) << c.what;
  }
}

TEST_F(SevenZipReaderTest, TruncatedArchivesFailAtEveryLength) {
  const Bytes archive = smallArchive();
  // Stops one byte short of the full length. The header that the signature points to lies at the
  // end of the file, so even the longest of these cuts damages it.
  for (std::size_t length = 0; length < archive.size(); ++length) {
    EXPECT_FALSE(
        opens(Bytes(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(length))))
        << length;
  }
  SevenZipReader reader;
  EXPECT_FALSE(reader.open(platform_, u"\\missing.7z"));
  RecordingVisitor visitor;
  // A reader that failed to open must stay usable: extraction reports failure and the list stays
  // empty.
  EXPECT_FALSE(reader.extractAll(visitor));
  EntryList entries;
  reader.listEntries(entries);
  EXPECT_TRUE(entries.empty());
}

// Real 7-Zip and libarchive accept what we write: 7zz tests each archive,
// bsdtar extracts exactly our files.
TEST_F(SevenZipReaderTest, ExternalToolsAcceptAndExtractOurArchives) {
  if (!testing::toolAvailable("7zz") || !testing::toolAvailable("bsdtar")) {
    GTEST_SKIP() << "7zz or bsdtar not on PATH: install the 7zip and libarchive-tools packages "
                    "(scripts/install-deps.sh)";
  }
  std::vector<Scenario> all = scenarios();
  all.push_back({"small", smallFiles()});
  // An archive without any packed data, which the shared scenarios do not cover.
  all.push_back({"only empty files", {{u"e1", {}}, {u"d/e2", {}}}});
  for (const Scenario& scenario : all) {
    SCOPED_TRACE(scenario.what);
    std::filesystem::remove_all(shim::hostPathOf(u"\\src"));
    ASSERT_TRUE(testing::writeArchive(platform_, u"\\tools.7z", scenario.files));
    const auto archive = shim::hostPathOf(u"\\tools.7z");
    std::string output;
    EXPECT_EQ(testing::runCommand("7zz t " + testing::quoted(archive), output), 0) << output;

    const auto out = deviceFolder() / "bsdtar-out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    ASSERT_EQ(testing::runCommand(
                  "bsdtar -xf " + testing::quoted(archive) + " -C " + testing::quoted(out), output),
              0)
        << output;
    // Counting the regular files catches extra ones, which the comparison by name below would
    // miss.
    std::size_t files = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(out)) {
      if (item.is_regular_file()) ++files;
    }
    EXPECT_EQ(files, scenario.files.size());
    for (const SourceFile& file : scenario.files) {
      const auto path = out / std::filesystem::path(file.name);
      EXPECT_EQ(testing::readHostFile(path), file.data) << path;
    }
  }
}

// The tool's default archives (LZMA2, a compressed header), its plain header
// with LZMA2, and LZMA with a compressed header stay refused. (The tool leaves
// a header plain when compressing gains nothing, so there are enough files
// here for it to compress.)
TEST_F(SevenZipReaderTest, ArchivesOfThe7ZipToolOutsideTheSubsetAreRefused) {
  if (!testing::toolAvailable("7zz")) GTEST_SKIP() << "7zz not on PATH: install the 7zip package";
  for (int i = 0; i < 40; ++i) {
    const std::string name = "file_number_" + std::to_string(i) + ".txt";
    testing::putDeviceFile(u"\\src\\" + std::u16string(name.begin(), name.end()),
                           textBytes("made by the tool " + std::to_string(i)));
  }
  const auto source = shim::hostPathOf(u"\\src");
  for (const std::string options : {"-t7z", "-t7z -mhc=off", "-t7z -m0=LZMA -mx=5 -ms=on"}) {
    SCOPED_TRACE(options);
    const auto archive = shim::hostPathOf(u"\\tool.7z");
    // Removes the archive of the previous options, so the file tested was made with the current
    // ones.
    std::filesystem::remove(archive);
    std::string output;
    ASSERT_EQ(testing::archiveWithTool(source, archive, options, output), 0) << output;
    SevenZipReader reader;
    EXPECT_FALSE(reader.open(platform_, u"\\tool.7z"));
  }
}

// What the tool writes with our subset's options reads like our own archive of
// the same files: names, sizes, times, CRC values and bytes. The tool lists
// empty entries first, so the two are compared by name.
TEST_F(SevenZipReaderTest, ArchivesOfThe7ZipToolWithTheSubsetReadLikeOurs) {
  if (!testing::toolAvailable("7zz")) GTEST_SKIP() << "7zz not on PATH: install the 7zip package";
  struct ToolScenario {
    const char* what;
    std::vector<SourceFile> files;
    std::vector<std::u16string> emptyFolders;
  };
  const ToolScenario toolScenarios[] = {
      {"folders and empty files",
       {{u"settings.xml", textBytes("<Backup/>")},
        {u"Data/x.bin", testing::mixedBytes(100000, 5)},
        {u"Data/empty.txt", {}},
        {u"Data/sub/d.txt", textBytes("deep")}},
       {u"Data/nothing"}},
      {"files only",
       {{u"a.txt", textBytes("alpha")},
        {u"b.bin", testing::mixedBytes(9000, 6)},
        {u"c.txt", textBytes("gamma")}},
       {}},
      {"a single file", {{u"one.txt", textBytes("only one")}}, {}},
  };
  for (const ToolScenario& scenario : toolScenarios) {
    SCOPED_TRACE(scenario.what);
    std::filesystem::remove_all(shim::hostPathOf(u"\\src"));
    std::filesystem::remove(shim::hostPathOf(u"\\ours.7z"));
    std::filesystem::remove(shim::hostPathOf(u"\\tool.7z"));
    // Also places the source files under \src, where the tool picks them up afterwards. The empty
    // folders are created after this step, so our archive does not contain them and the tool's
    // does.
    ASSERT_TRUE(testing::writeArchive(platform_, u"\\ours.7z", scenario.files));
    for (const std::u16string& folder : scenario.emptyFolders) {
      std::filesystem::create_directories(shim::hostPathOf(u"\\src\\" + folder));
    }
    std::string output;
    ASSERT_EQ(testing::archiveWithTool(shim::hostPathOf(u"\\src"), shim::hostPathOf(u"\\tool.7z"),
                                       testing::kToolSubsetOptions, output),
              0)
        << output;

    const auto read = [this](const char16_t* path,
                             std::map<std::u16string, SevenZipEntryInfo>& files,
                             std::set<std::u16string>& folders, RecordingVisitor& visitor) {
      SevenZipReader reader;
      ASSERT_TRUE(reader.open(platform_, path));
      EntryList entries;
      reader.listEntries(entries);
      for (const auto& entry : entries) {
        const std::u16string name(entry->name.view());
        if (entry->isFolder != 0) {
          folders.insert(name);
        } else {
          // Copies the entry, so that the result does not depend on the reader, which is gone when
          // the lambda returns.
          files[name] = *entry;
        }
      }
      ASSERT_TRUE(reader.extractAll(visitor));
    };
    std::map<std::u16string, SevenZipEntryInfo> ourFiles;
    std::map<std::u16string, SevenZipEntryInfo> toolFiles;
    std::set<std::u16string> ourFolders;
    std::set<std::u16string> toolFolders;
    RecordingVisitor ourData;
    RecordingVisitor toolData;
    read(u"\\ours.7z", ourFiles, ourFolders, ourData);
    read(u"\\tool.7z", toolFiles, toolFolders, toolData);

    ASSERT_EQ(toolFiles.size(), ourFiles.size());
    for (const auto& [name, ours] : ourFiles) {
      SCOPED_TRACE(RecordingVisitor::narrow(name));
      // Checked first because at() throws for a missing name.
      ASSERT_EQ(toolFiles.count(name), 1u);
      const SevenZipEntryInfo& tool = toolFiles.at(name);
      EXPECT_EQ(tool.size, ours.size);
      EXPECT_EQ(tool.modificationTime, ours.modificationTime);
      EXPECT_EQ(tool.isEmptyStream, ours.isEmptyStream);
      EXPECT_EQ(tool.crc32, ours.crc32);
    }
    // Compares names and bytes of the files with data in one step. Empty files are missing from
    // both maps.
    EXPECT_EQ(toolData.received, ourData.received);
    // Checked in one direction only, since the tool's archive may hold more folders than ours,
    // such as Data/nothing.
    for (const std::u16string& folder : ourFolders) EXPECT_EQ(toolFolders.count(folder), 1u);
    for (const std::u16string& folder : scenario.emptyFolders) {
      EXPECT_EQ(toolFolders.count(folder), 1u);
    }
  }
}

}  // namespace
}  // namespace instlogic

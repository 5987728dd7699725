/*
 * Writes payloads with PackageWriter and checks them by loading the result into a PayloadArchive,
 * so writer and reader must agree on the layout. Entries are added first and finish then completes
 * the payload with the catalogue and footer, which is also where the output is closed. The output
 * is a byte vector, a stream that runs out of room, or a file on the test device. The failure
 * cases check at which of the two steps an error shows and that its code is kPayloadWriteError.
 */
#include "instlogic/payload/PackageWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "instlogic/payload/FileOutputStream.h"
#include "instlogic/payload/PayloadArchive.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/PayloadBuilder.h"
#include "testsupport/RecordingPlatformAccess.h"

namespace instlogic {
namespace {

using testsupport::Bytes;

// Accepts `limit` bytes, then fails; records whether it was closed.
class FailingOutputStream : public OutputStream {
 public:
  explicit FailingOutputStream(std::size_t limit) : limit_(limit) {}
  bool write(std::uint32_t count, const std::uint8_t* data) override {
    // A write that would cross the limit is refused whole and leaves nothing behind, so a later,
    // smaller write can still fit.
    if (bytes.size() + count > limit_) return false;
    bytes.insert(bytes.end(), data, data + count);
    return true;
  }
  bool close() override {
    ++closes;
    return true;
  }
  Bytes bytes;
  int closes = 0;

 private:
  std::size_t limit_;
};

class PackageWriterTest : public testsupport::DeviceTest {
 protected:
  Bytes hostFile(const char* name) {
    std::ifstream in(deviceFsRoot() / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Replaces an earlier file of that name. The file lies under the device's root, so "p.kires"
  // written here is opened by the archive as "\p.kires".
  void writeHostFile(const char* name, const Bytes& bytes) {
    std::filesystem::create_directories(deviceFsRoot());
    std::ofstream(deviceFsRoot() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  std::shared_ptr<testsupport::DevicePlatformAccess> device_ =
      std::make_shared<testsupport::DevicePlatformAccess>();
};

TEST_F(PackageWriterTest, EmptyPayloadIsAFooterAlone) {
  Bytes file;
  testsupport::VectorOutputStream output(file);
  PackageWriter writer(device_, output, 0);
  int error = -1;
  ASSERT_TRUE(writer.finish(error));
  EXPECT_EQ(error, kPayloadOk);
  ASSERT_EQ(file.size(), kPayloadFooterSize);
  PayloadFooter footer;
  ASSERT_TRUE(footer.decode(file.data()));
  EXPECT_EQ(footer.entryCount, 0u);
  EXPECT_EQ(footer.dataSize, 0u);
  EXPECT_EQ(footer.catalogueSize, 0u);
  zelutils::Adler32 sum;
  // Without records the sum covers just the first 40 of the footer's 48 bytes.
  sum.update(40, file.data());
  EXPECT_EQ(footer.checksum, sum.value());

  writeHostFile("empty.kires", file);
  PayloadArchive archive(*device_);
  EXPECT_TRUE(archive.load(u"\\empty.kires", error));
  EXPECT_EQ(archive.entryCount(), 0u);
}

TEST_F(PackageWriterTest, EmptyEntryAndNamesUpToTheLimit) {
  // 65535 units is the longest name that finish accepts; one unit more is tested below.
  const CowString longest(std::u16string(65535, u'n').c_str());
  Bytes file;
  testsupport::VectorOutputStream output(file);
  PackageWriter writer(device_, output, 0);
  const Bytes content = testsupport::bytesOf("abc");
  MemoryInputStream first(content);
  const Bytes nothing;
  MemoryInputStream empty(nothing);
  MemoryInputStream named(content);
  int error = -1;
  ASSERT_TRUE(writer.addEntry(u"First", CompressionStored, first, 3, error));
  ASSERT_TRUE(writer.addEntry(u"", CompressionStored, empty, 0, error));
  // The three bytes are no zlib stream and do not unpack to 77 bytes. The writer stores what it is
  // handed and records the kind and size as told, and verifying the entry does not unpack it.
  ASSERT_TRUE(writer.addEntry(longest, CompressionZlib, named, 77, error));
  ASSERT_TRUE(writer.finish(error));

  writeHostFile("p.kires", file);
  PayloadArchive archive(*device_);
  ASSERT_TRUE(archive.load(u"\\p.kires", error));
  ASSERT_EQ(archive.entryCount(), 3u);
  const CatalogueEntry& emptyEntry = archive.getEntry(1);
  EXPECT_EQ(emptyEntry.name, CowString());
  // An empty entry still gets the position reached so far, here right behind the three bytes of
  // "First".
  EXPECT_EQ(emptyEntry.offset, 3u);
  EXPECT_EQ(emptyEntry.storedSize, 0u);
  // The sum of no bytes is not zero; standard Adler-32 would give 1 here.
  EXPECT_EQ(emptyEntry.checksum, 0x00010000u);
  EXPECT_TRUE(archive.verifyEntry(u"", error));
  const CatalogueEntry& longEntry = archive.getEntry(2);
  EXPECT_EQ(longEntry.name, longest);
  EXPECT_EQ(longEntry.compressionKind, CompressionZlib);
  EXPECT_EQ(longEntry.size, 77u);
  EXPECT_TRUE(archive.verifyEntry(longest, error));
}

TEST_F(PackageWriterTest, NameOfMoreThan65535UnitsFailsAndStillCloses) {
  // There is room for a mebibyte, so a full output cannot be the cause: even at two bytes a unit
  // the name takes 131072 bytes.
  FailingOutputStream output(1 << 20);
  PackageWriter writer(device_, output, 0);
  const Bytes content = testsupport::bytesOf("abc");
  MemoryInputStream input(content);
  int error = -1;
  // The entry itself is accepted; the name is refused when finish writes the catalogue.
  ASSERT_TRUE(writer.addEntry(CowString(std::u16string(65536, u'n').c_str()), CompressionStored,
                              input, 3, error));
  EXPECT_FALSE(writer.finish(error));
  EXPECT_EQ(error, kPayloadWriteError);
  EXPECT_EQ(output.closes, 1);
}

TEST_F(PackageWriterTest, FailingOutputIsError101) {
  const Bytes content(40000, 0x5A);
  // The payload: 40000 data bytes, a 46-byte record, the 48-byte footer.
  const struct {
    std::size_t limit;
    bool added;
    bool finished;
  } cases[] = {
      {0, false, false},
      // The failed entry has no record: the footer of an empty payload fits.
      {20000, false, true},
      {40000, true, false},
      {40000 + 46 + 40, true, false},
      {40000 + 46 + 48, true, true},
  };
  // The limits stop the writer in turn at the first data, within the data, at the record and
  // within the footer; 40000 + 46 + 48 = 40094 bytes is the first that holds everything.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    FailingOutputStream output(c.limit);
    PackageWriter writer(device_, output, 0);
    MemoryInputStream input(content);
    int error = -1;
    EXPECT_EQ(writer.addEntry(u"Entry", CompressionStored, input, 40000, error), c.added);
    EXPECT_EQ(error, c.added ? kPayloadOk : kPayloadWriteError);
    // finish sets the error anew: with the limit 20000 it goes from kPayloadWriteError back to
    // kPayloadOk.
    EXPECT_EQ(writer.finish(error), c.finished);
    EXPECT_EQ(error, c.finished ? kPayloadOk : kPayloadWriteError);
    EXPECT_EQ(output.closes, 1);
  }
}

TEST_F(PackageWriterTest, InputShorterThanItsSizeIsError101) {
  class ShortInput : public InputStream {
   public:
    std::uint32_t size() override { return 100; }
    bool read(std::uint32_t maximum, std::uint8_t* buffer, std::uint32_t& got) override {
      // Half of what is asked for is delivered, and none when one byte is asked for, yet the read
      // reports success. The writer has to notice the shortage from the count.
      got = maximum / 2;
      std::fill(buffer, buffer + got, 1);
      return true;
    }
  } input;
  Bytes file;
  testsupport::VectorOutputStream output(file);
  PackageWriter writer(device_, output, 0);
  int error = -1;
  EXPECT_FALSE(writer.addEntry(u"Short", CompressionStored, input, 100, error));
  EXPECT_EQ(error, kPayloadWriteError);
  // The failed entry has no record; the payload is still complete.
  EXPECT_TRUE(writer.finish(error));
  writeHostFile("p.kires", file);
  PayloadArchive archive(*device_);
  EXPECT_TRUE(archive.load(u"\\p.kires", error));
  EXPECT_EQ(archive.entryCount(), 0u);
}

TEST_F(PackageWriterTest, FileOutputAppendsToAnExistingFile) {
  FileOutputStream missing;
  // Opening does not create the file.
  EXPECT_FALSE(missing.open(device_, u"\\missing.kires"));

  const Bytes image(1000, 0x4D);
  writeHostFile("setup.kires", image);
  FileOutputStream output;
  ASSERT_TRUE(output.open(device_, u"\\setup.kires"));
  EXPECT_EQ(output.startPosition(), 1000u);
  // The payload begins behind the 1000 bytes already there, and the archive must find it in the
  // longer file.
  PackageWriter writer(device_, output, output.startPosition());
  // The input is already packed; 5000 is the size after unpacking.
  const Bytes content = testsupport::lzmaCompress(Bytes(5000, 0x11));
  MemoryInputStream input(content);
  int error = -1;
  ASSERT_TRUE(writer.addEntry(u"Data", CompressionLzma, input, 5000, error));
  ASSERT_TRUE(writer.finish(error));

  const Bytes file = hostFile("setup.kires");
  EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin()));
  PayloadArchive archive(*device_);
  ASSERT_TRUE(archive.load(u"\\setup.kires", error));
  EXPECT_TRUE(archive.verifyEntry(u"Data", error));
  Bytes out;
  EXPECT_TRUE(archive.extractToBuffer(u"Data", out));
  EXPECT_EQ(out, Bytes(5000, 0x11));
}

TEST_F(PackageWriterTest, FailedFileWriteIsError101) {
  auto recorder = std::make_shared<testsupport::RecordingPlatformAccess>(device_);
  writeHostFile("setup.kires", {});
  FileOutputStream output;
  ASSERT_TRUE(output.open(recorder, u"\\setup.kires"));
  PackageWriter writer(recorder, output, 0);
  const Bytes content(100, 1);
  MemoryInputStream input(content);
  int error = -1;
  ASSERT_TRUE(writer.addEntry(u"Data", CompressionStored, input, 100, error));
  // Set after the entry was accepted, so that the failure falls into finish.
  recorder->failWrite(1);
  EXPECT_FALSE(writer.finish(error));
  EXPECT_EQ(error, kPayloadWriteError);
}

}  // namespace
}  // namespace instlogic

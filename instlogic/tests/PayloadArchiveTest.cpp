/*
 * Builds small payload files with PayloadBuilder, writes them below the host directory that stands
 * for the device's root, and checks what PayloadArchive reports and extracts after loading them by
 * device path. The fixture owns one platform and one archive. Tests that need a clean state for
 * each case make an archive of their own. The damage tests start from a good file, change single
 * fields at fixed offsets from its footer or catalogue, and usually put the footer's checksum
 * right again so that a later check is reached. The last tests cover where the payload is looked
 * for, use from two threads, and decoding started ahead of an extraction.
 */
#include "instlogic/payload/PayloadArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/PayloadBuilder.h"
#include "zelutils/formats/Digests.h"

namespace instlogic {
namespace {

using testsupport::Bytes;
using testsupport::Packing;
using testsupport::PayloadBuilder;

// In each group of 97 bytes the first 40 share one value and the other 57 change from byte to
// byte, so the data has both runs and noise for the compressors. With seed 1, bytes 0 to 39 are 1
// and byte 40 is 280 + 1, which the cast cuts to 25. The same size and seed give the same bytes
// again, so a test can rebuild the expected content instead of keeping it.
Bytes patterned(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i % 97 < 40 ? i / 97 : i * 7) + seed);
  return bytes;
}

std::uint32_t adler(const std::uint8_t* data, std::size_t count) {
  zelutils::Adler32 sum;
  sum.update(count, data);
  return sum.value();
}

class PayloadArchiveTest : public testsupport::DeviceTest {
 protected:
  // The directories are made first because names such as "App/setup.exe" have a parent that may
  // not exist yet. The stream is a temporary, so the file is flushed and closed when the statement
  // ends and a load right after it sees all bytes. An existing file is cut to the new content.
  void writeHostFile(const char* name, const Bytes& bytes) {
    std::filesystem::create_directories((deviceFsRoot() / name).parent_path());
    std::ofstream(deviceFsRoot() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // Returns the error code and also checks that the boolean result agrees with it, so callers need
  // to compare the code only. Starting from -1 shows up a load that leaves the code unset.
  int load(const char16_t* path) {
    int error = -1;
    const bool loaded = archive_.load(path, error);
    EXPECT_EQ(loaded, error == kPayloadOk);
    return error;
  }

  // Must stay declared before archive_, which is constructed from it and destroyed first.
  testsupport::DevicePlatformAccess platform_;
  PayloadArchive archive_{platform_};
};

// Entry offsets count from the start of the data area, not of the file. With 100 leading bytes,
// file position 100 + offset is where an entry's stored bytes begin.
TEST_F(PayloadArchiveTest, RoundTripOfEveryKindBehindAProgramImage) {
  const Bytes data = testsupport::bytesOf("<data Version=\"3\"/>");
  const Bytes program = patterned(70000, 1);
  const Bytes translation = patterned(9000, 2);
  const Bytes map = patterned(20000, 3);
  // The content has 234 bytes but the entry is added with a declared size of 62. The catalogue
  // must report 62 while extraction still gives all 234 bytes, so the recorded size must not be
  // used to cut or refuse the output.
  const Bytes redistInfo = patterned(234, 4);
  PayloadBuilder builder;
  builder.leadingBytes(patterned(100, 9))
      .add(u"Data", data)
      .add(u"Feature/Program/RX9", program, Packing::Lzma)
      .add(u"Translation_1031", translation, Packing::LzmaEndMark)
      .add(u"TranslationMap", map, Packing::Zlib)
      .add(u"ExtraData/Redist/RedistInfo", redistInfo, Packing::Lzma, 62)
      .add(u"Ordner/Übersicht \u540D", data)
      .add(u"Empty", {});
  const Bytes file = builder.build();
  writeHostFile("payload.bin", file);

  ASSERT_EQ(load(u"\\payload.bin"), kPayloadOk);
  EXPECT_EQ(archive_.path(), CowString(u"\\payload.bin"));
  ASSERT_EQ(archive_.entryCount(), 7u);
  EXPECT_EQ(archive_.footer().dataOffset, 100u);

  const struct {
    const char16_t* name;
    std::uint32_t kind;
    const Bytes* content;
    std::uint64_t size;
  } expected[] = {
      {u"Data", CompressionStored, &data, data.size()},
      {u"Feature/Program/RX9", CompressionLzma, &program, program.size()},
      {u"Translation_1031", CompressionLzma, &translation, translation.size()},
      {u"TranslationMap", CompressionZlib, &map, map.size()},
      {u"ExtraData/Redist/RedistInfo", CompressionLzma, &redistInfo, 62},
      {u"Ordner/Übersicht \u540D", CompressionStored, &data, data.size()},
      {u"Empty", CompressionStored, nullptr, 0},
  };
  // Running sum of the stored sizes so far. Entries lie back to back in the order they were added,
  // so it is the expected offset of the next entry and, after the loop, the size of the whole data
  // area.
  std::uint64_t dataSize = 0;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& e = expected[i];
    SCOPED_TRACE(testing::PrintToString(i));
    const CatalogueEntry& entry = archive_.getEntry(i);
    EXPECT_EQ(entry.name, CowString(e.name));
    EXPECT_EQ(archive_.findEntry(e.name), static_cast<int>(i));
    EXPECT_EQ(entry.compressionKind, e.kind);
    EXPECT_EQ(entry.size, e.size);
    EXPECT_EQ(entry.offset, dataSize);
    // An ASSERT, because the checksum and the raw comparison below index into the file with these
    // values and would read outside it if they were wrong.
    ASSERT_LE(100 + entry.offset + entry.storedSize, file.size());
    // The checksum is taken over the bytes as stored, before any decompression.
    EXPECT_EQ(entry.checksum, adler(file.data() + 100 + entry.offset, entry.storedSize));
    dataSize += entry.storedSize;

    int error = -1;
    EXPECT_TRUE(archive_.verifyEntry(e.name, error));
    EXPECT_EQ(error, kPayloadOk);
    // The old content must be replaced, not added to. For the entry "Empty" this means that the
    // buffer has to come back empty.
    Bytes out{1, 2, 3};
    EXPECT_TRUE(archive_.extractToBuffer(e.name, out));
    EXPECT_EQ(out, e.content != nullptr ? *e.content : Bytes{});

    std::uint64_t size = 0;
    std::uint32_t kind = 99;
    // Gives the stored bytes undecoded, with the size and kind a caller needs to decode them
    // itself.
    EXPECT_TRUE(archive_.extractRawToBuffer(e.name, out, size, kind));
    EXPECT_EQ(out, Bytes(file.begin() + static_cast<std::ptrdiff_t>(100 + entry.offset),
                         file.begin() +
                             static_cast<std::ptrdiff_t>(100 + entry.offset + entry.storedSize)));
    EXPECT_EQ(size, e.size);
    EXPECT_EQ(kind, e.kind);
  }
  EXPECT_EQ(archive_.getDataSize(), dataSize);
  // Seven entries have the indexes 0 to 6, so 7 is the first one out of range.
  EXPECT_THROW(archive_.getEntry(7), std::out_of_range);

  // Exact, case-sensitive names.
  EXPECT_EQ(archive_.findEntry(u"data"), -1);
  EXPECT_EQ(archive_.findEntry(u"Data "), -1);
  Bytes out;
  EXPECT_FALSE(archive_.extractToBuffer(u"data", out));
  int error = -1;
  EXPECT_FALSE(archive_.verifyEntry(u"data", error));
  EXPECT_EQ(error, kPayloadEntryMissing);
  EXPECT_EQ(archive_.findRedistributableEntry(u"RedistInfo"), 4);
}

// The name is looked up without its prefix, and the result is the entry's index in the catalogue,
// or -1.
TEST_F(PayloadArchiveTest, RedistributablesAreFoundUnderEitherPrefix) {
  writeHostFile("p.bin", PayloadBuilder()
                             .add(u"ExtraData_Redist_NetCF", patterned(10, 0))
                             .add(u"ExtraData/Redist/SqlCe", patterned(10, 0))
                             .build());
  ASSERT_EQ(load(u"\\p.bin"), kPayloadOk);
  EXPECT_EQ(archive_.findRedistributableEntry(u"NetCF"), 0);
  EXPECT_EQ(archive_.findRedistributableEntry(u"SqlCe"), 1);
  EXPECT_EQ(archive_.findRedistributableEntry(u"Other"), -1);
}

// Raises bytes of region[from, from + count), each by at most 100, so that
// the Adler-32 (the system's packing) of the whole region becomes 0. One unit
// added at region index j adds 1 to sum A and (size - j) to sum B, so the
// units are first packed at the low end and then moved up one index at a
// time until sum B comes out right.
void raiseToZeroAdler(Bytes& region, std::size_t from, std::size_t count) {
  // The modulus of Adler-32. Sum A starts at 1 and sum B at 0, and B adds up the value of A after
  // each byte, which is why a byte at index j counts size - j times in B.
  constexpr std::int64_t kModulus = 65521;
  constexpr std::int64_t kMost = 100;
  std::int64_t a = 1;
  std::int64_t b = 0;
  for (const std::uint8_t byte : region) {
    a = (a + byte) % kModulus;
    b = (b + a) % kModulus;
  }
  const auto size = static_cast<std::int64_t>(region.size());
  const auto n = static_cast<std::int64_t>(count);
  // Sum A needs total = -a, sum B total * (size - from) - sum(i * units[i]) = -b
  // (modulo 65521).
  const std::int64_t total = (kModulus - a) % kModulus + kModulus;
  // The required sum of i * units[i], modulo 65521. Both factors are reduced before they are
  // multiplied, which keeps the product well inside 64 bits.
  const std::int64_t wanted =
      (total % kModulus * ((size - static_cast<std::int64_t>(from)) % kModulus) + b) % kModulus;
  std::vector<std::int64_t> units(count, 0);
  std::int64_t weighted = 0;
  // The extra modulus in total makes it at least 65521 and at most 131041, so there are plenty of
  // units to move. At 100 per byte they fill 656 to 1311 places, and count must leave free places
  // above those.
  for (std::int64_t i = 0, left = total; left > 0; ++i) {
    ASSERT_LT(i, n);
    units[i] = std::min(kMost, left);
    left -= units[i];
    weighted += i * units[i];
  }
  // Moving one unit up by one index raises the weighted sum by exactly 1 and leaves sum A alone.
  // The second modulo is needed because % keeps the sign of a negative difference. The result is 0
  // to 65520 moves.
  for (std::int64_t missing = ((wanted - weighted) % kModulus + kModulus) % kModulus;
       missing > 0;) {
    // Takes the highest place that has units and room above it, so the top group travels towards
    // the end first. From 100, 100, 21, 0 the 21 moves up before either 100 does. At least one
    // unit moves in each round, so the loop ends.
    std::int64_t h = n - 2;
    while (h >= 0 && !(units[h] > 0 && units[h + 1] < kMost)) --h;
    ASSERT_GE(h, 0);
    const std::int64_t moved = std::min({missing, units[h], kMost - units[h + 1]});
    units[h] -= moved;
    units[h + 1] += moved;
    missing -= moved;
  }
  for (std::size_t i = 0; i < count; ++i) region[from + i] += static_cast<std::uint8_t>(units[i]);
}

// A checksum of 0 must be treated like any other value, both in the footer and in an entry. The
// test therefore builds a file in which both are really 0.
TEST_F(PayloadArchiveTest, ChecksumsOfValueZeroMatch) {
  // 256 bytes 0xFF, then zero bytes with one 0xF0: sum A is 1 + 65520, which
  // wraps to 0, and sum B comes out 0 as well.
  Bytes zeroSum(63730, 0);
  std::fill_n(zeroSum.begin(), 256, 0xFF);
  // Sum A is 1 + 256 * 255 + 240 = 65521. Sum B is 63730 + 4151971200 + 7893360 = 4159928290,
  // which is 63490 * 65521. Both are 0 modulo 65521, and changing the size or this index would
  // spoil sum B.
  zeroSum[30841] = 0xF0;
  ASSERT_EQ(adler(zeroSum.data(), zeroSum.size()), 0u);

  // An entry name of 1000 characters whose bytes are raised until the
  // catalogue and footer checksum to 0 as well (no character becomes NUL or
  // a surrogate).
  Bytes file = PayloadBuilder()
                   .leadingBytes(patterned(10, 5))
                   .add(CowString(std::u16string(1000, u'!').c_str()), zeroSum)
                   .add(u"Bee", patterned(5000, 2), Packing::Lzma)
                   .build();
  PayloadFooter footer;
  ASSERT_TRUE(footer.decode(file.data() + file.size() - kPayloadFooterSize));
  // The footer's checksum covers the catalogue and the first part of the footer as one run, which
  // works here because the footer directly follows the catalogue.
  Bytes checked(file.begin() + static_cast<std::ptrdiff_t>(footer.catalogueOffset),
                file.end() - (kPayloadFooterSize - kPayloadFooterChecksummed));
  // Skips the 2 bytes of name length and raises the 2000 bytes of the name. The low byte of '!' is
  // 33 and ends between 33 and 133, so no character becomes NUL. The high byte ends at 100 (0x64)
  // at most, below the surrogates at 0xD8. A failed ASSERT in the helper leaves only the helper,
  // so the sum is checked again here.
  raiseToZeroAdler(checked, 2, 2000);
  ASSERT_EQ(adler(checked.data(), checked.size()), 0u);
  std::copy(checked.begin(), checked.end(),
            file.begin() + static_cast<std::ptrdiff_t>(footer.catalogueOffset));
  // The checksum field lies behind the checksummed part, so writing it does not change the sum.
  storeLe32(file.data() + file.size() - kPayloadFooterSize + 40, 0);
  writeHostFile("zero.bin", file);

  ASSERT_EQ(load(u"\\zero.bin"), kPayloadOk);
  EXPECT_EQ(archive_.footer().checksum, 0u);
  ASSERT_EQ(archive_.entryCount(), 2u);
  const CatalogueEntry& entry = archive_.getEntry(0);
  EXPECT_EQ(entry.checksum, 0u);
  int error = -1;
  EXPECT_TRUE(archive_.verifyEntry(entry.name, error));
  EXPECT_EQ(error, kPayloadOk);
  Bytes out;
  EXPECT_TRUE(archive_.extractToBuffer(entry.name, out));
  EXPECT_EQ(out, zeroSum);
  EXPECT_TRUE(archive_.verifyEntry(u"Bee", error));
}

// Without a load, a lookup is an ordinary miss, even for the empty name, and verification reports
// a missing entry.
TEST_F(PayloadArchiveTest, NothingIsFoundBeforeALoad) {
  EXPECT_EQ(archive_.findEntry(u""), -1);
  int error = -1;
  EXPECT_FALSE(archive_.verifyEntry(u"Data", error));
  EXPECT_EQ(error, kPayloadEntryMissing);
}

// A payload with two entries behind 10 leading bytes, and ways to break it.
class DamagedPayloadTest : public PayloadArchiveTest {
 protected:
  // footer_ keeps the values of the undamaged file. Tests that overwrite the footer in file_ still
  // find the real catalogue through it.
  void SetUp() override {
    file_ = PayloadBuilder()
                .leadingBytes(patterned(10, 5))
                .add(u"A", patterned(3000, 1))
                .add(u"Bee", patterned(5000, 2), Packing::Lzma)
                .build();
    footer_.decode(file_.data() + file_.size() - kPayloadFooterSize);
  }

  // Worked out at each call, because tests assign file_ anew and an old pointer could then dangle.
  std::uint8_t* footerBytes() { return file_.data() + file_.size() - kPayloadFooterSize; }
  // The first record's stored offset and size fields (name "A").
  std::uint8_t* firstRecordField(std::size_t at) {
    return file_.data() + footer_.catalogueOffset + 2 + 2 + 4 + at;
  }
  // After a change to the catalogue or the footer, the footer's checksum is
  // made right again.
  void fixChecksum() {
    const std::uint64_t catalogueSize = loadLe64(footerBytes() + 32);
    storeLe32(footerBytes() + 40,
              adler(file_.data() + footer_.catalogueOffset, catalogueSize + 40));
  }
  int loadDamaged() {
    writeHostFile("damaged.bin", file_);
    return load(u"\\damaged.bin");
  }

  Bytes file_;
  PayloadFooter footer_;
};

// The same archive is loaded again and again without a close, so a failed load must not hinder the
// next one. The good file at the end proves that.
TEST_F(DamagedPayloadTest, LoadFailures) {
  EXPECT_EQ(load(u"\\missing.bin"), kPayloadFileError);
  EXPECT_FALSE(archive_.isLoaded());

  // The footer takes 48 bytes, so this file is one byte too short to hold one.
  writeHostFile("short.bin", Bytes(47, 0x9E));
  EXPECT_EQ(load(u"\\short.bin"), kPayloadResourceError);
  writeHostFile("plain.bin", patterned(5000, 3));
  EXPECT_EQ(load(u"\\plain.bin"), kPayloadResourceError);

  Bytes good = file_;
  // This is the high byte of the name's first character, so "A" turns into U+0141. The record
  // still has a valid form, and only the checksum gives the change away.
  file_[footer_.catalogueOffset + 3] ^= 0x01;  // a catalogue byte
  EXPECT_EQ(loadDamaged(), kPayloadChecksumError);

  file_ = good;
  // The checksum is left wrong here too, yet the result is a resource error: a bad magic counts
  // before the checksum.
  footerBytes()[0] ^= 0x01;  // the first magic
  EXPECT_EQ(loadDamaged(), kPayloadResourceError);

  file_ = good;
  storeLe32(footerBytes() + 4, 3);  // more records than there are
  fixChecksum();
  EXPECT_EQ(loadDamaged(), kPayloadResourceError);

  file_ = good;
  // Bytes left over after the last record are an error as well, even though each record read was
  // good.
  storeLe32(footerBytes() + 4, 1);  // fewer records than the catalogue holds
  fixChecksum();
  EXPECT_EQ(loadDamaged(), kPayloadResourceError);

  file_ = good;
  storeLe64(footerBytes() + 32, footer_.catalogueSize - 1);  // a size that does not add up
  fixChecksum();
  EXPECT_EQ(loadDamaged(), kPayloadResourceError);

  file_ = good;
  storeLe32(footerBytes() + 4, 0xFFFFFFFF);  // a hostile count
  fixChecksum();
  EXPECT_EQ(loadDamaged(), kPayloadResourceError);

  file_ = good;
  // This is 2^64 - 9. Adding the footer's 40 checksummed bytes in 64 bits would wrap round to 31,
  // a size that looks harmless.
  storeLe64(footerBytes() + 32, ~std::uint64_t{0} - 8);  // a hostile catalogue size
  EXPECT_NE(loadDamaged(), kPayloadOk);
  EXPECT_EQ(archive_.entryCount(), 0u);

  file_ = good;
  // A catalogue beyond the end of the file cannot be read: a reading error,
  // not a checksum that happens to match a stored 0.
  storeLe64(footerBytes() + 24, std::uint64_t{1} << 40);
  storeLe64(footerBytes() + 32, std::uint64_t{1} << 40);
  storeLe32(footerBytes() + 40, 0);
  EXPECT_EQ(loadDamaged(), kPayloadResourceError);

  file_ = good;
  EXPECT_EQ(loadDamaged(), kPayloadOk);
  EXPECT_EQ(archive_.entryCount(), 2u);
}

// The footer's checksum does not cover the data area, so the load succeeds and the damage is seen
// only when the entry itself is verified. Byte 110 of the file is byte 100 of "A", which is stored
// uncompressed.
TEST_F(DamagedPayloadTest, FlippedStoredByteFailsVerificationOnly) {
  file_[10 + 100] ^= 0x40;
  ASSERT_EQ(loadDamaged(), kPayloadOk);
  int error = -1;
  EXPECT_FALSE(archive_.verifyEntry(u"A", error));
  EXPECT_EQ(error, kPayloadChecksumError);
  EXPECT_TRUE(archive_.verifyEntry(u"Bee", error));
  EXPECT_EQ(error, kPayloadOk);
}

TEST_F(DamagedPayloadTest, AStoredRangePastTheFileEndNeverMatches) {
  // The data area and the entry are said to run far past the end of the file;
  // the stored checksum 0 must not match the unreadable range.
  storeLe64(footerBytes() + 16, std::uint64_t{1} << 30);
  // The claimed size of 2^29 fits the claimed data area of 2^30, so the range check lets it pass
  // and the failure has to come from reading.
  storeLe64(firstRecordField(8), std::uint64_t{1} << 29);
  storeLe32(firstRecordField(8 + 8 + 8), 0);
  fixChecksum();
  ASSERT_EQ(loadDamaged(), kPayloadOk);
  int error = -1;
  EXPECT_FALSE(archive_.verifyEntry(u"A", error));
  EXPECT_EQ(error, kPayloadChecksumError);
}

// A load does not check the ranges of the entries. Each use of an entry does, and one bad record
// must not keep the others from being extracted.
TEST_F(DamagedPayloadTest, EntriesOutsideTheDataAreaAreRefused) {
  const struct {
    const char* what;
    std::uint64_t offset;
    std::uint64_t storedSize;
  } cases[] = {
      {"one byte past the data area", 0, footer_.dataSize + 1},
      {"offset past the data area", footer_.dataSize + 1, 0},
      {"sum overflows", ~std::uint64_t{0} - 10, 100},
      {"huge size", 1, ~std::uint64_t{0}},
  };
  const Bytes good = file_;
  // In the overflow case offset + size wraps to 89, and in the last case 1 + (2^64 - 1) wraps to
  // 0. Both would pass a plain comparison of the sum with the data size.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    file_ = good;
    storeLe64(firstRecordField(0), c.offset);
    storeLe64(firstRecordField(8), c.storedSize);
    fixChecksum();
    PayloadArchive archive(platform_);
    writeHostFile("damaged.bin", file_);
    int error = -1;
    ASSERT_TRUE(archive.load(u"\\damaged.bin", error));
    EXPECT_FALSE(archive.verifyEntry(u"A", error));
    EXPECT_EQ(error, kPayloadChecksumError);
    Bytes out;
    EXPECT_FALSE(archive.extractToBuffer(u"A", out));
    std::uint64_t size = 0;
    std::uint32_t kind = 0;
    EXPECT_FALSE(archive.extractRawToBuffer(u"A", out, size, kind));
    EXPECT_TRUE(archive.extractToBuffer(u"Bee", out));
  }
}

// openBeside tries setup.kires in the program's directory first and falls back to the program file
// itself when that one is missing or does not load.
TEST_F(PayloadArchiveTest, OpenPrefersSetupKiresBesideTheProgram) {
  const Bytes programPayload = PayloadBuilder()
                                   .leadingBytes(patterned(500, 7))
                                   .add(u"Data", testsupport::bytesOf("program"))
                                   .build();
  const Bytes separate = PayloadBuilder().add(u"Data", testsupport::bytesOf("kires")).build();
  const char16_t* programPath = u"\\App\\setup.exe";

  struct Case {
    const char* what;
    const Bytes* program;
    // No value means that the file is not written at all.
    std::optional<Bytes> kires;
    int error;
    const char* data;
  };
  Bytes damaged = separate;
  // Byte 20 from the end lies inside the footer, so the load of this file fails as a whole.
  damaged[damaged.size() - 20] ^= 0x10;
  const Bytes plain = patterned(3000, 1);
  const Case cases[] = {
      {"kires present", &programPayload, separate, kPayloadOk, "kires"},
      {"kires damaged", &programPayload, damaged, kPayloadOk, "program"},
      {"kires missing", &programPayload, std::nullopt, kPayloadOk, "program"},
      {"no payload anywhere", &plain, std::nullopt, kPayloadResourceError, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Otherwise setup.kires from an earlier case would still be there in the case that needs it
    // missing.
    std::filesystem::remove_all(deviceFsRoot() / "App");
    writeHostFile("App/setup.exe", *c.program);
    if (c.kires) writeHostFile("App/setup.kires", *c.kires);
    PayloadArchive archive(platform_);
    int error = -1;
    EXPECT_EQ(archive.openBeside(programPath, error), c.error == kPayloadOk);
    EXPECT_EQ(error, c.error);
    if (c.data != nullptr) {
      Bytes out;
      EXPECT_TRUE(archive.extractToBuffer(u"Data", out));
      EXPECT_EQ(out, testsupport::bytesOf(c.data));
    }
  }
}

// A signed program: a PE header, the payload, `gap` bytes, then the
// certificate table that the header points to.
Bytes signedProgram(std::uint16_t optionalMagic, std::size_t gap, std::size_t entrySize) {
  // 0x20B marks a PE32+ header and 0x10B a PE32 one. The wider fields of PE32+ put its data
  // directories 16 bytes further on.
  const bool is64 = optionalMagic == 0x20B;
  const std::size_t optionalSize = is64 ? 240 : 224;
  Bytes header(64 + 4 + 20 + optionalSize + 20, 0);
  header[0] = 'M';
  header[1] = 'Z';
  // The DOS header field at 60 holds the position of the PE signature. The 20-byte file header
  // follows at 68 and the optional header at 88.
  storeLe32(header.data() + 60, 64);
  header[64] = 'P';
  header[65] = 'E';
  storeLe16(header.data() + 68 + 16, static_cast<std::uint16_t>(optionalSize));
  std::uint8_t* optional = header.data() + 88;
  storeLe16(optional, optionalMagic);
  // The number of data directories. The certificate table is number 4, at 8 bytes each: 96 + 32 =
  // 128, or 112 + 32 = 144 for 64-bit.
  storeLe32(optional + (is64 ? 108 : 92), 16);

  Bytes file = PayloadBuilder()
                   .leadingBytes(header)
                   .add(u"Data", patterned(entrySize, 3), Packing::Lzma)
                   .build();
  // The table's position is known only once the payload has been built, so the header is completed
  // afterwards and copied over its first version. Its length stays the same, so no payload offset
  // moves. Unlike the other directories, this one holds a file offset, not a virtual address.
  const auto certificateOffset = static_cast<std::uint32_t>(file.size() + gap);
  storeLe32(optional + (is64 ? 144 : 128), certificateOffset);
  storeLe32(optional + (is64 ? 148 : 132), 64);
  std::copy(header.begin(), header.end(), file.begin());
  file.resize(file.size() + gap, 0);
  file.resize(file.size() + 64, 0x30);
  return file;
}

// The footer is searched in the 1024 bytes before the certificate table. With a gap of 976 the
// 48-byte footer begins exactly at the window's start, and with 977 its first byte is already
// outside.
TEST_F(PayloadArchiveTest, FooterIsFoundInTheWindowBeforeTheCertificateTable) {
  const struct {
    const char* what;
    std::uint16_t magic;
    std::size_t gap;
    std::size_t entrySize;
    int error;
  } cases[] = {
      {"directly before", 0x10B, 0, 5000, kPayloadOk},
      {"window starting at the footer", 0x10B, 976, 5000, kPayloadOk},
      {"one byte too far", 0x10B, 977, 5000, kPayloadResourceError},
      {"64-bit header", 0x20B, 100, 5000, kPayloadOk},
      // The certificate table less than 1024 bytes into the file.
      {"window clamped at the file start", 0x10B, 0, 10, kPayloadOk},
      {"clamped, too far", 0x10B, 977, 10, kPayloadResourceError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeHostFile("signed.exe", signedProgram(c.magic, c.gap, c.entrySize));
    PayloadArchive archive(platform_);
    int error = -1;
    archive.load(u"\\signed.exe", error);
    EXPECT_EQ(error, c.error);
    Bytes out;
    if (c.error == kPayloadOk) {
      EXPECT_TRUE(archive.extractToBuffer(u"Data", out));
      EXPECT_EQ(out, patterned(c.entrySize, 3));
    }
  }
}

// Both threads share one loaded archive, so verifying and extracting must not disturb each other's
// reading position or decoder state.
TEST_F(PayloadArchiveTest, VerificationAndExtractionMayRunOnTwoThreads) {
  const Bytes big = patterned(300000, 1);
  writeHostFile("p.bin",
                PayloadBuilder().add(u"Big", big, Packing::Lzma).add(u"Stored", big).build());
  ASSERT_EQ(load(u"\\p.bin"), kPayloadOk);
  // Written by the worker alone and read after the join, so it needs no lock.
  int verified = 0;
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i) {
      int error = -1;
      verified += archive_.verifyEntry(u"Stored", error) && archive_.verifyEntry(u"Big", error);
    }
  });
  int extracted = 0;
  for (int i = 0; i < 10; ++i) {
    Bytes out;
    extracted += archive_.extractToBuffer(u"Big", out) && out == big;
  }
  worker.join();
  EXPECT_EQ(verified, 20);
  EXPECT_EQ(extracted, 10);
}

// Only the extracted bytes are compared. Whether they came from the early decoding or from a fresh
// one does not show, and must make no difference to the caller.
TEST_F(PayloadArchiveTest, AnEntryDecodedEarlyIsTakenByItsExtraction) {
  const Bytes big = patterned(3000000, 5);
  const Bytes small = patterned(5000, 6);
  writeHostFile("p.bin", PayloadBuilder()
                             .add(u"Big", big, Packing::Lzma)
                             .add(u"Small", small, Packing::LzmaEndMark)
                             .add(u"Stored", small)
                             .build());
  ASSERT_EQ(load(u"\\p.bin"), kPayloadOk);
  // A stored entry has nothing to decode and a missing one cannot be found. Both are refused with
  // false.
  EXPECT_FALSE(archive_.decodeEarly(u"Stored", 1 << 20));
  EXPECT_FALSE(archive_.decodeEarly(u"Missing", 1 << 20));

  // Other extractions go on beside it on the archive's own handle; the
  // extraction of the entry takes it, and the next one decodes anew.
  ASSERT_TRUE(archive_.decodeEarly(u"Big", 256 * 1024));
  Bytes out;
  EXPECT_TRUE(archive_.extractToBuffer(u"Small", out));
  EXPECT_EQ(out, small);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(archive_.extractToBuffer(u"Big", out));
    EXPECT_EQ(out, big);
  }

  // Two decode at once, each taken by its own extraction; asked again, one
  // goes on; a third replaces the oldest, which then decodes anew.
  const Bytes other = patterned(2000000, 7);
  writeHostFile("q.bin", PayloadBuilder()
                             .add(u"A", big, Packing::Lzma)
                             .add(u"B", other, Packing::LzmaEndMark)
                             .add(u"C", small, Packing::Lzma)
                             .build());
  archive_.close();
  ASSERT_EQ(load(u"\\q.bin"), kPayloadOk);
  ASSERT_TRUE(archive_.decodeEarly(u"A", 256 * 1024));
  ASSERT_TRUE(archive_.decodeEarly(u"B", 256 * 1024));
  ASSERT_TRUE(archive_.decodeEarly(u"A", 256 * 1024));
  EXPECT_TRUE(archive_.extractToBuffer(u"B", out));
  EXPECT_EQ(out, other);
  EXPECT_TRUE(archive_.extractToBuffer(u"A", out));
  EXPECT_EQ(out, big);
  ASSERT_TRUE(archive_.decodeEarly(u"A", 256 * 1024));
  ASSERT_TRUE(archive_.decodeEarly(u"B", 256 * 1024));
  ASSERT_TRUE(archive_.decodeEarly(u"C", 256 * 1024));
  // "A" was the oldest when "C" was started, so it is the one that has to be decoded again.
  const std::pair<const char16_t*, const Bytes*> expected[] = {
      {u"C", &small}, {u"A", &big}, {u"B", &other}};
  for (const auto& [name, bytes] : expected) {
    SCOPED_TRACE(static_cast<char>(name[0]));
    EXPECT_TRUE(archive_.extractToBuffer(name, out));
    EXPECT_EQ(out, *bytes);
  }
  archive_.close();
  ASSERT_EQ(load(u"\\p.bin"), kPayloadOk);

  // Replaced, dropped or left at the close, it stops.
  ASSERT_TRUE(archive_.decodeEarly(u"Big", 256 * 1024));
  ASSERT_TRUE(archive_.decodeEarly(u"Small", 256 * 1024));
  // Both decodings are still waiting to be taken at this point. Dropping them must leave the
  // archive loaded and usable.
  archive_.dropEarlyDecoding();
  EXPECT_TRUE(archive_.extractToBuffer(u"Small", out));
  EXPECT_EQ(out, small);
  ASSERT_TRUE(archive_.decodeEarly(u"Big", 256 * 1024));
  // Closes the archive while a decoding is under way. Afterwards no entry can be extracted, not
  // even the one begun early.
  archive_.close();
  EXPECT_FALSE(archive_.extractToBuffer(u"Big", out));

  // Another file put in its place since the load is not read early.
  ASSERT_EQ(load(u"\\p.bin"), kPayloadOk);
  writeHostFile("other.bin", PayloadBuilder().add(u"Big", small, Packing::Lzma).build());
  // The rename puts a new file at the path, while the archive's open handle goes on reading the
  // old one. Writing to p.bin directly would change the file under that handle. The two "Big"
  // entries differ in length, 5000 against 3000000 bytes, so content from the wrong file would be
  // noticed.
  std::filesystem::rename(deviceFsRoot() / "other.bin", deviceFsRoot() / "p.bin");
  EXPECT_FALSE(archive_.decodeEarly(u"Big", 256 * 1024));
  EXPECT_TRUE(archive_.extractToBuffer(u"Big", out));
  EXPECT_EQ(out, big);
}

}  // namespace
}  // namespace instlogic

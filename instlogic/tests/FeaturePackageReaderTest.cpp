/*
 * Checks the streaming package reader from the byte layout up: packages are built in memory, fed
 * through start, write and finish, and what reaches the sink is compared with the expected tree,
 * paths and data. One package is also spelled out byte by byte and must equal the builder's
 * output, which ties the builder used by the other tests to the format. The resume tests use a
 * sink whose files land on the test device, and feed the same package to the same reader again
 * after a failed pass. The remaining tests cover malformed headers, refused names and path
 * resolution.
 */
#include "instlogic/package/FeaturePackageReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instlogic/payload/ExtractionSink.h"
#include "instlogic/tests/PackageSinks.h"
#include "testsupport/ControllerFixture.h"
#include "testsupport/LogCapture.h"
#include "testsupport/PackageBuilder.h"

namespace instlogic {
namespace {

using testing::DeviceItemSink;
using testing::RecordingItemSink;
using testsupport::Bytes;
using testsupport::PackageBuilder;
using testsupport::PackageFileInfo;
using zelutils::CowString;

constexpr auto kTop = PackageBuilder::kTopLevel;
// The fixture makes this the resolver's base folder, so it is what <TARGETDIR> expands to. The
// resolver joins further parts with a forward slash, hence mixed paths such as \Program
// Files\App/bin in the expectations.
constexpr const char16_t* kTarget = u"\\Program Files\\App";

// One pass of a decoder: start, the bytes in chunks of `chunk` (all at once
// for 0) until one is refused, finish. True when every write and finish was.
bool feed(FeaturePackageReader& reader, const Bytes& bytes, std::size_t chunk = 0) {
  reader.start(bytes.size());
  bool written = true;
  std::size_t position = 0;
  // The body runs at least once, so an empty package still causes one write of zero bytes.
  do {
    const std::size_t n = chunk == 0 ? bytes.size() : std::min(chunk, bytes.size() - position);
    written = reader.write(static_cast<std::uint32_t>(n), bytes.data() + position);
    position += n;
  } while (written && position < bytes.size());
  // finish stands first so that it runs even after a refused write; with the operands swapped, &&
  // would skip it and leave the pass open.
  return reader.finish() && written;
}

// Fills by seed + 7 * i, cut to a byte: seed 3 gives 3, 10, 17 and so on. Different seeds below
// 256 differ at every position, so data that ends up in the wrong file is noticed.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// Appends an integer with its lowest byte first, whatever the host's byte order. The type of the
// argument sets the field width, which is why the callers spell out std::uint32_t{...} or
// std::uint64_t{...}; 172 as 64 bits becomes AC followed by seven zero bytes.
template <typename T>
void put(Bytes& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
// A name is a 16-bit count of characters followed by 16-bit characters, without a terminator.
// "<TARGETDIR>" has 11 characters and so takes 2 + 22 = 24 bytes. Widening char by char is right
// for ASCII names only.
void putName(Bytes& out, const char* name) {
  put(out, static_cast<std::uint16_t>(std::char_traits<char>::length(name)));
  for (const char* c = name; *c != 0; ++c) put(out, static_cast<std::uint16_t>(*c));
}

// 62 bytes long; that number is repeated in the hand-written size field and in several
// expectations, so editing the text means changing them too.
const Bytes kRedistInfo =
    testsupport::bytesOf("<?xml version=\"1.0\"?>\n<Redists>\n<Redist Name=\"A\"/>\n</Redists>\n");
constexpr std::uint64_t kRedistTime = 0x01D5A1B2C3D4E5F6;

// The package of "ExtraData/Redist/RedistInfo", written by hand.
Bytes handWrittenRedistPackage() {
  Bytes out;
  // The header length counts this field itself: 12 bytes for length and version, 40 for the first
  // folder, 50 for the second, 66 for the file item and 4 for the end marker make 172. File data
  // starts right after it.
  put(out, std::uint64_t{172});
  put(out, std::uint32_t{5});
  put(out, std::uint32_t{2});
  putName(out, "<TARGETDIR>");
  put(out, std::uint32_t{0});  // Flags
  put(out, std::uint32_t{0});  // children
  put(out, std::uint32_t{0});  // extension list
  put(out, std::uint32_t{2});
  putName(out, "Redistributables");
  put(out, std::uint32_t{0});
  put(out, std::uint32_t{1});
  put(out, std::uint32_t{0});
  put(out, std::uint32_t{1});
  // A file item carries, after its name, flags, size, time, version and extension list. It has no
  // child count, unlike a folder.
  putName(out, "RedistInfo.xml");
  put(out, std::uint32_t{0});
  put(out, std::uint64_t{62});
  put(out, kRedistTime);
  put(out, std::uint64_t{0});
  put(out, std::uint32_t{0});
  // The end marker closes the item list. Without it the reader would have no item kind to tell
  // that the top level is finished.
  put(out, std::uint32_t{7});
  out.insert(out.end(), kRedistInfo.begin(), kRedistInfo.end());
  return out;
}

PackageBuilder redistBuilder() {
  PackageBuilder builder;
  // This folder stays empty on purpose: Redistributables is its sibling at the top level, not its
  // child. Its path therefore does not begin with the target folder.
  builder.folder(kTop, u"<TARGETDIR>");
  const auto redist = builder.folder(kTop, u"Redistributables");
  builder.file(redist, u"RedistInfo.xml", kRedistInfo, {0, kRedistTime, 0});
  return builder;
}

class FeaturePackageReaderTest : public testsupport::ControllerTest {
 protected:
  FeaturePackageReaderTest() {
    // The base folder has to be set before a reader resolves <TARGETDIR>. The directories are then
    // created parent first.
    controller().getPathResolver()->setBaseFolder(kTarget);
    platform()->createDirectory(u"\\Program Files");
    platform()->createDirectory(kTarget);
  }
  const PathResolver* resolver() { return controller().getPathResolver(); }
  std::filesystem::path hostTarget() { return deviceFsRoot() / "Program Files" / "App"; }
  // A file that cannot be opened yields no bytes, so a missing file shows up as a mismatch against
  // a non-empty pattern.
  Bytes hostBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
};

class RedistChunkTest : public FeaturePackageReaderTest,
                        public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RedistChunkTest, HandWrittenPackageReadsAlikeInAnyChunking) {
  ASSERT_EQ(redistBuilder().headerSize(), 172u);
  const Bytes package = redistBuilder().build();
  // Compares the builder with bytes that were not produced by it; otherwise builder and reader
  // could share the same mistake about the layout and still agree.
  ASSERT_EQ(package, handWrittenRedistPackage());

  RecordingItemSink sink;
  FeaturePackageReader reader(resolver(), sink, *platform());
  ASSERT_TRUE(feed(reader, package, GetParam()));

  // Calls of the sink without the sizes of the writes, which follow the
  // chunking.
  std::vector<std::string> calls;
  for (const auto& call : sink.calls) {
    if (call.rfind("write ", 0) != 0) calls.push_back(call);
  }
  const std::vector<std::string> expected = {
      "folder <TARGETDIR> -> \\Program Files\\App",
      "folder Redistributables -> Redistributables",
      "begin RedistInfo.xml -> Redistributables/RedistInfo.xml",
      "end",
  };
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(sink.bytes, kRedistInfo);
  ASSERT_EQ(reader.writtenFiles().size(), 1u);
  EXPECT_EQ(testing::narrow(reader.writtenFiles()[0].path), "Redistributables/RedistInfo.xml");
  EXPECT_EQ(reader.writtenFiles()[0].size, 62u);
  zelutils::Adler32 adler;
  adler.update(kRedistInfo.size(), kRedistInfo.data());
  // The checksum over the whole text must equal the one the reader recorded, even when the text
  // reached it one byte at a time.
  EXPECT_EQ(reader.writtenFiles()[0].checksum, adler.value());

  const auto feature = reader.getFeature();
  ASSERT_EQ(feature->folderCount(), 2u);
  EXPECT_EQ(feature->folder(0)->name(), CowString(u"<TARGETDIR>"));
  EXPECT_EQ(feature->folder(0)->childCount(), 0u);
  const auto file = std::dynamic_pointer_cast<core::FileNode>(feature->folder(1)->child(0));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->fileTime(), kRedistTime);
  // Folders count as items too: two folders and then the file, which puts the file at index 2.
  ASSERT_EQ(reader.items().size(), 3u);
  EXPECT_EQ(reader.items()[2].size, 62u);
}

// 0 sends everything at once and 4096 exceeds the 234 bytes, so it is clipped to one write. 7 does
// not divide 172: the write covering bytes 168 to 174 holds the last 4 header bytes and the first
// 3 of the file. The leading :: is needed because plain testing means the project's own namespace
// here.
INSTANTIATE_TEST_SUITE_P(Chunks, RedistChunkTest, ::testing::Values(0, 1, 7, 4096));

TEST_F(FeaturePackageReaderTest, RedistPackageAsAPayloadEntry) {
  const PackageBuilder builder = redistBuilder();
  ASSERT_EQ(builder.fileBytes(), 62u);
  ASSERT_TRUE(loadPayload(
      testsupport::PayloadBuilder().add(u"ExtraData/Redist/RedistInfo", builder.build(),
                                        testsupport::Packing::Lzma, builder.fileBytes())));
  PayloadArchive& archive = controller().getPayloadArchive();
  // The entry reports the bytes of the files inside the package, not the length of the decoded
  // stream, which is 172 + 62 = 234.
  EXPECT_EQ(archive.getEntry(0).size, 62u);
  Bytes decoded;
  ASSERT_TRUE(archive.extractToBuffer(u"ExtraData/Redist/RedistInfo", decoded));
  EXPECT_EQ(decoded.size(), 234u);

  RecordingItemSink sink;
  FeaturePackageReader reader(resolver(), sink, *platform());
  // The reader itself is the receiver of the extraction, so the decoded bytes go through it to the
  // sink without a buffer for the whole package.
  ASSERT_TRUE(archive.extract(u"ExtraData/Redist/RedistInfo", reader));
  EXPECT_TRUE(reader.finish());
  EXPECT_EQ(sink.bytes, kRedistInfo);
}

TEST_F(FeaturePackageReaderTest, RoundTripOfTreeFieldsAndPaths) {
  PackageBuilder builder;
  const auto target = builder.folder(kTop, u"<TARGETDIR>", 16);
  const auto bin = builder.folder(target, u"bin", 4);
  const Bytes tool = pattern(5000, 3);
  builder.file(bin, u"tool.exe", tool, {8, 0x01D0000000000001, 0x0001000200030004});
  builder.file(bin, u"empty.dat", {}, {2, 7, 0});
  const auto deep = builder.folder(bin, u"deep");
  // Extensions have no counterpart in the expected sink calls. They are here to show that the
  // reader gets past them, with data or without, and still finds the next item.
  builder.extension(deep, 0x55, {1, 2, 3});
  const auto readme = builder.file(deep, u"readme.txt", testsupport::bytesOf("read me"));
  builder.extension(readme, 9, {});
  const Bytes package = builder.build();

  testsupport::LogCapture log;
  RecordingItemSink sink;
  FeaturePackageReader reader(resolver(), sink, *platform());
  reader.start(package.size());
  // The first chunk ends exactly at the end of tool.exe.
  const auto firstChunk = static_cast<std::uint32_t>(builder.headerSize() + tool.size());
  ASSERT_TRUE(reader.write(firstChunk, package.data()));
  ASSERT_GE(sink.calls.size(), 5u);
  // Calls 0 to 4 are two folders, begin, write and end. The end must arrive with the file's last
  // byte, not wait for the next chunk.
  EXPECT_EQ(sink.calls[4], "end");
  ASSERT_TRUE(reader.write(static_cast<std::uint32_t>(package.size() - firstChunk),
                           package.data() + firstChunk));
  ASSERT_TRUE(reader.finish());

  // The write sizes can be compared exactly because the two chunks are chosen so that no file is
  // split. An empty file still gets a begin, a write of 0 and an end.
  const std::vector<std::string> expected = {
      "folder <TARGETDIR> -> \\Program Files\\App",
      "folder bin -> \\Program Files\\App/bin",
      "begin tool.exe -> \\Program Files\\App/bin/tool.exe",
      "write 5000",
      "end",
      "begin empty.dat -> \\Program Files\\App/bin/empty.dat",
      "write 0",
      "end",
      "folder deep -> \\Program Files\\App/bin/deep",
      "begin readme.txt -> \\Program Files\\App/bin/deep/readme.txt",
      "write 7",
      "end",
  };
  EXPECT_EQ(sink.calls, expected);
  ASSERT_EQ(reader.writtenFiles().size(), 3u);
  EXPECT_EQ(reader.writtenFiles()[1].size, 0u);
  // With no data the two Adler sums keep their start values 1 and 0. The 1 sits in the upper half
  // here, whereas zlib's adler32 would give 0x00000001, so the two kinds of value cannot be
  // compared directly.
  EXPECT_EQ(reader.writtenFiles()[1].checksum, 0x00010000u);

  const auto feature = reader.getFeature();
  ASSERT_EQ(feature->folderCount(), 1u);
  const auto top = feature->folder(0);
  EXPECT_EQ(top->flags(), 16u);
  const auto binNode = top->child(0);
  EXPECT_EQ(binNode->flags(), 4u);
  ASSERT_EQ(binNode->childCount(), 3u);
  const auto toolNode = std::dynamic_pointer_cast<core::FileNode>(binNode->child(0));
  ASSERT_TRUE(toolNode);
  EXPECT_EQ(toolNode->flags(), 8u);
  EXPECT_EQ(toolNode->fileTime(), 0x01D0000000000001u);
  EXPECT_EQ(toolNode->fileVersion(), 0x0001000200030004u);
  // A node's own path keeps the variable unexpanded; the sink was given the resolved form.
  EXPECT_EQ(binNode->child(2)->child(0)->path(), CowString(u"<TARGETDIR>/bin/deep/readme.txt"));

  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      std::u16string(u"Created file \\Program Files\\App/bin/tool.exe")),
            lines.end());
}

// Five files, the third of which the sink refuses in its second chunk.
class ResumeTest : public FeaturePackageReaderTest {
 protected:
  // A file is exactly three chunks long, so no chunk spans two files and the byte counts after a
  // failure are whole multiples of these two constants.
  static constexpr std::size_t kFileSize = 300;
  static constexpr std::size_t kChunk = 100;

  ResumeTest() : sink_(*platform()), reader_(resolver(), sink_, *platform()) {
    const auto target = builder_.folder(kTop, u"<TARGETDIR>");
    builder_.file(target, u"f1.bin", pattern(kFileSize, 1));
    builder_.file(target, u"f2.bin", pattern(kFileSize, 2));
    const auto sub = builder_.folder(target, u"sub");
    builder_.file(sub, u"f3.bin", pattern(kFileSize, 3));
    builder_.file(sub, u"f4.bin", pattern(kFileSize, 4));
    builder_.file(sub, u"f5.bin", pattern(kFileSize, 5));
    // The items are numbered in stream order: <TARGETDIR> 0, f1 1, f2 2, sub 3, f3 4, f4 5, f5 6
    // and the shortcut's block 7. The resume indexes expected below refer to this numbering.
    Shortcut(u"Tool");
    builder_.blocksOf(*withShortcut_);
    package_ = builder_.build();
  }
  void Shortcut(const char16_t* name) {
    auto shortcut = std::make_shared<core::Shortcut>();
    shortcut->setName(name);
    withShortcut_->addShortcut(shortcut);
  }
  // One pass: the header alone, then chunks of kChunk; `dataBytes` cuts the
  // data section short.
  bool pass(std::size_t dataBytes = ~std::size_t{0}) {
    // Cleared for each pass, so the lists show what the sink was asked to do in the latest one.
    // The reader is not reset here; its records of written files must survive for resume.
    sink_.folders.clear();
    sink_.files.clear();
    const auto header = static_cast<std::uint32_t>(builder_.headerSize());
    // The minimum is taken of the remaining length before the header is added, so the default of
    // all ones cannot overflow.
    const std::size_t end = header + std::min(package_.size() - header, dataBytes);
    // Unlike feed, this passes 0 instead of the package length, and a complete pass still
    // succeeds.
    reader_.start(0);
    bool written = reader_.write(header, package_.data());
    for (std::size_t p = header; written && p < end; p += kChunk) {
      written =
          reader_.write(static_cast<std::uint32_t>(std::min(kChunk, end - p)), package_.data() + p);
    }
    return reader_.finish() && written;
  }
  // f3.bin takes its first 100 bytes and refuses the next 100. Two files are then recorded,
  // because a file that was begun but not ended gets no record. The failure is switched off again
  // so that the next pass can complete.
  void failInThirdFile() {
    sink_.failingFile = "f3.bin";
    sink_.failingWrite = 2;
    ASSERT_FALSE(pass());
    sink_.failingFile.clear();
    ASSERT_EQ(reader_.writtenFiles().size(), 2u);
  }
  static std::vector<std::string> names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    // For a path without a separator, find_last_of returns npos and adding 1 wraps to 0, so the
    // whole string is kept.
    for (const auto& p : paths) out.push_back(p.substr(p.find_last_of("/\\") + 1));
    return out;
  }

  std::shared_ptr<core::Feature> withShortcut_ = std::make_shared<core::Feature>();
  PackageBuilder builder_;
  Bytes package_;
  // Declared before the reader, which keeps using it: members are built in this order and
  // destroyed in reverse.
  DeviceItemSink sink_;
  FeaturePackageReader reader_;
};

TEST_F(ResumeTest, ResumePassesOverIntactFilesAndWritesTheRest) {
  {
    testsupport::LogCapture log;
    failInThirdFile();
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        std::u16string(u"********** Failed writing to file **********")),
              lines.end());
  }
  std::uint64_t back = 0;
  // resume reports through its argument how many bytes already written will have to be written
  // again.
  reader_.resume(back);
  EXPECT_EQ(back, kChunk);  // the part of f3.bin written before the failure
  EXPECT_EQ(reader_.resumeIndex(), 4u);

  ASSERT_TRUE(pass());
  // The whole package is fed again, but items below index 4 do not reach the sink, and both
  // folders are among them.
  EXPECT_TRUE(sink_.folders.empty());
  EXPECT_EQ(names(sink_.files), (std::vector<std::string>{"f3.bin", "f4.bin", "f5.bin"}));
  // The records of f1 and f2 carry over from the failed pass and the three new ones are added to
  // them.
  EXPECT_EQ(reader_.writtenFiles().size(), 5u);
  for (int i = 1; i <= 5; ++i) {
    const auto folder = i <= 2 ? hostTarget() : hostTarget() / "sub";
    EXPECT_EQ(hostBytes(folder / ("f" + std::to_string(i) + ".bin")),
              pattern(kFileSize, static_cast<std::uint8_t>(i)));
  }
  EXPECT_EQ(reader_.getFeature()->shortcutCount(), 1u);
}

TEST_F(ResumeTest, FileChangedAfterTheFailureIsWrittenAgain) {
  failInThirdFile();
  // The temporary stream is closed at the end of this statement, so the new content is on disk
  // before resume looks at the file.
  std::ofstream(hostTarget() / "f2.bin", std::ios::binary) << "changed";
  std::uint64_t back = 0;
  reader_.resume(back);
  // The count covers all of f2.bin, 300 bytes, and the 100 bytes of f3.bin. Everything from the
  // first changed file on is redone, so sub, item 3, is announced again as well.
  EXPECT_EQ(back, kFileSize + kChunk);
  EXPECT_EQ(reader_.resumeIndex(), 2u);
  ASSERT_TRUE(pass());
  EXPECT_EQ(names(sink_.folders), std::vector<std::string>{"sub"});
  EXPECT_EQ(names(sink_.files), (std::vector<std::string>{"f2.bin", "f3.bin", "f4.bin", "f5.bin"}));
  EXPECT_EQ(hostBytes(hostTarget() / "f2.bin"), pattern(kFileSize, 2));
}

TEST_F(ResumeTest, DiscardDeletesEveryRecordedFile) {
  failInThirdFile();
  ASSERT_TRUE(std::filesystem::exists(hostTarget() / "f1.bin"));
  std::uint64_t back = 0;
  reader_.discard(back);
  // Nothing is kept, so both finished files and the partial third count: 2 * 300 + 100 = 700.
  EXPECT_EQ(back, 2 * kFileSize + kChunk);
  EXPECT_TRUE(reader_.writtenFiles().empty());
  EXPECT_EQ(reader_.resumeIndex(), 0u);
  EXPECT_FALSE(std::filesystem::exists(hostTarget() / "f1.bin"));
  EXPECT_FALSE(std::filesystem::exists(hostTarget() / "f2.bin"));
}

TEST_F(ResumeTest, BlocksAreReadAfterAResumeThatPassedEveryFile) {
  // The decoder stops after the files: the pass is incomplete.
  ASSERT_FALSE(pass(5 * kFileSize));
  EXPECT_EQ(reader_.writtenFiles().size(), 5u);
  std::uint64_t back = 0;
  reader_.resume(back);
  EXPECT_EQ(back, 0u);
  EXPECT_EQ(reader_.resumeIndex(), 8u);  // the block item too
  ASSERT_TRUE(pass());
  EXPECT_TRUE(sink_.files.empty());
  // The index lies past the block item, yet the block must still be read: unlike a file, it left
  // nothing on disk that could stand in for it.
  ASSERT_EQ(reader_.getFeature()->shortcutCount(), 1u);
  EXPECT_EQ(reader_.getFeature()->shortcut(0)->name(), CowString(u"Tool"));
}

TEST_F(FeaturePackageReaderTest, MalformedPackagesFail) {
  const auto base = [] {
    PackageBuilder b;
    const auto top = b.folder(kTop, u"<TARGETDIR>");
    b.file(top, u"a.txt", testsupport::bytesOf("abc"));
    return b;
  };
  // Fields of a folder item with a freely chosen child count, which the builder would otherwise
  // derive from the children added.
  const auto fields = [](const char* name, std::uint32_t children) {
    Bytes f;
    putName(f, name);
    put(f, std::uint32_t{0});
    put(f, children);
    put(f, std::uint32_t{0});
    return f;
  };
  const auto size = [](std::uint64_t value) {
    Bytes f;
    put(f, value);
    return f;
  };
  struct Case {
    const char* what;
    Bytes package;
    bool succeeds = false;
  };
  std::vector<Case> cases;
  cases.push_back({"version 6", base().version(6).build()});
  cases.push_back({"header length 8", base().headerLength(8).build()});
  cases.push_back({"header length 2^40", base().headerLength(std::uint64_t{1} << 40).build()});
  cases.push_back({"header length 65 MiB", base().headerLength(std::uint64_t{65} << 20).build()});
  {
    PackageBuilder b = base();
    cases.push_back({"items past the header length", b.headerLength(b.headerSize() - 8).build()});
  }
  cases.push_back({"bytes after the last item", base().trailingBytes({0}).build()});
  {
    PackageBuilder b;
    // The folder claims two children. x is taken as the first, and the end marker stands where the
    // second should be.
    b.rawItem(kTop, 2, fields("d", 2));
    b.file(kTop, u"x", {});
    cases.push_back({"children run into the end marker", b.build()});
  }
  {
    PackageBuilder b = base();
    b.rawItem(kTop, 8, size(std::uint64_t{65} << 20));
    cases.push_back({"block of 65 MiB", b.build()});
  }
  {
    PackageBuilder b;
    auto folder = b.folder(kTop, u"<TARGETDIR>");
    // The loop adds 512 folders below the top one, 513 in all. Together with the 512-deep case
    // further down, which must succeed, this pins the limit exactly.
    for (int depth = 1; depth < 513; ++depth) folder = b.folder(folder, u"d");
    cases.push_back({"folders nested 513 deep", b.build()});
  }
  {
    const Bytes whole = base().build();
    // The 20 bytes hold the length, version, item kind, name length and the first character of the
    // first name, so the stream ends inside a name.
    cases.push_back({"stream cut in the header", Bytes(whole.begin(), whole.begin() + 20)});
  }
  cases.push_back({"end marker 0 at the top", base().endMarker(0).build(), true});
  {
    PackageBuilder b = base();
    b.block(12, testsupport::bytesOf("passed over"));
    cases.push_back({"unknown block kind 12", b.build(), true});
  }
  {
    PackageBuilder b;
    auto folder = b.folder(kTop, u"<TARGETDIR>");
    for (int depth = 1; depth < 512; ++depth) folder = b.folder(folder, u"d");
    cases.push_back({"folders nested 512 deep", b.build(), true});
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Five bytes fit neither the 4-byte nor the 8-byte fields, so values are split between writes.
    // Each run gets a fresh reader and sink, so no state leaks from a failed case.
    for (const std::size_t chunk : {std::size_t{0}, std::size_t{5}}) {
      RecordingItemSink sink;
      FeaturePackageReader reader(resolver(), sink, *platform());
      reader.setReRooting(false);
      EXPECT_EQ(feed(reader, c.package, chunk), c.succeeds);
    }
  }
}

TEST_F(FeaturePackageReaderTest, UnsafeNamesAreRefusedBeforeAnythingIsCreated) {
  const char16_t* refused[] = {u"..", u".", u"", u"a/b", u"a\\b", u"c:x", u"<TEMP>", u"a\x01"};
  for (const bool reRooting : {true, false}) {
    for (const char16_t* name : refused) {
      SCOPED_TRACE(testing::narrow(name));
      PackageBuilder below;
      const auto top = below.folder(kTop, u"<TARGETDIR>");
      const auto folder = below.folder(top, name);
      below.file(folder, u"x.txt", testsupport::bytesOf("x"));
      std::vector<Bytes> packages{below.build()};
      // A location variable is fine at the top level; the others are not.
      if (name != std::u16string_view(u"<TEMP>")) {
        PackageBuilder atTop;
        atTop.file(atTop.folder(kTop, name), u"x.txt", {});
        packages.push_back(atTop.build());
      }
      for (const Bytes& package : packages) {
        RecordingItemSink sink;
        FeaturePackageReader reader(resolver(), sink, *platform());
        reader.setReRooting(reRooting);
        EXPECT_FALSE(feed(reader, package));
        // The first folder, <TARGETDIR>, is valid, and yet it must not be announced either. The
        // reader therefore has to check the names of the whole header before its first call to the
        // sink.
        EXPECT_TRUE(sink.calls.empty());
      }
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(hostTarget()));
}

TEST_F(FeaturePackageReaderTest, ResolverJoinsExpandsAndFailsToEmpty) {
  CowString top;
  CowString rest;
  EXPECT_TRUE(PathResolver::splitPath(u"<TARGETDIR>/bin/a.exe", top, rest));
  EXPECT_EQ(top, CowString(u"<TARGETDIR>"));
  EXPECT_EQ(rest, CowString(u"bin/a.exe"));
  EXPECT_FALSE(PathResolver::splitPath(u"plain", top, rest));

  EXPECT_EQ(resolver()->resolve(u"<TARGETDIR>", u"bin"), CowString(u"\\Program Files\\App/bin"));
  const core::FileNode orphan(u"a.exe");
  // A node without a parent resolves to the base folder alone; its own name is not appended.
  EXPECT_EQ(resolver()->resolveNode(orphan), CowString(kTarget));
  // An unknown variable gives an empty result instead of a half-expanded path, so callers must
  // test for empty before using it.
  EXPECT_TRUE(resolver()->resolve(u"<NO_SUCH_FOLDER>", u"x").isEmpty());

  // A top-level variable that does not expand fails its item before the
  // sink sees it.
  PackageBuilder builder;
  builder.file(builder.folder(kTop, u"<NO_SUCH_FOLDER>"), u"x.txt", {});
  testsupport::LogCapture log;
  RecordingItemSink sink;
  FeaturePackageReader reader(resolver(), sink, *platform());
  EXPECT_FALSE(feed(reader, builder.build()));
  EXPECT_TRUE(sink.calls.empty());
  const auto lines = log.lines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                std::u16string(u"********** Failed to create folder <NO_SUCH_FOLDER> **********")),
      lines.end());
}

}  // namespace
}  // namespace instlogic

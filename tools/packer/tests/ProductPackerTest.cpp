/*
 * Packs a copy of a small example product with packProduct and reads the result back through
 * PayloadArchive and FeaturePackageReader, so writing and reading are checked against each other.
 * The fixture copies the product, makes the output folder and writes a setup program; a test may
 * then change the product, calls pack() and opens the output by its device path. The manifest is
 * compared with the host files and with what the reader hands over. The refusal test damages a
 * fresh copy of the product for each case and expects a message and an empty output folder.
 */
#include "tools/packer/ProductPacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "instlogic/package/FeaturePackageReader.h"
#include "instlogic/package/PackageItemSink.h"
#include "instlogic/payload/PayloadArchive.h"
#include "testsupport/DeviceFixture.h"
#include "testsupport/DevicePlatformAccess.h"
#include "testsupport/TextConversion.h"
#include "tools/packaging/Compression.h"
#include "zelutils/formats/Digests.h"

namespace packer {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testsupport::text;
using testsupport::utf8;
using zelutils::CowString;

// pack() hands this time to the packer, so a feature's timestamp can be compared with a known
// number whatever time the copied files carry.
constexpr std::int64_t kFileTime = 1700000000;

// A file that cannot be opened gives an empty vector and no error, so a test asserts that packing
// succeeded before it compares two outputs.
Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // istreambuf_iterator takes the raw characters; istream_iterator would skip white space and lose
  // bytes.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier content; the folder must exist. Binary mode keeps line ends and arbitrary
// bytes as given, and the temporary stream closes before the function returns, so the file is
// complete for the packer.
void writeText(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The hex digest as a std::string, the form in which the manifest column and the converted
// digest() of a feature are compared with it.
std::string sha1Of(const Bytes& bytes) {
  zelutils::Sha1 sha;
  sha.update(bytes.size(), bytes.data());
  CowString hex;
  sha.hexDigest(hex);
  return utf8(hex);
}

// Keeps every file the package reader hands over, by name, in order.
class CollectingSink : public instlogic::PackageItemSink {
 public:
  // Folders are accepted but not recorded, so the collected files carry bare names without a path.
  bool createFolder(core::FolderNode&, const CowString&) override { return true; }
  // Opens an empty entry at the end of the list for the writeFile calls that follow.
  bool beginFile(core::FileNode& node, const CowString&) override {
    files.emplace_back(utf8(node.name()), Bytes{});
    return true;
  }
  // Appends, because a file's content may come in several pieces. It needs a beginFile before it,
  // as back() on an empty list is undefined.
  bool writeFile(std::uint32_t count, const std::uint8_t* bytes) override {
    files.back().second.insert(files.back().second.end(), bytes, bytes + count);
    return true;
  }
  bool endFile() override { return true; }

  // A list and not a map: the order is compared with the manifest's, and files of the same name in
  // different folders stay separate.
  std::vector<std::pair<std::string, Bytes>> files;
};

// The four tab-separated columns of a manifest line. The path is relative to the entry's folder,
// so product / entry / path is the host file.
struct ManifestLine {
  std::string entry, path;
  std::uint64_t size;
  std::string sha1;
};

// A manifest that cannot be opened gives no lines, so a caller that loops over the result also
// needs a check that something was there.
std::vector<ManifestLine> readManifest(const fs::path& path) {
  std::vector<ManifestLine> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Each round takes the text up to the next tab and moves start past it: "E\tP\t12\tH" gives E,
    // P and 12 here.
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    // What follows the last tab is the final field, H in that example; it is kept even when empty.
    fields.push_back(line.substr(start));
    EXPECT_EQ(fields.size(), 4u) << line;
    // A line with another number of fields has already been reported above and is left out, which
    // keeps the indices in range.
    if (fields.size() == 4)
      lines.push_back({fields[0], fields[1], std::stoull(fields[2]), fields[3]});
  }
  return lines;
}

// The product and the setup program lie in the device folder, while the output goes below the
// device's file system root, where the archive can open it by a device path.
class ProductPackerTest : public testsupport::DeviceTest {
 protected:
  // Works on a recursive copy, so tests may add, change and delete files without touching the
  // examples in the source tree.
  ProductPackerTest() {
    fs::copy(fs::path(KORVAN_SOURCE_DIR) / "examples" / "tiny-product" / "v1", product(),
             fs::copy_options::recursive);
    fs::create_directories(outFolder());
    // The content is plain text, as these tests only compare the program's bytes and do not run
    // it.
    writeText(setupProgram(), "#!/bin/sh\n# stand-in setup program\nexit 0\n");
  }

  fs::path product() const { return deviceFolder() / "product"; }
  fs::path setupProgram() const { return deviceFolder() / "setup-program"; }
  // The device path "\out\Tiny.bin" used by the tests names the file Tiny.bin in this folder.
  fs::path outFolder() const { return deviceFsRoot() / "out"; }

  PackResult pack(const std::string& outputName, bool kires = false) const {
    // The values follow the member order of PackOptions; a member inserted there shifts them.
    return packProduct({product(), setupProgram(), outFolder() / outputName, kires, kFileTime});
  }
};

// The parameter is the kires option: false appends the payload to the program, true puts it in
// "setup.kires" beside it.
class PackerRoundTripTest : public ProductPackerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PackerRoundTripTest, OutputOpensVerifiesAndGivesBackEveryFile) {
  const bool kires = GetParam();
  const PackResult result = pack("Tiny.bin", kires);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(fs::exists(outFolder() / "setup.kires"), kires);
  const Bytes program = readBytes(setupProgram());
  const Bytes output = readBytes(outFolder() / "Tiny.bin");
  // Must stop the test when it fails, because std::equal below reads program.size() bytes from the
  // output.
  ASSERT_GE(output.size(), program.size());
  EXPECT_TRUE(std::equal(program.begin(), program.end(), output.begin()));
  // With "setup.kires" the output is a bare copy of the program; with an appended payload it has
  // to be longer.
  EXPECT_EQ(output.size() == program.size(), kires);

  testsupport::DevicePlatformAccess platform;
  instlogic::PayloadArchive archive(platform);
  int error = 0;
  // The same call opens both forms; the archive is given the path of the program, not that of
  // "setup.kires".
  ASSERT_TRUE(archive.openBeside(u"\\out\\Tiny.bin", error)) << error;
  for (std::size_t i = 0; i < archive.entryCount(); ++i)
    EXPECT_TRUE(archive.verifyEntry(archive.getEntry(i).name, error)) << error;

  // The program itself, for the device copy.
  Bytes installer;
  ASSERT_TRUE(archive.extractToBuffer(u"DeviceInstaller_QRXB", installer));
  EXPECT_EQ(installer, program);
  Bytes info;
  ASSERT_TRUE(archive.extractToBuffer(u"InstallerInfo", info));
  EXPECT_EQ(info, readBytes(product() / "installer-info.xml"));

  // "Data" carries what the packer computed.
  Bytes dataBytes;
  ASSERT_TRUE(archive.extractToBuffer(u"Data", dataBytes));
  core::InstallData data;
  ASSERT_TRUE(data.parse(dataBytes));
  const std::shared_ptr<core::Feature> program1 = data.findElement(u"Feature/Program");
  ASSERT_NE(program1, nullptr);
  const auto exeSize = fs::file_size(product() / "Feature/Program/<TARGETDIR>/Tiny.exe");
  const auto iniSize = fs::file_size(product() / "Feature/Program/<TARGETDIR>/bin/tiny.ini");
  // The space a feature needs is the sum of its unpacked file sizes, here the two files of the
  // example.
  EXPECT_EQ(program1->reqSpace(), static_cast<std::int64_t>(exeSize + iniSize));
  EXPECT_EQ(program1->version(), u"1.0");
  EXPECT_EQ(program1->timestamp().seconds(), kFileTime);
  Bytes stored;
  std::uint64_t size = 0;
  std::uint32_t kind = 0;
  // Fetches the entry as it is stored, still compressed. The compressed size and the digest in the
  // document are taken over these bytes, while the reported size counts the file contents.
  ASSERT_TRUE(archive.extractRawToBuffer(u"Feature/Program", stored, size, kind));
  EXPECT_EQ(program1->compressedSize(), static_cast<std::int64_t>(stored.size()));
  EXPECT_EQ(utf8(program1->digest()), sha1Of(stored));
  EXPECT_EQ(size, exeSize + iniSize);
  // The content tree: the authored flags where the document lists the file.
  ASSERT_EQ(program1->folderCount(), 1u);
  const auto target = program1->folder(0);
  EXPECT_EQ(target->name(), u"<TARGETDIR>");
  // Tiny.exe and the folder "bin", which holds tiny.ini.
  ASSERT_EQ(target->childCount(), 2u);
  const auto exe = target->child(target->findChild(u"Tiny.exe"));
  EXPECT_EQ(exe->flags(), 8u);
  EXPECT_EQ(target->child(target->findChild(u"bin"))->child(0)->flags(), 0u);
  // A feature without a folder keeps its authored fields; so does a custom action.
  EXPECT_EQ(data.findElement(u"Feature/Help")->digest(), u"");
  // A negative index means that the archive has no such entry.
  EXPECT_LT(archive.findEntry(u"Feature/Help"), 0);

  // Each package gives the files of its folder byte for byte, and the items.
  std::map<std::string, std::vector<ManifestLine>> byEntry;
  for (const ManifestLine& line : readManifest(outFolder() / "Tiny.bin.manifest")) {
    // Entry names double as folder paths in the product, which makes the host file easy to find
    // from a manifest line.
    const Bytes host = readBytes(product() / line.entry / line.path);
    EXPECT_EQ(line.size, host.size()) << line.path;
    EXPECT_EQ(line.sha1, sha1Of(host)) << line.path;
    byEntry[line.entry].push_back(line);
  }
  // Program, English, German, Samples, RecordInstall, LogFinish and the
  // licence.
  EXPECT_EQ(byEntry.size(), 7u);
  for (const auto& [entry, lines] : byEntry) {
    // A new sink and reader for each package, since the sink keeps adding to its list.
    CollectingSink sink;
    instlogic::FeaturePackageReader reader(nullptr, sink, platform);
    reader.setReRooting(false);
    ASSERT_TRUE(archive.extract(text(entry), reader)) << entry;
    // The loop indexes both lists with one counter, so a different count has to end the test here.
    ASSERT_EQ(sink.files.size(), lines.size()) << entry;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The sink knows bare names, so the manifest path is cut after its last slash:
      // "<TARGETDIR>/bin/tiny.ini" gives "tiny.ini". Without a slash, npos + 1 wraps to 0 and the
      // whole path is compared.
      EXPECT_EQ(lines[i].path.substr(lines[i].path.rfind('/') + 1), sink.files[i].first);
      EXPECT_EQ(sha1Of(sink.files[i].second), lines[i].sha1) << lines[i].path;
    }
    if (entry == "Feature/Program") {
      const std::shared_ptr<core::Feature> items = reader.getFeature();
      ASSERT_NE(items, nullptr);
      EXPECT_EQ(items->shortcutCount(), 1u);
      EXPECT_EQ(items->fileAssociationCount(), 1u);
      EXPECT_EQ(items->featureScriptCount(), 1u);
      EXPECT_TRUE(items->hasRegistryContent());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AppendedAndBeside, PackerRoundTripTest, ::testing::Bool());

TEST_F(ProductPackerTest, PackingIsReproducibleWithAFileTime) {
  // Both packings are asserted first, because two missing outputs would read as equal empty
  // vectors. The different names also show that the output's name does not enter its bytes.
  ASSERT_TRUE(pack("A.bin").ok);
  ASSERT_TRUE(pack("B.bin").ok);
  EXPECT_EQ(readBytes(outFolder() / "A.bin"), readBytes(outFolder() / "B.bin"));
}

// A package larger than the encoder's dictionary, its read block and the
// pieces files are read in is encoded as its files are read: the stored bytes
// are the stream the one-shot encoder makes of the whole package, and nothing
// but the outputs is left beside them. The setup program, larger than the
// pieces it is copied and encoded in, is streamed the same way.
TEST_F(ProductPackerTest, APackageLargerThanTheBuffersIsTheOneShotStream) {
  // The fixed seed repeats the same content on every run of a build, so a failure can be
  // reproduced.
  std::mt19937 random(3);
  std::string content;
  while (content.size() < 5 * 1024 * 1024) {
    content += "Record " + std::to_string(random() % 100000) + " of field unit ";
    content += static_cast<char>('A' + random() % 26);
    // About one record in eight is followed by a run of up to 299 equal bytes of any value, which
    // mixes long repeats into the text.
    if (random() % 8 == 0) content.append(random() % 300, static_cast<char>(random()));
  }
  writeText(product() / "Feature/Program/<TARGETDIR>/bin/large.dat", content);
  // 307217 bytes; the odd 17 leaves a partial last piece for any even buffer size.
  writeText(setupProgram(), content.substr(0, 300 * 1024 + 17));
  const PackResult result = pack("Tiny.bin");
  ASSERT_TRUE(result.ok) << result.message;
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(outFolder()))
    left.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Tiny.bin", "Tiny.bin.manifest"}));

  testsupport::DevicePlatformAccess platform;
  instlogic::PayloadArchive archive(platform);
  int error = 0;
  ASSERT_TRUE(archive.openBeside(u"\\out\\Tiny.bin", error)) << error;
  Bytes stored, package;
  std::uint64_t size = 0;
  std::uint32_t kind = 0;
  ASSERT_TRUE(archive.extractRawToBuffer(u"Feature/Program", stored, size, kind));
  // The decoded package, compressed again in one go below, must give exactly the stored bytes.
  ASSERT_TRUE(archive.extractToBuffer(u"Feature/Program", package));
  ASSERT_GT(package.size(), content.size());
  EXPECT_TRUE(stored == packaging::lzmaCompress(package));
  EXPECT_EQ(size, content.size() +
                      fs::file_size(product() / "Feature/Program/<TARGETDIR>/Tiny.exe") +
                      fs::file_size(product() / "Feature/Program/<TARGETDIR>/bin/tiny.ini"));

  const Bytes program = readBytes(setupProgram());
  ASSERT_TRUE(archive.extractRawToBuffer(u"DeviceInstaller_QRXB", stored, size, kind));
  EXPECT_TRUE(stored == packaging::lzmaCompress(program));
  EXPECT_EQ(size, program.size());
  const Bytes output = readBytes(outFolder() / "Tiny.bin");
  EXPECT_TRUE(std::equal(program.begin(), program.end(), output.begin()));
  // Without this flag the test would pass if the manifest did not mention the large file at all.
  bool listed = false;
  for (const ManifestLine& line : readManifest(outFolder() / "Tiny.bin.manifest")) {
    if (line.path != "<TARGETDIR>/bin/large.dat") continue;
    listed = true;
    EXPECT_EQ(line.size, content.size());
    EXPECT_EQ(line.sha1, sha1Of(Bytes(content.begin(), content.end())));
  }
  EXPECT_TRUE(listed);
}

// The wizard's pictures are stored under their names without the extension,
// as they are, and no manifest line speaks of them (nothing installs them).
TEST_F(ProductPackerTest, PicturesBecomeEntriesOfTheirOwn) {
  fs::create_directories(product() / "Images/Banners");
  writeText(product() / "Images/Welcome_qvga.bmp", "BM welcome picture");
  // Nine bytes: two escapes and seven characters. The space also ends the second escape, which
  // would otherwise swallow the "ba" of "banner" as hex digits.
  writeText(product() / "Images/Banners/0_qvga.jpeg", std::string("\xFF\xD8 banner", 9));
  const PackResult result = pack("Tiny.bin");
  ASSERT_TRUE(result.ok) << result.message;

  testsupport::DevicePlatformAccess platform;
  instlogic::PayloadArchive archive(platform);
  int error = 0;
  ASSERT_TRUE(archive.openBeside(u"\\out\\Tiny.bin", error)) << error;
  // "Images/" and the extension fall away, but a folder below "Images" stays part of the entry
  // name.
  for (const auto& [entry, file] : std::vector<std::pair<CowString, std::string>>{
           {u"Welcome_qvga", "Images/Welcome_qvga.bmp"},
           {u"Banners/0_qvga", "Images/Banners/0_qvga.jpeg"}}) {
    Bytes bytes;
    ASSERT_TRUE(archive.extractToBuffer(entry, bytes)) << file;
    EXPECT_EQ(bytes, readBytes(product() / file)) << file;
    EXPECT_TRUE(archive.verifyEntry(entry, error)) << file;
  }
  for (const ManifestLine& line : readManifest(outFolder() / "Tiny.bin.manifest"))
    EXPECT_EQ(line.path.find("Images"), std::string::npos) << line.path;
}

// The first member labels the failure trace, and the last is a fragment that the refusal message
// must contain.
struct RefusalCase {
  const char* what;
  std::function<void(const fs::path& product)> damage;
  const char* output;
  const char* message;
};

TEST_F(ProductPackerTest, RefusesBadProductsAndLeavesNoOutput) {
  // Makes a damage function that replaces the first occurrence of a text in data.xml. Both texts
  // are captured by value, since the function may run after the strings given here are gone.
  const auto replaceInData = [](const std::string& from, const std::string& to) {
    return [from, to](const fs::path& product) {
      std::ifstream in(product / "data.xml");
      std::string document((std::istreambuf_iterator<char>(in)), {});
      const auto at = document.find(from);
      // A failed ASSERT leaves just this inner function; it marks the test as failed while the
      // case goes on with the unchanged document.
      ASSERT_NE(at, std::string::npos);
      document.replace(at, from.size(), to);
      writeText(product / "data.xml", document);
    };
  };
  const std::string afterHelp = "</SubFeatures>\n    </Feature>\n    <Feature Name=\"Samples\"";
  // The last two cases leave the product intact: there the output name alone causes the refusal,
  // whatever its case and extension.
  const std::vector<RefusalCase> cases = {
      {"no data.xml", [](const fs::path& p) { fs::remove(p / "data.xml"); }, "Tiny.bin",
       "no data.xml"},
      {"a refused document", [](const fs::path& p) { writeText(p / "data.xml", "<nodata/>"); },
       "Tiny.bin", "refused"},
      {"a folder without its element",
       [](const fs::path& p) { fs::create_directories(p / "Feature/Extras/<TARGETDIR>"); },
       "Tiny.bin", "without its element"},
      {"a custom action folder without its action",
       [](const fs::path& p) { fs::create_directories(p / "CustomAction/Nobody/<TARGETDIR>"); },
       "Tiny.bin", "without its element"},
      {"a sub-element named like a content folder",
       [&](const fs::path& p) {
         // The search works on the raw XML text, hence the escaped angle brackets. After the
         // renaming, the folder "<TARGETDIR>" can be read in two ways.
         replaceInData("Name=\"English\"", "Name=\"&lt;TARGETDIR&gt;\"")(p);
         fs::create_directories(p / "Feature/Help/<TARGETDIR>/Help");
       },
       "Tiny.bin", "both a content folder and a sub-element"},
      {"a file name the device cannot hold",
       [](const fs::path& p) { writeText(p / "Feature/Program/<TARGETDIR>/bad|name.txt", "x"); },
       "Tiny.bin", "cannot hold"},
      {"a top-level folder name the device cannot hold",
       [](const fs::path& p) { fs::create_directories(p / "Feature/Program/a:b"); }, "Tiny.bin",
       "cannot hold"},
      {"a file among the pictures that is no picture of the wizard",
       [](const fs::path& p) {
         fs::create_directories(p / "Images");
         writeText(p / "Images/readme.txt", "x");
       },
       "Tiny.bin", "not a picture"},
      {"two pictures for one entry",
       [](const fs::path& p) {
         fs::create_directories(p / "Images");
         writeText(p / "Images/Welcome_qvga.bmp", "x");
         // Without their extensions both files would become the entry "Welcome_qvga".
         writeText(p / "Images/Welcome_qvga.jpeg", "y");
       },
       "Tiny.bin", "a second picture"},
      {"an output named setup", [](const fs::path&) {}, "SETUP.exe", "\"setup\""},
      {"an output named setup without extension", [](const fs::path&) {}, "Setup", "\"setup\""},
  };
  for (const RefusalCase& refusal : cases) {
    SCOPED_TRACE(refusal.what);
    // Starts from a fresh product, so the damage of earlier cases does not add up and each refusal
    // has one cause.
    fs::remove_all(product());
    fs::copy(fs::path(KORVAN_SOURCE_DIR) / "examples" / "tiny-product" / "v1", product(),
             fs::copy_options::recursive);
    refusal.damage(product());
    const PackResult result = pack(refusal.output);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find(refusal.message), std::string::npos) << result.message;
    EXPECT_TRUE(fs::is_empty(outFolder()));
    // Clears whatever a failed case left, so that it does not make the next case fail too.
    fs::remove_all(outFolder());
    fs::create_directories(outFolder());
  }
}

}  // namespace
}  // namespace packer

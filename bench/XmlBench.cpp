// The XML writer and reader on a document shaped like an installed log with
// 50,000 file elements; libexpat parses the same document in the same run.
// Prints both read throughputs and their ratio after the benchmark table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "bench/XmlReadLoops.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/formats/XmlWriter.h"

namespace {

using zelutils::CowString;

// 500 folders of 100 files make the 50,000 "File" elements that both read benchmarks expect. A
// change to either count carries through, because the expected number is their product.
constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;  // 50,000 files in all

// Both the folder's name and its file names are full device paths, so each file repeats its
// folder's path as a prefix.
struct Folder {
  CowString name;
  std::vector<CowString> files;
};

// Built on the first call and kept, so repeated writes of the log reuse the same strings and do
// not time their construction.
const std::vector<Folder>& folders() {
  static const std::vector<Folder> tree = [] {
    std::vector<Folder> result(kFolders);
    for (int f = 0; f < kFolders; ++f) {
      // The pair f % 26 and f / 26 makes each path distinct. For f = 27 it ends in "Module
      // B7\Données b"; the last letter reaches 't' at f = 499. The accented letter puts non-ASCII
      // text into every path.
      const std::u16string folder =
          u"\\Program Files\\Field Tools\\Module " + std::u16string(1, u'A' + f % 26) +
          std::u16string(1, u'0' + f % 10) + u"\\Donn\u00E9es " + std::u16string(1, u'a' + f / 26);
      result[f].name = CowString(folder.c_str());
      for (int i = 0; i < kFilesPerFolder; ++i) {
        // Numbers run on across folders: f = 3 and i = 7 give "file_307.dat", while i = 6 gives
        // "file_306.dll" because 6 is divisible by 3.
        std::u16string file = folder + u"\\file_";
        for (char digit : std::to_string(f * kFilesPerFolder + i)) file += char16_t(digit);
        file += i % 3 == 0 ? u".dll" : u".dat";
        result[f].files.push_back(CowString(file.c_str()));
      }
    }
    return result;
  }();
  return tree;
}

// Both the reference document and every timed write come from here, so its output must depend on
// nothing but folders(). Elements have to be ended in the reverse order of their starts.
void writeInstalledLog(zelutils::ByteStream& sink) {
  zelutils::XmlWriter writer;
  writer.begin(sink, true);
  writer.startElement("data");
  writer.startElement("InstallerInfo");
  writer.startElement("Versions");
  writer.startElement("Installer");
  writer.text(u"5.1");
  writer.endElement("Installer");
  writer.startElement("MinAuto");
  writer.text(u"3.0");
  writer.endElement("MinAuto");
  writer.endElement("Versions");
  writer.startElement("Capabilities");
  writer.text(u"1");
  writer.endElement("Capabilities");
  writer.endElement("InstallerInfo");
  writer.startElement("InstalledProgramName");
  // The ampersand here and the quotes in "Desc" below cannot stand raw in their places in XML, so
  // the writer's escaping is exercised too.
  writer.text(u"Field Tools & Maps");
  writer.endElement("InstalledProgramName");
  writer.startElement("InstallationTargetDir");
  writer.text(u"\\Program Files\\Field Tools");
  writer.endElement("InstallationTargetDir");
  writer.startElement("Features");
  writer.startElement("Feature");
  writer.attribute("Name", u"Main");
  writer.attribute("Desc", u"Programme \"principal\"");
  writer.attribute("Presel", u"yes");
  writer.startElement("Content");
  for (const Folder& folder : folders()) {
    writer.startElement("Folder");
    writer.attribute("Name", folder.name);
    writer.attributeA("Flags", "0");
    for (const CowString& file : folder.files) {
      writer.startElement("File");
      writer.attribute("Name", file);
      writer.attributeA("Flags", "1");
      writer.endElement("File");
    }
    writer.endElement("Folder");
  }
  writer.endElement("Content");
  writer.endElement("Feature");
  writer.endElement("Features");
  writer.endElement("data");
  // Without a complete document no figure would mean anything, so the process stops.
  if (!writer.finish()) std::abort();
}

const std::vector<std::uint8_t>& document() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> result;
    zelutils::MemoryByteStream sink(result);
    writeInstalledLog(sink);
    return result;
  }();
  return bytes;
}

void BM_XmlWrite_Ours(benchmark::State& state) {
  // Calling document() before the loop builds the folder tree and the reference bytes outside the
  // timed part.
  const std::size_t size = document().size();
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    // clear() keeps the vector's capacity, so later iterations need not grow the buffer from
    // nothing.
    bytes.clear();
    zelutils::MemoryByteStream sink(bytes);
    writeInstalledLog(sink);
    benchmark::DoNotOptimize(bytes.data());
  }
  // Only the last iteration's bytes are compared, outside the timing.
  if (bytes != document()) state.SkipWithError("the writer is not deterministic");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_XmlRead_Ours(benchmark::State& state) {
  bench::readWithXmlReader(state, document(), kFolders * kFilesPerFolder,
                           "our reader refused the document");
}

void BM_XmlRead_Expat(benchmark::State& state) {
  bench::readWithExpat(state, document(), kFolders * kFilesPerFolder,
                       "libexpat refused the document");
}

BENCHMARK(BM_XmlWrite_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlRead_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlRead_Expat)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The benchmarks are named by text here, so renaming one of the read functions means changing
  // its name in this list as well.
  return bench::runWithRatios(argc, argv,
                              {
                                  {"XML read", "BM_XmlRead_Ours", "BM_XmlRead_Expat", "libexpat"},
                              });
}

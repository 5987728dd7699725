// Unpacking a feature package, as an installation does, against unpacking a
// 7z archive of the same files with `7zz x`. Two packages are generated once
// per run in a temporary device of their own: 200 MB in 5,000 files and
// 50 MB in 1,250 files, mixed like a program folder (many files of a few KB,
// some of a few hundred KB, a few of several MB; about 100 folders up to four
// levels deep; content that compresses like program files). Each package is
// one LZMA entry of a payload (level 5, 2 MiB dictionary); the reference
// archive is made with `7zz a -t7z -m0=LZMA -mx=5 -md=2m -mmt=1`.
//
// Ours is this program started again with "--extract": it opens the payload
// with PayloadArchive and extracts the entry through FeaturePackageReader
// (re-rooting on, a real controller over the device for the resolver) into
// the content writers of an installation: PackageContentWriter (with an
// InstalledContentRecorder over the controller's empty installed log,
// AcceptAllContentHooks and a host that only counts) in front of
// TargetFileWriter. A second run of ours has the reader write into
// TargetFileWriter alone, so the price of recording, hooks and checks shows.
//
// Every run is a child process into an empty folder; its wall time is the
// iteration time and its peak resident memory comes from wait4. The children
// are started by a small launcher process (this program again, made at the
// very start with "--launcher"): a child's peak can never be below the size
// of the process it was forked from, and the launcher stays small, while
// this process grows with the benchmark library and the generated files.
//
// Before timing, the files our reader wrote are compared with those `7zz x`
// unpacked: the same names and the same bytes. Prints the speed ratios and
// the peak memories of both sizes. Without `7zz` the reference is skipped.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/ChildLauncher.h"
#include "bench/GeneratedContent.h"
#include "bench/RatioReporter.h"
#include "instlogic/engine/ContentHooks.h"
#include "instlogic/engine/ContentWriterHost.h"
#include "instlogic/engine/InstalledContentRecorder.h"
#include "instlogic/engine/PackageContentWriter.h"
#include "instlogic/engine/TargetFileWriter.h"
#include "instlogic/package/FeaturePackageReader.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/Device.h"
#include "testsupport/PackageBuilder.h"
#include "testsupport/PayloadBuilder.h"
#include "testsupport/ScratchDevice.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using zelutils::CowString;

struct PackageSpec {
  const char* name;  // "200MB"
  std::uint64_t bytes;
  int files;
  int folders;
};
const PackageSpec kSpecs[] = {{"200MB", 200'000'000, 5000, 100}, {"50MB", 50'000'000, 1250, 25}};

std::string gSelf;
bool gHave7zz = false;

// ---- the child: our extraction

// The installation process as far as the content writer sees it: never
// paused, nothing downloaded, every report only counted.
class CountingHost : public instlogic::ContentWriterHost {
 public:
  bool waitWhilePaused() override {
    ++waits_;
    return false;
  }
  void reportBytes(const CowString&, std::uint32_t delta) override { bytes_ += delta; }
  void recordThroughput(std::uint64_t) override { ++files_; }
  bool installQueuedDownloads() override { return true; }
  bool stopProcessesUsing(const std::vector<platform::ProcessRecord>&) override { return false; }
  bool removeStaleFile(const CowString&) override { return false; }

  std::uint64_t bytes() const { return bytes_; }

 private:
  std::uint64_t waits_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t files_ = 0;
};

CowString deviceText(const char* text) { return CowString(text, CP_UTF8); }

// mode "writers": the content writers of an installation; "target": the
// TargetFileWriter alone.
int extractChild(const std::string& mode, const char* payload, const char* entry,
                 const char* target) {
  auto platform = std::make_shared<platform::WinCePlatformAccess>();
  instlogic::InstallerController controller({}, platform, platform);
  int error = 0;
  if (!controller.getPayloadArchive().load(deviceText(payload), error)) return 2;
  controller.getPathResolver()->setBaseFolder(deviceText(target));
  instlogic::TargetFileWriter files(platform);
  if (mode == "target") {
    instlogic::FeaturePackageReader reader(controller.getPathResolver(), files, *platform);
    return controller.getPayloadArchive().extract(deviceText(entry), reader) && reader.finish() ? 0
                                                                                                : 3;
  }
  CountingHost host;
  instlogic::InstalledContentRecorder recorder(*controller.getInstalledLog());
  instlogic::AcceptAllContentHooks hooks;
  auto feature = std::make_shared<core::Feature>();
  feature->setName(u"Program");
  instlogic::PackageContentWriter writer(files, host, recorder, hooks, controller, feature, false);
  instlogic::FeaturePackageReader reader(controller.getPathResolver(), writer, *platform);
  if (!controller.getPayloadArchive().extract(deviceText(entry), reader) || !reader.finish())
    return 3;
  return host.bytes() == recorder.currentBytes() ? 0 : 4;
}

// ---- the parent

fs::path benchFolder() { return shim::hostPathOf(u"\\bench"); }
fs::path sourceFolder(const PackageSpec& spec) { return benchFolder() / "src" / spec.name; }
std::string payloadDevicePath(const PackageSpec& spec) {
  return std::string("\\bench\\") + spec.name + ".kires";
}
fs::path archivePath(const PackageSpec& spec) {
  return benchFolder() / (std::string(spec.name) + ".7z");
}

// The generated files: sizes drawn from three classes and scaled to the
// total, spread over a folder tree at most four levels deep.
bool generate(const PackageSpec& spec) {
  std::mt19937 random(spec.files);
  std::vector<fs::path> folders{fs::path()};
  std::vector<int> depth{0};
  for (int i = 1; i < spec.folders; ++i) {
    std::size_t parent = random() % folders.size();
    while (depth[parent] >= 4) parent = random() % folders.size();
    folders.push_back(folders[parent] / ("folder" + std::to_string(i)));
    depth.push_back(depth[parent] + 1);
  }
  std::vector<double> sizes;
  double sum = 0;
  for (int i = 0; i < spec.files; ++i) {
    const std::uint32_t kind = random() % 100;
    const double size = kind < 85   ? 1024 + random() % (15 * 1024)
                        : kind < 99 ? 64 * 1024 + random() % (400 * 1024)
                                    : 2 * 1024 * 1024 + random() % (6 * 1024 * 1024);
    sizes.push_back(size);
    sum += size;
  }
  const fs::path root = sourceFolder(spec);
  std::uint64_t written = 0;
  for (int i = 0; i < spec.files; ++i) {
    std::uint64_t size =
        static_cast<std::uint64_t>(sizes[i] * static_cast<double>(spec.bytes) / sum);
    if (i == spec.files - 1) size = spec.bytes - written;
    written += size;
    const fs::path path =
        root / folders[random() % folders.size()] / ("file" + std::to_string(i) + ".bin");
    fs::create_directories(path.parent_path());
    const Bytes content = bench::generateProgramContent(size, static_cast<std::uint32_t>(i));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(size));
  }
  return true;
}

// Adds the host folder's tree below the builder's node, in name order.
void addTree(testsupport::PackageBuilder& builder, testsupport::PackageBuilder::NodeId node,
             const fs::path& folder) {
  std::vector<fs::directory_entry> entries(fs::directory_iterator(folder), {});
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    const CowString name = deviceText(entry.path().filename().c_str());
    if (entry.is_directory()) {
      addTree(builder, builder.folder(node, name), entry.path());
    } else {
      builder.hostFile(node, name, entry.path().string(), {0, 0x01D9000000000000, 0});
    }
  }
}

bool preparePackage(const PackageSpec& spec) {
  if (!generate(spec)) return false;
  testsupport::PackageBuilder builder;
  addTree(builder, builder.folder(testsupport::PackageBuilder::kTopLevel, u"<TARGETDIR>"),
          sourceFolder(spec));
  platform::WinCePlatformAccess platform;
  if (!testsupport::PayloadBuilder()
           .add(u"Feature/Program", builder.build(), testsupport::Packing::Lzma,
                builder.fileBytes())
           .writeTo(platform, deviceText(payloadDevicePath(spec).c_str())))
    return false;
  if (gHave7zz) {
    const std::string command = "cd '" + sourceFolder(spec).string() +
                                "' && 7zz a -t7z -m0=LZMA -mx=5 -md=2m -mmt=1 -bso0 -bsp0 '" +
                                archivePath(spec).string() + "' . >/dev/null";
    if (std::system(command.c_str()) != 0) return false;
  }
  return true;
}

fs::path oursFolder(const PackageSpec& spec) {
  return benchFolder() / (std::string("ours-") + spec.name);
}
fs::path theirsFolder(const PackageSpec& spec) {
  return benchFolder() / (std::string("7zz-") + spec.name);
}

// mode: "writers" or "target" (see extractChild).
bench::ChildRun runOurs(const PackageSpec& spec, const char* mode) {
  fs::remove_all(oursFolder(spec));
  fs::create_directories(oursFolder(spec));
  const std::string target = std::string("\\bench\\ours-") + spec.name;
  return bench::runChild(
      {gSelf, "--extract", mode, payloadDevicePath(spec), "Feature/Program", target});
}

bench::ChildRun runTheirs(const PackageSpec& spec) {
  fs::remove_all(theirsFolder(spec));
  fs::create_directories(theirsFolder(spec));
  return bench::runChild({"7zz", "x", "-y", "-bso0", "-bsp0", "-o" + theirsFolder(spec).string(),
                          archivePath(spec).string()});
}

// The same relative names and the same bytes in both folders.
bool sameTrees(const fs::path& a, const fs::path& b) {
  const auto files = [](const fs::path& root) {
    std::map<std::string, std::uintmax_t> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file())
        out[fs::relative(entry.path(), root).string()] = entry.file_size();
    return out;
  };
  const auto left = files(a);
  if (left != files(b) || left.empty()) return false;
  for (const auto& [name, size] : left) {
    std::ifstream x(a / name, std::ios::binary);
    std::ifstream y(b / name, std::ios::binary);
    if (!std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {}))
      return false;
  }
  return true;
}

std::map<std::string, long> gPeakKiB;
bool gPrepared = false;

bool prepareAll() {
  static const bool ok = [] {
    gHave7zz = std::system("command -v 7zz >/dev/null 2>&1") == 0;
    if (!gHave7zz) std::printf("7zz not on PATH: the reference is skipped\n");
    for (const auto& spec : kSpecs) {
      if (!preparePackage(spec)) {
        std::printf("%s: the package could not be made\n", spec.name);
        return false;
      }
      const bench::ChildRun ours = runOurs(spec, "writers");
      if (!ours.ok) {
        std::printf("%s: our extraction failed (wait status %d)\n", spec.name, ours.status);
        return false;
      }
      if (gHave7zz) {
        if (!runTheirs(spec).ok) return false;
        const bool same = sameTrees(oursFolder(spec), theirsFolder(spec));
        std::printf("%s: the content writers' files %s those 7zz unpacked\n", spec.name,
                    same ? "match" : "DIFFER FROM");
        if (!same) return false;
      }
    }
    gPrepared = true;
    return true;
  }();
  return ok;
}

enum class Variant { Writers, TargetOnly, SevenZip };

const char* variantName(Variant variant) {
  switch (variant) {
    case Variant::Writers:
      return "Writers";
    case Variant::TargetOnly:
      return "TargetFileWriter";
    case Variant::SevenZip:
      break;
  }
  return "7zz";
}

void BM_Extract(benchmark::State& state, const PackageSpec& spec, Variant variant) {
  if (!prepareAll()) {
    state.SkipWithError("preparing the packages failed");
    return;
  }
  if (variant == Variant::SevenZip && !gHave7zz) {
    state.SkipWithError("7zz not on PATH");
    return;
  }
  long peak = 0;
  for (auto _ : state) {
    const bench::ChildRun run = variant == Variant::Writers      ? runOurs(spec, "writers")
                                : variant == Variant::TargetOnly ? runOurs(spec, "target")
                                                                 : runTheirs(spec);
    if (!run.ok) {
      state.SkipWithError("the extraction failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peakKiB);
  }
  gPeakKiB[std::string(variantName(variant)) + " " + spec.name] = peak;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * spec.bytes));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--launcher")
    return bench::launcherMain(std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc == 6 && std::string(argv[1]) == "--extract")
    return extractChild(argv[2], argv[3], argv[4], argv[5]);
  gSelf = fs::canonical("/proc/self/exe").string();

  const testsupport::ScratchDevice device;
  fs::create_directories(shim::hostPathOf(u"\\bench"));
  // With the device set, while this process is still small.
  if (!bench::startLauncher()) {
    std::printf("the launcher did not start\n");
    return 1;
  }

  constexpr const char* kSuffix = "/iterations:3/manual_time";
  std::vector<bench::Comparison> comparisons;
  for (const auto& spec : kSpecs) {
    for (const Variant variant : {Variant::Writers, Variant::TargetOnly, Variant::SevenZip}) {
      const std::string name = std::string(variantName(variant)) + "/" + spec.name;
      benchmark::RegisterBenchmark(
          name.c_str(), [&spec, variant](benchmark::State& s) { BM_Extract(s, spec, variant); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(3)
          ->UseManualTime();
    }
    const std::string writers = std::string("Writers/") + spec.name + kSuffix;
    comparisons.push_back(
        {std::string("Feature package of ") + spec.name + " through the content writers", writers,
         std::string("7zz/") + spec.name + kSuffix, "7zz x"});
    comparisons.push_back(
        {std::string("Feature package of ") + spec.name + " (recording, hooks and checks)", writers,
         std::string("TargetFileWriter/") + spec.name + kSuffix, "TargetFileWriter alone"});
  }
  const int result = bench::runWithRatios(argc, argv, comparisons, [] {
    for (const auto& [what, kib] : gPeakKiB)
      std::printf("peak resident memory, %s: %.1f MiB\n", what.c_str(),
                  static_cast<double>(kib) / 1024.0);
    const auto big = gPeakKiB.find("Writers 200MB");
    const auto small = gPeakKiB.find("Writers 50MB");
    if (big != gPeakKiB.end() && small != gPeakKiB.end())
      std::printf("content writers: the 200 MB peak is %.1f MiB above the 50 MB peak\n",
                  static_cast<double>(big->second - small->second) / 1024.0);
  });
  close(bench::gToLauncher);
  return result;
}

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
// (re-rooting on, a real controller over the device for the resolver) into a
// sink that writes through the device's platform access as the content
// writer does (create folder, open, write, close, set the file time). Both
// run as child processes into an empty folder each time; their wall time is
// the iteration time and their peak resident memory comes from wait4.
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

#include "bench/GeneratedContent.h"
#include "bench/RatioReporter.h"
#include "instlogic/package/FeaturePackageReader.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/WinCePlatformAccess.h"
#include "shim/kernel/Device.h"
#include "testsupport/PackageBuilder.h"
#include "testsupport/PayloadBuilder.h"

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

// Writes the package's folders and files through the device's platform
// access, as the content writer does.
class DeviceWriter : public instlogic::PackageItemSink {
 public:
  explicit DeviceWriter(platform::PlatformAccess& platform) : platform_(platform) {}

  bool createFolder(core::FolderNode&, const CowString& path) override {
    bool isFolder = false;
    return platform_.createDirectory(path) || (platform_.exists(path, &isFolder) && isFolder);
  }
  bool beginFile(core::FileNode& node, const CowString& path) override {
    path_ = path;
    fileTime_ = node.fileTime();
    file_ = platform_.openFileForWrite(path);
    return file_ != platform::kNoFile;
  }
  bool writeFile(std::uint32_t count, const std::uint8_t* bytes) override {
    return count == 0 || platform_.writeFile(file_, bytes, static_cast<std::int32_t>(count)) ==
                             static_cast<std::int32_t>(count);
  }
  bool endFile() override {
    const bool closed = platform_.closeFile(file_);
    file_ = platform::kNoFile;
    return closed && platform_.setFileTimes(path_, std::nullopt, std::nullopt, fileTime_);
  }

 private:
  static constexpr std::size_t kGather = 64 * 1024;

  bool flush() {
    const auto size = static_cast<std::int32_t>(pending_.size());
    const bool written = size == 0 || platform_.writeFile(file_, pending_.data(), size) == size;
    pending_.clear();
    return written;
  }

  platform::PlatformAccess& platform_;
  std::vector<std::uint8_t> pending_;
  std::int32_t file_ = platform::kNoFile;
  CowString path_;
  std::uint64_t fileTime_ = 0;
};

CowString deviceText(const char* text) { return CowString(text, CP_UTF8); }

int extractChild(const char* payload, const char* entry, const char* target) {
  auto platform = std::make_shared<platform::WinCePlatformAccess>();
  instlogic::InstallerController controller({}, platform, platform);
  int error = 0;
  if (!controller.getPayloadArchive().load(deviceText(payload), error)) return 2;
  controller.getPathResolver()->setBaseFolder(deviceText(target));
  DeviceWriter writer(*platform);
  instlogic::FeaturePackageReader reader(controller.getPathResolver(), writer, *platform);
  if (!controller.getPayloadArchive().extract(deviceText(entry), reader) || !reader.finish())
    return 3;
  return 0;
}

// ---- the parent

struct ChildRun {
  bool ok = false;
  double seconds = 0;
  long peakKiB = 0;
};

// Forked, not spawned: a child made with vfork would start from this
// process's own peak memory. A forked child's peak starts from this
// process's current resident size, so the peaks printed are upper bounds of
// at least that size.
ChildRun runChild(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  ChildRun run;
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakKiB = usage.ru_maxrss;
  return run;
}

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

ChildRun runOurs(const PackageSpec& spec) {
  fs::remove_all(oursFolder(spec));
  fs::create_directories(oursFolder(spec));
  const std::string target = std::string("\\bench\\ours-") + spec.name;
  return runChild({gSelf, "--extract", payloadDevicePath(spec), "Feature/Program", target});
}

ChildRun runTheirs(const PackageSpec& spec) {
  fs::remove_all(theirsFolder(spec));
  fs::create_directories(theirsFolder(spec));
  return runChild({"7zz", "x", "-y", "-bso0", "-bsp0", "-o" + theirsFolder(spec).string(),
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
      if (!preparePackage(spec)) return false;
      if (!runOurs(spec).ok) return false;
      if (gHave7zz) {
        if (!runTheirs(spec).ok) return false;
        const bool same = sameTrees(oursFolder(spec), theirsFolder(spec));
        std::printf("%s: the reader's files %s those 7zz unpacked\n", spec.name,
                    same ? "match" : "DIFFER FROM");
        if (!same) return false;
      }
    }
    gPrepared = true;
    return true;
  }();
  return ok;
}

void BM_Extract(benchmark::State& state, const PackageSpec& spec, bool ours) {
  if (!prepareAll()) {
    state.SkipWithError("preparing the packages failed");
    return;
  }
  if (!ours && !gHave7zz) {
    state.SkipWithError("7zz not on PATH");
    return;
  }
  long peak = 0;
  for (auto _ : state) {
    const ChildRun run = ours ? runOurs(spec) : runTheirs(spec);
    if (!run.ok) {
      state.SkipWithError("the extraction failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peakKiB);
  }
  gPeakKiB[std::string(ours ? "ours " : "7zz ") + spec.name] = peak;
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * spec.bytes));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--extract")
    return extractChild(argv[2], argv[3], argv[4]);
  gSelf = fs::canonical("/proc/self/exe").string();

  const fs::path device = fs::temp_directory_path() / ("korvan-feature-package-bench-" +
                                                       std::to_string(std::random_device()()));
  setenv("KORVAN_DEVICE", device.c_str(), 1);
  fs::create_directories(shim::hostPathOf(u"\\bench"));

  std::vector<bench::Comparison> comparisons;
  for (const auto& spec : kSpecs) {
    const std::string ours = std::string("Ours/") + spec.name;
    const std::string theirs = std::string("7zz/") + spec.name;
    benchmark::RegisterBenchmark(ours.c_str(),
                                 [&spec](benchmark::State& s) { BM_Extract(s, spec, true); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseManualTime();
    benchmark::RegisterBenchmark(theirs.c_str(),
                                 [&spec](benchmark::State& s) { BM_Extract(s, spec, false); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseManualTime();
    comparisons.push_back({std::string("Feature package of ") + spec.name,
                           ours + "/iterations:3/manual_time", theirs + "/iterations:3/manual_time",
                           "7zz x"});
  }
  const int result = bench::runWithRatios(argc, argv, comparisons, [] {
    for (const auto& [what, kib] : gPeakKiB)
      std::printf("peak resident memory, %s: %.1f MiB\n", what.c_str(),
                  static_cast<double>(kib) / 1024.0);
    const auto big = gPeakKiB.find("ours 200MB");
    const auto small = gPeakKiB.find("ours 50MB");
    if (big != gPeakKiB.end() && small != gPeakKiB.end())
      std::printf("ours: the 200 MB peak is %.1f MiB above the 50 MB peak\n",
                  static_cast<double>(big->second - small->second) / 1024.0);
  });
  std::error_code ignored;
  fs::remove_all(device, ignored);
  return result;
}

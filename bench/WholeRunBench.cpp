// Whole runs of the Release setup program and the packer on generated
// products, each install on a fresh simulated device, against reference tools
// on the same disk in the same run, the two sides taking turns. Every figure
// is the median of three runs and is printed with its target and "met" or
// "missed"; a missed target is no failure, a failed run is (exit status 1).
//
// - Install with silent_mode against `7zz x` of the same files in a 7z
//   archive made with `7zz a -t7z -m0=LZMA -mx=5 -md=2m -mmt=1` (the
//   payload's LZMA settings), on three products: 200 MB in 5,000 files (five
//   features, folders of 100), one file of 300 MB beside five small ones, and
//   3,000 files of 1-64 KiB in one folder. For each: the speed ratio (time of
//   `7zz x` / time of the install), target at least 1.0; the same with both
//   processes pinned to one processor (`taskset`), target at least 0.9; the
//   installer's peak resident memory, target at most 48 MB. The first
//   product is also installed with 50 MB in the same 5,000 files: its peak
//   at most 10 % below the 200 MB one's. Beside each pinned ratio stands
//   the ratio the install would have if it added to `7zz x` only the work
//   every first install does (the pinned time of a first install of one
//   small file): a bound, within the machine's noise, that no per-file or
//   per-byte saving can pass. The rounds' devices and extracted folders
//   stay until all of a product's rounds are done: deleting them between
//   rounds would leave the disk discarding their blocks while the next
//   side runs, and only the install, whose commit flushes, waits for that.
// - The time to the first decision on a 2 GB payload (a stored entry):
//   `setup query_min_ver_for_uninst 5.1` from its start to its exit code 3;
//   target under 100 ms.
// - The uninstall of 10,000 small files with `uninstall_mode silent_mode`,
//   against `rm -rf` of a copy of the same tree on the same file system,
//   both written out to disk first (sync), the side that goes first
//   alternating: the ratio (time of `rm -rf` / time of the uninstall), target
//   at least 0.8, with the ratios of the single runs as its spread.
// - The packer (`korvan-pack`) on a product of 50 MB in 5,000 files against
//   `7zz a` with the same LZMA settings on the same files: the ratio (time of
//   `7zz a` / time of the packer), target at least 1/1.1, with both sides'
//   processor time beside it (the packer encodes its streams on two threads,
//   `7zz a` with -mmt=1 on one); the packer's peak resident memory there and
//   on 200 MB in the same files, target at most 64 MB (buffers and the
//   tables of two encoders for a 2 MiB dictionary) whatever the size.
// - The peak resident memory of an update run (`update_mode features
//   silent_mode`) whose bulletin, served by the local test server, offers a
//   newer installer of 40 MB, which the run downloads into the temporary
//   folder and starts, against the same run with a newer installer of 1 KB
//   and against the run whose bulletin offers none: the peaks and the
//   differences of the 40 MB run, target at most 4 MiB each (the download
//   goes to storage as it arrives, whatever its size).
//
// The products are written as product folders and packed by the packer
// program (content that compresses like program files); the children are
// started by the launcher of ChildLauncher.h, so their peaks are their own.
//
// Usage: whole_run_bench [install] [first-decision] [uninstall] [pack]
// [self-update] (all without arguments); install-spread, install-large and install-folder name
// one product shape of install. The products and devices are made below the temporary
// folder ($TMPDIR): about 4 GB at the most, removed at the end.
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ChildLauncher.h"
#include "bench/GeneratedContent.h"
#include "core/settings/ProjectSettings.h"
#include "instlogic/payload/PackageStreams.h"
#include "instlogic/payload/PackageWriter.h"
#include "testsupport/LocalHttpServer.h"
#include "tools/device/DeviceTool.h"
#include "tools/packaging/Compression.h"
#include "zelutils/formats/Digests.h"

namespace {

namespace fs = std::filesystem;
using packaging::Bytes;

constexpr std::int64_t kFileTime = 1700000000;
constexpr int kRuns = 3;
constexpr double kMiB = 1024.0 * 1024.0;

fs::path gRoot;
int gDeviceCount = 0;
bool gFailed = false;
// Folders and files an install figure is done with, removed once all its
// rounds are done (why not between rounds: the header comment).
std::vector<fs::path> gLeftovers;

void removeLeftovers() {
  for (const fs::path& path : gLeftovers) fs::remove_all(path);
  gLeftovers.clear();
}

void writeFile(const fs::path& file, const void* bytes, std::size_t size) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

void writeText(const fs::path& file, const std::string& text) {
  writeFile(file, text.data(), text.size());
}

// A product: its files (paths below the target folder, sizes) spread over
// `features` features in turn.
struct ProductFile {
  std::string relative;
  std::uint64_t size;
};

struct ProductSpec {
  std::string name;
  int features;
  std::vector<ProductFile> files;
};

// `files` files of `totalBytes` together, in folders of 100: sizes from a
// tenth to almost twice the average, the same for every product of the same
// file count.
ProductSpec spreadProduct(const std::string& name, int features, int files,
                          std::uint64_t totalBytes) {
  ProductSpec spec{name, features, {}};
  std::mt19937 random(7);
  const std::uint64_t average = totalBytes / static_cast<std::uint64_t>(files);
  for (int i = 0; i < files; ++i) {
    const std::uint64_t size = average / 10 + (average * (random() % 190)) / 100;
    spec.files.push_back({"part" + std::to_string(1 + i % features) + "/dir" +
                              std::to_string(i / 100) + "/file" + std::to_string(i) + ".bin",
                          size});
  }
  return spec;
}

// `count` files of 1 to 64 KiB in one folder.
std::vector<ProductFile> smallFiles(const std::string& folder, int count) {
  std::vector<ProductFile> files;
  std::mt19937 random(11);
  for (int i = 0; i < count; ++i)
    files.push_back({folder + "/item" + std::to_string(i) + ".dat", 1024 + random() % (63 * 1024)});
  return files;
}

ProductSpec oneLargeFile() {
  ProductSpec spec{"large", 1, {{"data/large.bin", 300'000'000}}};
  for (ProductFile& file : smallFiles("data", 5)) spec.files.push_back(file);
  return spec;
}

ProductSpec oneFolder() { return {"folder", 1, smallFiles("items", 3000)}; }

std::string installData(const ProductSpec& spec) {
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<data>\n <Version>3</Version>\n"
      << " <SupportedPlatforms>\n  <Platform Type=\"QRXB\"/>\n </SupportedPlatforms>\n"
      << " <ProgramName>Bench " << spec.name << "</ProgramName>\n"
      << " <PackageUuid>{5D0C7E21-3A9B-4F6E-8C12-" << std::hex << std::uppercase
      << (0x100000000000ULL + std::hash<std::string>()(spec.name) % 0xFFFFFFFFFFFULL) << std::dec
      << "}</PackageUuid>\n <Variables>\n"
      << "  <Variable Type=\"ProgramVersion\" Value=\"1.0\"/>\n"
      << "  <Variable Type=\"InstallFolderMobile\" Value=\"Bench " << spec.name
      << "\"/>\n </Variables>\n <Features>\n"
      << "  <Feature Name=\"Feature\" Prompt=\"\" FullInst=\"Yes\" ReqSpace=\"0\" Digest=\"\" "
         "Timestamp=\"0\" Version=\"\" Desc=\"\" Presel=\"Default\" Mode=\"Expanded\" "
         "LocaleId=\"0\">\n   <SubFeatures>\n";
  // The reader wants a feature's full attribute set.
  for (int f = 1; f <= spec.features; ++f) {
    xml << "    <Feature Name=\"Part" << f << "\" Prompt=\"Part " << f
        << "\" FullInst=\"Yes\" ReqSpace=\"0\" Digest=\"\" Timestamp=\"0\" Version=\"1.0\" "
           "Desc=\"\" Presel=\"Required\" Mode=\"Expanded\" LocaleId=\"0\"><SubFeatures/>"
           "</Feature>\n";
  }
  xml << "   </SubFeatures>\n  </Feature>\n </Features>\n</data>\n";
  return xml.str();
}

const char kInstallerInfo[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<InstallerConfiguration InstallerType=\"Full\" "
    "InstallerPlat=\"Controller\" TargetPlatMask=\"QRXB\"/>\n";

const char kProfile[] =
    "[Version]\nMajor=6\nMinor=0\n[Screen]\nWidth=320\nHeight=240\n"
    "[Folders]\n\\Windows\\QRX\n\\Program Files\n";

// The product folder, and with `plainFiles` the same files in one tree for
// the reference tools.
fs::path writeProduct(const ProductSpec& spec, const fs::path& plainFiles) {
  const fs::path folder = gRoot / ("product-" + spec.name);
  writeText(folder / "data.xml", installData(spec));
  writeText(folder / "installer-info.xml", kInstallerInfo);
  for (std::size_t i = 0; i < spec.files.size(); ++i) {
    const ProductFile& file = spec.files[i];
    const Bytes content = bench::generateProgramContent(file.size, static_cast<std::uint32_t>(i));
    const std::string feature = "Part" + std::to_string(1 + i % spec.features);
    writeFile(folder / "Feature" / feature / "<TARGETDIR>" / file.relative, content.data(),
              content.size());
    if (!plainFiles.empty()) writeFile(plainFiles / file.relative, content.data(), content.size());
  }
  return folder;
}

bench::ChildRun runTool(const std::vector<std::string>& command) {
  const bench::ChildRun run = bench::runChild(command);
  if (!run.ok) {
    std::printf("%s failed (status %d)\n", command[0].c_str(), run.status);
    gFailed = true;
  }
  return run;
}

// Packs the product folder with the packer program: the run, with its peak.
bench::ChildRun pack(const fs::path& product, const fs::path& installer) {
  return runTool({KORVAN_PACK_PROGRAM, product.string(), KORVAN_SETUP_PROGRAM, installer.string(),
                  "--file-time", std::to_string(kFileTime)});
}

// The same files as a 7z archive with the payload's LZMA settings.
bench::ChildRun sevenZipArchive(const fs::path& plain, const fs::path& archive) {
  return runTool({"sh", "-c",
                  "cd '" + plain.string() + "' && 7zz a -t7z -m0=LZMA -mx=5 -md=2m -mmt=1 -bso0 " +
                      "-bsp0 '" + archive.string() + "' ."});
}

// A new device folder with the bench's profile.
fs::path freshDevice() {
  const fs::path device = gRoot / ("device-" + std::to_string(++gDeviceCount));
  writeText(gRoot / "profile.ini", kProfile);
  setenv("KORVAN_DEVICE", device.c_str(), 1);
  std::ostringstream out, err;
  if (devicetool::runCommand({"init", (gRoot / "profile.ini").string()}, out, err) != 0) {
    std::printf("no device: %s", err.str().c_str());
    gFailed = true;
  }
  return device;
}

// The command prefix that pins a child to one processor (the last this
// process may use), or none.
std::vector<std::string> pinnedTo(bool pinned) {
  if (!pinned) return {};
  cpu_set_t set;
  CPU_ZERO(&set);
  int processor = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int i = 0; i < CPU_SETSIZE; ++i) {
      if (CPU_ISSET(i, &set)) processor = i;
    }
  }
  return {"taskset", "-c", std::to_string(processor)};
}

bench::ChildRun runSetup(const fs::path& device, const fs::path& installer,
                         std::vector<std::string> arguments, int expectedStatus = 0,
                         bool pinned = false) {
  std::vector<std::string> command{"KORVAN_DEVICE=" + device.string()};
  for (const std::string& word : pinnedTo(pinned)) command.push_back(word);
  command.push_back(installer.string());
  command.insert(command.end(), arguments.begin(), arguments.end());
  bench::ChildRun run = bench::runChild(command);
  run.ok = WIFEXITED(run.status) && WEXITSTATUS(run.status) == expectedStatus;
  if (!run.ok) {
    std::printf("%s %s failed (status %d)\n", installer.filename().c_str(), arguments[0].c_str(),
                run.status);
    gFailed = true;
  }
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(const std::string& what, double value, const char* unit, const char* target, bool met) {
  std::printf("%-62s %10.3f %-3s target %-8s %s\n", what.c_str(), value, unit, target,
              met ? "met" : "missed");
}

struct InstallFigures {
  double seconds = 0;
  double sevenZipSeconds = 0;
  double peakMiB = 0;
  double cpuSeconds = 0;  // processor time, which a busy machine adds less to
  double sevenZipCpuSeconds = 0;
  double floorSeconds = 0;  // the first install of one small file, in the same rounds
  // `7zz x` and then its files written out to the disk (`sync -f`), as an
  // install's commit writes out its files: the same durability.
  double flushedSevenZipSeconds = 0;
};

// Installs and `7zz x` extractions in turn, each into a fresh folder. Each
// side starts with nothing left to write out: neither the product and
// archive just made nor the other side's files are written out while it
// is timed, and nothing is deleted before it (`gLeftovers`).
InstallFigures measureInstall(const fs::path& installer, const fs::path& archive, bool pinned,
                              const fs::path& floorInstaller = {}) {
  std::vector<double> seconds, reference, peaks, cpu, referenceCpu, floor, flushedReference;
  for (int i = 0; i < kRuns && !gFailed; ++i) {
    const fs::path device = freshDevice();
    ::sync();
    const bench::ChildRun run = runSetup(device, installer, {"silent_mode"}, 0, pinned);
    seconds.push_back(run.seconds);
    cpu.push_back(run.cpuSeconds);
    peaks.push_back(static_cast<double>(run.peakKiB) / 1024.0);
    gLeftovers.push_back(device);
    if (!floorInstaller.empty()) {
      const fs::path floorDevice = freshDevice();
      ::sync();
      floor.push_back(runSetup(floorDevice, floorInstaller, {"silent_mode"}, 0, pinned).seconds);
      gLeftovers.push_back(floorDevice);
    }
    if (archive.empty()) continue;
    const fs::path out = gRoot / ("7zz-out-" + std::to_string(gDeviceCount));
    std::vector<std::string> command = pinnedTo(pinned);
    for (const std::string& word :
         {std::string("7zz"), std::string("x"), std::string("-y"), std::string("-bso0"),
          std::string("-bsp0"), "-o" + out.string(), archive.string()})
      command.push_back(word);
    ::sync();
    const bench::ChildRun tool = runTool(command);
    reference.push_back(tool.seconds);
    referenceCpu.push_back(tool.cpuSeconds);
    const bench::ChildRun flushed = runTool({"sync", "-f", out.string()});
    flushedReference.push_back(tool.seconds + flushed.seconds);
    gLeftovers.push_back(out);
  }
  if (gFailed) return {};
  if (reference.empty()) reference = referenceCpu = flushedReference = {0.0};
  if (floor.empty()) floor = {0.0};
  InstallFigures figures;
  figures.seconds = median(seconds);
  figures.sevenZipSeconds = median(reference);
  figures.peakMiB = median(peaks);
  figures.cpuSeconds = median(cpu);
  figures.sevenZipCpuSeconds = median(referenceCpu);
  figures.floorSeconds = median(floor);
  figures.flushedSevenZipSeconds = median(flushedReference);
  return figures;
}

// A product of one small file. Its first install, pinned, is the work
// every first install does whatever its product, which `7zz x` has no part
// of: starting, decoding and writing the maintenance copy's program, the
// write-speed calibration.
fs::path floorInstaller() {
  const fs::path installer = gRoot / "Bench-floor";
  if (!fs::exists(installer)) {
    pack(writeProduct({"floor", 1, {{"data/small.bin", 2048}}}, {}), installer);
    gLeftovers.push_back(gRoot / "product-floor");
  }
  return installer;
}

// Packs the product and archives its files, then measures its install
// free and pinned.
InstallFigures installShape(const ProductSpec& spec, const std::string& what) {
  const fs::path plain = gRoot / ("plain-" + spec.name);
  const fs::path installer = gRoot / ("Bench-" + spec.name);
  const fs::path archive = gRoot / ("plain-" + spec.name + ".7z");
  pack(writeProduct(spec, plain), installer);
  sevenZipArchive(plain, archive);
  gLeftovers.push_back(plain);
  gLeftovers.push_back(gRoot / ("product-" + spec.name));
  if (gFailed) return {};
  const InstallFigures free = measureInstall(installer, archive, false);
  const InstallFigures pinned = measureInstall(installer, archive, true, floorInstaller());
  gLeftovers.push_back(archive);
  removeLeftovers();
  if (gFailed) return {};
  std::printf(
      "install of %s: setup %.2f s (%.2f s of processor time), 7zz x %.2f s (%.2f s); pinned to "
      "one processor %.2f s and %.2f s\n",
      what.c_str(), free.seconds, free.cpuSeconds, free.sevenZipSeconds, free.sevenZipCpuSeconds,
      pinned.seconds, pinned.sevenZipSeconds);
  const double ratio = free.sevenZipSeconds / free.seconds;
  const double pinnedRatio = pinned.sevenZipSeconds / pinned.seconds;
  report("install ratio, " + what + " (7zz x / install)", ratio, "", ">= 1.0", ratio >= 1.0);
  report("  the same, both pinned to one processor", pinnedRatio, "", ">= 0.9", pinnedRatio >= 0.9);
  // The install's commit writes its files out to the disk (so that a power
  // loss after it keeps them); `7zz x` leaves them in the page cache.
  const double flushedRatio = free.flushedSevenZipSeconds / free.seconds;
  report("  the same, 7zz x with its files written out (7zz x + sync -f / install)", flushedRatio,
         "", ">= 1.0", flushedRatio >= 1.0);
  // Were the install, past the fixed work of every first install, as fast
  // as `7zz x`, its pinned ratio would be this: the most that saving per
  // file or per byte can reach.
  std::printf(
      "  pinned first install of one small file %.2f s; the pinned ratio with only that added to "
      "7zz x: %.3f\n",
      pinned.floorSeconds, pinned.sevenZipSeconds / (pinned.sevenZipSeconds + pinned.floorSeconds));
  report("  installer peak memory", free.peakMiB, "MiB", "<= 48", free.peakMiB <= 48.0);
  return free;
}

// The spread product, with its peak against the same files of 50 MB.
void spreadInstallFigures() {
  const InstallFigures spread =
      installShape(spreadProduct("200MB", 5, 5000, 200'000'000), "200 MB in 5,000 files");
  if (gFailed) return;
  const fs::path smaller = gRoot / "Bench-50MB";
  pack(writeProduct(spreadProduct("50MB", 5, 5000, 50'000'000), {}), smaller);
  fs::remove_all(gRoot / "product-50MB");
  if (gFailed) return;
  const InstallFigures fewer = measureInstall(smaller, {}, false);
  fs::remove(smaller);
  removeLeftovers();
  if (gFailed) return;
  std::printf("installer peak memory, 50 MB in the same 5,000 files: %.1f MiB\n", fewer.peakMiB);
  const double growth = (spread.peakMiB / fewer.peakMiB - 1.0) * 100.0;
  report("peak memory of 200 MB over 50 MB in the same files", growth, "%", "<= 10",
         growth <= 10.0);
}

void largeInstallFigures() { installShape(oneLargeFile(), "one 300 MB file and 5 small ones"); }

void folderInstallFigures() { installShape(oneFolder(), "3,000 files of 1-64 KiB in one folder"); }

// Hands out `size` zero bytes.
class ZeroInputStream : public instlogic::InputStream {
 public:
  explicit ZeroInputStream(std::uint32_t size) : size_(size) {}
  std::uint32_t size() override { return size_; }
  bool read(std::uint32_t maximum, std::uint8_t* buffer, std::uint32_t& got) override {
    got = std::min(maximum, size_ - done_);
    std::fill(buffer, buffer + got, 0);
    done_ += got;
    return true;
  }

 private:
  std::uint32_t size_;
  std::uint32_t done_ = 0;
};

void firstDecisionFigure() {
  // The program, a 2 GB stored entry, then "Data" and "InstallerInfo".
  const fs::path installer = gRoot / "Bench-2GB";
  fs::copy_file(KORVAN_SETUP_PROGRAM, installer, fs::copy_options::overwrite_existing);
  const std::string document = installData({"2GB", 1, {}});
  const Bytes data(document.begin(), document.end());
  const Bytes info(kInstallerInfo, kInstallerInfo + sizeof kInstallerInfo - 1);
  {
    packaging::HostFileOutputStream output(installer.string(),
                                           packaging::HostFileOutputStream::Mode::Append);
    instlogic::PackageWriter writer(nullptr, output, fs::file_size(installer));
    int error = 0;
    constexpr std::uint32_t kBig = 2u << 30;
    ZeroInputStream zeros(kBig);
    const Bytes packedData = packaging::lzmaCompress(data);
    instlogic::MemoryInputStream dataInput(packedData);
    instlogic::MemoryInputStream infoInput(info);
    if (!writer.addEntry(u"Feature/Part1", instlogic::CompressionStored, zeros, kBig, error) ||
        !writer.addEntry(u"Data", instlogic::CompressionLzma, dataInput, data.size(), error) ||
        !writer.addEntry(u"InstallerInfo", instlogic::CompressionStored, infoInput, info.size(),
                         error) ||
        !writer.finish(error)) {
      std::printf("the 2 GB installer could not be written (%d)\n", error);
      gFailed = true;
      return;
    }
  }
  fs::permissions(installer, fs::perms::owner_exec, fs::perm_options::add);
  const fs::path device = freshDevice();
  std::vector<double> seconds, cpu;
  for (int i = 0; i < kRuns; ++i) {
    const bench::ChildRun run = runSetup(device, installer, {"query_min_ver_for_uninst", "5.1"}, 3);
    seconds.push_back(run.seconds * 1000.0);
    cpu.push_back(run.cpuSeconds * 1000.0);
  }
  // The processor time shows how much of the wall time a busy machine added.
  std::printf("first decision on a 2 GB payload: %.1f ms of processor time\n", median(cpu));
  report("first decision on a 2 GB payload", median(seconds), "ms", "< 100",
         median(seconds) < 100.0);
  fs::remove(installer);
}

void uninstallFigure() {
  const ProductSpec spec = spreadProduct("10000", 2, 10000, 10000 * 2048);
  const fs::path installer = gRoot / "Bench-10000";
  pack(writeProduct(spec, {}), installer);
  if (gFailed) return;
  std::vector<double> ours, ourCpu, reference, ratios;
  for (int i = 0; i < kRuns; ++i) {
    const fs::path device = freshDevice();
    if (!runSetup(device, installer, {"silent_mode"}).ok) return;
    const fs::path target = device / "fs" / "Program Files" / ("Bench " + spec.name);
    const fs::path copy = gRoot / "copy";
    runTool({"cp", "-a", target.string(), copy.string()});
    // Both trees are on disk before they are deleted, as an installed product
    // is: deleting files whose creation the file system has not yet written
    // out costs a fraction of the time, and the copy is younger than the
    // installation. The write-out of one deletion is not timed in the other,
    // and the side that goes first alternates, so neither always meets the
    // other's after-effects.
    ::sync();
    double setupSeconds = 0;
    double setupCpuSeconds = 0;
    double rmSeconds = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (i % 2 == 0)) {
        rmSeconds = runTool({"rm", "-rf", copy.string()}).seconds;
      } else {
        const bench::ChildRun run = runSetup(device, installer, {"uninstall_mode", "silent_mode"});
        setupSeconds = run.seconds;
        setupCpuSeconds = run.cpuSeconds;
      }
      ::sync();
    }
    ours.push_back(setupSeconds);
    ourCpu.push_back(setupCpuSeconds);
    reference.push_back(rmSeconds);
    ratios.push_back(rmSeconds / setupSeconds);
    fs::remove_all(device);
  }
  if (gFailed) return;
  // The processor time shows how much of the wall time a busy machine added.
  std::printf(
      "uninstall of 10,000 files: setup %.2f s (%.2f s of processor time), rm -rf %.2f s; "
      "ratio of each run:",
      median(ours), median(ourCpu), median(reference));
  for (const double ratio : ratios) std::printf(" %.3f", ratio);
  std::printf(" (spread %.3f)\n", *std::max_element(ratios.begin(), ratios.end()) -
                                      *std::min_element(ratios.begin(), ratios.end()));
  const double ratio = median(reference) / median(ours);
  report("uninstall ratio (rm -rf time / uninstall time)", ratio, "", ">= 0.8", ratio >= 0.8);
}

void packFigures() {
  const fs::path plain = gRoot / "plain-pack";
  const fs::path product = writeProduct(spreadProduct("pack", 5, 5000, 50'000'000), plain);
  std::vector<double> ours, reference, oursCpu, referenceCpu;
  const fs::path installer = gRoot / "Bench-pack";
  const fs::path archive = gRoot / "plain-pack.7z";
  long smallerPeakKiB = 0;
  for (int i = 0; i < kRuns && !gFailed; ++i) {
    const bench::ChildRun run = pack(product, installer);
    const bench::ChildRun tool = sevenZipArchive(plain, archive);
    ours.push_back(run.seconds);
    oursCpu.push_back(run.cpuSeconds);
    reference.push_back(tool.seconds);
    referenceCpu.push_back(tool.cpuSeconds);
    smallerPeakKiB = std::max(smallerPeakKiB, run.peakKiB);
    fs::remove(installer);
    fs::remove(archive);
  }
  fs::remove_all(plain);
  fs::remove_all(product);
  // The peak on four times the content, packed once.
  const fs::path larger = gRoot / "Bench-pack-200MB";
  const bench::ChildRun large =
      pack(writeProduct(spreadProduct("pack-200MB", 5, 5000, 200'000'000), {}), larger);
  fs::remove_all(gRoot / "product-pack-200MB");
  fs::remove(larger);
  if (gFailed) return;
  std::printf(
      "packing 50 MB in 5,000 files: korvan-pack %.2f s (%.2f s of processor time), 7zz a %.2f s "
      "(%.2f s)\n",
      median(ours), median(oursCpu), median(reference), median(referenceCpu));
  const double ratio = median(reference) / median(ours);
  report("packer ratio (7zz a time / packer time)", ratio, "", ">= 0.91", ratio >= 1.0 / 1.1);
  const double smallerPeak = static_cast<double>(smallerPeakKiB) / 1024.0;
  const double largePeak = static_cast<double>(large.peakKiB) / 1024.0;
  report("packer peak memory, 50 MB product", smallerPeak, "MiB", "<= 64", smallerPeak <= 64.0);
  report("packer peak memory, 200 MB product", largePeak, "MiB", "<= 64", largePeak <= 64.0);
}

// The bulletin of the self-update figure: version 1.0 of the product, and
// with `newer` a newer installer at `url` for update runs of the features
// (updateMask 0x02).
std::string updateBulletin(const std::string* newer, const std::string& url) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Bulletin>\n"
      " <Installer InstallerVersion=\"5.1\"/>\n <Version Ver=\"1.0\"/>\n";
  if (newer != nullptr) {
    zelutils::Sha1 sha1;
    sha1.update(newer->size(), newer->data());
    zelutils::CowString digest;
    sha1.hexDigest(digest);
    xml += " <EmptyInstaller revision=\"" + std::to_string(core::engineRevision() + 1) +
           "\" platform=\"QRXB\" size=\"" + std::to_string(newer->size()) + "\" digest=\"" +
           std::string(digest.view().begin(), digest.view().end()) +
           "\" timestamp=\"1700000000\" url=\"" + url + "\" updateMask=\"2\"/>\n";
  }
  return xml + "</Bulletin>\n";
}

// The update run of the product over a fresh device, against the bulletin
// at the target: its peak in MiB. The device stays (a newer installer it
// started may still be reading its file) and is added to `devices`.
double updateRunPeak(const fs::path& installer, const testsupport::LocalHttpServer& server,
                     const std::string& bulletin, int expectedStatus,
                     std::vector<fs::path>& devices) {
  const fs::path device = freshDevice();
  devices.push_back(device);
  // Room for the download (twice its size must be free).
  writeText(device / "profile.ini", std::string(kProfile) + "[FreeSpace]\n\\Temp=1073741824\n");
  const bench::ChildRun run = runSetup(
      device, installer,
      {"override_live_update_url", server.url(bulletin), "update_mode", "features", "silent_mode"},
      expectedStatus);
  return static_cast<double>(run.peakKiB) / 1024.0;
}

void selfUpdateFigure() {
  const fs::path installer = gRoot / "Bench-update";
  pack(writeProduct({"update", 1, {{"data/small.bin", 2048}}}, {}), installer);
  fs::remove_all(gRoot / "product-update");
  if (gFailed) return;
  // Newer installers of 1 KB and 40 MB: a script that ends at once, the
  // rest of its bytes never read.
  std::string small = "#!/bin/sh\nexit 0\n";
  std::string large = small;
  small.resize(1000, '#');
  large.resize(40'000'000, '#');
  testsupport::LocalHttpServer server;
  server.serveBytes("/none.xml", updateBulletin(nullptr, ""));
  server.serveBytes("/small.xml", updateBulletin(&small, "small/setup.exe"));
  server.serveBytes("/large.xml", updateBulletin(&large, "large/setup.exe"));
  server.serveBytes("/small/setup.exe", std::move(small));
  server.serveBytes("/large/setup.exe", std::move(large));
  std::vector<double> none, smallPeaks, largePeaks;
  std::vector<fs::path> devices;
  for (int i = 0; i < kRuns && !gFailed; ++i) {
    // A run that downloads and starts a newer installer hands over to it.
    largePeaks.push_back(updateRunPeak(installer, server, "/large.xml", 4, devices));
    smallPeaks.push_back(updateRunPeak(installer, server, "/small.xml", 4, devices));
    none.push_back(updateRunPeak(installer, server, "/none.xml", 0, devices));
  }
  for (const fs::path& device : devices) fs::remove_all(device);
  fs::remove(installer);
  if (gFailed) return;
  std::printf(
      "update run peak memory: %.1f MiB without a newer installer; with one downloaded and "
      "started, %.1f MiB for 1 KB and %.1f MiB for 40 MB\n",
      median(none), median(smallPeaks), median(largePeaks));
  const double overSmall = median(largePeaks) - median(smallPeaks);
  const double overNone = median(largePeaks) - median(none);
  report("peak memory a 40 MB newer installer adds over a 1 KB one", overSmall, "MiB", "<= 4",
         overSmall <= 4.0);
  report("  the same over the run without a newer installer", overNone, "MiB", "<= 4",
         overNone <= 4.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--launcher")
    return bench::launcherMain(std::atoi(argv[2]), std::atoi(argv[3]));
  gRoot = fs::temp_directory_path() /
          ("korvan-whole-run-bench-" + std::to_string(std::random_device()()));
  fs::create_directories(gRoot);
  // While this process is still small.
  if (!bench::startLauncher()) {
    std::printf("the launcher did not start\n");
    return 1;
  }
  // Without arguments every figure; otherwise the ones named.
  const auto wanted = [&](const char* name) {
    if (argc == 1) return true;
    for (int i = 1; i < argc; ++i) {
      if (std::string(argv[i]) == name) return true;
    }
    return false;
  };
  // "install" is the three product shapes; each may also be named alone.
  if (!gFailed && (wanted("install") || wanted("install-spread"))) spreadInstallFigures();
  if (!gFailed && (wanted("install") || wanted("install-large"))) largeInstallFigures();
  if (!gFailed && (wanted("install") || wanted("install-folder"))) folderInstallFigures();
  if (!gFailed && wanted("first-decision")) firstDecisionFigure();
  if (!gFailed && wanted("uninstall")) uninstallFigure();
  if (!gFailed && wanted("pack")) packFigures();
  if (!gFailed && wanted("self-update")) selfUpdateFigure();
  fs::remove_all(gRoot);
  return gFailed ? 1 : 0;
}

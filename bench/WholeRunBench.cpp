// Whole runs of the Release setup program on generated products, each on a
// fresh simulated device, against reference tools on the same disk in the
// same run. Every figure is the median of three runs and is printed with its
// target and "met" or "missed"; a missed target is no failure, a failed run
// is (exit status 1).
//
// - Install of 200 MB in 5,000 files (five features) with silent_mode,
//   against `7zz x` of the same files in a 7z archive made with
//   `7zz a -t7z -m0=LZMA -mx=5 -md=2m -mmt=1`: the speed ratio (time of
//   `7zz x` / time of the install), target at least 1.0.
// - The installer's peak resident memory in that run, target at most 48 MB,
//   and against an install of 50 MB in the same 5,000 files: at most 10 %
//   more.
// - The time to the first decision on a 2 GB payload (a stored entry):
//   `setup query_min_ver_for_uninst 5.1` from its start to its exit code 3;
//   target under 100 ms.
// - The uninstall of 10,000 small files with `uninstall_mode silent_mode`,
//   against `rm -rf` of a copy of the same tree on the same file system,
//   both written out to disk first (sync): the ratio (time of `rm -rf` / time
//   of the uninstall), target at least 0.8.
//
// The products are written as product folders and packed by the packer's
// library (content that compresses like program files); the children are
// started by the launcher of ChildLauncher.h, so their peaks are their own.
//
// Usage: whole_run_bench [install] [first-decision] [uninstall] (all three
// without arguments). The products and devices are made below the temporary
// folder ($TMPDIR): about 3 GB at the most, removed at the end.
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
#include "instlogic/payload/PackageStreams.h"
#include "instlogic/payload/PackageWriter.h"
#include "tools/device/DeviceTool.h"
#include "tools/packaging/Compression.h"
#include "tools/packer/ProductPacker.h"

namespace {

namespace fs = std::filesystem;
using packaging::Bytes;

constexpr std::int64_t kFileTime = 1700000000;
constexpr int kRuns = 3;
constexpr double kMiB = 1024.0 * 1024.0;

fs::path gRoot;
int gDeviceCount = 0;
bool gFailed = false;

void writeFile(const fs::path& file, const void* bytes, std::size_t size) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

void writeText(const fs::path& file, const std::string& text) {
  writeFile(file, text.data(), text.size());
}

// A product of `features` features sharing `files` files of `totalBytes`
// together, in folders of 100 files.
struct ProductSpec {
  std::string name;
  int features;
  int files;
  std::uint64_t totalBytes;
};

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
  std::mt19937 random(7);
  const std::uint64_t average = spec.totalBytes / static_cast<std::uint64_t>(spec.files);
  for (int i = 0; i < spec.files; ++i) {
    const int feature = 1 + i % spec.features;
    // Sizes from a tenth to almost twice the average, the same for every
    // product of the same file count.
    const std::uint64_t size = average / 10 + (average * (random() % 190)) / 100;
    const Bytes content = bench::generateProgramContent(size, static_cast<std::uint32_t>(i));
    const std::string relative = "part" + std::to_string(feature) + "/dir" +
                                 std::to_string(i / 100) + "/file" + std::to_string(i) + ".bin";
    writeFile(folder / "Feature" / ("Part" + std::to_string(feature)) / "<TARGETDIR>" / relative,
              content.data(), content.size());
    if (!plainFiles.empty()) writeFile(plainFiles / relative, content.data(), content.size());
  }
  return folder;
}

fs::path pack(const fs::path& product, const std::string& name) {
  packer::PackOptions options;
  options.productFolder = product;
  options.setupProgram = KORVAN_SETUP_PROGRAM;
  options.output = gRoot / name;
  options.fileTime = kFileTime;
  const packer::PackResult result = packer::packProduct(options);
  if (!result.ok) {
    std::printf("packing %s failed: %s\n", product.c_str(), result.message.c_str());
    gFailed = true;
  }
  return options.output;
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

bench::ChildRun runSetup(const fs::path& device, const fs::path& installer,
                         std::vector<std::string> arguments, int expectedStatus = 0) {
  std::vector<std::string> command{"KORVAN_DEVICE=" + device.string(), installer.string()};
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

bench::ChildRun runTool(const std::vector<std::string>& command) {
  const bench::ChildRun run = bench::runChild(command);
  if (!run.ok) {
    std::printf("%s failed (status %d)\n", command[0].c_str(), run.status);
    gFailed = true;
  }
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(const char* what, double value, const char* unit, const char* target, bool met) {
  std::printf("%-58s %10.3f %-3s target %-8s %s\n", what, value, unit, target,
              met ? "met" : "missed");
}

struct InstallFigures {
  double seconds = 0;
  double peakMiB = 0;
};

InstallFigures measureInstall(const fs::path& installer) {
  std::vector<double> seconds, peaks;
  for (int i = 0; i < kRuns; ++i) {
    const fs::path device = freshDevice();
    const bench::ChildRun run = runSetup(device, installer, {"silent_mode"});
    seconds.push_back(run.seconds);
    peaks.push_back(static_cast<double>(run.peakKiB) / 1024.0);
    fs::remove_all(device);
  }
  return {median(seconds), median(peaks)};
}

void installFigures() {
  const fs::path plain = gRoot / "plain-200";
  const fs::path big = pack(writeProduct({"200MB", 5, 5000, 200'000'000}, plain), "Bench-200MB");
  const fs::path small = pack(writeProduct({"50MB", 5, 5000, 50'000'000}, {}), "Bench-50MB");
  const fs::path archive = gRoot / "plain-200.7z";
  runTool({"sh", "-c",
           "cd '" + plain.string() + "' && 7zz a -t7z -m0=LZMA -mx=5 -md=2m -mmt=1 -bso0 -bsp0 '" +
               archive.string() + "' ."});
  if (gFailed) return;

  const InstallFigures ours = measureInstall(big);
  const InstallFigures fewer = measureInstall(small);
  std::vector<double> reference;
  for (int i = 0; i < kRuns; ++i) {
    const fs::path out = gRoot / "7zz-out";
    reference.push_back(
        runTool({"7zz", "x", "-y", "-bso0", "-bsp0", "-o" + out.string(), archive.string()})
            .seconds);
    fs::remove_all(out);
  }
  const double sevenZip = median(reference);
  std::printf("install 200 MB in 5,000 files: setup %.2f s, 7zz x %.2f s\n", ours.seconds,
              sevenZip);
  report("install speed ratio (7zz x time / install time)", sevenZip / ours.seconds, "", ">= 1.0",
         sevenZip / ours.seconds >= 1.0);
  report("installer peak memory, 200 MB install", ours.peakMiB, "MiB", "<= 48",
         ours.peakMiB <= 48.0);
  const double growth = (ours.peakMiB / fewer.peakMiB - 1.0) * 100.0;
  std::printf("installer peak memory, 50 MB install: %.1f MiB\n", fewer.peakMiB);
  report("peak memory of 200 MB over 50 MB in the same files", growth, "%", "<= 10",
         growth <= 10.0);
  fs::remove_all(plain);
  fs::remove(archive);
}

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

// Appends to a host file.
class HostOutputStream : public instlogic::OutputStream {
 public:
  explicit HostOutputStream(const fs::path& file) : file_(std::fopen(file.c_str(), "ab")) {}
  ~HostOutputStream() override { close(); }
  bool write(std::uint32_t count, const std::uint8_t* bytes) override {
    return file_ != nullptr && std::fwrite(bytes, 1, count, file_) == count;
  }
  bool close() override {
    const bool ok = file_ == nullptr || std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }

 private:
  std::FILE* file_;
};

void firstDecisionFigure() {
  // The program, a 2 GB stored entry, then "Data" and "InstallerInfo".
  const fs::path installer = gRoot / "Bench-2GB";
  fs::copy_file(KORVAN_SETUP_PROGRAM, installer, fs::copy_options::overwrite_existing);
  const std::string document = installData({"2GB", 1, 1, 0});
  const Bytes data(document.begin(), document.end());
  const Bytes info(kInstallerInfo, kInstallerInfo + sizeof kInstallerInfo - 1);
  {
    HostOutputStream output(installer);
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
  const ProductSpec spec{"10000", 2, 10000, 10000 * 2048};
  const fs::path installer = pack(writeProduct(spec, {}), "Bench-10000");
  if (gFailed) return;
  std::vector<double> ours, reference;
  for (int i = 0; i < kRuns; ++i) {
    const fs::path device = freshDevice();
    if (!runSetup(device, installer, {"silent_mode"}).ok) return;
    const fs::path target = device / "fs" / "Program Files" / ("Bench " + spec.name);
    const fs::path copy = gRoot / "copy";
    runTool({"cp", "-a", target.string(), copy.string()});
    // Both trees are on disk before they are deleted, as an installed product
    // is: deleting files whose creation the file system has not yet written
    // out costs a fraction of the time, and the copy is younger than the
    // installation. The write-out of one deletion is not timed in the other.
    ::sync();
    reference.push_back(runTool({"rm", "-rf", copy.string()}).seconds);
    ::sync();
    ours.push_back(runSetup(device, installer, {"uninstall_mode", "silent_mode"}).seconds);
    fs::remove_all(device);
  }
  std::printf("uninstall of 10,000 files: setup %.2f s, rm -rf %.2f s\n", median(ours),
              median(reference));
  const double ratio = median(reference) / median(ours);
  report("uninstall ratio (rm -rf time / uninstall time)", ratio, "", ">= 0.8", ratio >= 0.8);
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
  if (wanted("install")) installFigures();
  if (!gFailed && wanted("first-decision")) firstDecisionFigure();
  if (!gFailed && wanted("uninstall")) uninstallFigure();
  fs::remove_all(gRoot);
  return gFailed ? 1 : 0;
}

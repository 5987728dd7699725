// The feature package reader on arbitrary decoded streams. The first four
// bytes choose the chunk sizes (cycled), the rest is the package, read with
// re-rooting off: the names the sink receives are then the package's own, and
// any name that is not one safe component is a fault. Files are "written" to
// memory; the reader then resumes against them and reads a second pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "instlogic/package/FeaturePackageReader.h"
#include "platform/WinCePlatformAccess.h"
#include "zelutils/formats/Digests.h"

namespace {

using zelutils::CowString;

// The files of the pass, for the reader's resume.
class MemoryTarget : public platform::WinCePlatformAccess {
 public:
  bool computeFileChecksums(const std::vector<CowString>& paths,
                            std::vector<platform::FileChecksum>& records) override {
    records.clear();
    for (const auto& path : paths) {
      const auto found = files.find(path);
      records.push_back(found == files.end() ? platform::FileChecksum{} : found->second);
    }
    return !paths.empty();
  }
  bool deleteFile(const CowString& path) override {
    files.erase(path);
    return true;
  }

  std::map<CowString, platform::FileChecksum> files;
};

class CheckingSink : public instlogic::PackageItemSink {
 public:
  explicit CheckingSink(MemoryTarget& target) : target_(target) {}

  bool createFolder(core::FolderNode& node, const CowString& path) override {
    check(node, path);
    return true;
  }
  bool beginFile(core::FileNode& node, const CowString& path) override {
    check(node, path);
    path_ = path;
    size_ = 0;
    return true;
  }
  bool writeFile(std::uint32_t count, const std::uint8_t* bytes) override {
    checksum_.update(count, bytes);
    size_ += count;
    return true;
  }
  bool endFile() override {
    target_.files[path_] = {checksum_.value(), size_};
    return true;
  }

 private:
  static void check(const core::ContentNode& node, const CowString& path) {
    const bool topLevel = node.parent() != nullptr && node.parent()->parent() == nullptr;
    const bool safe =
        topLevel ? instlogic::isTopLevelPackageName(path) : instlogic::isPlainPackageName(path);
    if (!safe || path != node.name()) std::abort();
  }

  MemoryTarget& target_;
  CowString path_;
  std::uint32_t size_ = 0;
  zelutils::Adler32 checksum_;
};

bool pass(instlogic::FeaturePackageReader& reader, const std::uint8_t* sizes,
          const std::uint8_t* data, std::size_t size) {
  reader.start(size);
  std::size_t position = 0;
  for (std::size_t i = 0; position < size; ++i) {
    const std::size_t chunk = std::min<std::size_t>(size - position, 1 + sizes[i % 4] * 16u);
    if (!reader.write(static_cast<std::uint32_t>(chunk), data + position)) return false;
    position += chunk;
  }
  return reader.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  MemoryTarget target;
  CheckingSink sink(target);
  instlogic::FeaturePackageReader reader(nullptr, sink, target);
  reader.setReRooting(false);
  if (pass(reader, data, data + 4, size - 4)) return 0;
  std::uint64_t bytesBack = 0;
  reader.resume(bytesBack);
  pass(reader, data, data + 4, size - 4);
  return 0;
}

// The payload reader on arbitrary bytes as the payload file: loading, then
// verifying and extracting every entry (decoded and raw). Nothing may read
// outside the input or allocate what a stored size merely claims.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "instlogic/payload/PayloadArchive.h"
#include "platform/PlatformAccess.h"

namespace {

using platform::CancelSink;
using platform::CowString;
using platform::FileFinder;
using platform::ProcessRecord;

// Serves one read-only file held in memory; everything else fails.
class MemoryFileAccess : public platform::PlatformAccess {
 public:
  MemoryFileAccess(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::int32_t openFileForRead(const CowString&) override { return kFile; }
  bool closeFile(std::int32_t file) override { return file == kFile; }
  bool getOpenFileSize(std::int32_t file, std::uint64_t& size) override {
    size = size_;
    return file == kFile;
  }
  std::int32_t readFile(std::int32_t file, void* buffer, std::int32_t count) override {
    if (file != kFile || count < 0) return -1;
    if (position_ >= size_) return 0;
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), size_ - position_));
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return static_cast<std::int32_t>(n);
  }
  bool seekFile(std::int32_t file, std::int64_t offset, std::int32_t origin,
                std::uint64_t* newPosition) override {
    const std::int64_t base = origin == 0   ? 0
                              : origin == 1 ? static_cast<std::int64_t>(position_)
                                            : static_cast<std::int64_t>(size_);
    if (file != kFile || origin < 0 || origin > 2 || offset < -base) return false;
    position_ = static_cast<std::uint64_t>(base + offset);
    if (newPosition != nullptr) *newPosition = position_;
    return true;
  }

  bool copyFile(const CowString&, const CowString&, bool) override { return false; }
  bool moveFile(const CowString&, const CowString&) override { return false; }
  bool moveFileEx(const CowString&, const CowString&, std::int32_t) override { return false; }
  bool deleteFile(const CowString&) override { return false; }
  bool getFileSize(const CowString&, std::uint64_t&) override { return false; }
  bool getFileVersion(const CowString&, std::uint32_t&, std::uint32_t&, std::uint32_t&,
                      std::uint32_t&) override {
    return false;
  }
  bool getFileTimes(const CowString&, std::uint64_t*, std::uint64_t*, std::uint64_t*) override {
    return false;
  }
  bool setFileTimes(const CowString&, std::optional<std::uint64_t>, std::optional<std::uint64_t>,
                    std::optional<std::uint64_t>) override {
    return false;
  }
  bool listProcesses(const CowString&, std::vector<ProcessRecord>&) override { return false; }
  bool processSessionStart(std::int32_t&) override { return false; }
  bool processSessionRegister(std::int32_t, std::int32_t, const ProcessRecord&) override {
    return false;
  }
  bool processSessionShutdown(std::int32_t) override { return false; }
  bool processSessionRestart(std::int32_t) override { return false; }
  bool processSessionEnd(std::int32_t) override { return false; }
  bool getFileAccessRights(const CowString&, std::uint32_t&) override { return false; }
  bool createDirectory(const CowString&) override { return false; }
  bool removeDirectory(const CowString&) override { return false; }
  std::int32_t openFile(const CowString&, std::int32_t, bool*) override { return -1; }
  std::int32_t openFileForWrite(const CowString&) override { return -1; }
  std::int32_t writeFile(std::int32_t, const void*, std::int32_t) override { return -1; }
  bool setFileForEveryone(const CowString&, std::int32_t) override { return false; }
  bool createShortcut(const core::Shortcut&, bool, const CowString&) override { return false; }
  bool removeShortcut(const core::Shortcut&, bool) override { return false; }
  bool shortcutRemovalStep1(const core::Shortcut&, bool) override { return false; }
  bool shortcutRemovalStep2(const core::Shortcut&, bool) override { return false; }
  std::int32_t getStorageCards(std::vector<CowString>&) override { return 0; }
  bool createProcess(const CowString&, const CowString&, std::uint32_t,
                     PROCESS_INFORMATION&) override {
    return false;
  }
  bool executeProcess(const CowString&, const CowString&, std::uint32_t, std::uint32_t&) override {
    return false;
  }
  bool checkProcessActive(const CowString&, bool&) override { return false; }
  bool getStoreInformation(const CowString&, std::uint64_t&, std::uint64_t&) override {
    return false;
  }
  std::int32_t getDeviceType(std::int32_t&, bool) override { return 0; }
  bool getOSVersion(std::uint32_t&, std::uint32_t&, std::uint32_t&, bool&) override {
    return false;
  }
  bool isWindowsCe() override { return false; }
  bool is64bitOS() override { return false; }
  bool getSpecialFolderPath(std::int32_t, CowString&) override { return false; }
  bool getTempPath(CowString&) override { return false; }
  bool getProgramPath(CowString&, const CowString&) override { return false; }
  bool getPredefinedInstallPath(CowString&, bool) override { return false; }
  bool getInstallerPath(CowString&) override { return false; }
  std::int32_t getLastError() override { return 0; }
  bool findFiles(const CowString&, std::unique_ptr<FileFinder>&) override { return false; }
  bool exists(const CowString&, bool*) override { return false; }
  bool regCreateKey(HKEY, const CowString&, std::int32_t, HKEY&) override { return false; }
  bool regOpenKey(HKEY, const CowString&, std::int32_t, std::int32_t, HKEY&) override {
    return false;
  }
  bool regKeyIsEmpty(HKEY, const CowString&, std::int32_t, bool&) override { return false; }
  bool regEnumKey(HKEY, std::uint32_t, CowString&, CowString&) override { return false; }
  bool regEnumValue(HKEY, std::uint32_t, CowString&, std::uint32_t&) override { return false; }
  bool regQueryValue(HKEY, const CowString&, std::uint32_t&, void*, std::uint32_t&) override {
    return false;
  }
  bool regSetValue(HKEY, const CowString&, std::uint32_t, const void*, std::uint32_t) override {
    return false;
  }
  bool regDeleteKey(HKEY, const CowString&, std::int32_t) override { return false; }
  bool regDeleteValue(HKEY, const CowString&) override { return false; }
  bool regCloseKey(HKEY) override { return false; }
  bool reconnect() override { return false; }
  bool reboot() override { return false; }
  bool checkConnectionLost(CancelSink*) override { return false; }

 private:
  static constexpr std::int32_t kFile = 1;
  const std::uint8_t* data_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

// Counts what arrives and stops decompression bombs at 16 MiB.
class CountingSink : public instlogic::ExtractionSink {
 public:
  void start(std::uint64_t) override { received_ = 0; }
  bool write(std::uint32_t count, const std::uint8_t* bytes) override {
    if (count != 0) checksum_ ^= bytes[0] ^ bytes[count - 1];
    received_ += count;
    return received_ <= (std::uint64_t{16} << 20);
  }
  bool finish() override { return true; }

 private:
  std::uint64_t received_ = 0;
  std::uint8_t checksum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFileAccess file(data, size);
  instlogic::PayloadArchive archive(file);
  int error = 0;
  if (!archive.load(u"payload", error)) return 0;
  for (std::size_t i = 0; i < archive.entryCount(); ++i) {
    const instlogic::CatalogueEntry entry = archive.getEntry(i);
    archive.verifyEntry(entry.name, error);
    CountingSink sink;
    archive.extract(entry.name, sink);
    std::uint64_t decodedSize = 0;
    std::uint32_t kind = 0;
    archive.extractRaw(entry.name, sink, decodedSize, kind);
    if (entry.size <= (std::uint64_t{1} << 20)) {
      std::vector<std::uint8_t> bytes;
      archive.extractToBuffer(entry.name, bytes);
    }
  }
  return 0;
}

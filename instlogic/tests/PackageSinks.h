// Item sinks for the feature package tests: one that records every call as a
// line of text, and one that writes through the device's platform access as
// the content writers do, with a failure that can be injected into a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instlogic/package/PackageItemSink.h"
#include "platform/PlatformAccess.h"

namespace instlogic::testing {

inline std::string narrow(const zelutils::CowString& text) {
  std::string out;
  for (int i = 0; i < text.length(); ++i) {
    const char16_t c = text[i];
    out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return out;
}

class RecordingItemSink : public PackageItemSink {
 public:
  bool createFolder(core::FolderNode& node, const zelutils::CowString& path) override {
    calls.push_back("folder " + narrow(node.name()) + " -> " + narrow(path));
    return true;
  }
  bool beginFile(core::FileNode& node, const zelutils::CowString& path) override {
    calls.push_back("begin " + narrow(node.name()) + " -> " + narrow(path));
    return true;
  }
  bool writeFile(std::uint32_t count, const std::uint8_t* data) override {
    calls.push_back("write " + std::to_string(count));
    bytes.insert(bytes.end(), data, data + count);
    return true;
  }
  bool endFile() override {
    calls.push_back("end");
    return true;
  }

  std::vector<std::string> calls;
  std::vector<std::uint8_t> bytes;
};

class DeviceItemSink : public PackageItemSink {
 public:
  explicit DeviceItemSink(platform::PlatformAccess& platform) : platform_(platform) {}

  bool createFolder(core::FolderNode&, const zelutils::CowString& path) override {
    folders.push_back(narrow(path));
    bool isFolder = false;
    return platform_.createDirectory(path) || (platform_.exists(path, &isFolder) && isFolder);
  }
  bool beginFile(core::FileNode& node, const zelutils::CowString& path) override {
    files.push_back(narrow(path));
    current_ = narrow(node.name());
    writesInFile_ = 0;
    file_ = platform_.openFileForWrite(path);
    return file_ != platform::kNoFile;
  }
  bool writeFile(std::uint32_t count, const std::uint8_t* data) override {
    ++writesInFile_;
    if (current_ == failingFile && writesInFile_ == failingWrite) {
      platform_.closeFile(file_);
      file_ = platform::kNoFile;
      return false;
    }
    return platform_.writeFile(file_, data, static_cast<std::int32_t>(count)) ==
           static_cast<std::int32_t>(count);
  }
  bool endFile() override {
    const bool closed = platform_.closeFile(file_);
    file_ = platform::kNoFile;
    return closed;
  }

  // The name of the file whose write number failingWrite (from 1) fails.
  std::string failingFile;
  int failingWrite = 1;
  std::vector<std::string> folders;
  std::vector<std::string> files;

 private:
  platform::PlatformAccess& platform_;
  std::int32_t file_ = platform::kNoFile;
  std::string current_;
  int writesInFile_ = 0;
};

}  // namespace instlogic::testing

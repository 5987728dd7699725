// Helpers of the 7z archive tests: source files on the test's device, whole
// host files, the external tools that must accept our archives, and archive
// images whose headers a test changes and seals again.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <algorithm>
#include <cstdint>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "instlogic/sevenzip/SevenZipFormat.h"
#include "instlogic/sevenzip/SevenZipWriter.h"
#include "shim/kernel/Device.h"
#include "shim/kernel/Find.h"
#include "testsupport/DevicePlatformAccess.h"

namespace instlogic::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::shared_ptr<platform::PlatformAccess> devicePlatform() {
  return std::make_shared<testsupport::DevicePlatformAccess>();
}

inline void writeHostFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline Bytes readHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A device file with the bytes; its device path is returned.
inline std::u16string putDeviceFile(const std::u16string& devicePath, const Bytes& bytes) {
  writeHostFile(shim::hostPathOf(devicePath), bytes);
  return devicePath;
}

inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Bytes that compress somewhat: runs of words mixed with noise.
inline Bytes mixedBytes(std::size_t count, std::uint32_t seed) {
  Bytes bytes(count);
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = (i / 64) % 3 == 0 ? static_cast<std::uint8_t>(state >> 24)
                                 : static_cast<std::uint8_t>("lorem ipsum dolor "[i % 18]);
  }
  return bytes;
}

// The modification time the device reports for a path.
inline std::uint64_t deviceModificationTime(const std::u16string& devicePath) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(devicePath.c_str(), &found);
  EXPECT_NE(search, INVALID_HANDLE_VALUE);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  return (static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
         found.ftLastWriteTime.dwLowDateTime;
}

// A file to archive: its name inside the archive ("/" separated) and data.
struct SourceFile {
  std::u16string name;
  Bytes data;
};

// Puts each file on the device below "\src" and writes them into an archive
// in order; true when every step worked.
inline bool writeArchive(const std::shared_ptr<platform::PlatformAccess>& platform,
                         const std::u16string& archivePath, const std::vector<SourceFile>& files) {
  SevenZipWriter writer;
  if (!writer.open(platform, archivePath.c_str())) return false;
  for (const SourceFile& file : files) {
    std::u16string source = u"\\src\\" + file.name;
    std::replace(source.begin(), source.end(), u'/', u'\\');
    putDeviceFile(source, file.data);
    if (!writer.addFile(source.c_str(), file.name.c_str())) return false;
  }
  return writer.finish(nullptr);
}

// Whether an external program is on PATH.
inline bool toolAvailable(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Runs a shell command; its exit status, with what it printed in output.
inline int runCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The options with which the 7-Zip tool writes the subset of the format that
// our reader takes besides our own archives.
inline constexpr const char* kToolSubsetOptions =
    "-t7z -m0=LZMA -mx=5 -md=2m -mmt=1 -ms=on -mf=off -mhc=off";

// Archives everything in a host folder (names relative to it) with 7zz and the
// options; the tool's exit status, with what it printed in output.
inline int archiveWithTool(const std::filesystem::path& folder,
                           const std::filesystem::path& archive, const std::string& options,
                           std::string& output) {
  return runCommand(
      "cd " + quoted(folder) + " && 7zz a " + options + " " + quoted(archive) + " -- *", output);
}

inline std::uint32_t readU32(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

inline std::uint64_t readU64(const Bytes& bytes, std::size_t at) {
  return readU32(bytes, at) | static_cast<std::uint64_t>(readU32(bytes, at + 4)) << 32;
}

inline void putU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void putU64(Bytes& bytes, std::size_t at, std::uint64_t value) {
  putU32(bytes, at, static_cast<std::uint32_t>(value));
  putU32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

inline std::uint32_t crcOf(const Bytes& bytes, std::size_t from, std::size_t count) {
  return sevenzip::crc32Of(std::span(bytes).subspan(from, count));
}

// One of our archives split into its parts, to be changed and put together
// again with correct CRC values (or not).
struct ArchiveImage {
  Bytes signature;  // 32 bytes
  Bytes packed;
  Bytes plainHeader;
  Bytes encodedHeader;

  explicit ArchiveImage(const Bytes& archive) {
    const std::uint64_t nextOffset = readU64(archive, 12);
    const std::uint64_t nextSize = readU64(archive, 20);
    signature.assign(archive.begin(), archive.begin() + 32);
    encodedHeader.assign(archive.begin() + 32 + static_cast<std::ptrdiff_t>(nextOffset),
                         archive.begin() + 32 + static_cast<std::ptrdiff_t>(nextOffset + nextSize));
    // The encoded header's PackPos is where the plain header starts.
    sevenzip::HeaderParser in(encodedHeader);
    std::uint64_t plainStart = 0;
    EXPECT_TRUE(in.skip(2) && in.number(plainStart));
    packed.assign(archive.begin() + 32,
                  archive.begin() + 32 + static_cast<std::ptrdiff_t>(plainStart));
    plainHeader.assign(archive.begin() + 32 + static_cast<std::ptrdiff_t>(plainStart),
                       archive.begin() + 32 + static_cast<std::ptrdiff_t>(nextOffset));
  }

  // The archive with the parts as they are now.
  Bytes bytes() const {
    Bytes out = signature;
    out.insert(out.end(), packed.begin(), packed.end());
    out.insert(out.end(), plainHeader.begin(), plainHeader.end());
    out.insert(out.end(), encodedHeader.begin(), encodedHeader.end());
    return out;
  }

  // A new encoded header for the plain header, and a signature for both.
  void seal() {
    encodedHeader = sevenzip::makeEncodedHeader(packed.size(), plainHeader);
    sealSignature();
  }

  // The signature's next-header fields and CRC values for the encoded header
  // as it is now.
  void sealSignature() {
    putU64(signature, 12, packed.size() + plainHeader.size());
    putU64(signature, 20, encodedHeader.size());
    putU32(signature, 28, crcOf(encodedHeader, 0, encodedHeader.size()));
    putU32(signature, 8, crcOf(signature, 12, 20));
  }

  // Replaces the first occurrence of a byte pattern in the plain header.
  bool replaceInPlainHeader(const Bytes& pattern, const Bytes& replacement) {
    const auto at =
        std::search(plainHeader.begin(), plainHeader.end(), pattern.begin(), pattern.end());
    if (at == plainHeader.end()) return false;
    const auto position = at - plainHeader.begin();
    plainHeader.erase(at, at + static_cast<std::ptrdiff_t>(pattern.size()));
    plainHeader.insert(plainHeader.begin() + position, replacement.begin(), replacement.end());
    return true;
  }
};

}  // namespace instlogic::testing

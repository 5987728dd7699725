/*
 * Collects entries in their stored form and lets PackageWriter lay them out when build is called.
 * Compression happens in add, so build only copies bytes; it changes no member and can be
 * repeated, also after further entries. The setters return the builder for chaining, and entries
 * are written in the order they were added.
 */
#include "testsupport/PayloadBuilder.h"

#include <cstring>
#include <stdexcept>

#include "instlogic/payload/PackageWriter.h"

namespace testsupport {

Bytes bytesOf(const char* text) { return Bytes(text, text + std::strlen(text)); }

PayloadBuilder& PayloadBuilder::leadingBytes(Bytes bytes) {
  leading_ = std::move(bytes);
  return *this;
}

PayloadBuilder& PayloadBuilder::add(const instlogic::CowString& name, const Bytes& content,
                                    Packing packing, std::optional<std::uint64_t> catalogueSize) {
  // The size defaults to the length before packing, so 1000 bytes that shrink to 300 are still
  // listed as 1000.
  const std::uint64_t size = catalogueSize.value_or(content.size());
  switch (packing) {
    case Packing::Stored:
      return addStoredBytes(name, instlogic::CompressionStored, content, size);
    case Packing::Lzma:
      return addStoredBytes(name, instlogic::CompressionLzma, lzmaCompress(content), size);
    case Packing::LzmaEndMark:
      return addStoredBytes(name, instlogic::CompressionLzma, lzmaCompress(content, true), size);
    case Packing::Zlib:
      return addStoredBytes(name, instlogic::CompressionZlib, zlibCompress(content), size);
  }
  return *this;
}

PayloadBuilder& PayloadBuilder::addStoredBytes(const instlogic::CowString& name,
                                               std::uint32_t compressionKind, Bytes storedBytes,
                                               std::uint64_t catalogueSize) {
  entries_.push_back({name, compressionKind, std::move(storedBytes), catalogueSize});
  return *this;
}

Bytes PayloadBuilder::build() const {
  Bytes file = leading_;
  VectorOutputStream output(file);
  // The writer is told how many leading bytes already stand in the output, as the data area starts
  // behind them.
  instlogic::PackageWriter writer(nullptr, output, leading_.size());
  int error = 0;
  for (const Entry& entry : entries_) {
    instlogic::MemoryInputStream input(entry.storedBytes);
    if (!writer.addEntry(entry.name, entry.compressionKind, input, entry.size, error))
      throw std::runtime_error("PackageWriter::addEntry failed");
  }
  if (!writer.finish(error)) throw std::runtime_error("PackageWriter::finish failed");
  return file;
}

bool PayloadBuilder::writeTo(platform::PlatformAccess& platform,
                             const instlogic::CowString& path) const {
  const Bytes file = build();
  const std::int32_t handle = platform.openFileForWrite(path);
  if (handle == platform::kNoFile) return false;
  // An empty file needs no write, and a short write counts as failure.
  const bool written = file.empty() || platform.writeFile(handle, file.data(),
                                                          static_cast<std::int32_t>(file.size())) ==
                                           static_cast<std::int32_t>(file.size());
  // closeFile stands first so that the handle is closed even when the write failed.
  return platform.closeFile(handle) && written;
}

}  // namespace testsupport

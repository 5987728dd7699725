// Builds feature packages (instlogic/package/FeaturePackageFormat.h), the
// inverse of the FeaturePackageReader: a tree of folders and files and XML
// blocks, written as the header and then the data in directory order to an
// OutputStream, so that a package of any size is never whole in memory.
// File contents are bytes, or a device or host file read in pieces when the
// package is written. Blocks are raw bytes or written from a feature's items
// as packages carry them (UTF-8 with the byte-order mark and the XML
// declaration).
//
// For damaged packages a test can override the version, the header length
// and the end marker, add an item of any kind with raw field bytes, and
// append bytes behind the data.
//
// Used by the payload packer and by the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/Feature.h"
#include "instlogic/package/FeaturePackageFormat.h"
#include "instlogic/payload/PackageStreams.h"
#include "instlogic/payload/PayloadFormat.h"
#include "platform/PlatformAccess.h"
#include "tools/packaging/Compression.h"

namespace packaging {

// The directory fields of a file besides its name.
struct PackageFileInfo {
  std::uint32_t flags = 0;
  std::uint64_t fileTime = 0;
  std::uint64_t fileVersion = 0;
};

class PackageBuilder {
 public:
  // A node of the tree, as handed out by the adding operations.
  using NodeId = std::size_t;
  // The parent of the top-level items.
  static constexpr NodeId kTopLevel = static_cast<NodeId>(-1);

  NodeId folder(NodeId parent, const instlogic::CowString& name, std::uint32_t flags = 0);
  NodeId file(NodeId parent, const instlogic::CowString& name, Bytes content,
              const PackageFileInfo& info = {});
  // A file whose content is read from the device file when the package is
  // written; its size is taken now (0 when it cannot be read).
  NodeId deviceFile(NodeId parent, const instlogic::CowString& name,
                    platform::PlatformAccess& platform, const instlogic::CowString& devicePath,
                    const PackageFileInfo& info = {});
  // The same for a file of the host.
  NodeId hostFile(NodeId parent, const instlogic::CowString& name, const std::string& hostPath,
                  const PackageFileInfo& info = {});
  // An extension-list record of a file or folder.
  PackageBuilder& extension(NodeId node, std::uint32_t tag, Bytes bytes);

  // A block of any kind at the top level, in the order added.
  PackageBuilder& block(std::uint32_t kind, Bytes bytes);
  // The blocks of the feature's items: the registry fragment, then a block
  // for each non-empty item family under its grouping root.
  PackageBuilder& blocksOf(const core::Feature& feature);
  // The block of one kind written from the feature; empty when the feature
  // has nothing of the kind.
  static Bytes blockOf(std::uint32_t kind, const core::Feature& feature);

  // An item written as its kind and the raw field bytes, with `data` in the
  // data section.
  NodeId rawItem(NodeId parent, std::uint32_t kind, Bytes fields, Bytes data = {});
  PackageBuilder& version(std::uint32_t version);
  PackageBuilder& headerLength(std::uint64_t length);
  PackageBuilder& endMarker(std::uint32_t kind);
  PackageBuilder& trailingBytes(Bytes bytes);

  // The header's length as written (without an override).
  std::uint64_t headerSize() const { return directory().size() + 12 + 4; }
  // The sum of the file sizes: a feature package entry's catalogue size.
  std::uint64_t fileBytes() const;
  // Writes the package; false when the stream or a source file fails.
  bool writeTo(instlogic::OutputStream& out) const;

  // Hands out the package's bytes as writeTo writes them, to a consumer that
  // pulls them.
  class Reader;
  // The package's bytes, for small packages.
  Bytes build() const;

 private:
  enum class Source { None, Memory, Device, Host };
  struct Item {
    std::uint32_t kind = 0;
    instlogic::CowString name;
    PackageFileInfo info;
    std::vector<std::pair<std::uint32_t, Bytes>> extensions;
    Source source = Source::None;
    Bytes content;
    platform::PlatformAccess* platform = nullptr;
    instlogic::CowString devicePath;
    std::string hostPath;
    std::uint64_t size = 0;
    std::optional<Bytes> rawFields;
    std::vector<NodeId> children;
  };

  NodeId add(NodeId parent, Item item);
  void writeItem(Bytes& out, const Item& item) const;
  Bytes directory() const;

  std::vector<Item> items_;
  std::vector<NodeId> topLevel_;
  std::uint32_t version_ = instlogic::kPackageFormatVersion;
  std::optional<std::uint64_t> headerLength_;
  std::uint32_t endMarker_ = instlogic::PackageItemEndMarker;
  Bytes trailing_;
};

// Hands out the package's bytes as writeTo writes them, to a consumer that
// pulls them (the LZMA encoder); a source file is opened when its turn
// comes and read in the pieces asked for. The builder outlives the reader
// and does not change meanwhile.
class PackageBuilder::Reader {
 public:
  explicit Reader(const PackageBuilder& builder);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Up to `maximum` bytes into `buffer`; `got` is 0 at the end. False when
  // a source file cannot be opened or read whole.
  bool read(std::uint8_t* buffer, std::size_t maximum, std::size_t& got);
  // The number of bytes the package has: what build() would give.
  std::uint64_t size() const { return size_; }

 private:
  // A run of the package's bytes: from memory or from an item's source.
  struct Segment {
    const std::uint8_t* bytes = nullptr;
    const Item* item = nullptr;
    std::uint64_t size = 0;
  };

  void addData(const Item& item);
  bool readSource(const Item& item, std::uint8_t* buffer, std::size_t count);
  void closeSource();

  const PackageBuilder& builder_;
  Bytes header_;
  std::vector<Segment> segments_;
  std::uint64_t size_ = 0;
  std::size_t segment_ = 0;
  std::uint64_t offset_ = 0;  // within the current segment
  std::int32_t deviceFile_ = platform::kNoFile;
  std::FILE* hostFile_ = nullptr;
};

}  // namespace packaging

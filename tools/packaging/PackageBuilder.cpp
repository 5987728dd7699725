/*
 * Collects a package as a tree of items and turns it into bytes. The adding methods append to
 * items_ and link nodes by index; nothing is serialised until a Reader is made. The Reader builds
 * the header from directory() and a list of segments for the data, then hands both out in
 * sequence, opening source files as it reaches them. writeTo and build only drain a Reader, so all
 * ways of output give the same bytes. Directory and data must walk the tree in the same order.
 */
#include "tools/packaging/PackageBuilder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "core/documents/InstallItemsXml.h"
#include "zelutils/formats/ByteStream.h"
#include "zelutils/formats/XmlWriter.h"

namespace packaging {

using instlogic::CowString;

namespace {

// The buffer of writeTo, and the most that is asked of a device file in one call.
constexpr std::size_t kPieceSize = 64 * 1024;

// The argument's type sets the field's width, so callers cast to the width the format needs: a
// 16-bit 0x0102 becomes 02 01, a 32-bit one 02 01 00 00.
template <typename T>
void putLittle(Bytes& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The 16-bit length counts UTF-16 units, and no terminator follows: "ab" is 02 00 61 00 62 00.
void putName(Bytes& out, const CowString& name) {
  putLittle(out, static_cast<std::uint16_t>(name.length()));
  for (int i = 0; i < name.length(); ++i) putLittle(out, static_cast<std::uint16_t>(name[i]));
}

template <typename Write>
Bytes xmlBlock(Write write) {
  Bytes bytes;
  zelutils::MemoryByteStream stream(bytes);
  zelutils::XmlWriter writer;
  writer.begin(stream, true);
  write(writer);
  if (!writer.finish()) throw std::runtime_error("writing a package block failed");
  return bytes;
}

}  // namespace

// The id is the item's index in items_. Links are indices rather than pointers because the vector
// moves its items as it grows. A parent that is no known id makes at() throw.
PackageBuilder::NodeId PackageBuilder::add(NodeId parent, Item item) {
  const NodeId id = items_.size();
  items_.push_back(std::move(item));
  if (parent == kTopLevel) {
    topLevel_.push_back(id);
  } else {
    items_.at(parent).children.push_back(id);
  }
  return id;
}

// A folder keeps Source::None and so adds nothing to the data section; its children can be added
// at any later time.
PackageBuilder::NodeId PackageBuilder::folder(NodeId parent, const CowString& name,
                                              std::uint32_t flags) {
  Item item;
  item.kind = instlogic::PackageItemFolder;
  item.name = name;
  item.info.flags = flags;
  return add(parent, std::move(item));
}

PackageBuilder::NodeId PackageBuilder::file(NodeId parent, const CowString& name, Bytes content,
                                            const PackageFileInfo& info) {
  Item item;
  item.kind = instlogic::PackageItemFile;
  item.name = name;
  item.info = info;
  item.source = Source::Memory;
  // Read before the move below, which leaves `content` without its bytes.
  item.size = content.size();
  item.content = std::move(content);
  return add(parent, std::move(item));
}

// Only the platform's address is kept, so it must live until the package is written. The size
// taken here goes into the directory: a file that has grown by then is cut to it, one that has
// shrunk makes the writing fail. With size 0 the file is not opened at all.
PackageBuilder::NodeId PackageBuilder::deviceFile(NodeId parent, const CowString& name,
                                                  platform::PlatformAccess& platform,
                                                  const CowString& devicePath,
                                                  const PackageFileInfo& info) {
  Item item;
  item.kind = instlogic::PackageItemFile;
  item.name = name;
  item.info = info;
  item.source = Source::Device;
  item.platform = &platform;
  item.devicePath = devicePath;
  if (!platform.getFileSize(devicePath, item.size)) item.size = 0;
  return add(parent, std::move(item));
}

PackageBuilder::NodeId PackageBuilder::hostFile(NodeId parent, const CowString& name,
                                                const std::string& hostPath,
                                                const PackageFileInfo& info) {
  Item item;
  item.kind = instlogic::PackageItemFile;
  item.name = name;
  item.info = info;
  item.source = Source::Host;
  item.hostPath = hostPath;
  // Opened at the end, so that the position is the file's size.
  std::ifstream in(hostPath, std::ios::binary | std::ios::ate);
  item.size = in ? static_cast<std::uint64_t>(in.tellg()) : 0;
  return add(parent, std::move(item));
}

PackageBuilder& PackageBuilder::extension(NodeId node, std::uint32_t tag, Bytes bytes) {
  items_.at(node).extensions.emplace_back(tag, std::move(bytes));
  return *this;
}

PackageBuilder& PackageBuilder::block(std::uint32_t kind, Bytes bytes) {
  Item item;
  item.kind = kind;
  item.source = Source::Memory;
  item.size = bytes.size();
  item.content = std::move(bytes);
  add(kTopLevel, std::move(item));
  return *this;
}

// Each case tests for content first, because a written block holds at least the XML declaration
// and would not be empty. blocksOf relies on the empty result to leave a block out.
Bytes PackageBuilder::blockOf(std::uint32_t kind, const core::Feature& feature) {
  switch (kind) {
    case instlogic::PackageItemRegistry:
      if (!feature.hasRegistryContent()) return {};
      return xmlBlock([&](zelutils::XmlWriter& w) { feature.registry()->writeXml(w); });
    case instlogic::PackageItemEnvironmentVars:
      if (feature.environmentVarCount() == 0) return {};
      return xmlBlock([&](zelutils::XmlWriter& w) { core::writeEnvironmentVars(w, feature); });
    case instlogic::PackageItemFileAssociations:
      if (feature.fileAssociationCount() == 0) return {};
      return xmlBlock([&](zelutils::XmlWriter& w) { core::writeFileAssociations(w, feature); });
    case instlogic::PackageItemFeatureScripts:
      if (feature.featureScriptCount() == 0) return {};
      return xmlBlock([&](zelutils::XmlWriter& w) { core::writeFeatureScripts(w, feature); });
    case instlogic::PackageItemShortcuts:
      if (feature.shortcutCount() == 0) return {};
      return xmlBlock([&](zelutils::XmlWriter& w) { core::writeShortcuts(w, feature); });
    case instlogic::PackageItemIis: {
      const core::IisContent& iis = feature.iisContent();
      if (iis.appPoolCount() == 0 && iis.webSiteCount() == 0) return {};
      return xmlBlock([&](zelutils::XmlWriter& w) { core::writeIis(w, iis); });
    }
    default:
      return {};
  }
}

PackageBuilder& PackageBuilder::blocksOf(const core::Feature& feature) {
  // The order of kPackageBlockKinds is the order of the blocks in the package, whatever order the
  // feature's items were added in.
  for (const std::uint32_t kind : instlogic::kPackageBlockKinds) {
    Bytes bytes = blockOf(kind, feature);
    if (!bytes.empty()) block(kind, std::move(bytes));
  }
  return *this;
}

PackageBuilder::NodeId PackageBuilder::rawItem(NodeId parent, std::uint32_t kind, Bytes fields,
                                               Bytes data) {
  Item item;
  item.kind = kind;
  // Setting rawFields, even to no bytes, makes writeItem put them in place of the usual fields and
  // keeps the item out of fileBytes().
  item.rawFields = std::move(fields);
  item.source = Source::Memory;
  item.size = data.size();
  item.content = std::move(data);
  return add(parent, std::move(item));
}

PackageBuilder& PackageBuilder::version(std::uint32_t version) {
  version_ = version;
  return *this;
}

// Replaces only the number written in the header; the header itself keeps its real length.
PackageBuilder& PackageBuilder::headerLength(std::uint64_t length) {
  headerLength_ = length;
  return *this;
}

PackageBuilder& PackageBuilder::endMarker(std::uint32_t kind) {
  endMarker_ = kind;
  return *this;
}

// These bytes follow the last item's data and have no entry in the directory.
PackageBuilder& PackageBuilder::trailingBytes(Bytes bytes) {
  trailing_ = std::move(bytes);
  return *this;
}

std::uint64_t PackageBuilder::fileBytes() const {
  std::uint64_t total = 0;
  for (const Item& item : items_) {
    if (item.kind == instlogic::PackageItemFile && !item.rawFields) total += item.size;
  }
  return total;
}

// Writes an item and then its subtree, depth first. A folder with two files gives its own record
// with the count 2, followed at once by the two file records.
void PackageBuilder::writeItem(Bytes& out, const Item& item) const {
  putLittle(out, item.kind);
  if (item.rawFields) {
    out.insert(out.end(), item.rawFields->begin(), item.rawFields->end());
  } else if (item.kind == instlogic::PackageItemFile || item.kind == instlogic::PackageItemFolder) {
    putName(out, item.name);
    putLittle(out, item.info.flags);
    if (item.kind == instlogic::PackageItemFile) {
      putLittle(out, item.size);
      putLittle(out, item.info.fileTime);
      putLittle(out, item.info.fileVersion);
    } else {
      // Counts the direct children only; deeper ones are counted by their own folders.
      putLittle(out, static_cast<std::uint32_t>(item.children.size()));
    }
    for (const auto& [tag, bytes] : item.extensions) {
      putLittle(out, tag);
      putLittle(out, static_cast<std::uint32_t>(bytes.size()));
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // A zero tag closes the extension list, so it is written even when there are no extensions.
    putLittle(out, std::uint32_t{0});
  } else {
    // Blocks have no name or flags: the kind and a 64-bit size, 12 bytes in all.
    putLittle(out, item.size);
  }
  for (const NodeId child : item.children) writeItem(out, items_[child]);
}

Bytes PackageBuilder::directory() const {
  Bytes out;
  for (const NodeId id : topLevel_) writeItem(out, items_[id]);
  return out;
}

bool PackageBuilder::writeTo(instlogic::OutputStream& out) const {
  Reader reader(*this);
  Bytes piece(kPieceSize);
  for (;;) {
    std::size_t got = 0;
    if (!reader.read(piece.data(), piece.size(), got)) return false;
    // read() gives 0 bytes only at the end of the package. `out` is left open for the caller.
    if (got == 0) return true;
    if (!out.write(static_cast<std::uint32_t>(got), piece.data())) return false;
  }
}

PackageBuilder::Reader::Reader(const PackageBuilder& builder) : builder_(builder) {
  const Bytes entries = builder.directory();
  // The length counts itself (8) and the version (4), the entries, and the end marker (4): a
  // single block with its 12-byte entry gives 12 + 12 + 4 = 28.
  putLittle(header_, builder.headerLength_.value_or(entries.size() + 12 + 4));
  putLittle(header_, builder.version_);
  header_.insert(header_.end(), entries.begin(), entries.end());
  putLittle(header_, builder.endMarker_);
  // The segment points into header_, so header_ must be complete by now; a later insertion could
  // move its bytes.
  segments_.push_back({header_.data(), nullptr, header_.size()});
  for (const NodeId id : builder.topLevel_) addData(builder.items_[id]);
  segments_.push_back({builder.trailing_.data(), nullptr, builder.trailing_.size()});
  for (const Segment& segment : segments_) size_ += segment.size;
}

PackageBuilder::Reader::~Reader() { closeSource(); }

// Visits an item before its children, as writeItem does, so that the data lies in the order of the
// directory entries.
void PackageBuilder::Reader::addData(const Item& item) {
  if (item.source == Source::Memory) {
    segments_.push_back({item.content.data(), nullptr, item.content.size()});
  } else if (item.source != Source::None) {
    segments_.push_back({nullptr, &item, item.size});
  }
  for (const NodeId child : item.children) addData(builder_.items_[child]);
}

// Fills the buffer across segment borders, so a short count means the end is reached. With a
// 28-byte header, a 10-byte block and a maximum of 32, the calls give 28 + 4 = 32, then 6, then 0.
bool PackageBuilder::Reader::read(std::uint8_t* buffer, std::size_t maximum, std::size_t& got) {
  got = 0;
  while (got < maximum && segment_ < segments_.size()) {
    const Segment& segment = segments_[segment_];
    // Also passes over segments of size 0. The source is closed before segment_ moves on, because
    // closeSource finds the platform through the current segment.
    if (offset_ == segment.size) {
      closeSource();
      ++segment_;
      offset_ = 0;
      continue;
    }
    // The minimum is taken in 64 bits, so a large segment is not cut before the comparison; the
    // result is at most the room left and fits size_t.
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(maximum - got, segment.size - offset_));
    if (segment.item == nullptr) {
      std::copy_n(segment.bytes + offset_, count, buffer + got);
    } else if (!readSource(*segment.item, buffer + got, count)) {
      return false;
    }
    offset_ += count;
    got += count;
  }
  return true;
}

// Delivers exactly `count` bytes or fails. The file is opened on the first call for its segment
// and stays open, so later calls go on from where the last one stopped.
bool PackageBuilder::Reader::readSource(const Item& item, std::uint8_t* buffer, std::size_t count) {
  if (item.source == Source::Device) {
    if (deviceFile_ == platform::kNoFile) {
      deviceFile_ = item.platform->openFileForRead(item.devicePath);
      if (deviceFile_ == platform::kNoFile) return false;
    }
    while (count > 0) {
      // readFile takes a signed 32-bit count, which the piece size keeps in range. A short read
      // means the file no longer has the size noted when it was added.
      const auto want = static_cast<std::int32_t>(std::min<std::size_t>(count, kPieceSize));
      if (item.platform->readFile(deviceFile_, buffer, want) != want) return false;
      buffer += want;
      count -= static_cast<std::size_t>(want);
    }
    return true;
  }
  if (hostFile_ == nullptr) {
    hostFile_ = std::fopen(item.hostPath.c_str(), "rb");
    if (hostFile_ == nullptr) return false;
  }
  return std::fread(buffer, 1, count, hostFile_) == count;
}

// Does nothing when no file is open, so it can be called after memory segments and from the
// destructor. Resetting the handles prevents a second close and makes the next source open its own
// file.
void PackageBuilder::Reader::closeSource() {
  if (deviceFile_ != platform::kNoFile) {
    segments_[segment_].item->platform->closeFile(deviceFile_);
    deviceFile_ = platform::kNoFile;
  }
  if (hostFile_ != nullptr) {
    std::fclose(hostFile_);
    hostFile_ = nullptr;
  }
}

Bytes PackageBuilder::build() const {
  Bytes bytes;
  VectorOutputStream out(bytes);
  // A source or stream failure becomes an exception here, so a partial package is not returned.
  if (!writeTo(out)) throw std::runtime_error("building a package failed");
  return bytes;
}

}  // namespace packaging

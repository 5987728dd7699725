/*
 * Turns a pushed byte stream into a feature's content tree while handing folders and files to a
 * sink. Each write feeds takeHeader until parseHeader has built the item list; takeItems then
 * walks that list by currentIndex_ and bytesDone_, and after the last item the buffered blocks are
 * parsed. A failure sets failed_, which refuses further bytes until start. The written-file
 * records and resumeIndex_ outlive a pass. After a failed pass, resume or discard must come before
 * start, because start zeroes the bytesDone_ that both still read.
 */
#include "instlogic/package/FeaturePackageReader.h"

#include <algorithm>
#include <cstring>

#include "instlogic/engine/EngineLog.h"
#include "instlogic/package/PackageBlocks.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// Builds the value from the highest byte down, so the host's byte order plays no part. The bytes
// 2C 01 followed by six zeros give 0x012C, 300. Eight bytes must be readable.
std::uint64_t readLe64(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

std::shared_ptr<core::Feature> newFeature() {
  auto feature = std::make_shared<core::Feature>();
  // The package names every top-level folder itself.
  feature->clearFolders();
  return feature;
}

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// The path lies at or below the folder, compared by whole components.
bool liesBelow(const CowString& path, const CowString& folder) {
  const int n = folder.length();
  // An empty folder contains nothing, so a top-level folder without a resolved path refuses the
  // items below it.
  if (n == 0 || path.length() < n || path.left(n) != folder) return false;
  // The prefix must end at a component border: for the folder C:\App, C:\App\x goes on and
  // C:\Apple does not. path[n] is read only when the path is longer than n.
  if (path.length() == n || isSeparator(folder[n - 1]) || isSeparator(path[n])) {
    // No component below the folder may climb out of it again.
    int position = n;
    while (position < path.length()) {
      while (position < path.length() && isSeparator(path[position])) ++position;
      int end = position;
      while (end < path.length() && !isSeparator(path[end])) ++end;
      const CowString part = path.mid(position, end - position);
      // The prefix test compares text alone, so C:\App\..\x gets this far and is refused here.
      if (part == u".." || part == u".") return false;
      position = end;
    }
    return true;
  }
  return false;
}

}  // namespace

// Reads the directory's fields; every read is checked against the header.
class FeaturePackageReader::HeaderParser {
 public:
  HeaderParser(const std::uint8_t* bytes, std::size_t length) : bytes_(bytes), length_(length) {}

  bool u16(std::uint16_t& value) { return little(value); }
  bool u32(std::uint32_t& value) { return little(value); }
  bool u64(std::uint64_t& value) { return little(value); }
  // A name is a 16-bit count of code units, then the units, low byte first. The count is checked
  // against the bytes left before a buffer of that size is requested.
  bool name(CowString& text) {
    std::uint16_t count = 0;
    if (!u16(count) || length_ - position_ < std::size_t{count} * 2) return false;
    char16_t* units = text.getBuffer(count);
    for (int i = 0; i < count; ++i) {
      units[i] = static_cast<char16_t>(bytes_[position_] | bytes_[position_ + 1] << 8);
      position_ += 2;
    }
    text.releaseBuffer(count);
    return true;
  }
  // Passes over the records up to the closing 0 tag.
  bool skipExtensionList() {
    // A record is a tag, a size and that many bytes; a size of 12 moves the position by 4 + 4 + 12
    // = 20. Each round consumes at least eight bytes or returns, so the loop ends.
    for (;;) {
      std::uint32_t tag = 0;
      if (!u32(tag)) return false;
      if (tag == 0) return true;
      std::uint32_t size = 0;
      if (!u32(size) || length_ - position_ < size) return false;
      position_ += size;
    }
  }

 private:
  template <typename T>
  bool little(T& value) {
    // position_ never passes length_, so the unsigned subtraction cannot wrap. A refused read
    // leaves the position where it was.
    if (length_ - position_ < sizeof(T)) return false;
    value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;)
      value = static_cast<T>(value << 8 | bytes_[position_ + i]);
    position_ += sizeof(T);
    return true;
  }

  const std::uint8_t* bytes_;
  std::size_t length_;
  std::size_t position_ = 0;
};

FeaturePackageReader::FeaturePackageReader(const PathResolver* resolver, PackageItemSink& sink,
                                           platform::PlatformAccess& target)
    : feature_(newFeature()), resolver_(resolver), sink_(sink), target_(target) {}

void FeaturePackageReader::start(std::uint64_t) {
  resetPass();
  currentIndex_ = 0;
  bytesDone_ = 0;
  failed_ = false;
}

// Leaves currentIndex_, bytesDone_ and failed_ to start: resume and discard also call this, and a
// failed reader must go on refusing bytes until the next pass begins.
void FeaturePackageReader::resetPass() {
  headerParsed_ = false;
  blocksRead_ = false;
  headerLength_ = 0;
  headerBuffer_.clear();
  headerBuffer_.shrink_to_fit();
  for (auto& block : blocks_) {
    block.clear();
    block.shrink_to_fit();
  }
  // The items hold raw pointers into the tree of feature_, so they go before the feature is
  // replaced.
  items_.clear();
  feature_ = newFeature();
}

bool FeaturePackageReader::fail() {
  failed_ = true;
  return false;
}

bool FeaturePackageReader::write(std::uint32_t count, const std::uint8_t* bytes) {
  if (failed_) return false;
  if (count > 0 && bytes == nullptr) return fail();
  std::uint32_t left = count;
  if (!headerParsed_) {
    if (!takeHeader(bytes, left)) return fail();
    // The header is still incomplete and the whole chunk now lies in headerBuffer_.
    if (!headerParsed_) return true;
  }
  // Runs even when the header took the chunk's last byte: folders and empty files need no bytes
  // and are completed here without another call.
  if (!takeItems(bytes, left)) return fail();
  if (currentIndex_ < items_.size()) return true;
  // The flag keeps the blocks from being read into the feature twice when an empty write follows
  // the last item.
  if (!blocksRead_) {
    blocksRead_ = true;
    if (!runBlockReaders()) return fail();
  }
  // Bytes behind the last item damage the package.
  if (left > 0) return fail();
  return true;
}

// A stream that stops early is noticed only here, since write returns true while it waits for more
// bytes.
bool FeaturePackageReader::finish() {
  return !failed_ && headerParsed_ && blocksRead_ && currentIndex_ == items_.size();
}

// Checked before anything beyond the length field is buffered, so a damaged length cannot make
// headerBuffer_ grow past kMaxPackageHeaderLength.
bool FeaturePackageReader::acceptHeaderLength(std::uint64_t length) {
  headerLength_ = length;
  return length >= kPackageHeaderPrefixSize && length <= kMaxPackageHeaderLength;
}

bool FeaturePackageReader::takeHeader(const std::uint8_t*& bytes, std::uint32_t& left) {
  // A chunk that holds the whole header is parsed where it lies.
  if (headerBuffer_.empty() && left >= 8) {
    if (!acceptHeaderLength(readLe64(bytes))) return false;
    // The length fits 32 bits here because it does not exceed left. A longer header falls through
    // to the loop, which reads the length again from the buffer.
    if (headerLength_ <= left) {
      const auto length = static_cast<std::uint32_t>(headerLength_);
      if (!parseHeader(bytes, length)) return false;
      bytes += length;
      left -= length;
      return true;
    }
  }
  // With a 300-byte header and chunks of 5, 200 and 150 bytes, the first leaves 5 bytes buffered,
  // the second completes the length field and brings the buffer to 205, and the third gives 95 and
  // leaves 55 for the items.
  while (left > 0) {
    if (headerBuffer_.size() < 8) {
      const auto take =
          std::min<std::uint32_t>(left, static_cast<std::uint32_t>(8 - headerBuffer_.size()));
      headerBuffer_.insert(headerBuffer_.end(), bytes, bytes + take);
      bytes += take;
      left -= take;
      if (headerBuffer_.size() < 8) return true;
      if (!acceptHeaderLength(readLe64(headerBuffer_.data()))) return false;
    }
    const std::uint64_t missing = headerLength_ - headerBuffer_.size();
    const auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, missing));
    headerBuffer_.insert(headerBuffer_.end(), bytes, bytes + take);
    bytes += take;
    left -= take;
    if (headerBuffer_.size() == headerLength_) {
      const bool parsed = parseHeader(headerBuffer_.data(), headerBuffer_.size());
      headerBuffer_.clear();
      headerBuffer_.shrink_to_fit();
      return parsed;
    }
  }
  return true;
}

bool FeaturePackageReader::parseHeader(const std::uint8_t* header, std::size_t length) {
  HeaderParser parser(header, length);
  std::uint64_t lengthAgain = 0;
  std::uint32_t version = 0;
  // Reading the length again moves the parser past it and ties the buffer to the accepted length.
  // Lower format versions are accepted, higher ones refused.
  if (!parser.u64(lengthAgain) || lengthAgain != headerLength_ || !parser.u32(version) ||
      version > kPackageFormatVersion)
    return false;
  core::FolderNode& root = *feature_->contentRoot();
  for (;;) {
    const ItemResult result = readItem(parser, root, 0);
    if (result == ItemResult::Failed) return false;
    if (result == ItemResult::EndOfList) break;
  }
  headerParsed_ = true;
  // The sink learns what follows before the first item arrives.
  std::vector<PackageItemSink::PlannedItem> planned;
  // Items below the resume index are already on the target and are not announced again. An item
  // without a target path is left out here and makes takeItems fail when its turn comes.
  for (std::size_t index = resumeIndex_; index < items_.size(); ++index) {
    const PackageItemRecord& item = items_[index];
    if (item.kind != PackageItemFile && item.kind != PackageItemFolder) continue;
    CowString path;
    if (targetPathOf(*item.node, path)) planned.push_back({item.kind == PackageItemFolder, path});
  }
  return sink_.plan(planned);
}

// Appends a folder before its children, so items_ is the tree in preorder, the order in which
// takeItems expects the data.
FeaturePackageReader::ItemResult FeaturePackageReader::readItem(HeaderParser& parser,
                                                                core::FolderNode& parent,
                                                                unsigned depth) {
  std::uint32_t kind = 0;
  if (!parser.u32(kind)) return ItemResult::Failed;
  if (isPackageEndOfList(kind)) return ItemResult::EndOfList;

  if (kind == PackageItemFile || kind == PackageItemFolder) {
    CowString name;
    std::uint32_t flags = 0;
    if (!parser.name(name) || !parser.u32(flags)) return ItemResult::Failed;
    const bool nameAllowed = depth == 0 ? isTopLevelPackageName(name) : isPlainPackageName(name);
    if (!nameAllowed) return ItemResult::Failed;

    if (kind == PackageItemFile) {
      std::uint64_t size = 0;
      std::uint64_t fileTime = 0;
      std::uint64_t fileVersion = 0;
      if (!parser.u64(size) || !parser.u64(fileTime) || !parser.u64(fileVersion) ||
          !parser.skipExtensionList())
        return ItemResult::Failed;
      auto file = std::make_shared<core::FileNode>(name);
      file->setFlags(flags);
      file->setFileTime(fileTime);
      file->setFileVersion(fileVersion);
      parent.addChild(file);
      items_.push_back({kind, file.get(), size});
      return ItemResult::Item;
    }

    std::uint32_t children = 0;
    // The depth test bounds the recursion: a folder one level above the limit may still hold
    // files, but no further folder.
    if (depth >= kMaxPackageFolderDepth || !parser.u32(children) || !parser.skipExtensionList())
      return ItemResult::Failed;
    auto folder = std::make_shared<core::FolderNode>(name);
    folder->setFlags(flags);
    parent.addChild(folder);
    items_.push_back({kind, folder.get(), 0});
    // Each child takes at least its kind's four bytes, so a damaged count
    // ends at the header's end.
    for (std::uint32_t i = 0; i < children; ++i) {
      // An end marker among the counted children is a failure too: a folder that announces three
      // children and ends after two is refused.
      if (readItem(parser, *folder, depth + 1) != ItemResult::Item) return ItemResult::Failed;
    }
    return ItemResult::Item;
  }

  std::uint64_t size = 0;
  if (!parser.u64(size)) return ItemResult::Failed;
  // Only kinds with a slot are buffered whole and need a limit. The bytes of other kinds are
  // passed over in takeItems without being stored.
  if (packageBlockSlot(kind) >= 0 && size > kMaxPackageBlockSize) return ItemResult::Failed;
  items_.push_back({kind, nullptr, size});
  return ItemResult::Item;
}

bool FeaturePackageReader::targetPathOf(const core::ContentNode& node, CowString& path) const {
  if (!reRooting_) {
    path = node.name();
    return true;
  }
  path.clear();
  if (resolver_ == nullptr) return false;
  CowString top;
  CowString rest;
  node.splitTopFolder(top, rest);
  path = resolver_->resolve(top, rest);
  if (path.isEmpty()) return false;
  // A top-level item has no folder above it to be compared with.
  if (rest.isEmpty()) return true;
  return liesBelow(path, resolver_->resolve(top, CowString()));
}

// Hands out the chunk item by item. For a 10-byte file and chunks of 4 and 8 bytes, the first call
// sets bytesDone_ to 4 and waits; the second takes the 6 bytes due and leaves 2 for the next item.
bool FeaturePackageReader::takeItems(const std::uint8_t*& bytes, std::uint32_t& left) {
  while (currentIndex_ < items_.size()) {
    const PackageItemRecord& item = items_[currentIndex_];
    const std::uint64_t due = item.size - bytesDone_;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(due, left));
    // Items of size 0 go on without bytes. A file that still expects data waits, so beginFile is
    // not called before its first byte is there.
    if (left == 0 && due > 0) return true;

    const bool active = currentIndex_ >= resumeIndex_;
    // The downcasts here and in the file branch rely on readItem having stored a FolderNode or
    // FileNode under the matching kind.
    if (item.kind == PackageItemFolder && active) {
      CowString path;
      const bool resolved = targetPathOf(*item.node, path);
      const bool created =
          resolved && sink_.createFolder(static_cast<core::FolderNode&>(*item.node), path);
      logFolderCreated(resolved ? path : item.node->path(), created);
      if (!created) return false;
    } else if (item.kind == PackageItemFile && active) {
      // Zero marks a file's first piece, since a file is continued only after at least one byte
      // was taken.
      if (bytesDone_ == 0) {
        const bool resolved = targetPathOf(*item.node, currentPath_);
        const bool begun =
            resolved && sink_.beginFile(static_cast<core::FileNode&>(*item.node), currentPath_);
        logFileCreated(resolved ? currentPath_ : item.node->path(), begun);
        if (!begun) return false;
        checksum_.value();
      }
      if (!sink_.writeFile(n, bytes)) {
        logWriteFailed();
        return false;
      }
      checksum_.update(n, bytes);
      if (n == due) {
        // Recorded before endFile, so a file whose closing fails is still verified by resume or
        // deleted by discard. bytesDone_ is zeroed with it, or those bytes would be given back
        // twice.
        writtenFiles_.push_back({currentPath_, item.size, checksum_.value()});
        bytesDone_ = 0;
        if (!sink_.endFile()) {
          logCloseFailed();
          // The file is recorded; its item is complete.
          ++currentIndex_;
          bytes += n;
          left -= n;
          return false;
        }
      }
    } else if (const int slot = packageBlockSlot(item.kind); slot >= 0) {
      // Blocks are kept in every pass, also below the resume index.
      blocks_[static_cast<std::size_t>(slot)].insert(blocks_[static_cast<std::size_t>(slot)].end(),
                                                     bytes, bytes + n);
    }

    // Items below the resume index and kinds without a slot reach this point with no effect but
    // consuming their bytes.
    bytes += n;
    left -= n;
    if (n == due) {
      ++currentIndex_;
      bytesDone_ = 0;
    } else {
      bytesDone_ += n;
    }
  }
  return true;
}

bool FeaturePackageReader::runBlockReaders() {
  for (std::size_t slot = 0; slot < kPackageBlockKinds.size(); ++slot) {
    // The block readers refuse an empty block, so a family the package leaves out must be skipped
    // here.
    if (blocks_[slot].empty()) continue;
    if (!readPackageBlock(kPackageBlockKinds[slot], feature_, blocks_[slot])) return false;
  }
  return true;
}

// Finds the leading run of intact files. With items folder, A (100 bytes), B (50) and C, where B
// was altered and C cut after 30 bytes, A stays recorded, resumeIndex_ becomes 2 and bytesBack is
// 50 + 30 = 80.
void FeaturePackageReader::resume(std::uint64_t& bytesBack) {
  bytesBack = 0;
  std::vector<CowString> paths;
  paths.reserve(writtenFiles_.size());
  for (const auto& record : writtenFiles_) paths.push_back(record.path);
  std::vector<platform::FileChecksum> found;
  std::size_t taken = 0;
  std::uint32_t passed = 0;
  // If the checksums cannot be had for every record, or no header was parsed, taken stays 0: the
  // next pass begins at the first item and all recorded sizes are given back.
  if (!paths.empty() && !items_.empty() && target_.computeFileChecksums(paths, found) &&
      found.size() == writtenFiles_.size()) {
    for (const auto& item : items_) {
      if (item.kind == PackageItemFile) {
        if (taken == writtenFiles_.size()) break;
        // Records are appended in item order, and a resumed pass adds behind those kept here, so
        // records and file items advance together.
        const WrittenFileRecord& record = writtenFiles_[taken];
        const bool intact =
            record.size == 0 || (found[taken].size == static_cast<std::uint32_t>(record.size) &&
                                 found[taken].checksum == record.checksum);
        if (!intact) break;
        ++taken;
      }
      ++passed;
    }
  }
  resumeIndex_ = passed;
  for (std::size_t i = taken; i < writtenFiles_.size(); ++i) bytesBack += writtenFiles_[i].size;
  writtenFiles_.resize(taken);
  bytesBack += bytesDone_;
  resetPass();
}

void FeaturePackageReader::discard(std::uint64_t& bytesBack) {
  bytesBack = 0;
  for (const auto& record : writtenFiles_) {
    target_.deleteFile(record.path);
    bytesBack += record.size;
  }
  writtenFiles_.clear();
  bytesBack += bytesDone_;
  resetPass();
}

}  // namespace instlogic

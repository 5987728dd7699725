// Reads a decoded feature package (FeaturePackageFormat.h) as the decoders
// push it, in chunks of any size, in three phases:
//
//   header  reassembled across chunks (taken from the chunk itself when one
//           chunk holds it whole) and parsed into a new Feature's content
//           tree and the list of items;
//   items   folders created and file bytes passed to the PackageItemSink
//           straight from the chunk, with a running Adler-32 per file; the
//           XML blocks are buffered;
//   blocks  after the last item the block readers (PackageBlocks.h) add the
//           feature's other items, in the order of kPackageBlockKinds.
//
// Names from a package never lead outside their folder: a top-level item is
// a location variable or one plain name, everything below one plain name
// (isPlainPackageName), and a refused name fails the header before anything
// reaches the sink. With re-rooting on, the target path of a node is its
// resolved path (PathResolver::resolveNode), which must lie below the
// resolved path of its top-level folder; with re-rooting off it is the
// node's bare name (the licence text, the requirement files).
//
// Every file written is recorded with its size and checksum, so that after a
// failed pass the next one can resume (intact files are passed over) or the
// written files can be discarded. Between two passes exactly one of resume
// or discard is called; the blocks are read in every pass, so the feature of
// a resumed pass carries all its items.
//
// One thread at a time: the one that runs the decoder.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/model/ContentTree.h"
#include "core/model/Feature.h"
#include "instlogic/package/FeaturePackageFormat.h"
#include "instlogic/package/PackageItemSink.h"
#include "instlogic/package/PathResolver.h"
#include "instlogic/payload/ExtractionSink.h"
#include "platform/PlatformAccess.h"
#include "zelutils/formats/Digests.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

// One directory item other than an end marker, in directory order.
struct PackageItemRecord {
  std::uint32_t kind = 0;
  // The node in the feature's tree; null for blocks.
  core::ContentNode* node = nullptr;
  // 0 for folders.
  std::uint64_t size = 0;
};

// One file completed by the reader.
struct WrittenFileRecord {
  zelutils::CowString path;
  std::uint64_t size = 0;
  // Adler-32 of the bytes written, the system's packing.
  std::uint32_t checksum = 0;
};

class FeaturePackageReader : public ExtractionSink {
 public:
  // The resolver is needed only with re-rooting on (it may be null while it
  // is off); the target platform access verifies and deletes the written
  // files for resume and discard. All three outlive the reader.
  FeaturePackageReader(const PathResolver* resolver, PackageItemSink& sink,
                       platform::PlatformAccess& target);
  FeaturePackageReader(const FeaturePackageReader&) = delete;
  FeaturePackageReader& operator=(const FeaturePackageReader&) = delete;

  // On at construction.
  void setReRooting(bool reRooting) { reRooting_ = reRooting; }

  // Starts a pass: the header, the items, the blocks and the feature begin
  // anew; the written-file records and the resume index stay.
  void start(std::uint64_t total) override;
  bool write(std::uint32_t count, const std::uint8_t* bytes) override;
  // True when the header was parsed, every item is complete and the blocks
  // were read.
  bool finish() override;

  // The feature built by this pass so far.
  std::shared_ptr<core::Feature> getFeature() const { return feature_; }
  const std::vector<PackageItemRecord>& items() const { return items_; }
  const std::vector<WrittenFileRecord>& writtenFiles() const { return writtenFiles_; }
  std::uint32_t resumeIndex() const { return resumeIndex_; }

  // Prepares another pass after a failed one. resume keeps the files that
  // are still intact on the target (their items are passed over next time);
  // discard deletes every recorded file. Both report the bytes that the
  // progress must give back: the sizes of the records dropped and the bytes
  // of the item that was cut.
  void resume(std::uint64_t& bytesBack);
  void discard(std::uint64_t& bytesBack);

 private:
  enum class ItemResult { Item, EndOfList, Failed };
  class HeaderParser;

  // Header phase; consumes bytes from the chunk. False for a damaged header.
  bool takeHeader(const std::uint8_t*& bytes, std::uint32_t& left);
  bool acceptHeaderLength(std::uint64_t length);
  bool parseHeader(const std::uint8_t* header, std::size_t length);
  ItemResult readItem(HeaderParser& parser, core::FolderNode& parent, unsigned depth);
  // Item phase: true when it waits for more bytes or the items are all done.
  bool takeItems(const std::uint8_t*& bytes, std::uint32_t& left);
  bool runBlockReaders();
  // The target path of a node; false (with the item's log line) when it
  // cannot be resolved or leaves its top-level folder.
  bool targetPathOf(const core::ContentNode& node, zelutils::CowString& path) const;
  void resetPass();
  bool fail();

  std::shared_ptr<core::Feature> feature_;
  const PathResolver* resolver_;
  PackageItemSink& sink_;
  platform::PlatformAccess& target_;
  std::uint64_t headerLength_ = 0;
  std::uint32_t resumeIndex_ = 0;
  std::vector<std::uint8_t> headerBuffer_;
  std::array<std::vector<std::uint8_t>, kPackageBlockKinds.size()> blocks_;
  bool headerParsed_ = false;
  bool blocksRead_ = false;
  // A write failed in this pass; later writes are refused until start.
  bool failed_ = false;
  bool reRooting_ = true;
  std::vector<PackageItemRecord> items_;
  std::uint32_t currentIndex_ = 0;
  std::uint64_t bytesDone_ = 0;
  // The target path of the file being written.
  zelutils::CowString currentPath_;
  std::vector<WrittenFileRecord> writtenFiles_;
  zelutils::Adler32 checksum_;
};

}  // namespace instlogic

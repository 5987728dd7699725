// The package item sink that touches the target: creates folders and writes
// files through one platform access. The content writer of a feature puts one
// in front of it; redistributables and custom actions use it directly.
//
// A file that replaces one is written under its temporary name beside its
// target (RunJournal::temporaryOf) and takes the target's place only when it
// is complete and closed, with its file time already set, so the file it
// replaces stays whole until then. A file where the run's journal found
// nothing standing is written in its place (the journal undoes it by
// deleting it). A file that fails, or that the caller discards, leaves the
// target as it was. The small writes of the decoders are gathered into
// writes of 1 MiB.
//
// With a run's journal, every folder and file is written down before it is
// made (a package's all at once, when the reader plans them), the file
// standing in a target's place goes to its saved copy, and the run's commit
// flushes the files; without one (the working folders of redistributables
// and custom actions) a new file simply replaces the old.
//
// The writer lives across the retries of one feature: a file left open by a
// failed pass is discarded when the next file begins and when the writer is
// destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "instlogic/package/PackageItemSink.h"
#include "platform/PlatformAccess.h"
#include "platform/PlatformFileHandle.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class RunJournal;

class TargetFileWriter final : public PackageItemSink {
 public:
  // Writes are gathered into pieces of this size.
  static constexpr std::size_t kGatherBytes = 1024 * 1024;

  // The journal may be null; it outlives the writer.
  explicit TargetFileWriter(std::shared_ptr<platform::PlatformAccess> platform,
                            RunJournal* journal = nullptr);
  ~TargetFileWriter() override;
  TargetFileWriter(const TargetFileWriter&) = delete;
  TargetFileWriter& operator=(const TargetFileWriter&) = delete;

  // Writes down the missing folders and every file in one batch.
  bool plan(const std::vector<PlannedItem>& items) override;
  // createDirectory; a folder already there counts as created (a file of
  // that name does not), a missing parent has the whole chain created.
  // Everyone gets access to a created folder with Flags bit 16.
  bool createFolder(core::FolderNode& node, const zelutils::CowString& path) override;
  // Creates the temporary file beside the path (written down first when the
  // package did not plan it).
  bool beginFile(core::FileNode& node, const zelutils::CowString& path) override;
  bool writeFile(std::uint32_t count, const std::uint8_t* bytes) override;
  // Writes what is gathered, gives the file the node's file time (when not 0),
  // closes it and puts it in the target's place; then, with Flags bit 16, gives
  // everyone access to it. False when any step but the last failed.
  bool endFile() override;

  // Closes the open file and deletes what was written of it; the target stays
  // as it was. Nothing when no file is open.
  void discardFile();
  bool isFileOpen() const { return file_.isOpen(); }
  // The file standing in a target's place goes: to its saved copy with a
  // journal, else deleted through the platform access (the writer's own by
  // default). False when it stays (held by a program).
  bool clearPlace(const zelutils::CowString& path);
  bool clearPlace(const zelutils::CowString& path, platform::PlatformAccess& side);

 private:
  bool flush();

  std::shared_ptr<platform::PlatformAccess> platform_;
  RunJournal* journal_;
  platform::PlatformFileHandle file_;
  // The current file: its target, the temporary file and the node's fields.
  zelutils::CowString path_;
  // Where it is written: its temporary, or the target itself (inPlace_).
  zelutils::CowString temporaryPath_;
  bool inPlace_ = false;
  std::uint64_t fileTime_ = 0;
  std::uint32_t flags_ = 0;
  std::vector<std::uint8_t> pending_;
  bool writeFailed_ = false;
};

}  // namespace instlogic

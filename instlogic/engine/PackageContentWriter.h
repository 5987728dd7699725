// The package item sink of one feature installation (the copy step of
// installFeature): between the feature package reader and the target file
// writer it
// - checks for pause and cancellation before each folder, file and chunk
//   (ContentWriterHost::waitWhilePaused);
// - records every folder, file and byte in the InstalledContentRecorder and
//   tells the ContentHooks of each folder and file;
// - installs completed web downloads before each file of a feature that does
//   not come from a package file the caller gave;
// - writes the "lng.ini" markers of language templates that ask for them
//   ("LikeKorvan"): the English feature (1033) one empty marker in the
//   pattern's folder at once, any other language one marker holding the
//   language file's name beside each file (in the target folder on desktop
//   targets);
// - clears stale files from folders with Flags bit 4: files that no feature
//   of the installed log records are saved into the rollback store when the
//   run can roll back, else deleted, each one logged;
// - copies files whose node names a local source file from the installer
//   side, in chunks of at most 4096 bytes;
// - on the desktop device kinds (21, 22, 23) handles a target file that
//   cannot simply be replaced: deleting it, checking its access rights,
//   stopping the programs that hold it and asking the user ("File in Use");
// - passes the bytes to the primary sink, or to the secondary one when the
//   primary refuses a folder or file;
// - reports bytes per chunk and the size of each completed file to the host.
//
// Lives for one feature installation step, across its retries; used by the
// installation worker only, without a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "core/model/ContentTree.h"
#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "instlogic/engine/ContentHooks.h"
#include "instlogic/engine/ContentWriterHost.h"
#include "instlogic/engine/InstalledContentRecorder.h"
#include "instlogic/engine/TargetFileWriter.h"
#include "instlogic/package/PackageItemSink.h"
#include "platform/PlatformAccess.h"
#include "zelutils/zeltext/CowString.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

class InstallerController;

// The name of the language marker files.
inline constexpr const char16_t* kLanguageMarkerFileName = u"lng.ini";
// The language whose marker is empty.
inline constexpr std::uint16_t kEnglishLocaleId = 1033;
// Chunks in which a file is copied from its local source.
inline constexpr std::int32_t kSourceCopyChunk = 4096;

class PackageContentWriter final : public PackageItemSink {
 public:
  // Starts the feature's record; for the English feature of a "LikeKorvan"
  // template writes its marker at once (a failure is logged; the files
  // follow regardless). Everything given outlives the writer.
  PackageContentWriter(TargetFileWriter& primary, ContentWriterHost& host,
                       InstalledContentRecorder& recorder, ContentHooks& hooks,
                       InstallerController& controller, std::shared_ptr<core::Feature> feature,
                       bool fromGivenPackage);
  ~PackageContentWriter() override;
  PackageContentWriter(const PackageContentWriter&) = delete;
  PackageContentWriter& operator=(const PackageContentWriter&) = delete;

  // The primary sink journals the package's items in one batch.
  bool plan(const std::vector<PlannedItem>& items) override { return primary_.plan(items); }
  bool createFolder(core::FolderNode& node, const zelutils::CowString& path) override;
  bool beginFile(core::FileNode& node, const zelutils::CowString& path) override;
  // A cancelled run abandons the open file (the primary sink discards it,
  // the secondary one ends it) and refuses.
  bool writeFile(std::uint32_t count, const std::uint8_t* bytes) override;
  bool endFile() override;

  // Takes the folders and files that the primary sink refuses.
  void setSecondarySink(std::shared_ptr<PackageItemSink> sink) { secondary_ = std::move(sink); }
  // The user chose Exit when asked about a file in use.
  bool userChoseExit() const { return userExit_; }
  // False when the access rights of a file in use were read and do not allow
  // writing.
  bool isTargetWritable() const { return targetWritable_; }

 private:
  enum class ExistingTarget { Continue, Overwrite, Refuse };

  struct LessNoCase {
    bool operator()(const zelutils::CowString& a, const zelutils::CowString& b) const {
      return zelutils::compareNoCase(a, b) < 0;
    }
  };

  // The primary sink, else the secondary one; false when neither takes it.
  bool createFolderInSinks(core::FolderNode& node, const zelutils::CowString& path);
  // Offers the file to the primary sink, then the secondary one, and keeps
  // the one that took it.
  bool openInSinks(core::FileNode& node, const zelutils::CowString& path);
  void abandonFile();
  bool writeToSink(std::uint32_t count, const std::uint8_t* bytes);
  ExistingTarget handleExistingTarget(const zelutils::CowString& path);
  void clearStaleFiles(const zelutils::CowString& folder);
  bool isRecordedInLog(const zelutils::CowString& path);
  bool writeEnglishMarker(const core::LanguageTemplate& languageTemplate);
  bool writeMarker(const zelutils::CowString& folder, const std::string& content);
  bool copySourceFile(const zelutils::CowString& sourcePath, const zelutils::CowString& path);

  TargetFileWriter& primary_;
  ContentWriterHost& host_;
  InstalledContentRecorder& recorder_;
  ContentHooks& hooks_;
  InstallerController& controller_;
  std::shared_ptr<core::Feature> feature_;
  std::shared_ptr<platform::PlatformAccess> halIn_;
  std::shared_ptr<platform::PlatformAccess> halOut_;
  std::shared_ptr<platform::PlatformAccess> halOutAdmin_;
  std::shared_ptr<PackageItemSink> secondary_;
  zelutils::CowString currentPath_;
  bool drainDownloads_;
  bool writeLngIni_ = false;
  std::uint64_t bytesWritten_ = 0;
  bool userExit_ = false;
  bool targetWritable_ = true;
  bool primaryAccepted_ = true;
  bool fileOpen_ = false;
  bool checkAccessRights_;
  std::int32_t deviceKind_ = 0;
  // The node handed to the sinks for marker files.
  core::FileNode markerNode_{kLanguageMarkerFileName};
  // The file names the installed log records ("\" as "/"), read at the
  // first folder that clears stale files.
  std::set<zelutils::CowString, LessNoCase> recordedFiles_;
  bool recordedFilesRead_ = false;
};

}  // namespace instlogic

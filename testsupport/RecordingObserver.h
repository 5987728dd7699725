// An installation observer for the engine's tests: it records every call in
// order as "name(arguments)" (texts as they are, numbers in decimal, bools as
// true/false, an element by its full name or "null"), answers each question
// from a list of scripted answers per question (none left: false, as a run
// without an observer), and, when given a controller, sets its install state
// on finished, failed and backupFinished exactly as the installation page
// does. Safe from the worker and the download thread at once.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "instlogic/engine/InstallationObserver.h"

namespace testsupport {

class RecordingObserver : public instlogic::InstallationObserver {
 public:
  explicit RecordingObserver(instlogic::InstallerController* controller = nullptr)
      : controller_(controller) {}

  // Queues an answer for the question of that operation name
  // ("askRollback").
  void addAnswer(const std::u16string& question, bool answer);
  std::vector<std::u16string> calls() const;
  // The calls of one operation, in order.
  std::vector<std::u16string> callsOf(const std::u16string& name) const;

  void begin(std::uint64_t totalFiles) override;
  void onFile(const CowString& path, std::uint64_t index) override;
  void end() override;
  void removingOldInstallation() override;
  void oldInstallationRemoved() override;
  void oldInstallationProgress(const CowString& text, std::uint32_t percent,
                               std::uint32_t flag) override;
  void checkingPackages() override;
  void uninstallingProgram() override;
  void cleaningFolders() override;
  void removingFeatures() override;
  void downloadingNewInstaller() override;
  void installingFeatures() override;
  void installStarted() override;
  void rollbackStarted() override;
  void retryPreparing() override;
  void retryPrepared(std::uint64_t bytesDone) override;
  void downloadTotal(std::uint64_t bytes) override;
  void downloadItemProgress(const CowString& text, std::uint64_t bytes) override;
  void downloadsFinished(std::int32_t result,
                         const std::shared_ptr<core::Element>& package) override;
  bool askRetryDownload(const CowString& featureName) override;
  bool askSkipFailedDownload(const CowString& featureName) override;
  void progress(const CowString& text, std::uint64_t bytesDone) override;
  void finished() override;
  void failed(std::int32_t code) override;
  void waitingForDownloads(bool waiting) override;
  bool askResumeInstallation() override;
  bool askSkipFailedFeature(const CowString& featureName) override;
  bool askRetryRunningPrograms() override;
  bool askForceUninstall() override;
  bool askResumeUninstall() override;
  bool askRollback() override;
  void backupStarted(bool isBackup, std::uint64_t total) override;
  void backupProgress(const CowString& text, std::uint32_t percent, std::uint32_t zero) override;
  void backupFinished(std::int32_t result) override;
  void redistributablesCount(std::int32_t count) override;
  void redistributableStarted(const CowString& shortName) override;
  void redistributableDone() override;
  void redistributablesFinished() override;
  void redistributableError(const CowString& name) override;
  void remainingTime(std::uint32_t seconds) override;
  void registrationError(const CowString& name, bool registering) override;

 private:
  // One argument's text.
  struct Arg {
    Arg(const CowString& text) : text(text.c_str()) {}  // NOLINT: implicit on purpose
    Arg(const char16_t* text) : text(text) {}           // NOLINT
    Arg(bool value) : text(value ? u"true" : u"false") {}
    Arg(std::int32_t value);
    Arg(std::uint32_t value);
    Arg(std::uint64_t value);
    std::u16string text;
  };

  void record(const char16_t* name, std::initializer_list<Arg> args = {});
  // Records the question and takes its next scripted answer.
  bool ask(const char16_t* name, std::initializer_list<Arg> args = {});

  instlogic::InstallerController* controller_;
  mutable std::mutex mutex_;
  std::vector<std::u16string> calls_;
  std::map<std::u16string, std::deque<bool>> answers_;
};

}  // namespace testsupport

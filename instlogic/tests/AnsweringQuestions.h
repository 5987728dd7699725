// A UserQuestions for the engine's tests: the file-exists question is
// answered as the test sets it and every file name asked is recorded; every
// other question is answered no (files in use: exit the installation).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instlogic/engine/UserQuestions.h"

namespace instlogic::testing {

class AnsweringQuestions : public UserQuestions {
 public:
  // The answer of fileExists (a FileExistsAnswer) and its apply-to-all flag.
  std::int32_t fileExistsAnswer = FileExistsSkip;
  bool applyToAll = false;
  // The file names fileExists was asked about, in order.
  std::vector<std::u16string> askedFiles;

  std::int32_t fileExists(const CowString& fileName, bool& all) override {
    askedFiles.emplace_back(fileName.view());
    all = applyToAll;
    return fileExistsAnswer;
  }

  bool confirmExit() override { return false; }
  bool askFixRapiSettings() override { return false; }
  bool askDowngrade(const CowString&) override { return false; }
  bool askRemoveInstalled(const CowString&) override { return false; }
  bool askUseProxy() override { return false; }
  bool confirmStopUpdateSearch() override { return false; }
  bool askProceedWithoutServer() override { return false; }
  bool askDownloadRevision(const core::VersionNumber&) override { return false; }
  bool askRevertToRevision(const core::VersionNumber&) override { return false; }
  bool askUpdateInstaller() override { return false; }
  bool confirmStopEulaDownload() override { return false; }
  bool askRetryDownload(const CowString&) override { return false; }
  bool askResumeInstallation() override { return false; }
  bool askSkipFailedDownload(const CowString&) override { return false; }
  bool askSkipFailedFeature(const CowString&) override { return false; }
  bool askRetryUninstall() override { return false; }
  bool askForceUninstall() override { return false; }
  bool askResumeUninstall() override { return false; }
  bool askRollback() override { return false; }
  std::int32_t filesInUse(const std::vector<platform::ProcessRecord>&, std::int32_t) override {
    return FilesInUseExit;
  }
  bool askReboot() override { return false; }
};

}  // namespace instlogic::testing

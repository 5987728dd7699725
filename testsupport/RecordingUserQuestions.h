// User questions for tests: every question is answered no (files in use:
// exit, an existing file: skip), and every message shown is recorded and then
// handed to the base, which writes its log line. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instlogic/engine/UserQuestions.h"

namespace testsupport {

// Questions are answered at once from constants, so a run under test never waits for a person, and
// they leave no trace here. Only showMessage keeps something, so a test can check what was shown
// but not which questions were asked.
class RecordingUserQuestions : public instlogic::UserQuestions {
 public:
  // Holds its own copy of the text, so a record stays readable after the caller's string is gone.
  struct Message {
    std::u16string text;
    std::int32_t kind;
    std::int32_t preferShortTitle;
  };

  bool confirmExit() override { return false; }
  bool askFixRapiSettings() override { return false; }
  bool askDowngrade(const zelutils::CowString&) override { return false; }
  bool askRemoveInstalled(const zelutils::CowString&) override { return false; }
  bool askUseProxy() override { return false; }
  bool confirmStopUpdateSearch() override { return false; }
  bool askProceedWithoutServer() override { return false; }
  bool askDownloadRevision(const core::VersionNumber&) override { return false; }
  bool askRevertToRevision(const core::VersionNumber&) override { return false; }
  bool askUpdateInstaller() override { return false; }
  // The bool reference is left untouched, so the caller sees whatever it put there before the
  // call.
  std::int32_t fileExists(const zelutils::CowString&, bool&) override {
    return instlogic::FileExistsSkip;
  }
  bool confirmStopEulaDownload() override { return false; }
  bool askRetryDownload(const zelutils::CowString&) override { return false; }
  bool askResumeInstallation() override { return false; }
  bool askSkipFailedDownload(const zelutils::CowString&) override { return false; }
  bool askSkipFailedFeature(const zelutils::CowString&) override { return false; }
  bool askRetryUninstall() override { return false; }
  bool askForceUninstall() override { return false; }
  bool askResumeUninstall() override { return false; }
  bool askRollback() override { return false; }
  // The process list is not looked at, so an empty list gets the same answer as a full one.
  std::int32_t filesInUse(const std::vector<platform::ProcessRecord>&, std::int32_t) override {
    return instlogic::FilesInUseExit;
  }
  bool askReboot() override { return false; }

  std::int32_t showMessage(const zelutils::CowString& text, std::int32_t kind,
                           std::int32_t preferShortTitle) override {
    // Recorded before the base runs, so the message is already in the list while the base handles
    // it.
    messages.push_back({std::u16string(text.view()), kind, preferShortTitle});
    // The base's return value goes back unchanged, so the base decides the answer to a message.
    return UserQuestions::showMessage(text, kind, preferShortTitle);
  }

  // In the order shown, repeats included; nothing here empties it.
  std::vector<Message> messages;
};

}  // namespace testsupport

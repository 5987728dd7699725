/*
 * Answers each question at once with a constant, so nothing here waits for a person. Arguments
 * never change an answer; at most a name goes into the log line written just before the return. No
 * state is kept between calls, so the questions may come in any order and a repeated one gets the
 * same answer.
 */
#include "instlogic/engine/LoggingUserQuestions.h"

#include "instlogic/engine/EngineLog.h"

namespace instlogic {

// The class has no field of its own for the controller; the pointer is handed on through
// setController.
LoggingUserQuestions::LoggingUserQuestions(InstallerController* controller) {
  setController(controller);
}

bool LoggingUserQuestions::confirmExit() { return true; }

bool LoggingUserQuestions::askFixRapiSettings() { return false; }

bool LoggingUserQuestions::askDowngrade(const CowString& /*version*/) { return true; }

bool LoggingUserQuestions::askRemoveInstalled(const CowString& productName) {
  // The removal goes ahead unasked, so this line names the product in the log beforehand.
  logInfo(productName +
          u" has already been installed. Continuing with the installation will remove it.");
  return true;
}

bool LoggingUserQuestions::askUseProxy() {
  logInfo(u"Proxy settings set for this device. Ignored.");
  return false;
}

bool LoggingUserQuestions::confirmStopUpdateSearch() { return true; }

bool LoggingUserQuestions::askProceedWithoutServer() { return true; }

bool LoggingUserQuestions::askDownloadRevision(const core::VersionNumber& /*version*/) {
  return false;
}

bool LoggingUserQuestions::askRevertToRevision(const core::VersionNumber& /*version*/) {
  return false;
}

bool LoggingUserQuestions::askUpdateInstaller() { return true; }

// Both results count: the return value skips this file, and applyToAll is set to true whatever it
// held on entry.
std::int32_t LoggingUserQuestions::fileExists(const CowString& /*fileName*/, bool& applyToAll) {
  applyToAll = true;
  return FileExistsSkip;
}

bool LoggingUserQuestions::confirmStopEulaDownload() { return true; }

bool LoggingUserQuestions::askRetryDownload(const CowString& featureName) {
  logError(CowString(u"An error occurred while trying to download the feature: ") + featureName);
  return false;
}

bool LoggingUserQuestions::askResumeInstallation() {
  logError(u"An error occurred while trying to installing program's features");
  return false;
}

// Logs nothing, unlike askRetryDownload, which names the feature in its error line.
bool LoggingUserQuestions::askSkipFailedDownload(const CowString& /*featureName*/) { return false; }

bool LoggingUserQuestions::askSkipFailedFeature(const CowString& /*featureName*/) { return false; }

bool LoggingUserQuestions::askRetryUninstall() {
  logError(u"An error occurred while trying to uninstall program's features");
  return false;
}

bool LoggingUserQuestions::askForceUninstall() {
  logError(u"An error occurred while trying to uninstall the program.");
  return false;
}

bool LoggingUserQuestions::askResumeUninstall() {
  logError(u"An error occurred while trying to uninstall the program. Device not connected.");
  return false;
}

// The only question here that logs an error and still answers true.
bool LoggingUserQuestions::askRollback() {
  logError(u"An error occurred while upgrading the program. Rolling back...");
  return true;
}

// The answer is the same for an empty or a full program list and for any retryOnly.
std::int32_t LoggingUserQuestions::filesInUse(
    const std::vector<platform::ProcessRecord>& /*programs*/, std::int32_t /*retryOnly*/) {
  logInfo(u"System reboot is required to finalize the installation.");
  return FilesInUseIgnore;
}

bool LoggingUserQuestions::askReboot() {
  // Differs from the line in filesInUse only by the missing full stop, which tells the two apart
  // in a log.
  logInfo(u"System reboot is required to finalize the installation");
  return false;
}

}  // namespace instlogic

/*
 * Builds the engine's message texts and hands them to the virtual showMessage, so a derived class
 * decides how they appear while the wording stays here. Without an override they end in the log. A
 * text with placeholders is translated first and filled afterwards, since the translation has to
 * be found by the fixed source text and not by one that already holds a product name. The program
 * name and the title come from the controller, with fallbacks while none is set.
 */
#include "instlogic/engine/UserQuestions.h"

#include "instlogic/engine/EngineLog.h"
#include "instlogic/wizard/InstallerController.h"
#include "platform/StorageNames.h"
#include "zelutils/zeltext/TextUtils.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace instlogic {
namespace {

using zelutils::CowString;
using zelutils::translate;

// Passed by every message below as the third argument of showMessage; the base implementation
// ignores it.
constexpr std::int32_t kUseShortTitle = 1;

}  // namespace

// The controller is only pointed to, not owned, and is left alone here.
UserQuestions::~UserQuestions() = default;

// The messages below ignore the returned button, so the fixed 1 matters only to callers that use
// showMessage directly.
std::int32_t UserQuestions::showMessage(const CowString& text, std::int32_t kind,
                                        std::int32_t /*preferShortTitle*/) {
  logMessage(text, kind);
  return 1;
}

// Only MessageError gets an error line; a warning is logged just like an information, and so is
// any other value, so the log does not tell those kinds apart.
void UserQuestions::logMessage(const CowString& text, std::int32_t kind) {
  if (kind == MessageError) {
    logError(text);
  } else {
    logInfo(text);
  }
}

CowString UserQuestions::programName() const {
  if (controller_ == nullptr) return u"Program";
  return controller_->getProgramName();
}

// The fallback title has one form only: shortForm has an effect only once a controller is set.
CowString UserQuestions::getInstallerTitle(bool shortForm) const {
  if (controller_ == nullptr) return formatMessage(translate(u"{1} Installer"), u"KORVAN");
  return controller_->getInstallerTitle(shortForm);
}

void UserQuestions::mustUninstallProgram() {
  showMessage(translate(u"You must uninstall the program before continuing."), MessageInformation,
              kUseShortTitle);
}

// The literal is all that translate is given to go by, so even a corrected spelling would be a
// different text to it. The adjacent literals join into one text; where they are split in the
// source does not matter, but the line feed inside belongs to it.
void UserQuestions::updateServerUnreachable() {
  showMessage(translate(u"Failed estabilishing a connection to the update server.\n"
                        u"The installation cannot continue."),
              MessageError, kUseShortTitle);
}

void UserQuestions::backupInvalid() {
  showMessage(translate(u"The selected full backup is not valid."), MessageError, kUseShortTitle);
}

void UserQuestions::backupMissingConfiguration() {
  showMessage(translate(u"The selected full backup doesn't contain required configuration "
                        u"files.\nPlease regenerate the backup."),
              MessageError, kUseShortTitle);
}

void UserQuestions::backupInvalidConfiguration() {
  showMessage(translate(u"The selected full backup contains invalid configuration files.\n"
                        u"Please regenerate the backup."),
              MessageError, kUseShortTitle);
}

void UserQuestions::backupIncompatible() {
  showMessage(translate(u"The selected full backup is not compatible with this installer "
                        u"version.\nPlease regenerate the backup."),
              MessageError, kUseShortTitle);
}

void UserQuestions::backupFromFutureVersion() {
  showMessage(translate(u"The selected full backup is made for a future program version. It "
                        u"cannot be used for this program version."),
              MessageError, kUseShortTitle);
}

void UserQuestions::postInstallationError() {
  showMessage(translate(u"Error executing post installation routines."), MessageError,
              kUseShortTitle);
}

// The code is turned into text first because formatMessage takes only strings. With "setup", 5 and
// "Access denied" the result reads "An error occurred while executing setup.", an empty line, then
// "Error (5): Access denied".
void UserQuestions::executionError(const CowString& name, std::int32_t code,
                                   const CowString& text) {
  showMessage(
      formatMessage(translate(u"An error occurred while executing {1}.\n\nError ({2}): {3}"), name,
                    zelutils::formatInt(code), text),
      MessageError, kUseShortTitle);
}

void UserQuestions::uninstallError(const CowString& product) {
  showMessage(formatMessage(translate(u"An error occurred while uninstalling {1}.\n"
                                      u"The installation cannot continue."),
                            product),
              MessageError, kUseShortTitle);
}

// The program's name fills {1} and the folder {2}; a translation may put them in another order,
// because the numbers and not the positions decide.
void UserQuestions::storageMissing(const CowString& folder) {
  showMessage(formatMessage(translate(u"{1} cannot be uninstalled: its folder {2} is on a storage "
                                      u"card that is not in the device.\n"
                                      u"Insert that card, then uninstall again."),
                            programName(), folder),
              MessageError, kUseShortTitle);
}

void UserQuestions::mustUninstall(const CowString& product) {
  showMessage(formatMessage(translate(u"You must uninstall {1} before continuing."), product),
              MessageInformation, kUseShortTitle);
}

void UserQuestions::installError(const CowString& name, const CowString& error) {
  showMessage(formatMessage(translate(u"An error occurred while installing {1}.\n"
                                      u"The installation cannot continue\n\n\n"
                                      u"The error reported was {2}"),
                            name, error),
              MessageError, kUseShortTitle);
}

// Takes no name from the caller, unlike installError: it names the whole program, or "Program"
// while no controller is set.
void UserQuestions::noWriteRights() {
  showMessage(formatMessage(translate(u"An error occurred while installing {1}.\n"
                                      u"You have no write rights to complete the installation. "
                                      u"Try to install the program as an administrator."),
                            programName()),
              MessageError, kUseShortTitle);
}

// The unregistering branch calls logInfo directly and bypasses showMessage, so an override that
// shows boxes does not get to see it.
void UserQuestions::registrationError(const CowString& name, bool registering) {
  if (registering) {
    showMessage(formatMessage(translate(u"An error occured while registering {1}.\n\n"
                                        u"The program may not work properly without "
                                        u"registering it."),
                              name),
                MessageWarning, kUseShortTitle);
  } else {
    logInfo(formatMessage(translate(u"An error occured while unregistering {1}."), name));
  }
}

// The two sentences are translated and filled separately, so each counts its placeholders from
// {1}: the program in the first, the amount and the drive in the second. The first ends with two
// line feeds, which set the request apart once they are joined.
void UserQuestions::diskSpaceError(std::uint64_t bytesMissing, const CowString& drive) {
  const CowString shortage = formatMessage(
      translate(u"Cannot install {1}. There is not enough free disk space.\n\n"), programName());
  const CowString request =
      formatMessage(translate(u"Please free at least an additional {1} of disk space on {2} to "
                              u"continue."),
                    platform::formatByteSize(bytesMissing, 2, true), drive);
  showMessage(shortage + request, MessageError, kUseShortTitle);
}

// Choose the overload by the highest placeholder in the text: one that contains {2} has no value
// for it here and would come back empty.
CowString UserQuestions::formatMessage(const CowString& text, const CowString& first) {
  return zelutils::formatPlaceholders(text.c_str(), first);
}

CowString UserQuestions::formatMessage(const CowString& text, const CowString& first,
                                       const CowString& second) {
  return zelutils::formatPlaceholders(text.c_str(), first, second);
}

CowString UserQuestions::formatMessage(const CowString& text, const CowString& first,
                                       const CowString& second, const CowString& third) {
  return zelutils::formatPlaceholders(text.c_str(), first, second, third);
}

}  // namespace instlogic

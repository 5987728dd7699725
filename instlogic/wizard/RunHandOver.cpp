#include "instlogic/wizard/RunHandOver.h"

#include <cstdint>

#include "core/values/Platforms.h"
#include "instlogic/wizard/InstallerController.h"
#include "shim/user/Queues.h"
#include "shim/user/Windows.h"
#include "zelutils/Logger.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/zeltext/TextUtils.h"

namespace instlogic {

using zelutils::CowString;

namespace {

// The device kind on which the launcher runs, and the target platform whose
// installations it shows.
constexpr std::int32_t kLauncherDeviceKind = 17;
constexpr std::int32_t kLauncherTargetPlatform = core::PlatformKs300e;

constexpr const char16_t* kLauncherWindowTitle = u"Application-Launcher";
// "#LTc" CR LF: an installation ended.
constexpr std::uint8_t kLauncherNotice[] = {0x23, 0x4C, 0x54, 0x63, 0x0D, 0x0A};

// Appends a part of the command line, one blank after what is there.
void appendPart(CowString& line, const CowString& part) {
  if (!line.isEmpty()) line += u" ";
  line += part;
}

CowString quoted(const CowString& text) { return CowString(u"\"") + text + u"\""; }

// One argument as the command line reads it back: it splits its words at
// blanks and takes a quoted word whole, "" being the empty word.
CowString argument(const CowString& text) {
  return text.isEmpty() || text.find(u' ') >= 0 ? quoted(text) : text;
}

// The path of the running program; empty when it cannot be read.
CowString runningModulePath() { return zelutils::AppPaths::instance().programPath(); }

}  // namespace

bool isSameProgramPath(const CowString& a, const CowString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  CowString left(a);
  CowString right(b);
  left.replaceChar(u'\\', u'/');
  right.replaceChar(u'\\', u'/');
  return zelutils::compareNoCase(left, right) == 0;
}

CowString buildRelaunchCommandLine(const InstallerController& controller, bool withEmptyInstaller,
                                   HANDLE handle, const CowString& installerPath,
                                   const CowString& prefix) {
  const InstallerOptions& options = controller.getOptions();
  CowString line(prefix);
  if (withEmptyInstaller && !installerPath.isEmpty()) {
    appendPart(line,
               zelutils::formatString(u"empty_installer %p ", handle) + quoted(installerPath));
  }
  if (options.updateMode == UpdateModeNewVersion) {
    appendPart(line, u"update_mode newversion");
  } else if (options.updateMode != UpdateModeNone) {
    appendPart(line, u"update_mode features");
  }
  if (options.forMobile) appendPart(line, u"formobile");
  if (options.uninstallMode) appendPart(line, u"uninstall_mode");
  if (options.createBackup) {
    appendPart(line, CowString(u"create_backup ") + quoted(options.backupDefinitionFile) + u" " +
                         quoted(options.backupArchive));
  }
  if (!options.liveUpdateUrl.isEmpty()) {
    appendPart(line, CowString(u"override_live_update_url ") + quoted(options.liveUpdateUrl));
  }
  if (!options.configurationFile.isEmpty()) {
    if (options.configurationMode == ConfigurationModeUse) {
      appendPart(line, CowString(u"use_config ") + argument(options.configurationFile));
    } else if (options.configurationMode == ConfigurationModeMake) {
      appendPart(line, CowString(u"make_config ") + argument(options.configurationFile));
    }
  }
  if (options.silent) appendPart(line, u"silent_mode");
  // The word takes the report folder with it; without it the parser would
  // take the next word for the folder.
  if (options.checkForUpdates) {
    appendPart(line, CowString(u"check_for_updates ") + argument(options.updateReportFolder));
  }
  if (options.keepSourceInstaller) appendPart(line, u"dont_remove_orig_installer");
  if (options.purgeSharedData) appendPart(line, u"purge_shared_data");
  if (options.showMessageForDebug) appendPart(line, u"show_message_for_debug");
  // A payload beside the program (or inside it) is found again by the new
  // copy; only one from elsewhere must be named.
  const CowString payloadPath = controller.getPayloadArchive().path();
  if (!payloadPath.isEmpty() && !isSameProgramPath(payloadPath, runningModulePath())) {
    appendPart(line, CowString(u"use_full_installer ") + quoted(payloadPath));
  }
  return line;
}

bool InstallerController::buildRelaunchForRunningModule(HANDLE handle, CowString& line) const {
  const CowString modulePath = runningModulePath();
  if (modulePath.isEmpty()) return false;
  line = buildRelaunchCommandLine(*this, true, handle, modulePath, CowString());
  return true;
}

CowString InstallerController::buildRelaunchForOptions(const CowString& prefix) const {
  return buildRelaunchCommandLine(*this, options_.emptyInstaller, nullptr,
                                  options_.emptyInstallerTarget, prefix);
}

bool InstallerController::shouldNotifyLauncher() const {
  if (installerInformation_->installerPlatform() != core::InstallerPlatformController ||
      targetPlatform_ != kLauncherTargetPlatform) {
    return false;
  }
  std::int32_t kind = 0;
  halOut_->getDeviceType(kind, false);
  if (kind != kLauncherDeviceKind) return false;
  if (launchFailed_) return true;
  // On the end page of the new-version download the new installer takes
  // over and tells the launcher itself.
  const std::vector<std::int32_t>& kinds = pageSequence_->getKinds();
  const std::int32_t index = pageSequence_->getIndex();
  const bool onEndPage = index >= 0 && static_cast<std::size_t>(index) < kinds.size() &&
                         kinds[static_cast<std::size_t>(index)] == PageKindEndInstall;
  const std::int32_t state = installState_;
  return !(onEndPage && pageSequence_->getMode() == WizardModeNewVersion &&
           (state == InstallStateChanged || state == InstallStateUnchanged));
}

void notifyLauncher() {
  const HWND launcher = FindWindowW(nullptr, kLauncherWindowTitle);
  if (launcher == nullptr) {
    zelutils::logW(u"Morwen launcher not found");
    return;
  }
  zelutils::logW(u"Message sent to Morwen launcher");
  COPYDATASTRUCT data{};
  data.dwData = 0;
  data.cbData = sizeof(kLauncherNotice);
  data.lpData = const_cast<std::uint8_t*>(kLauncherNotice);
  SendMessageW(launcher, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

}  // namespace instlogic

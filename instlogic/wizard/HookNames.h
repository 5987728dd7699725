// The hook points at which the custom actions of the install data run
// (InstallerController::runHook). The install data's custom-actions sequence
// names each hook's actions in a section headed by the hook's name in square
// brackets; names match exactly.
#pragma once

namespace instlogic::hooks {

// Prerequisites page: when it becomes current, and when it is left.
inline constexpr const char16_t* kPrereqEnter = u"PREREQ-ENTER";
inline constexpr const char16_t* kPrereqExit = u"PREREQ-EXIT";
// Feature-selection page: shown, selection changed, left.
inline constexpr const char16_t* kFeatselEnter = u"FEATSEL-ENTER";
inline constexpr const char16_t* kFeatselChange = u"FEATSEL-CHANGE";
inline constexpr const char16_t* kFeatselExit = u"FEATSEL-EXIT";
// End page: shown; on Finish with the post-installation box ticked.
inline constexpr const char16_t* kPostEnter = u"POST-ENTER";
inline constexpr const char16_t* kPostExit = u"POST-EXIT";
// The installation process, in the order in which they fire.
inline constexpr const char16_t* kInstallBegin = u"INSTALL-BEGIN";
inline constexpr const char16_t* kInstallUninstPrev = u"INSTALL-UNINSTPREV";
inline constexpr const char16_t* kInstallRedist = u"INSTALL-REDIST";
inline constexpr const char16_t* kInstallUninst = u"INSTALL-UNINST";
inline constexpr const char16_t* kInstallCopyFiles = u"INSTALL-COPYFILES";
inline constexpr const char16_t* kInstallRegistry = u"INSTALL-REGISTRY";
inline constexpr const char16_t* kInstallScript = u"INSTALL-SCRIPT";
inline constexpr const char16_t* kInstallIis = u"INSTALL-IIS";
inline constexpr const char16_t* kInstallExit = u"INSTALL-EXIT";

}  // namespace instlogic::hooks

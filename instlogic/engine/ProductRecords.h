// The records an installation keeps for the runs after it, besides the
// installed log (InstalledLog.h): in the installer data folder the install
// data without content and the maintenance copy, in the target folder the
// first installation's records (language and theme, the maintenance copy's
// place).
#pragma once

namespace instlogic {

inline constexpr const char16_t* kDataXmlFileName = u"data.xml";
inline constexpr const char16_t* kConfigRecordFileName = u"_config.xml";
inline constexpr const char16_t* kAnswersRecordFileName = u"_install.xml";
// The maintenance copy: the program and its payload beside it, replaced
// together (platform::replaceFilesTogether), each first written under a
// temporary name beside it with this tag.
inline constexpr const char16_t* kCopyProgramFileName = u"setup.exe";
inline constexpr const char16_t* kCopyPayloadFileName = u"setup.kires";
inline constexpr const char16_t* kCopyTemporaryTag = u"cp";
// In the installer data folder while an uninstall is under way: written
// before it changes anything, deleted right after the installed log. It
// names each file the uninstall moves aside for a rollback
// (RollbackStore::recordSavesIn) until the uninstall keeps what it removed.
// An uninstall that finds it finishes an earlier one, whose removals may have
// taken the product's folder already; any other run finds the files put back
// and repairs the product's registrations.
inline constexpr const char16_t* kUninstallMarkerFileName = u"Uninstalling.txt";

}  // namespace instlogic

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
// together by a run (its journal takes both back).
inline constexpr const char16_t* kCopyProgramFileName = u"setup.exe";
inline constexpr const char16_t* kCopyPayloadFileName = u"setup.kires";

}  // namespace instlogic

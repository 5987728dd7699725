// The records an installation keeps for the runs after it, besides the
// installed log (InstalledLog.h): in the installer data folder the install
// data without content, in the target folder the first installation's
// records (language and theme, the maintenance copy's place).
#pragma once

namespace instlogic {

inline constexpr const char16_t* kDataXmlFileName = u"data.xml";
inline constexpr const char16_t* kConfigRecordFileName = u"_config.xml";
inline constexpr const char16_t* kAnswersRecordFileName = u"_install.xml";
// In the installer data folder while an uninstall is under way: written
// before it changes anything, deleted right after the installed log. An
// uninstall that finds it finishes an earlier one, whose removals may have
// taken the product's folder already.
inline constexpr const char16_t* kUninstallMarkerFileName = u"Uninstalling.txt";

}  // namespace instlogic

/*
 * Converts ini text to typed values and fills the diagnostic settings record with them.
 * readDebugModeSettings walks a table that pairs each key with a pointer to a member, and the type
 * of that member picks the getter, so a new plain switch needs only a field and a table row. The
 * record carries the defaults in and the results out, because each field's current value is the
 * fallback for its own key. getDebugModeSettings does this once on a fresh record and hands out
 * the constant result. SettingsStore uses the number and text getters on its own content.
 */
#include "kfutils/SettingsFuncs.h"

#include <variant>

#include "zelutils/DbgChk.h"
#include "zelutils/fs/AppPaths.h"
#include "zelutils/fs/FileFunctions.h"
#include "zelutils/zeltext/TextUtils.h"

namespace kfutils {

using zelutils::compareNoCase;

std::uint32_t iniGetUInt(const IniData& ini, const CowString& section, const CowString& key,
                         std::uint32_t defaultValue) {
  CowString text;
  std::uint32_t value = 0;
  // The parse runs only when the key was found. Both failures share one result, so a caller cannot
  // tell a missing key from text that does not convert.
  if (!ini.get(section, key, text) || !zelutils::parseUInt(text.c_str(), value)) {
    return defaultValue;
  }
  return value;
}

double iniGetDouble(const IniData& ini, const CowString& section, const CowString& key,
                    double defaultValue) {
  CowString text;
  double value = 0;
  if (!ini.get(section, key, text) || !zelutils::parseDouble(text.c_str(), value)) {
    return defaultValue;
  }
  return value;
}

CowString iniGetString(const IniData& ini, const CowString& section, const CowString& key,
                       const CowString& defaultValue) {
  CowString text;
  return ini.get(section, key, text) ? text : defaultValue;
}

bool iniGetBool(const IniData& ini, const CowString& section, const CowString& key,
                bool defaultValue) {
  CowString text;
  // This test comes before trimming, so text made only of blanks passes it. Such text is empty
  // once trimmed, matches no word below and reaches the default at the end.
  if (!ini.get(section, key, text) || text.isEmpty()) return defaultValue;
  text.trimLeft();
  text.trimRight();
  // The whole text is compared, not its numeric value: " 1 " is true after trimming, while "01"
  // and "2" give the default.
  if (text == u"0") return false;
  if (text == u"1") return true;
  if (compareNoCase(text.c_str(), u"false") == 0 || compareNoCase(text.c_str(), u"no") == 0) {
    return false;
  }
  if (compareNoCase(text.c_str(), u"true") == 0 || compareNoCase(text.c_str(), u"yes") == 0) {
    return true;
  }
  return defaultValue;
}

bool isDottedQuad(const CowString& text) {
  int groups = 0;
  int digits = 0;
  for (int i = 0; i < text.length(); ++i) {
    const char16_t c = text[i];
    if (c >= u'0' && c <= u'9') {
      if (++digits > 3) return false;
    } else if (c == u'.') {
      // A dot needs a digit before it, which rejects a leading dot and two dots in a row. The
      // fourth dot is refused as well.
      if (digits == 0 || ++groups > 3) return false;
      digits = 0;
    } else {
      return false;
    }
  }
  // The last group has no dot after it, so it is checked here: "1.2.3." has three dots but no
  // digits left. Empty text skips the loop and fails on the dot count.
  return groups == 3 && digits > 0;
}

namespace {

using Field = std::variant<bool DebugModeSettings::*, std::uint32_t DebugModeSettings::*,
                           double DebugModeSettings::*, CowString DebugModeSettings::*>;

// One row of the table. The key is written out because some keys, such as "QV+ClientIp", cannot be
// C++ names.
struct SettingKey {
  const char16_t* key;
  Field field;
};

using S = DebugModeSettings;

// The keys of section "Settings" with the fields that carry them.
const SettingKey kSettingKeys[] = {
    {u"PP", &S::PP},
    {u"AvgStat", &S::AvgStat},
    {u"BuiltinRtkAveraging", &S::BuiltinRtkAveraging},
    {u"SwitchingScreens", &S::SwitchingScreens},
    {u"DovrelGps", &S::DovrelGps},
    {u"Rtk3PDOP", &S::Rtk3PDOP},
    {u"NoSmoothing", &S::NoSmoothing},
    {u"IntegratedBTM", &S::IntegratedBTM},
    {u"SerialPortGps", &S::SerialPortGps},
    {u"BaudRate", &S::BaudRate},
    {u"SerialPortOptical", &S::SerialPortOptical},
    {u"Hybrid", &S::Hybrid},
    {u"DrapeMode", &S::DrapeMode},
    {u"DrapeMode.distance", &S::DrapeModeDistance},
    {u"ShowVideoInfo", &S::ShowVideoInfo},
    {u"LogVideoTime", &S::LogVideoTime},
    {u"SuVoro.WiFi.A.channel", &S::SuVoroWiFiAChannel},
    {u"SuVoro.WiFi.A.security", &S::SuVoroWiFiASecurity},
    {u"SuVoro.WiFi.A.key", &S::SuVoroWiFiAKey},
    {u"SuVoro.WiFi.B.ssid", &S::SuVoroWiFiBSsid},
    {u"SuVoro.WiFi.B.dhcp", &S::SuVoroWiFiBDhcp},
    {u"SuVoro.WiFi.B.address", &S::SuVoroWiFiBAddress},
    {u"SuVoro.WiFi.B.mask", &S::SuVoroWiFiBMask},
    {u"SuVoro.WiFi.B.security", &S::SuVoroWiFiBSecurity},
    {u"SuVoro.WiFi.B.key", &S::SuVoroWiFiBKey},
    {u"NoTiltFilter", &S::NoTiltFilter},
    {u"AdjustSystemTime", &S::AdjustSystemTime},
    {u"ElcAvgInterval", &S::ElcAvgInterval},
    {u"EnableTiltFunctionality", &S::EnableTiltFunctionality},
    {u"PreventRtcmCt", &S::PreventRtcmCt},
    {u"ShowBIMMenu", &S::ShowBIMMenu},
    {u"ShowVM500i", &S::ShowVM500i},
    {u"ShowQV+", &S::ShowQVPlus},
    {u"UseQV+", &S::UseQVPlus},
    {u"QV+ImageFmt", &S::QVPlusImageFmt},
    {u"UpdateTestServerInfoXml", &S::UpdateTestServerInfoXml},
    {u"UpdateTestServerUpdateDat", &S::UpdateTestServerUpdateDat},
    {u"ShowVindraHR", &S::ShowVindraHR},
    {u"SubtleTiltFiltering", &S::SubtleTiltFiltering},
    {u"BtulDiscoveryTimeout", &S::BtulDiscoveryTimeout},
    {u"TsWiFiAddress", &S::TsWiFiAddress},
    {u"TsVideoBluetoothPort", &S::TsVideoBluetoothPort},
    {u"InternalNmeaPort", &S::InternalNmeaPort},
    {u"pingGGA", &S::pingGGA},
    {u"SilentMode", &S::SilentMode},
    {u"ManualRecompute", &S::ManualRecompute},
    {u"LogELCData", &S::LogELCData},
    {u"HideBimStation", &S::HideBimStation},
    {u"ExtendedNetworkLogging", &S::ExtendedNetworkLogging},
    {u"LiveVideo", &S::LiveVideo},
    {u"QV+ClientIp", &S::QVPlusClientIp},
    {u"ShowCirrolinkParameters", &S::ShowCirrolinkParameters},
    {u"ShowAllRadioPorts", &S::ShowAllRadioPorts},
    {u"AlwaysShowSerialCable", &S::AlwaysShowSerialCable},
    {u"Qv+CameraCalibrationFile", &S::QvPlusCameraCalibrationFile},
    {u"disableA1", &S::disableA1},
};

// The one access word that the key "Zircon" must hold, case and all.
constexpr const char16_t* kZirconAccessWord = u"Tanvel";

}  // namespace

void readDebugModeSettings(const CowString& path, DebugModeSettings& settings) {
  // Set before the load, so a file that exists but does not load is still reported as found.
  settings.fileFound = zelutils::fileExists(path);
  IniData ini;
  zelutils::TextEncoding encoding = zelutils::TextEncoding::Utf8;
  if (!zelutils::loadIniFile(path, ini, encoding)) return;

  const CowString section(u"Settings");
  for (const SettingKey& entry : kSettingKeys) {
    const CowString key(entry.key);
    // The visitor is compiled once for each member type, and if constexpr drops the branches that
    // do not fit. With a plain if, assigning a text result to a bool field would not compile.
    std::visit(
        [&](auto member) {
          // The reference lets one name serve as the default and as the target. Its type must lose
          // the reference before the comparisons below, or none would match.
          auto& field = settings.*member;
          using T = std::remove_reference_t<decltype(field)>;
          if constexpr (std::is_same_v<T, bool>) {
            field = iniGetBool(ini, section, key, field);
          } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            field = iniGetUInt(ini, section, key, field);
          } else if constexpr (std::is_same_v<T, double>) {
            field = iniGetDouble(ini, section, key, field);
          } else {
            // Takes whatever type is left, now only CowString. A new type in Field needs a branch
            // of its own above.
            field = iniGetString(ini, section, key, field);
          }
        },
        entry.field);
  }

  // Unlike the table fields, this does not fall back to its former value: without the key it
  // becomes false.
  settings.zirconAccepted =
      iniGetString(ini, section, CowString(u"Zircon"), CowString()) == kZirconAccessWord;

  // Runs after the table loop, which fills the field. Empty text is the field's default and passes
  // without a report.
  if (!settings.QVPlusClientIp.isEmpty() && !isDottedQuad(settings.QVPlusClientIp)) {
    DBGCHK("Invalid client IP format");
    settings.QVPlusClientIp.clear();
  }

  const CowString startup(u"TrelStartup");
  // The keys are "0", "1", "2" and so on, and the first missing or empty one ends the list. With
  // keys 0, 1 and 3, only two lines are taken.
  for (std::uint32_t index = 0;; ++index) {
    const CowString line = iniGetString(ini, startup, zelutils::formatUInt(index), CowString());
    if (line.isEmpty()) break;
    settings.trelStartupLines.emplace_back(line.c_str());
  }
}

const DebugModeSettings& getDebugModeSettings() {
  // A local static is initialised once even when several threads make the first call together; the
  // others wait for it.
  static const DebugModeSettings settings = [] {
    DebugModeSettings read;
    readDebugModeSettings(zelutils::AppPaths::instance().programFolder() + u"/debug_mode.ini",
                          read);
    return read;
  }();
  return settings;
}

}  // namespace kfutils

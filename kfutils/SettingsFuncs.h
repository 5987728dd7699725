// Typed reading of ini values, and the diagnostic settings read once from
// "debug_mode.ini" in the program's folder.
//
// The getters fall back to the caller's default when the key is missing or its
// text does not convert; nothing is reported. The diagnostic settings are
// switches for service and test use: every field has a default, so the program
// behaves normally without the file.
#pragma once

#include <cstdint>
#include <vector>

#include "zelutils/fs/IniFile.h"
#include "zelutils/zeltext/CowString.h"

namespace kfutils {

using zelutils::CowString;
using zelutils::CowStringA;
using zelutils::IniData;

// The number at the start of the text (parseUInt: "12abc" gives 12).
std::uint32_t iniGetUInt(const IniData& ini, const CowString& section, const CowString& key,
                         std::uint32_t defaultValue);
// A decimal number making up the whole text (parseDouble: a decimal comma is
// accepted, white space around it ignored).
double iniGetDouble(const IniData& ini, const CowString& section, const CowString& key,
                    double defaultValue);
// The text, also when it is empty.
CowString iniGetString(const IniData& ini, const CowString& section, const CowString& key,
                       const CowString& defaultValue);
// After trimming: exactly "0" or "1", or "false", "true", "no", "yes" in any
// case; the default for anything else, an empty text included.
bool iniGetBool(const IniData& ini, const CowString& section, const CowString& key,
                bool defaultValue);

// The switches of "debug_mode.ini". Each field but fileFound, zirconAccepted
// and trelStartupLines carries the key of section "Settings" whose name it
// bears (the names of the keys with "." or "+" are spelt out in
// SettingsFuncs.cpp).
struct DebugModeSettings {
  bool fileFound = false;  // the file exists, whether or not it could be read
  bool PP = false;
  bool AvgStat = false;
  bool BuiltinRtkAveraging = false;
  bool SwitchingScreens = false;
  bool DovrelGps = false;
  bool NoSmoothing = false;
  double Rtk3PDOP = 4.0;
  bool IntegratedBTM = false;
  std::uint32_t SerialPortGps = 0;
  std::uint32_t BaudRate = 0;
  std::uint32_t SerialPortOptical = 0;
  bool Hybrid = false;
  bool DrapeMode = false;
  double DrapeModeDistance = 0.08;  // "DrapeMode.distance"
  bool ShowVideoInfo = false;
  bool LogVideoTime = false;
  std::uint32_t SuVoroWiFiAChannel = 0;             // "SuVoro.WiFi.A.channel"
  std::uint32_t SuVoroWiFiASecurity = 0xFFFFFFFFu;  // "SuVoro.WiFi.A.security"
  CowString SuVoroWiFiAKey;                         // "SuVoro.WiFi.A.key"
  CowString SuVoroWiFiBSsid;                        // "SuVoro.WiFi.B.ssid"
  bool SuVoroWiFiBDhcp = true;                      // "SuVoro.WiFi.B.dhcp"
  CowString SuVoroWiFiBAddress;                     // "SuVoro.WiFi.B.address"
  CowString SuVoroWiFiBMask;                        // "SuVoro.WiFi.B.mask"
  std::uint32_t SuVoroWiFiBSecurity = 0;            // "SuVoro.WiFi.B.security"
  CowString SuVoroWiFiBKey;                         // "SuVoro.WiFi.B.key"
  bool NoTiltFilter = false;
  bool AdjustSystemTime = true;
  std::uint32_t ElcAvgInterval = 0;
  bool EnableTiltFunctionality = false;
  bool PreventRtcmCt = false;
  bool ShowBIMMenu = false;
  bool ShowVM500i = false;
  bool ShowQVPlus = false;   // "ShowQV+"
  bool UseQVPlus = false;    // "UseQV+"
  CowString QVPlusImageFmt;  // "QV+ImageFmt"
  CowString UpdateTestServerInfoXml;
  CowString UpdateTestServerUpdateDat;
  std::uint32_t BtulDiscoveryTimeout = 0;
  bool ShowVindraHR = true;
  bool SubtleTiltFiltering = false;
  bool disableA1 = false;
  bool zirconAccepted = false;  // "Zircon" holds the access word
  CowString TsWiFiAddress;
  CowString TsVideoBluetoothPort;
  CowString InternalNmeaPort;
  bool pingGGA = true;
  bool SilentMode = false;
  bool ManualRecompute = false;
  bool LogELCData = false;
  bool HideBimStation = false;
  bool ExtendedNetworkLogging = false;
  bool LiveVideo = false;
  CowString QVPlusClientIp;                  // "QV+ClientIp"
  CowString QvPlusCameraCalibrationFile;     // "Qv+CameraCalibrationFile"
  std::vector<CowStringA> trelStartupLines;  // section "TrelStartup", ANSI code page
  bool ShowCirrolinkParameters = false;
  bool ShowAllRadioPorts = false;
  bool AlwaysShowSerialCable = false;
};

// The process-wide record: the defaults, overwritten once, at the first call,
// by readDebugModeSettings over the program folder's "debug_mode.ini". Later
// changes of the file are not seen.
const DebugModeSettings& getDebugModeSettings();

// Reads the file at the device path into settings: fileFound from whether the
// file exists; when it loads, every key of "Settings" through the getter of its
// field's type, with the field's current value as the default. A "QV+ClientIp"
// that is not four dot-separated groups of one to three digits is reported
// ("Invalid client IP format") and emptied. A file that cannot be read leaves
// the other fields as they were.
void readDebugModeSettings(const CowString& path, DebugModeSettings& settings);

// Four dot-separated groups of one to three ASCII digits, the whole text.
bool isDottedQuad(const CowString& text);

}  // namespace kfutils

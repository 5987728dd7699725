/*
 * Maps a device kind to the text of a simulated device and puts such a text into the profile.ini
 * of a device folder. useDeviceProfile looks the text up, refuses a kind without one and passes
 * the rest to writeDeviceProfile. That function finishes the file first and resets the shared
 * DeviceProbeCache last, so no answer about the previous device outlives the change.
 */
#include "testsupport/DeviceProfiles.h"

#include <fstream>
#include <stdexcept>

#include "platform/DeviceDetection.h"
#include "platform/DeviceKind.h"

namespace testsupport {

// The empty string is the sign of a kind without a profile, so a new case has to return some text,
// even for a device with no special marks.
std::string deviceProfileText(std::int32_t kind) {
  using namespace platform;
  switch (kind) {
    case DeviceKindInvalid:
      // Not a Pocket PC, nothing else either.
      return "[System]\nPlatformType=CEDevice\n";
    // This kind has the same platform name as DeviceKindRx6; the Bluetooth driver value alone
    // tells the two texts apart.
    case DeviceKindRx1:
      return "[Registry HKLM\\Platform]\nName=sz:RX6 Platform\n"
             "[Registry HKLM\\Software\\ZEL\\Bluetooth\\Driver]\nDll=sz:btdrv.dll\n";
    case DeviceKindRx6:
      return "[Registry HKLM\\Platform]\nName=sz:RX6 Platform\n";
    case DeviceKindRx9:
      return "[Version]\nMajor=6\nMinor=0\n[Files]\n\\Windows\\VornCE.dll\n";
    case DeviceKindRx5:
      return "[Files]\n\\Windows\\RX5Lib.dll\n";
    case DeviceKindRx2:
      return "[Files]\n\\Windows\\rx2_camMenuExt.dll\n";
    case DeviceKindRx4:
      return "[Files]\n\\Windows\\rx4_camMenuExt.dll\n";
    case DeviceKindNv2:
      return "[Files]\n\\Windows\\AKestrin.dll\n";
    case DeviceKindMarlo:
      return "[Files]\n\\Windows\\Mesa_Resources.dll\n";
    // The DeviceKindMarlo text plus one I2CRegister line, so a change to the shared file name
    // belongs in both cases.
    case DeviceKindMarloRtk:
      return "[Files]\n\\Windows\\Mesa_Resources.dll\n[JSAPI]\nI2CRegister=0x40\n";
    case DeviceKindRx3:
      return "[Files]\n\\Windows\\A2_Resources.dll\n"
             "[Registry HKLM\\Drivers\\BuiltIn\\SDRDRV]\n01=sz:RX3.cab\n"
             "[Registry HKLM\\Software\\Microsoft\\ActiveSync]\nDeviceManufacturer=sz:Altrune\n";
    case DeviceKindDh8:
      return "[Registry HKLM\\Ident]\nOrigName=sz:DH8 unit 4\n";
    case DeviceKindJuniperMx:
      return "[Files]\n\\Windows\\allegroapi.dll\n";
    case DeviceKindTsOnboard:
      return "[Version]\nMajor=6\nMinor=0\n[Folders]\n\\ROMDisk\n";
    // This text and the DeviceKindTsMorwen one differ only in screen width, 640 against 800.
    case DeviceKindTsKs300e:
      return "[Version]\nMajor=7\nMinor=0\n[Screen]\nWidth=640\nHeight=480\n"
             "[Folders]\n\\ROMDisk\n";
    case DeviceKindTsMorwen:
      return "[Version]\nMajor=7\nMinor=0\n[Screen]\nWidth=800\nHeight=480\n"
             "[Folders]\n\\ROMDisk\n";
    case DeviceKindGenericWinMobile6:
      // The plain default device: a Pocket PC of version 5.2.
      return "[Version]\nMajor=5\nMinor=2\n[System]\nPlatformType=PocketPC\n";
    // DeviceKindBrevikQrxc has the same folder; the major version, 6 here and 7 there, makes the
    // difference.
    case DeviceKindBrevikQrxb:
      return "[Version]\nMajor=6\nMinor=0\n[Folders]\n\\Windows\\QRX\n";
    case DeviceKindQn6:
      return "[System]\nOemInfo=Altrune QN6\nPlatformType=CEDevice\n";
    case DeviceKindBrevikQrxc:
      return "[Version]\nMajor=7\nMinor=0\n[Folders]\n\\Windows\\QRX\n";
    case DeviceKindQt1:
      return "[Registry HKLM\\Platform]\nName=sz:Sovint\n";
    default:
      return std::string();
  }
}

void writeDeviceProfile(const std::filesystem::path& deviceFolder, std::string_view text) {
  std::filesystem::create_directories(deviceFolder);
  std::ofstream file(deviceFolder / "profile.ini", std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing writes out what is still buffered, so the check below also catches a failure that
  // appears only then.
  file.close();
  if (!file) throw std::runtime_error("cannot write the device profile");
  platform::DeviceProbeCache::instance().resetForTesting();
}

void useDeviceProfile(const std::filesystem::path& deviceFolder, std::int32_t kind) {
  const std::string text = deviceProfileText(kind);
  // Checked before anything is written, so a refused kind leaves the present profile in place.
  if (text.empty()) throw std::invalid_argument("no device profile for this device kind");
  writeDeviceProfile(deviceFolder, text);
}

}  // namespace testsupport

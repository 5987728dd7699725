/*
 * Turns the numeric states of the prerequisite checks into translated row texts and icons, and the
 * outcome of an update check or a pair of download counters into values to show. Nothing here
 * keeps state between calls, so a result rests on the arguments and, for texts, on the translation
 * table. Codes outside the listed cases still give a row something to show. updateRowFor yields a
 * status that updateText can then put into words.
 */
#include "installer/pages/PrerequisitesTexts.h"

#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

using zelutils::CowString;
using zelutils::translateText;

CowString integrityText(std::int32_t status) {
  switch (status) {
    case 1:
      return translateText("Installer data validated");
    case 2:
      return translateText("Installer data is corrupted");
    default:
      return translateText("Checking data integrity...");
  }
}

namespace {

// The device found, by its kind.
const char* deviceKindText(std::int32_t kind) {
  // Kinds without a case, such as 4, 21 and 25, get the general wording. The literals stay
  // untranslated here; platformText translates the one picked.
  switch (kind) {
    case 3:
      return "Altrune RX-1 device found";
    case 5:
      return "Altrune RX-9 device found";
    case 6:
      return "Altrune RX-5 device found";
    case 7:
      return "Altrune RX-2 device found";
    case 8:
      return "Altrune RX-4 device found";
    case 9:
      return "Altrune NV-2 device found";
    case 10:
      return "Altrune Marlo device found";
    case 11:
      return "Altrune Marlo RTK device found";
    case 12:
      return "Altrune RX-3 device found";
    case 13:
      return "Dovrel DH-8 device found";
    case 14:
      return "Juniper MX device found";
    case 15:
    case 16:
    case 17:
      return "Altrune/Dovrel total station found";
    case 18:
      return "Generic Windows Mobile 6 device found";
    case 19:
      return "BREVIK QRXB device found";
    case 20:
      return "QN6 device found";
    case 22:
      return "Found a compatible Windows OS version";
    case 23:
      return "Altrune RX-7 device found";
    case 24:
      return "BREVIK QRXC device found";
    case 26:
      return "Altrune QT-1 device found";
    default:
      return "Running on a valid device";
  }
}

}  // namespace

CowString platformText(std::int32_t code, const CowString& text, std::int32_t deviceKind) {
  switch (code) {
    case 0:
      return translateText("Checking target platform...");
    case 2:
      // A reported text takes precedence over the fixed one, and is itself looked up for
      // translation.
      return text.isEmpty() ? translateText("Some required components are missing")
                            : zelutils::translate(text);
    case 3:
      return translateText("Device access error. Controller factory reset may help");
    case 5:
      return translateText("No valid device found");
    case 6:
      return translateText("Unable to find any device connected to PC");
    case 7:
      return translateText("Your device is not supported by this installer");
    case 8:
      return translateText("The application may be installed only on 32bit OS");
    case 9:
      return translateText("The application may be installed only on 64bit OS");
    case 10:
      return text.isEmpty() ? translateText("Your Windows OS version is unsupported")
                            : zelutils::translateFormat1("{1} or later is required", text);
    // Code 1 ends up here, as does any code without a case, so the device kind words the row.
    default:
      return translateText(deviceKindText(deviceKind));
  }
}

RowIcon platformIcon(std::int32_t code, std::int32_t deviceKind) {
  // Kinds 0 and 1 give Failure even with code 1; from kind 2 on, the code decides.
  return code == 1 && deviceKind > 1 ? RowIcon::Success : RowIcon::Failure;
}

CowString internetText(std::int32_t status) {
  switch (status) {
    case 1:
      return translateText("Internet connection available");
    case 2:
      return translateText("No Internet connection");
    default:
      return translateText("Checking Internet connection...");
  }
}

CowString updateText(std::int32_t status) {
  static constexpr const char* kTexts[] = {
      "Scanning for updates...",      "Update server is unreachable", "Update bulletin not found",
      "Update bulletin is corrupted", "Operation cancelled by user",  "Check for updates completed",
      "Partial update bulletin",      "Update bulletin rejected",
  };
  // The index is the status, so the order of kTexts must not change. A status outside 0 to 7, such
  // as -1 or 8, falls back to the scanning text.
  return translateText(kTexts[status >= 0 && status <= 7 ? status : 0]);
}

UpdateRow updateRowFor(std::int32_t code, std::int32_t currentStatus, std::int32_t bulletinStatus,
                       bool awaitedInstallerMissing, bool updateRequired) {
  // Rewritten before the switch, so that it takes the same path as a bulletin that was not found.
  if (code == 0 && awaitedInstallerMissing) code = 2;
  std::int32_t status = currentStatus;
  switch (code) {
    case 0:
      status = bulletinStatus == 0 ? 5 : bulletinStatus == 1 ? 6 : 7;
      break;
    case 1:
    case 2:
    case 3:
      status = code;
      break;
    case 5:
      // From here codes and statuses differ: code 5 becomes status 4, while code 4 has no case and
      // keeps currentStatus.
      status = 4;
      break;
    default:
      break;
  }
  // The later lines override this first pick. With updateRequired, code 3 gives status 3 and
  // Failure, but a received bulletin with status 1 gives status 6 and Warning.
  RowIcon icon = updateRequired ? RowIcon::Failure : RowIcon::Warning;
  if (status == 5) icon = RowIcon::Success;
  if (status == 6 || status == 7) icon = RowIcon::Warning;
  return {status, icon};
}

int downloadPercent(std::uint64_t doneKb, std::uint64_t totalKb) {
  if (totalKb == 0) return -1;
  if (doneKb >= totalKb) return 100;
  // The product is formed in 128 bits because doneKb * 100 can exceed 64. The division rounds
  // down: 999 of 1000 gives 99, so 100 appears only when all is done.
  return static_cast<int>(static_cast<unsigned __int128>(doneKb) * 100 / totalKb);
}

}  // namespace installer

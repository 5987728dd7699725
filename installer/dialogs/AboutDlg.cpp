/*
 * Shows an about box with two pairs of version and date: the product's, taken from the content
 * given to the constructor, and the installer's own, taken from constants. OnInitDialog fills in
 * the texts and the icon once, using the two formatting functions. Afterwards a click on the
 * picture only switches the visibility of the installer's own pair.
 */
#include "installer/dialogs/AboutDlg.h"

#include <utility>

#include "core/settings/ProjectSettings.h"
#include "installer/CInstallerApp.h"
#include "installer/resources/SmallDialogIds.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/mfc/GdiWrappers.h"
#include "shim/user/Resources.h"
#include "zelutils/zeltext/TranslationTable.h"

namespace installer {

using zelutils::CowString;
namespace ids = resources;

namespace {
// The installer's own build date.
constexpr const char16_t* kInstallerDate = u"2018-12-18";
}  // namespace

CowString formatVersionLine(const CowString& version, const core::VersionNumber& build) {
  CowString text = version;
  const CowString buildText = build.toString();
  // An empty build text drops the whole bracket. Before translation, version 5.3 with build text
  // 77 gives "Version 5.3 (build 77)", without a build just "Version 5.3".
  if (!buildText.isEmpty()) text += zelutils::translateFormat1(" (build {1})", buildText);
  return zelutils::translateFormat1("Version {1}", text);
}

// Language 0 returns the date text unchanged and unchecked. For any other language a text that
// does not parse, or a failed formatting call, gives an empty string.
CowString formatRevisionDate(std::uint16_t language, const CowString& date) {
  if (language == 0) return date;
  core::RevisionDate parsed;
  if (!core::parseRevisionDate(date, parsed)) return CowString();
  // The third member is the day of the week. It can stay 0 because GetDateFormatW ignores it.
  const SYSTEMTIME time{parsed.year, parsed.month, 0, parsed.day, 0, 0, 0, 0};
  char16_t buffer[128] = {};
  if (GetDateFormatW(language, DATE_LONGDATE, &time, nullptr, buffer, 128) == 0) {
    return CowString();
  }
  return CowString(buffer);
}

AboutDlg::AboutDlg(Content content, CWnd* parent)
    : CDlgBase(kAboutTemplates, parent, true), content_(std::move(content)) {
  hideTitleMenu();
  hideBackButton();
  hideHomeButton();
  showOkButtonOnly();
}

bool AboutDlg::OnInitDialog() {
  CDlgBase::OnInitDialog();
  setCaption(content_.caption.c_str());
  SetDlgItemText(ids::kAboutProductName, content_.productName.c_str());
  SetDlgItemText(ids::kAboutVersion, formatVersionLine(content_.version, content_.build).c_str());
  SetDlgItemText(ids::kAboutDate, formatRevisionDate(content_.language, content_.date).c_str());
  SetDlgItemText(
      ids::kAboutOwnVersion,
      formatVersionLine(kInstallerVersion, core::VersionNumber(kInstallerBuild)).c_str());
  SetDlgItemText(ids::kAboutOwnDate, formatRevisionDate(content_.language, kInstallerDate).c_str());
  SetDlgItemText(ids::kAboutNotice, content_.notice.c_str());
  showIcon();
  return true;
}

void AboutDlg::showIcon() {
  HWND iconStatic = ::GetDlgItem(m_hWnd, ids::kAboutIcon);
  if (iconStatic == nullptr) return;
  RECT client{};
  ::GetClientRect(iconStatic, &client);
  HICON icon = LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(ids::kAppIcon));
  // Owns the bitmap until Detach gives the handle away. Without Detach the destructor would delete
  // the bitmap that the control is showing.
  CBitmap bitmap;
  if (icon == nullptr || !kfUiUtils::makeIconBitmap(bitmap, icon, client.right - client.left,
                                                    client.bottom - client.top)) {
    return;
  }
  // The static owns the bitmap from here on.
  ::SendMessageW(iconStatic, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap.Detach()));
}

void AboutDlg::toggleOwnVersion() {
  HWND version = ::GetDlgItem(m_hWnd, ids::kAboutOwnVersion);
  if (version == nullptr) return;
  // The version line alone decides the new state for both items, so the two cannot get out of
  // step.
  const bool show = ::IsWindowVisible(version) == FALSE;
  showItem(ids::kAboutOwnVersion, show);
  showItem(ids::kAboutOwnDate, show);
}

// The click is only observed: the message goes on to the base class in every case, whose result is
// returned.
bool AboutDlg::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_LBUTTONDOWN) {
    if (HWND picture = ::GetDlgItem(m_hWnd, ids::kAboutPicture)) {
      CRect place;
      ::GetWindowRect(picture, &place);
      // The mouse position comes in client coordinates and the picture's rectangle in screen
      // coordinates, so the point is converted before the test.
      POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ::ClientToScreen(m_hWnd, &point);
      if (place.PtInRect(point)) toggleOwnVersion();
    }
  }
  return CDlgBase::onMessage(message, wParam, lParam, result);
}

}  // namespace installer

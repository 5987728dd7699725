// The templates of the installer's small dialogs (183 x 137 dialog units,
// Tahoma) and of the custom page (183 x 122, a page inside the wizard frame).
// The top 15 units stay free for the title bar.
#include <iterator>

#include "installer/resources/DialogTemplates.h"
#include "installer/resources/SmallDialogIds.h"
#include "shim/commctrl/StandardControls.h"

namespace installer::resources {
namespace {

constexpr DWORD kText = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
constexpr DWORD kHiddenText = WS_CHILD | SS_LEFT | SS_NOPREFIX;
constexpr DWORD kCentredText = WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kCheckBox = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
// Image statics keep their size with SS_CENTERIMAGE.
constexpr DWORD kPicture = WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE;
constexpr DWORD kReadOnlyText =
    WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_READONLY;

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;

constexpr shim::DialogItemTemplate kAboutItems[] = {
    item(u"Static", u"", 0, kAboutIcon, {17, 21, 27, 27}, kPicture),
    item(u"Static", u"KORVAN Installer", 0, kAboutProductName, {50, 19, 130, 10}, kText),
    item(u"Static", u"", 0, kAboutVersion, {50, 30, 130, 10}, kText),
    item(u"Static", u"", 0, kAboutDate, {50, 41, 130, 10}, kText),
    item(u"Static", u"Powered by KORVAN Installer", 0, kAboutPoweredBy, {17, 62, 135, 10}, kText),
    item(u"Static", u"", kAboutPictureBitmap, kAboutPicture, {155, 59, 16, 16}, kPicture),
    item(u"Static", u"", 0, kAboutOwnVersion, {17, 78, 160, 10}, kHiddenText),
    item(u"Static", u"", 0, kAboutOwnDate, {17, 89, 160, 10}, kHiddenText),
    item(u"Static", u"", 0, kAboutNotice, {2, 111, 180, 24}, kCentredText),
};

constexpr shim::DialogItemTemplate kFilesInUseItems[] = {
    item(u"Static",
         u"The following applications are using files that need to be updated by this setup. "
         u"Close these applications and then click Retry or click Ignore to continue the "
         u"installation. If you select ignore a reboot will be required at the end of the "
         u"installation.",
         0, kFilesInUseText, {2, 15, 179, 64}, kText),
    item(u"ListBox", u"", 0, kFilesInUseList, {2, 80, 179, 36},
         WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP),
    item(u"Button", u"Exit", 0, kFilesInUseExit, {2, 119, 57, 16}, kButton),
    item(u"Button", u"Ignore", 0, kFilesInUseIgnore, {63, 119, 57, 16}, kButton),
    item(u"Button", u"Retry", 0, kFilesInUseRetry, {124, 119, 57, 16}, kButton),
};

constexpr shim::DialogItemTemplate kFileExistsItems[] = {
    item(u"Static", u"", 0, kFileExistsText, {2, 18, 179, 66}, kText),
    item(u"Button", u"Apply to all", 0, kFileExistsApplyToAll, {2, 97, 100, 12}, kCheckBox),
    item(u"Button", u"Overwrite", 0, kFileExistsOverwrite, {2, 119, 57, 16}, kButton),
    item(u"Button", u"Skip", 0, kFileExistsSkip, {63, 119, 57, 16}, kButton),
    item(u"Button", u"Rename", 0, kFileExistsRename, {124, 119, 57, 16}, kButton),
};

constexpr shim::DialogItemTemplate kReleaseNotesItems[] = {
    item(u"Edit", u"", 0, kReleaseNotesText, {2, 18, 178, 117}, kReadOnlyText),
};

// The label sits above the list, which starts lower than the template's
// other text dialogs so that both fit below the title bar.
constexpr shim::DialogItemTemplate kMissingFilesItems[] = {
    item(u"Static", u"The following files are missing:", 0, kMissingFilesLabel, {2, 16, 178, 10},
         kText),
    item(u"Edit", u"", 0, kMissingFilesText, {2, 28, 178, 107}, kReadOnlyText | WS_VSCROLL),
};

constexpr shim::DialogItemTemplate kCustomPageItems[] = {
    item(u"Static", u"", 0, kCustomPageTitle, {2, 0, 180, 12}, kText),
    item(u"Static", u"", 0, kCustomPageArea, {2, 2, 180, 102}, WS_CHILD | SS_LEFT),
    item(u"Static", u"", 0, kCustomPageUnit, {10, 10, 1, 1}, WS_CHILD | SS_LEFT),
    item(u"Button", u"< Back", 0, kCustomPageBack, {95, 105, 43, 16}, kButton),
    item(u"Button", u"Next >", 0, kCustomPageNext, {139, 105, 43, 16}, kButton),
};

template <std::size_t N>
constexpr shim::DialogTemplate dialog(int id, std::u16string_view title,
                                      const shim::DialogItemTemplate (&items)[N]) {
  return {.id = id,
          .cx = 183,
          .cy = 137,
          .style = kDialogStyle,
          .title = title,
          .fontFace = u"Tahoma",
          .pointSize = 9,
          .items = items,
          .itemCount = N};
}

constexpr shim::DialogTemplate kDialogs[] = {
    dialog(kAboutTemplate, u"KORVAN Installer", kAboutItems),
    dialog(kFilesInUseTemplate, u"File in Use", kFilesInUseItems),
    dialog(kFileExistsTemplate, u"File Exists", kFileExistsItems),
    dialog(kReleaseNotesTemplate, u"Release Notes", kReleaseNotesItems),
    dialog(kMissingFilesTemplate, u"Details", kMissingFilesItems),
    {.id = kCustomPageTemplate,
     .cx = 183,
     .cy = 122,
     .style = WS_CHILD | DS_SETFONT | DS_CONTROL,
     .title = u"KORVAN Installer",
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kCustomPageItems,
     .itemCount = std::size(kCustomPageItems)},
};

}  // namespace

std::span<const shim::DialogTemplate> smallDialogTemplates() { return kDialogs; }

}  // namespace installer::resources

// The templates of the first pages of the wizard (QVGA members only, 183 x 122
// dialog units, the shared bottom line of every page): prerequisites 139,
// licence 135, new version 149 and welcome 101.
#include <array>

#include "installer/resources/DialogTemplates.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/user/Styles.h"

namespace installer::resources {
namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kText = kChild | SS_LEFT;
constexpr DWORD kIcon = WS_CHILD | SS_BITMAP;  // shown once its check has a result
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kRadio = kChild | WS_TABSTOP | BS_AUTORADIOBUTTON;
constexpr DWORD kCheckBox = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kPageStyle = WS_CHILD | DS_SETFONT | DS_CONTROL;

struct Place {
  int x, y, cx, cy;
};

constexpr shim::DialogItemTemplate item(std::u16string_view className, std::u16string_view text,
                                        int id, Place place, DWORD style) {
  return {.className = className,
          .text = text,
          .id = id,
          .x = place.x,
          .y = place.y,
          .cx = place.cx,
          .cy = place.cy,
          .style = style};
}

// Title, Back and Next: every page has them in the same places.
constexpr shim::DialogItemTemplate kTitle =
    item(u"Static", u"Static", 1006, {2, 0, 180, 12}, kText);
constexpr shim::DialogItemTemplate kBack =
    item(u"Button", u"Static", 1008, {95, 105, 43, 16}, kButton);
constexpr shim::DialogItemTemplate kNext =
    item(u"Button", u"Static", 1009, {139, 105, 43, 16}, kButton);

// Four check rows of an icon and its text.
constexpr shim::DialogItemTemplate kPrerequisitesItems[] = {
    kTitle,
    item(u"Static", u"", 1074, {3, 16, 9, 9}, kIcon),
    item(u"Static", u"Checking data integrity...", 1073, {15, 17, 166, 9}, kText),
    item(u"Static", u"", 1036, {3, 29, 9, 9}, kIcon),
    item(u"Static", u"", 1031, {15, 30, 166, 17}, kText),
    item(u"Static", u"", 1037, {3, 49, 9, 9}, kIcon),
    item(u"Static", u"", 1033, {15, 50, 166, 9}, kText),
    item(u"Static", u"", 1038, {3, 62, 9, 9}, kIcon),
    item(u"Static", u"", 1034, {15, 63, 166, 9}, kText),
    item(u"msctls_progress32", u"", 1039, {15, 74, 166, 7}, WS_CHILD | WS_BORDER),
    item(u"Static", u"Select Language", 1089, {3, 88, 76, 9}, kText),
    item(u"ComboBox", u"", 1090, {80, 86, 101, 80},
         kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST),
    item(u"Button", u"Retry", 1029, {2, 105, 43, 16}, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON),
    kBack,
    kNext,
};

constexpr shim::DialogItemTemplate kLicenceItems[] = {
    kTitle,
    item(u"Static", u"Please read the following license agreement carefully.", 1026,
         {2, 13, 179, 17}, kText),
    item(u"Edit", u"", 1028, {2, 31, 179, 58},
         kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY),
    item(u"Button", u"I accept the license agreement", 1027, {2, 92, 179, 10}, kCheckBox),
    item(u"Button", u"Print", 1091, {2, 105, 43, 16}, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON),
    kBack,
    kNext,
};

constexpr shim::DialogItemTemplate kNewVersionItems[] = {
    kTitle,
    item(u"Static", u"", 1085, {2, 16, 179, 28}, kText),
    item(u"Button", u"Show release notes", 1086, {2, 47, 100, 14}, kButton),
    item(u"Button", u"Download and install the new version", 1084, {2, 68, 179, 10},
         kRadio | WS_GROUP),
    item(u"Button", u"Keep the current version", 1083, {2, 82, 179, 10}, kRadio),
    kBack,
    kNext,
};

// The banner at the left edge, the text and choices beside it.
constexpr shim::DialogItemTemplate kWelcomeItems[] = {
    kTitle,
    item(u"Static", u"", 1011, {0, 14, 40, 88}, kChild | SS_LEFT),
    item(u"Static", u"Static", 1013, {43, 14, 139, 44}, kText),
    item(u"Button", u"Update installed features", 1066, {43, 60, 139, 10}, kRadio | WS_GROUP),
    item(u"Button", u"Repair", 1067, {43, 71, 139, 10}, kRadio),
    item(u"Button", u"Uninstall the program", 1068, {43, 82, 139, 10}, kRadio),
    // Indented under the uninstall choice by little enough that its text
    // still ends inside the page in the stand-in's wider font.
    item(u"Button", u"Delete existing user settings", 1069, {47, 93, 133, 10},
         kCheckBox | WS_GROUP),
    // Restore from backup, over the choices' place: shown only on a first
    // installation that offers it.
    item(u"Button", u"Restore from backup", 1122, {43, 60, 139, 10},
         WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX | WS_GROUP),
    item(u"Static", u"Path:", 1124, {43, 75, 20, 9}, WS_CHILD | SS_LEFT),
    item(u"Edit", u"", 1125, {64, 73, 118, 12}, WS_CHILD | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL),
    item(u"Button", u"Browse...", 1126, {139, 88, 43, 14}, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON),
    // Details of a broken installation.
    item(u"Button", u"Details...", 1010, {2, 105, 43, 16}, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON),
    kBack,
    kNext,
};

template <std::size_t N>
constexpr shim::DialogTemplate page(int id, const shim::DialogItemTemplate (&items)[N]) {
  return {.id = id,
          .cx = 183,
          .cy = 122,
          .style = kPageStyle,
          .title = u"KORVAN Installer",
          .fontFace = u"Tahoma",
          .pointSize = 9,
          .items = items,
          .itemCount = N};
}

constexpr shim::DialogTemplate kDialogs[] = {
    page(139, kPrerequisitesItems),
    page(135, kLicenceItems),
    page(149, kNewVersionItems),
    page(101, kWelcomeItems),
};

}  // namespace

std::span<const shim::DialogTemplate> startPageTemplates() { return kDialogs; }

}  // namespace installer::resources

// The templates of the first pages of the wizard, the shared bottom line of
// every page: the QVGA members (183 x 122 dialog units) prerequisites 139,
// licence 135, new version 149 and welcome 101, and the PPC members laid out
// for a portrait screen (137 x 168) 137, 133, 147 and 100.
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
// A choice whose caption may take two lines where the page is narrow.
constexpr DWORD kWrapping = BS_MULTILINE;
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

// ---- The portrait pages: the title may take two lines, the buttons stand
// at the bottom, each row of the landscape page that does not fit across the
// narrow page stands below its label.

constexpr shim::DialogItemTemplate kPortraitTitle =
    item(u"Static", u"Static", 1006, {2, 0, 133, 19}, kText);
constexpr shim::DialogItemTemplate kPortraitBack =
    item(u"Button", u"Static", 1008, {49, 151, 43, 16}, kButton);
constexpr shim::DialogItemTemplate kPortraitNext =
    item(u"Button", u"Static", 1009, {93, 151, 43, 16}, kButton);
constexpr Place kPortraitLeftButton{2, 151, 43, 16};

constexpr shim::DialogItemTemplate kPortraitPrerequisitesItems[] = {
    kPortraitTitle,
    item(u"Static", u"", 1074, {3, 22, 9, 9}, kIcon),
    item(u"Static", u"Checking data integrity...", 1073, {15, 23, 120, 17}, kText),
    item(u"Static", u"", 1036, {3, 42, 9, 9}, kIcon),
    item(u"Static", u"", 1031, {15, 43, 120, 26}, kText),
    item(u"Static", u"", 1037, {3, 71, 9, 9}, kIcon),
    item(u"Static", u"", 1033, {15, 72, 120, 17}, kText),
    item(u"Static", u"", 1038, {3, 91, 9, 9}, kIcon),
    item(u"Static", u"", 1034, {15, 92, 120, 17}, kText),
    item(u"msctls_progress32", u"", 1039, {15, 111, 120, 7}, WS_CHILD | WS_BORDER),
    item(u"Static", u"Select Language", 1089, {3, 122, 131, 9}, kText),
    item(u"ComboBox", u"", 1090, {3, 132, 131, 80},
         kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST),
    item(u"Button", u"Retry", 1029, kPortraitLeftButton, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON),
    kPortraitBack,
    kPortraitNext,
};

constexpr shim::DialogItemTemplate kPortraitLicenceItems[] = {
    kPortraitTitle,
    item(u"Static", u"Please read the following license agreement carefully.", 1026,
         {2, 20, 133, 17}, kText),
    item(u"Edit", u"", 1028, {2, 39, 133, 90},
         kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY),
    item(u"Button", u"I accept the license agreement", 1027, {2, 131, 133, 18},
         kCheckBox | kWrapping),
    item(u"Button", u"Print", 1091, kPortraitLeftButton, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON),
    kPortraitBack,
    kPortraitNext,
};

constexpr shim::DialogItemTemplate kPortraitNewVersionItems[] = {
    kPortraitTitle,
    item(u"Static", u"", 1085, {2, 20, 133, 44}, kText),
    item(u"Button", u"Show release notes", 1086, {2, 67, 100, 14}, kButton),
    item(u"Button", u"Download and install the new version", 1084, {2, 90, 133, 18},
         kRadio | kWrapping | WS_GROUP),
    item(u"Button", u"Keep the current version", 1083, {2, 111, 133, 18}, kRadio | kWrapping),
    kPortraitBack,
    kPortraitNext,
};

// The banner at the left edge with the text beside it, the choices below
// them across the page.
constexpr shim::DialogItemTemplate kPortraitWelcomeItems[] = {
    kPortraitTitle,
    item(u"Static", u"", 1011, {0, 21, 40, 84}, kChild | SS_LEFT),
    item(u"Static", u"Static", 1013, {43, 21, 92, 84}, kText),
    item(u"Button", u"Update installed features", 1066, {2, 106, 133, 10}, kRadio | WS_GROUP),
    item(u"Button", u"Repair", 1067, {2, 117, 133, 10}, kRadio),
    item(u"Button", u"Uninstall the program", 1068, {2, 128, 133, 10}, kRadio),
    item(u"Button", u"Delete existing user settings", 1069, {5, 139, 131, 10},
         kCheckBox | WS_GROUP),
    // Restore from backup, over the choices' place: shown only on a first
    // installation that offers it.
    item(u"Button", u"Restore from backup", 1122, {2, 106, 133, 10},
         WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX | WS_GROUP),
    item(u"Static", u"Path:", 1124, {2, 120, 24, 9}, WS_CHILD | SS_LEFT),
    item(u"Edit", u"", 1125, {27, 118, 108, 12},
         WS_CHILD | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL),
    item(u"Button", u"Browse...", 1126, {92, 133, 43, 14}, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON),
    // Details of a broken installation.
    item(u"Button", u"Details...", 1010, kPortraitLeftButton,
         WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON),
    kPortraitBack,
    kPortraitNext,
};

template <std::size_t N>
constexpr shim::DialogTemplate page(int id, const shim::DialogItemTemplate (&items)[N],
                                    bool portrait = false) {
  return {.id = id,
          .cx = portrait ? 137 : 183,
          .cy = portrait ? 168 : 122,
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
    page(137, kPortraitPrerequisitesItems, true),
    page(133, kPortraitLicenceItems, true),
    page(147, kPortraitNewVersionItems, true),
    page(100, kPortraitWelcomeItems, true),
};

}  // namespace

std::span<const shim::DialogTemplate> startPageTemplates() { return kDialogs; }

}  // namespace installer::resources

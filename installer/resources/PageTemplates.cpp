// The templates of the destination, feature-selection, installation and end
// pages, the title 1006 on top and the shared bottom line of Back (1008) and
// Next (1009): the QVGA members (183 x 122 dialog units) and the PPC members
// laid out for a portrait screen (137 x 168).
#include <array>

#include "installer/resources/DialogTemplates.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/StandardControls.h"

namespace installer::resources {
namespace {

// SS_NOPREFIX shows an ampersand in a text as it is; without it the static control would take it
// as a mnemonic mark and underline the next letter.
constexpr DWORD kText = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
constexpr DWORD kRightText = WS_CHILD | WS_VISIBLE | SS_RIGHT | SS_NOPREFIX;
// The hidden styles leave out WS_VISIBLE, so the control exists from the start but stays unseen
// until code shows it.
constexpr DWORD kHiddenText = WS_CHILD | SS_LEFT | SS_NOPREFIX;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kHiddenPicture = WS_CHILD | SS_BITMAP;
constexpr DWORD kCheckBox = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kHiddenCheckBox = WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kBar = WS_CHILD | WS_VISIBLE;

// The image id comes last with 0 as its default, so only the picture items 1072 and 1062 pass one.
constexpr shim::DialogItemTemplate item(std::u16string_view className, std::u16string_view text,
                                        int id, int x, int y, int cx, int cy, DWORD style,
                                        int imageId = 0) {
  return {.className = className,
          .text = text,
          .imageId = imageId,
          .id = id,
          .x = x,
          .y = y,
          .cx = cx,
          .cy = cy,
          .style = style};
}

constexpr shim::DialogItemTemplate kTitle = item(u"Static", u"Static", 1006, 2, 0, 180, 12, kText);
// Back covers x 95 to 138 and Next 139 to 182, which leaves one unit between them and one to the
// page's right edge at 183. Both end at y 121 of 122.
constexpr shim::DialogItemTemplate kBack =
    item(u"Button", u"Static", 1008, 95, 105, 43, 16, kButton);
constexpr shim::DialogItemTemplate kNext =
    item(u"Button", u"Static", 1009, 139, 105, 43, 16, kButton);

// The label 1054 ends at x 70, where the right-aligned 1053 begins, and that one ends at 178, the
// right edge of the bars (5 + 173). A change to one width has to keep these sums. The order of the
// items is also the tab order, here and on the other pages.
constexpr std::array kInstallationItems{
    kTitle,
    // The item group around bar 1052.
    item(u"Static", u"Downloading...", 1054, 5, 18, 65, 9, kText),
    item(u"Static", u"", 1053, 70, 18, 108, 9, kRightText),
    item(PROGRESS_CLASSW, u"", 1052, 5, 28, 173, 8, kBar),
    item(u"Static", u"", 1055, 5, 38, 173, 9, kText),
    // The overall group around bar 1051.
    item(u"Static", u"Installing...", 1050, 5, 52, 173, 9, kText),
    item(PROGRESS_CLASSW, u"", 1051, 5, 62, 173, 8, kBar),
    item(u"Static", u"", 1056, 5, 72, 173, 9, kRightText),
    item(u"Static", u"", 1075, 21, 84, 141, 36, WS_CHILD | SS_LEFT),
    kBack,
    kNext,
};

// Both check boxes start hidden and have fixed rows, y 76 to 86 and 89 to 99, above the buttons at
// 105. Showing only the second leaves the first one's row empty.
constexpr std::array kEndItems{
    kTitle,
    item(u"Static", u"", 1016, 3, 20, 178, 52, kText),
    item(u"Button", u"", 1070, 5, 76, 173, 10, kHiddenCheckBox),
    item(u"Button", u"Launch", 1096, 5, 89, 173, 10, kHiddenCheckBox),
    kBack,
    kNext,
};

// The hidden heading 1092 and the description 1093 start at the same point, so showing the heading
// as placed here would put it over the description's first line. The picture 1072 and the notice
// 1094 lie in the lower part of the description's area; notice and description both end at y 89.
constexpr std::array kFeatureItems{
    kTitle,
    item(u"Static", u"", 1018, 5, 17, 173, 9, kText),
    item(WC_TREEVIEWW, u"", 1017, 5, 27, 100, 62,
         WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
             TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_CHECKBOXES),
    item(u"Static", u"Description", 1092, 109, 27, 69, 9, kHiddenText),
    item(u"Static", u"", 1093, 109, 27, 69, 62, kText),
    item(u"Static", u"", 1072, 109, 64, 10, 10, kHiddenPicture, 225),
    item(u"Static", u"Requires Internet connection", 1094, 121, 62, 57, 27, kText),
    item(u"Static", u"Space required:", 1021, 5, 92, 75, 9, kText),
    item(u"Static", u"", 1022, 80, 92, 98, 9, kText),
    kBack,
    kNext,
};

// The combo box's height of 60 counts its dropped list, not just the closed field, which is why it
// may reach y 104 across the items below it. Cutting it to the visible height would leave no room
// for the list.
constexpr std::array kDestinationItems{
    kTitle,
    item(u"Static", u"", 1057, 5, 16, 173, 18, kText),
    item(u"Static", u"Location:", 1060, 5, 35, 60, 9, kText),
    item(u"ComboBox", u"", 1058, 5, 44, 120, 60,
         WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST),
    item(u"Button", u"Refresh", 1059, 129, 43, 49, 14, kButton),
    item(u"Static", u"Space available:", 1064, 5, 60, 80, 9, kText),
    item(u"Static", u"", 1065, 88, 60, 90, 9, kRightText),
    item(u"Button", u"Delete existing user settings", 1063, 5, 70, 173, 10, kCheckBox),
    item(u"Static", u"", 1062, 5, 82, 10, 10, kHiddenPicture, 223),
    item(u"Static", u"", 1061, 17, 81, 161, 24, kHiddenText),
    kBack,
    kNext,
};

// ---- The portrait pages: a title of up to two lines, the buttons at the
// bottom, what stands side by side on the landscape page one above the other
// where the narrow page has no room for both.

constexpr shim::DialogItemTemplate kPortraitTitle =
    item(u"Static", u"Static", 1006, 2, 0, 133, 19, kText);
// The buttons keep their landscape size of 43 x 16, so Next ends at x 136 of 137 and both end at y
// 167 of 168.
constexpr shim::DialogItemTemplate kPortraitBack =
    item(u"Button", u"Static", 1008, 49, 151, 43, 16, kButton);
constexpr shim::DialogItemTemplate kPortraitNext =
    item(u"Button", u"Static", 1009, 93, 151, 43, 16, kButton);
// A check box whose caption may take two lines.
constexpr DWORD kWrapping = BS_MULTILINE;

// Each portrait page repeats the ids of its landscape page in the same order, so code that finds
// controls by id works with either. An item added to one needs its counterpart in the other.
constexpr std::array kPortraitInstallationItems{
    kPortraitTitle,
    item(u"Static", u"Downloading...", 1054, 3, 22, 62, 9, kText),
    item(u"Static", u"", 1053, 65, 22, 69, 9, kRightText),
    item(PROGRESS_CLASSW, u"", 1052, 3, 32, 131, 8, kBar),
    item(u"Static", u"", 1055, 3, 42, 131, 9, kText),
    item(u"Static", u"Installing...", 1050, 3, 58, 131, 9, kText),
    item(PROGRESS_CLASSW, u"", 1051, 3, 68, 131, 8, kBar),
    item(u"Static", u"", 1056, 3, 78, 131, 9, kRightText),
    item(u"Static", u"", 1075, 2, 96, 133, 48, WS_CHILD | SS_LEFT),
    kPortraitBack,
    kPortraitNext,
};

// A text line takes 8 vertical dialog units, so the height of 17 holds a caption of two lines. The
// second box ends at y 145, above the buttons at 151.
constexpr std::array kPortraitEndItems{
    kPortraitTitle,
    item(u"Static", u"", 1016, 3, 21, 131, 78, kText),
    item(u"Button", u"", 1070, 3, 110, 131, 17, kHiddenCheckBox | kWrapping),
    item(u"Button", u"Launch", 1096, 3, 128, 131, 17, kHiddenCheckBox | kWrapping),
    kPortraitBack,
    kPortraitNext,
};

// The description moves from beside the tree to below it: the tree ends at y 100 and the
// description runs from 102 to 128. The notice has only the last 9 units of that, one line.
constexpr std::array kPortraitFeatureItems{
    kPortraitTitle,
    item(u"Static", u"", 1018, 3, 20, 131, 17, kText),
    item(WC_TREEVIEWW, u"", 1017, 3, 38, 131, 62,
         WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
             TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_CHECKBOXES),
    item(u"Static", u"Description", 1092, 3, 102, 131, 9, kHiddenText),
    item(u"Static", u"", 1093, 3, 102, 131, 26, kText),
    item(u"Static", u"", 1072, 3, 120, 10, 10, kHiddenPicture, 225),
    item(u"Static", u"Requires Internet connection", 1094, 15, 119, 119, 9, kText),
    item(u"Static", u"Space required:", 1021, 3, 130, 131, 9, kText),
    item(u"Static", u"", 1022, 3, 139, 131, 9, kText),
    kPortraitBack,
    kPortraitNext,
};

// Refresh stands below the closed combo box instead of beside it, and the dropped list may cover
// it. The hidden text 1061 ends at y 150, one unit above the buttons.
constexpr std::array kPortraitDestinationItems{
    kPortraitTitle,
    item(u"Static", u"", 1057, 3, 20, 131, 26, kText),
    item(u"Static", u"Location:", 1060, 3, 48, 131, 9, kText),
    item(u"ComboBox", u"", 1058, 3, 58, 131, 60,
         WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST),
    item(u"Button", u"Refresh", 1059, 85, 74, 49, 14, kButton),
    item(u"Static", u"Space available:", 1064, 3, 92, 72, 9, kText),
    item(u"Static", u"", 1065, 75, 92, 59, 9, kRightText),
    item(u"Button", u"Delete existing user settings", 1063, 3, 104, 131, 18, kCheckBox | kWrapping),
    item(u"Static", u"", 1062, 3, 125, 10, 10, kHiddenPicture, 223),
    item(u"Static", u"", 1061, 15, 124, 119, 26, kHiddenText),
    kPortraitBack,
    kPortraitNext,
};

// The template keeps a pointer to the items and does not copy them, so the array must have static
// storage, as the ones above do. N is deduced, so the count follows the array when an item is
// added.
template <std::size_t N>
constexpr shim::DialogTemplate page(int id, const std::array<shim::DialogItemTemplate, N>& items,
                                    bool portrait = false) {
  // The heights are those of the full dialogs less the title bar's 15 units: 137 - 15 = 122 and
  // 183 - 15 = 168. DS_CONTROL lets the keyboard move between the page's controls and those of its
  // parent dialog.
  return {.id = id,
          .cx = portrait ? 137 : 183,
          .cy = portrait ? 168 : 122,
          .style = WS_CHILD | DS_SETFONT | DS_CONTROL,
          .fontFace = u"Tahoma",
          .pointSize = 9,
          .items = items.data(),
          .itemCount = items.size()};
}

// The flag must match the array: portrait items on a landscape page would put their buttons at y
// 151, outside its height of 122.
constexpr shim::DialogTemplate kPages[] = {
    page(kInstallationPageTemplate, kInstallationItems),
    page(kEndPageTemplate, kEndItems),
    page(kFeaturePageTemplate, kFeatureItems),
    page(kDestinationPageTemplate, kDestinationItems),
    page(114, kPortraitInstallationItems, true),
    page(117, kPortraitEndItems, true),
    page(120, kPortraitFeatureItems, true),
    page(141, kPortraitDestinationItems, true),
};

}  // namespace

// The span views the constant table, so it stays valid for the life of the process.
std::span<const shim::DialogTemplate> installPageTemplates() { return kPages; }

}  // namespace installer::resources

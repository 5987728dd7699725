// The file dialog's resources: its templates and the rename dialog's (the
// QVGA members and the PPC members of a portrait screen), and the file list's
// context menu.
#include <array>

#include "installer/resources/DialogTemplates.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/StandardControls.h"

namespace installer::resources {
namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// WS_TABSTOP lets the keyboard reach the control; the static texts and pictures do without it.
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kText = kChild | SS_LEFT;
// SS_BITMAP makes the static control show a bitmap, which its item names by imageId instead of a
// text.
constexpr DWORD kPicture = kChild | SS_BITMAP;
// ES_AUTOHSCROLL lets a name longer than the box scroll; without it typing would stop at the right
// edge.
constexpr DWORD kEdit = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// DS_SETFONT is what makes a dialog template's font count, here the fontFace and pointSize given
// in kDialogs.
constexpr DWORD kDialog = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;

// Landscape: the folder list shares the top row with the four buttons, the last of which ends at
// 160 + 22 = 182 of the 183 units available. The ids are the same as in kPortraitOpenFileItems, so
// a control can be addressed alike in both layouts; an id changed here has to change there too.
// The combo box's cy of 101 includes its dropped-down list, which is why it may overlap the
// controls below.
constexpr shim::DialogItemTemplate kOpenFileItems[] = {
    {.className = u"ComboBox",
     .id = 20076,
     .x = 1,
     .y = 18,
     .cx = 88,
     .cy = 101,
     .style = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
    {.className = u"Button", .id = 20000, .x = 91, .y = 15, .cx = 21, .cy = 20, .style = kButton},
    {.className = u"Button", .id = 20003, .x = 114, .y = 15, .cx = 22, .cy = 20, .style = kButton},
    {.className = u"Button", .id = 20002, .x = 137, .y = 15, .cx = 22, .cy = 20, .style = kButton},
    {.className = u"Button", .id = 20001, .x = 160, .y = 15, .cx = 22, .cy = 20, .style = kButton},
    {.className = u"Static",
     .imageId = 800,
     .id = 20109,
     .x = 1,
     .y = 33,
     .cx = 13,
     .cy = 13,
     .style = kPicture},
    {.className = u"Static",
     .text = u"N/A",
     .id = 20077,
     .x = 18,
     .y = 36,
     .cx = 161,
     .cy = 9,
     .style = kText},
    {.className = u"SysListView32",
     .id = 20094,
     .x = 1,
     .y = 48,
     .cx = 180,
     .cy = 71,
     .style = kChild | WS_BORDER | WS_TABSTOP | LVS_LIST | LVS_SINGLESEL | LVS_EDITLABELS |
              LVS_NOCOLUMNHEADER},
    {.className = u"Static",
     .text = u"Name",
     .id = 20096,
     .x = 1,
     .y = 122,
     .cx = 32,
     .cy = 9,
     .style = kText},
    {.className = u"Edit", .id = 20085, .x = 35, .y = 120, .cx = 146, .cy = 13, .style = kEdit},
};

// The label has id -1 because nothing needs to address it. The picture and the edit box reuse ids
// 20109 and 20085 of the open dialog.
constexpr shim::DialogItemTemplate kRenameItems[] = {
    {.className = u"Static",
     .imageId = 13662,
     .id = 20109,
     .x = 5,
     .y = 33,
     .cx = 16,
     .cy = 14,
     .style = kPicture},
    {.className = u"Static",
     .text = u"Name",
     .id = -1,
     .x = 27,
     .y = 39,
     .cx = 29,
     .cy = 9,
     .style = kText},
    {.className = u"Edit", .id = 20085, .x = 5, .y = 53, .cx = 168, .cy = 13, .style = kEdit},
};

// Portrait: the toolbar's four buttons in a row across the top, then the
// folder and the list, below them the name and the type list, one under the
// other.
constexpr shim::DialogItemTemplate kPortraitOpenFileItems[] = {
    {.className = u"ComboBox",
     .id = 20076,
     .x = 1,
     .y = 167,
     .cx = 135,
     .cy = 101,
     .style = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
    {.className = u"Button", .id = 20000, .x = 1, .y = 17, .cx = 33, .cy = 20, .style = kButton},
    {.className = u"Button", .id = 20003, .x = 35, .y = 17, .cx = 33, .cy = 20, .style = kButton},
    {.className = u"Button", .id = 20002, .x = 69, .y = 17, .cx = 33, .cy = 20, .style = kButton},
    {.className = u"Button", .id = 20001, .x = 103, .y = 17, .cx = 33, .cy = 20, .style = kButton},
    {.className = u"Static",
     .imageId = 800,
     .id = 20109,
     .x = 1,
     .y = 39,
     .cx = 13,
     .cy = 13,
     .style = kPicture},
    {.className = u"Static",
     .text = u"N/A",
     .id = 20077,
     .x = 18,
     .y = 42,
     .cx = 117,
     .cy = 9,
     .style = kText},
    {.className = u"SysListView32",
     .id = 20094,
     .x = 1,
     .y = 54,
     .cx = 135,
     .cy = 93,
     .style = kChild | WS_BORDER | WS_TABSTOP | LVS_LIST | LVS_SINGLESEL | LVS_EDITLABELS |
              LVS_NOCOLUMNHEADER},
    {.className = u"Static",
     .text = u"Name",
     .id = 20096,
     .x = 1,
     .y = 152,
     .cx = 28,
     .cy = 9,
     .style = kText},
    {.className = u"Edit", .id = 20085, .x = 30, .y = 150, .cx = 106, .cy = 13, .style = kEdit},
};

// The same three controls and ids as kRenameItems, placed for the narrow screen: the edit box
// shrinks from 168 to 127 units, so it ends at 5 + 127 = 132 of 137.
constexpr shim::DialogItemTemplate kPortraitRenameItems[] = {
    {.className = u"Static",
     .imageId = 13662,
     .id = 20109,
     .x = 5,
     .y = 22,
     .cx = 16,
     .cy = 14,
     .style = kPicture},
    {.className = u"Static",
     .text = u"Name",
     .id = -1,
     .x = 27,
     .y = 26,
     .cx = 29,
     .cy = 9,
     .style = kText},
    {.className = u"Edit", .id = 20085, .x = 5, .y = 40, .cx = 127, .cy = 13, .style = kEdit},
};

// Each dialog appears twice, 183 by 137 for landscape and 137 by 183 for portrait, under different
// ids. The item counts are taken from the arrays, so adding a control needs no change here.
constexpr shim::DialogTemplate kDialogs[] = {
    {.id = 13641,
     .cx = 183,
     .cy = 137,
     .style = kDialog,
     .title = u"Open file",
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kOpenFileItems,
     .itemCount = std::size(kOpenFileItems)},
    {.id = 13644,
     .cx = 183,
     .cy = 137,
     .style = kDialog,
     .title = u"Rename",
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kRenameItems,
     .itemCount = std::size(kRenameItems)},
    {.id = 13642,
     .cx = 137,
     .cy = 183,
     .style = kDialog,
     .title = u"Open file",
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kPortraitOpenFileItems,
     .itemCount = std::size(kPortraitOpenFileItems)},
    {.id = 13646,
     .cx = 137,
     .cy = 183,
     .style = kDialog,
     .title = u"Rename",
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kPortraitRenameItems,
     .itemCount = std::size(kPortraitRenameItems)},
};

// The ids are the commands the menu sends. They do not follow the order of display, so entries can
// be moved freely as long as each keeps its id.
constexpr shim::MenuItemTemplate kFileListEntries[] = {
    {.text = u"Open", .id = 33701},
    {.flags = MF_SEPARATOR},
    {.text = u"Delete", .id = 33700},
    {.text = u"Rename", .id = 33702},
};

// A menu resource loads as a menu bar, while a context menu has to be a popup, so the entries hang
// below this single top entry.
constexpr shim::MenuItemTemplate kFileListPopup[] = {
    {.text = u"File",
     .flags = MF_POPUP,
     .items = kFileListEntries,
     .itemCount = std::size(kFileListEntries)},
};

constexpr shim::MenuTemplate kMenus[] = {
    {.id = 8800, .items = kFileListPopup, .itemCount = std::size(kFileListPopup)},
};

}  // namespace

// The span refers to a constant array that lives as long as the program. appDialogTemplates copies
// the templates, but the copies still point to the item arrays above, so those must keep static
// storage.
std::span<const shim::DialogTemplate> fileDialogTemplates() { return kDialogs; }
// These menus go into the resource set directly, without being joined with others, so a further
// menu of this module belongs in kMenus.
std::span<const shim::MenuTemplate> fileDialogMenus() { return kMenus; }

}  // namespace installer::resources

// The file dialog's resources: its template and the rename dialog's (the
// QVGA members), and the file list's context menu.
#include <array>

#include "installer/resources/DialogTemplates.h"
#include "shim/commctrl/CommonControls.h"
#include "shim/commctrl/StandardControls.h"

namespace installer::resources {
namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kText = kChild | SS_LEFT;
constexpr DWORD kPicture = kChild | SS_BITMAP;
constexpr DWORD kEdit = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kDialog = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;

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
};

constexpr shim::MenuItemTemplate kFileListEntries[] = {
    {.text = u"Open", .id = 33701},
    {.flags = MF_SEPARATOR},
    {.text = u"Delete", .id = 33700},
    {.text = u"Rename", .id = 33702},
};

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

std::span<const shim::DialogTemplate> fileDialogTemplates() { return kDialogs; }
std::span<const shim::MenuTemplate> fileDialogMenus() { return kMenus; }

}  // namespace installer::resources

// The message box's dialog template for the QVGA screen class (id 13636). The
// toolkit also reads the dialog font from it.
#include "installer/resources/DialogTemplates.h"

#include "shim/commctrl/StandardControls.h"

namespace installer::resources {
namespace {

constexpr DWORD kText = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kHiddenText = WS_CHILD | SS_LEFT;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kPicture = WS_CHILD | SS_BITMAP;

constexpr shim::DialogItemTemplate kMessageBoxItems[] = {
    {.className = u"Static",
     .text = u"Msg",
     .id = 20095,
     .x = 33,
     .y = 16,
     .cx = 141,
     .cy = 72,
     .style = kText},
    {.className = u"Static",
     .id = 20110,
     .x = 33,
     .y = 100,
     .cx = 141,
     .cy = 10,
     .style = kHiddenText},
    {.className = u"Button",
     .text = u"Button1",
     .id = 20005,
     .x = 21,
     .y = 120,
     .cx = 43,
     .cy = 16,
     .style = kButton},
    {.className = u"Button",
     .text = u"Button2",
     .id = 20006,
     .x = 66,
     .y = 120,
     .cx = 43,
     .cy = 16,
     .style = kButton},
    {.className = u"Button",
     .text = u"Button3",
     .id = 20007,
     .x = 111,
     .y = 120,
     .cx = 43,
     .cy = 16,
     .style = kButton},
    {.className = u"Button",
     .text = u"Button4",
     .id = 20008,
     .x = 46,
     .y = 103,
     .cx = 43,
     .cy = 16,
     .style = kButton},
    {.className = u"Button",
     .text = u"Button5",
     .id = 20009,
     .x = 93,
     .y = 103,
     .cx = 43,
     .cy = 16,
     .style = kButton},
    {.className = u"Static",
     .imageId = 13650,
     .id = 20089,
     .x = 1,
     .y = 17,
     .cx = 27,
     .cy = 27,
     .style = kPicture},
    {.className = u"Static",
     .imageId = 13653,
     .id = 20092,
     .x = 1,
     .y = 17,
     .cx = 27,
     .cy = 27,
     .style = kPicture},
    {.className = u"Static",
     .imageId = 13651,
     .id = 20090,
     .x = 1,
     .y = 17,
     .cx = 27,
     .cy = 27,
     .style = kPicture},
    {.className = u"Static",
     .imageId = 13652,
     .id = 20091,
     .x = 1,
     .y = 17,
     .cx = 27,
     .cy = 27,
     .style = kPicture},
    {.className = u"Button",
     .text = u"Do not show this dialog again",
     .id = 20079,
     .x = 12,
     .y = 92,
     .cx = 149,
     .cy = 8,
     .style = WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX},
};

constexpr shim::DialogTemplate kDialogs[] = {
    {.id = kMessageBoxTemplate,
     .cx = 183,
     .cy = 137,
     .style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME,
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kMessageBoxItems,
     .itemCount = std::size(kMessageBoxItems)},
};

}  // namespace

std::span<const shim::DialogTemplate> appDialogTemplates() { return kDialogs; }

}  // namespace installer::resources

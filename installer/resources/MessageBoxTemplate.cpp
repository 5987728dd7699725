// The message box's dialog templates, one per screen class, with the same
// controls: the text and its optional second line beside the picture column,
// the check box above the buttons, an upper row of two buttons (Button4 and
// Button5) and a lower row of three (Button1 to Button3). The toolkit also
// reads the dialog font from the QVGA one.
#include <array>

#include "installer/resources/DialogTemplates.h"
#include "shim/commctrl/StandardControls.h"

namespace installer::resources {
namespace {

constexpr DWORD kText = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kHiddenText = WS_CHILD | SS_LEFT;
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kPicture = WS_CHILD | SS_BITMAP;
constexpr DWORD kCheckBox = WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX;

// Where one screen class puts the controls, in dialog units.
struct BoxLayout {
  Place text;
  Place secondLine;
  Place buttons[5];  // Button1 to Button5
  Place picture;
  Place checkBox;
};

constexpr std::array<shim::DialogItemTemplate, 12> boxItems(const BoxLayout& layout) {
  return {{
      item(u"Static", u"Msg", 0, 20095, layout.text, kText),
      item(u"Static", u"", 0, 20110, layout.secondLine, kHiddenText),
      item(u"Button", u"Button1", 0, 20005, layout.buttons[0], kButton),
      item(u"Button", u"Button2", 0, 20006, layout.buttons[1], kButton),
      item(u"Button", u"Button3", 0, 20007, layout.buttons[2], kButton),
      item(u"Button", u"Button4", 0, 20008, layout.buttons[3], kButton),
      item(u"Button", u"Button5", 0, 20009, layout.buttons[4], kButton),
      // Stop, exclamation, information, question.
      item(u"Static", u"", 13650, 20089, layout.picture, kPicture),
      item(u"Static", u"", 13653, 20092, layout.picture, kPicture),
      item(u"Static", u"", 13651, 20090, layout.picture, kPicture),
      item(u"Static", u"", 13652, 20091, layout.picture, kPicture),
      item(u"Button", u"Do not show this dialog again", 0, 20079, layout.checkBox, kCheckBox),
  }};
}

// QVGA and PPC Wide: 183 x 137.
constexpr auto kLandscapeItems = boxItems({.text = {33, 16, 141, 72},
                                           .secondLine = {33, 100, 141, 10},
                                           .buttons = {{21, 120, 43, 16},
                                                       {66, 120, 43, 16},
                                                       {111, 120, 43, 16},
                                                       {46, 103, 43, 16},
                                                       {93, 103, 43, 16}},
                                           .picture = {1, 17, 27, 27},
                                           .checkBox = {12, 92, 149, 8}});
// PPC: 137 x 183, the portrait screen's: below the title bar (15 dialog
// units, as on QVGA) the text beside the picture, the two rows of buttons at
// the bottom.
constexpr auto kPortraitItems = boxItems({.text = {31, 17, 103, 100},
                                          .secondLine = {31, 119, 103, 10},
                                          .buttons = {{2, 165, 43, 16},
                                                      {47, 165, 43, 16},
                                                      {92, 165, 43, 16},
                                                      {24, 146, 43, 16},
                                                      {70, 146, 43, 16}},
                                          .picture = {1, 17, 27, 27},
                                          .checkBox = {4, 132, 129, 10}});
// IC: 315 x 166, below the large title bar of its class (about 30 dialog
// units).
constexpr auto kWideItems = boxItems({.text = {38, 31, 270, 67},
                                      .secondLine = {38, 112, 270, 10},
                                      .buttons = {{70, 146, 54, 16},
                                                  {130, 146, 54, 16},
                                                  {190, 146, 54, 16},
                                                  {102, 126, 54, 16},
                                                  {160, 126, 54, 16}},
                                      .picture = {4, 31, 27, 27},
                                      .checkBox = {20, 102, 200, 8}});

constexpr shim::DialogTemplate box(int id, int cx, int cy,
                                   const std::array<shim::DialogItemTemplate, 12>& items) {
  return {.id = id,
          .cx = cx,
          .cy = cy,
          .style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME,
          .fontFace = u"Tahoma",
          .pointSize = 9,
          .items = items.data(),
          .itemCount = items.size()};
}

constexpr shim::DialogTemplate kDialogs[] = {
    box(kMessageBoxTemplate, 183, 137, kLandscapeItems),
    box(kMessageBoxTemplatePpc, 137, 183, kPortraitItems),
    box(kMessageBoxTemplatePpcWide, 183, 137, kLandscapeItems),
    box(kMessageBoxTemplateIc, 315, 166, kWideItems),
};

}  // namespace

std::span<const shim::DialogTemplate> messageBoxTemplates() { return kDialogs; }

}  // namespace installer::resources

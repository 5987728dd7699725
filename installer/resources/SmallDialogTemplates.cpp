// The templates of the installer's small dialogs and of the custom page (a
// page inside the wizard frame), Tahoma: the QVGA members (183 x 137 and
// 183 x 122 dialog units) and the PPC members laid out for a portrait screen
// (137 x 183 and 137 x 168). The top 15 units of a dialog stay free for the
// title bar.
#include <iterator>

#include "installer/resources/DialogTemplates.h"
#include "installer/resources/SmallDialogIds.h"
#include "shim/commctrl/StandardControls.h"

namespace installer::resources {
namespace {

// Builds a constant table of dialog templates for five popup dialogs and one wizard page, each in
// a landscape and a portrait layout. Item arrays hold the controls; dialog() wraps an array with
// the popup style, size and font, while the two wizard page entries are written out in full. All
// of it is collected in kDialogs, which smallDialogTemplates() hands out as a span. Both layouts
// of a dialog use the same control ids, so code that looks controls up by id works with either.
constexpr DWORD kText = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
// Without WS_VISIBLE the control is created but stays hidden until code shows it.
constexpr DWORD kHiddenText = WS_CHILD | SS_LEFT | SS_NOPREFIX;
// SS_NOPREFIX, here as in the other text styles, draws an ampersand in text set at run time as it
// is instead of turning it into an underline.
constexpr DWORD kCentredText = WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX;
// WS_TABSTOP lets the keyboard reach the button; the Tab order follows the order of the entries in
// the item array.
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// BS_AUTOCHECKBOX flips its own check mark on a click, so a handler needs only to read the state.
constexpr DWORD kCheckBox = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
// Image statics keep their size with SS_CENTERIMAGE.
constexpr DWORD kPicture = WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE;
// ES_MULTILINE without ES_AUTOHSCROLL wraps long lines at the control's edge. The scroll bar is
// left out here; an item that wants one adds WS_VSCROLL itself.
constexpr DWORD kReadOnlyText =
    WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_READONLY;

// DS_SETFONT makes the template's font count. Dialog units are derived from that font, so a change
// of face or point size rescales every rectangle in these tables.
constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;

// The text rows beside the icon are 10 units high and 11 apart (19, 30, 41). The two hidden rows
// have their own place below the picture, which ends at 59 + 16 = 75, so showing them at 78 and 89
// covers nothing.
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

// The parts are stacked without overlap: the text ends at 15 + 64 = 79, the list runs from 80 to
// 116 and the buttons from 119 to 135 of 137. A longer text needs its height taken from the list.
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

// The buttons use the same three slots as the files-in-use dialog: 2 to 59, 63 to 120 and 124 to
// 181 of the 183 units across.
constexpr shim::DialogItemTemplate kFileExistsItems[] = {
    item(u"Static", u"", 0, kFileExistsText, {2, 18, 179, 66}, kText),
    item(u"Button", u"Apply to all", 0, kFileExistsApplyToAll, {2, 97, 100, 12}, kCheckBox),
    item(u"Button", u"Overwrite", 0, kFileExistsOverwrite, {2, 119, 57, 16}, kButton),
    item(u"Button", u"Skip", 0, kFileExistsSkip, {63, 119, 57, 16}, kButton),
    item(u"Button", u"Rename", 0, kFileExistsRename, {124, 119, 57, 16}, kButton),
};

// The edit control fills the dialog below the title bar, from 18 to 135, leaving a margin of two
// units at the bottom.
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

// The area and unit statics lack WS_VISIBLE, so as created they draw nothing and only carry a
// rectangle; that is why the area, 2 to 104, may overlap the title. It ends just above the buttons
// at 105. Title, Back and Next have the same rectangles as on the pages in StartPageTemplates.cpp,
// so they stay put when the wizard changes pages.
constexpr shim::DialogItemTemplate kCustomPageItems[] = {
    item(u"Static", u"", 0, kCustomPageTitle, {2, 0, 180, 12}, kText),
    item(u"Static", u"", 0, kCustomPageArea, {2, 2, 180, 102}, WS_CHILD | SS_LEFT),
    item(u"Static", u"", 0, kCustomPageUnit, {10, 10, 1, 1}, WS_CHILD | SS_LEFT),
    item(u"Button", u"< Back", 0, kCustomPageBack, {95, 105, 43, 16}, kButton),
    item(u"Button", u"Next >", 0, kCustomPageNext, {139, 105, 43, 16}, kButton),
};

// ---- Portrait: what stands side by side on a landscape dialog one above the
// other where the narrow one has no room for both; the buttons at the bottom.

constexpr shim::DialogItemTemplate kPortraitAboutItems[] = {
    item(u"Static", u"", 0, kAboutIcon, {6, 21, 27, 27}, kPicture),
    item(u"Static", u"KORVAN Installer", 0, kAboutProductName, {38, 19, 97, 10}, kText),
    item(u"Static", u"", 0, kAboutVersion, {38, 30, 97, 10}, kText),
    item(u"Static", u"", 0, kAboutDate, {38, 41, 97, 10}, kText),
    item(u"Static", u"Powered by KORVAN Installer", 0, kAboutPoweredBy, {6, 62, 129, 10}, kText),
    item(u"Static", u"", kAboutPictureBitmap, kAboutPicture, {119, 74, 16, 16}, kPicture),
    item(u"Static", u"", 0, kAboutOwnVersion, {6, 92, 129, 10}, kHiddenText),
    item(u"Static", u"", 0, kAboutOwnDate, {6, 103, 129, 10}, kHiddenText),
    item(u"Static", u"", 0, kAboutNotice, {2, 140, 133, 41}, kCentredText),
};

// Three buttons still fit side by side, but only just: they span 1 to 45, 46 to 91 and 92 to 136
// of 137 units, so a longer caption has little room to grow. The list gains height, 53 units
// instead of 36.
constexpr shim::DialogItemTemplate kPortraitFilesInUseItems[] = {
    item(u"Static",
         u"The following applications are using files that need to be updated by this setup. "
         u"Close these applications and then click Retry or click Ignore to continue the "
         u"installation. If you select ignore a reboot will be required at the end of the "
         u"installation.",
         0, kFilesInUseText, {2, 15, 133, 92}, kText),
    item(u"ListBox", u"", 0, kFilesInUseList, {2, 108, 133, 53},
         WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP),
    item(u"Button", u"Exit", 0, kFilesInUseExit, {1, 165, 44, 16}, kButton),
    item(u"Button", u"Ignore", 0, kFilesInUseIgnore, {46, 165, 45, 16}, kButton),
    item(u"Button", u"Retry", 0, kFilesInUseRetry, {92, 165, 44, 16}, kButton),
};

// The height gained goes to the text, 110 units instead of 66; the check box keeps its own line
// between the text and the buttons.
constexpr shim::DialogItemTemplate kPortraitFileExistsItems[] = {
    item(u"Static", u"", 0, kFileExistsText, {2, 18, 133, 110}, kText),
    item(u"Button", u"Apply to all", 0, kFileExistsApplyToAll, {2, 143, 100, 12}, kCheckBox),
    item(u"Button", u"Overwrite", 0, kFileExistsOverwrite, {1, 165, 44, 16}, kButton),
    item(u"Button", u"Skip", 0, kFileExistsSkip, {46, 165, 45, 16}, kButton),
    item(u"Button", u"Rename", 0, kFileExistsRename, {92, 165, 44, 16}, kButton),
};

// Ends at 18 + 163 = 181 of 183, the same bottom margin as in landscape.
constexpr shim::DialogItemTemplate kPortraitReleaseNotesItems[] = {
    item(u"Edit", u"", 0, kReleaseNotesText, {2, 18, 133, 163}, kReadOnlyText),
};

// The label ends at 26 and the edit control starts at 28, as in landscape; only widths and the
// edit control's height differ.
constexpr shim::DialogItemTemplate kPortraitMissingFilesItems[] = {
    item(u"Static", u"The following files are missing:", 0, kMissingFilesLabel, {2, 16, 133, 10},
         kText),
    item(u"Edit", u"", 0, kMissingFilesText, {2, 28, 133, 153}, kReadOnlyText | WS_VSCROLL),
};

// The title may take two lines; the content area starts lower than on the
// landscape page by as much as the second line takes.
constexpr shim::DialogItemTemplate kPortraitCustomPageItems[] = {
    item(u"Static", u"", 0, kCustomPageTitle, {2, 0, 133, 19}, kText),
    item(u"Static", u"", 0, kCustomPageArea, {2, 9, 133, 140}, WS_CHILD | SS_LEFT),
    item(u"Static", u"", 0, kCustomPageUnit, {10, 10, 1, 1}, WS_CHILD | SS_LEFT),
    item(u"Button", u"< Back", 0, kCustomPageBack, {49, 151, 43, 16}, kButton),
    item(u"Button", u"Next >", 0, kCustomPageNext, {93, 151, 43, 16}, kButton),
};

// N is deduced from the array, so the item count follows when a control is added or removed. The
// template refers to the array instead of holding the items, so the array must have static
// storage, as the ones above do.
template <std::size_t N>
constexpr shim::DialogTemplate dialog(int id, std::u16string_view title,
                                      const shim::DialogItemTemplate (&items)[N],
                                      bool portrait = false) {
  // The flag picks only the size, 183 x 137 or 137 x 183, and must match the items passed.
  // Portrait items without it would have buttons at y = 165 in a dialog 137 units high.
  return {.id = id,
          .cx = portrait ? 137 : 183,
          .cy = portrait ? 183 : 137,
          .style = kDialogStyle,
          .title = title,
          .fontFace = u"Tahoma",
          .pointSize = 9,
          .items = items,
          .itemCount = N};
}

// The custom page can't go through dialog(), which sets a captioned popup style and the full
// dialog height. It is a child window with DS_CONTROL, so that the keyboard can move between its
// controls and the parent dialog's. Its height is the dialog height less the 15 units of the title
// bar: 137 - 15 = 122 and 183 - 15 = 168.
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
    dialog(kAboutTemplatePpc, u"KORVAN Installer", kPortraitAboutItems, true),
    dialog(kFilesInUseTemplatePpc, u"File in Use", kPortraitFilesInUseItems, true),
    dialog(kFileExistsTemplatePpc, u"File Exists", kPortraitFileExistsItems, true),
    dialog(kReleaseNotesTemplatePpc, u"Release Notes", kPortraitReleaseNotesItems, true),
    dialog(kMissingFilesTemplatePpc, u"Details", kPortraitMissingFilesItems, true),
    {.id = kCustomPageTemplatePpc,
     .cx = 137,
     .cy = 168,
     .style = WS_CHILD | DS_SETFONT | DS_CONTROL,
     .title = u"KORVAN Installer",
     .fontFace = u"Tahoma",
     .pointSize = 9,
     .items = kPortraitCustomPageItems,
     .itemCount = std::size(kPortraitCustomPageItems)},
};

}  // namespace

// The span views the constant array, which lives as long as the program, so callers may keep it or
// pointers into it. A template added to kDialogs is included without a change here.
std::span<const shim::DialogTemplate> smallDialogTemplates() { return kDialogs; }

}  // namespace installer::resources

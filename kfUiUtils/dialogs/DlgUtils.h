// The toolkit's shared services for dialogs: classifying and wrapping child
// controls, the process-wide window stack and message-box owner, the dialog
// depth, the shared dialog fonts, reloading a layout from the template of
// another screen class, stretching on non-standard screens, list-view column
// widths across a relayout, the dialog-size report, mark bitmaps and image
// lists.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "kfUiUtils/dialogs/ScreenMetrics.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "shim/mfc/Dialog.h"
#include "shim/mfc/GdiWrappers.h"

namespace kfUiUtils {

// ---- Classifying and wrapping child controls

enum ControlKind : std::int32_t {
  ControlKindText = 0,         // "static" with text
  ControlKindImage = 1,        // "static" picture
  ControlKindFramedImage = 2,  // "static" picture with style bit 0x800
  ControlKindPushButton = 3,   // "Button" style 0 or 1
  ControlKindRadioButton = 4,  // "Button" style 4 or 9
  ControlKindCheckBox = 5,     // "Button" style 2, 3, 5 or 6
  ControlKindGroupBox = 6,     // "Button" style 7
  ControlKindOwnerDrawn = 7,   // "Button" style 11, user data 0 or 11
  ControlKindEdit = 8,
  ControlKindComboBox = 9,
  ControlKindListBox = 10,
  ControlKindListView = 11,
  ControlKindTreeView = 12,
  ControlKindToolbar = 13,
  ControlKindMapControl = 14,
  ControlKindProgressBar = 15,
  ControlKindTrackBar = 16,
  ControlKindDialog = 17,
  ControlKindOther = 18,
};

ControlKind classifyWindow(HWND window);

// A child that no object of the calling thread holds yet gets the toolkit's
// object for its kind; false when it stays as it was.
bool wrapControl(CWnd& dialog, HWND child);
// wrapControl for every direct child, in window order.
void wrapChildControls(CWnd& dialog);
// The pictures a QVGA template gives its image statics, at the screen's
// scale, as its controls and text are (nothing at 100 %); run before the
// dialog gives a static a picture of its own, which it makes for its place.
void scaleTemplatePictures(HWND dialog);

enum class ItemsMode { Enable = 0, Disable = 1, Hide = 2, EnableAndShow = 3 };
// Applies the mode to each control of a non-zero id. Every control found is
// changed; false when the dialog or list is missing, the count is not
// positive, the mode is unknown or any control is missing.
bool applyToItems(HWND dialog, const int* ids, int count, int mode);

// ---- Bitmaps of the screen class

// LoadBitmap from the calling thread's resource module; true on success.
bool loadBitmapResource(CBitmap& bitmap, UINT id);

// The set's bitmap for the current screen class, from the module (null: the
// calling thread's resource module), else from the program's own. The
// resources keep the QVGA members only: a member they lack is replaced by the
// QVGA one, scaled by scalePercent (by default the screen's scale, so that it
// grows and shrinks with the controls and the text), and the missing id is
// logged once per process. Null when even the QVGA member cannot be loaded.
// The caller owns the bitmap.
HBITMAP loadBitmapOfClass(const BitmapSet& set, HINSTANCE module = nullptr,
                          int scalePercent = screenScalePercent());
bool loadBitmapOfClass(CBitmap& bitmap, const BitmapSet& set,
                       int scalePercent = screenScalePercent());

// A tap on an editable control: a button-down remembers the window and
// answers false; the button-up answers true when it lands on the remembered
// window (an edit without ES_READONLY, or the edit field of a CBS_DROPDOWN
// combo box) and forgets it in every case.
bool isKeyboardTap(const MSG& message);

// ---- Owners, depth and the user-interface thread

// The window stack (the owners of message boxes), safe from any thread.
void pushOnWindowStack(HWND window);
void removeFromWindowStack(HWND window);
// Drops entries that are no longer windows; the top, or null.
HWND topOfWindowStack();
// The top of the stack, else the default owner, else the desktop window.
HWND getMessageBoxOwner();
void setDefaultOwnerWindow(HWND window);
HWND getDefaultOwnerWindow();

// Adds or takes one; a depth below 0 is reported and kept. The new depth.
int changeDialogDepth(bool up);
int getDialogDepth();

void rememberUiThread();
bool isUiThread();
bool sameThreadWindows(HWND a, HWND b);

// A focused combo box whose list is down gets VK_RETURN; true when it did.
bool closeDroppedCombo();
HMODULE coredllModule();

// ---- Geometry

SIZE measureText(HDC dc, const char16_t* text, int length);
RECT scaleRect(const RECT& rect, int xNumerator, int xDenominator, int yNumerator,
               int yDenominator);
// On a non-standard screen: stretchToTarget.
void stretchDialog(HWND dialog, const RECT* target, const SIZE* templateSize, bool fullHeight);
// Every child scaled from the template size (null: the dialog's client size)
// to the target (null: the screen, below the title bar unless fullHeight; a
// child dialog's target is in its parent's client coordinates), the dialog
// moved there and told with message 41833. Nothing when the sizes are equal.
// How a template of another screen class is laid out on any screen.
// A dialog that draws a title bar of barHeight pixels across its top (0:
// none) keeps as many of the template's top rows for it as the bar takes of
// a template of its class at its density; they become the bar's height and
// the rest of the template fills the target below it, so that no control
// lies under the bar and none leaves a gap below it.
void stretchToTarget(HWND dialog, const RECT* target, const SIZE* templateSize, bool fullHeight,
                     int barHeight = 0);
// Width and height in dialog units; {0, 0} when the module lacks it.
SIZE getTemplateSize(HINSTANCE instance, UINT templateId);
// That size in the window's pixels; {0, 0} when the template is missing.
SIZE getTemplatePixelSize(HINSTANCE instance, UINT templateId, HWND window);
// The member of the set for the current screen class; when the module lacks
// it, the QVGA member (one log line naming both, once per process).
UINT availableTemplateId(const TemplateIdSet& set, HINSTANCE instance);

// ---- The dialog font

// Read once from a hidden dialog made from the message box's template of the
// current class (the QVGA member when the class's is missing), at the
// screen's scale (ScreenMetrics.h): where the class's templates do not fit
// the screen as they are, they are laid out on it, and the text grows or
// shrinks with them.
const LOGFONTW& getDialogLogFont();
HFONT getBoldDialogFont();
HFONT getNormalDialogFont();
// Bold or normal as the UI state's bold-font flag says.
HFONT getDialogFont();
// The font on the dialog (redrawn) and on every direct child but "Dialog"
// ones; tab controls share one font of their own. Stores bold as the flag.
void applyDialogFont(HWND dialog, bool bold);

// ---- Layout from another template

// Moves the dialog's children to the places their ids have in the template
// (the buttons of its title bar stay: the ids isTitleBarButton answers true
// for; null for a dialog without one); on a non-standard screen, or for a
// template that does not fit the dialog as it is (otherClass), the template
// is first stretched to the dialog (full height as `stretch` says, leaving a
// title bar its rows). A child the template lacks is reported when its id is
// above 99 and not quiet.
void relayoutFromTemplate(CWnd& dialog, UINT templateId, bool stretch, bool quiet,
                          const std::function<bool(int id)>& isTitleBarButton = {},
                          bool otherClass = false);

// The list views among a dialog's direct children and their column widths as
// whole percentages of their client width; put back at destruction.
class ColumnWidthKeeper {
 public:
  explicit ColumnWidthKeeper(HWND dialog);
  ~ColumnWidthKeeper();
  ColumnWidthKeeper(const ColumnWidthKeeper&) = delete;
  ColumnWidthKeeper& operator=(const ColumnWidthKeeper&) = delete;

 private:
  struct ListColumns {
    HWND list;
    std::vector<int> percentages;
  };
  std::vector<ListColumns> lists_;
};

// Pre-release builds only: a box when the template's size differs from the
// required one.
void reportDialogSize(HINSTANCE instance, UINT templateId, int requiredWidth, int requiredHeight);

// ---- Bitmaps

// The check or radio mark of flags 0x4, 0x100, 0x200, 0x400 (see the table
// in the source), through loadBitmapOfClass; true when loaded.
bool checkMarkBitmap(CBitmap& bitmap, UINT flags);
// The mark's bitmap set.
BitmapSet checkMarkBitmaps(UINT flags);
// Fits the bitmap into the list's image size on the mask colour (-1: colour
// 2) and adds it, or replaces the image at index; the index, -1 on failure.
// The list is created at the bitmap's size when it has no handle.
int addBitmapToImageList(CImageList& list, HBITMAP bitmap, COLORREF maskColour, bool masked,
                         int index);
int addBitmapResourceToImageList(CImageList& list, UINT bitmapId, HINSTANCE instance,
                                 COLORREF maskColour, bool masked, int index);

// Puts the process-wide values of this file back as at start (tests).
void resetDialogUtilsForTests();

}  // namespace kfUiUtils

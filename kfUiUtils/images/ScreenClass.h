// Screen classes: which member of each dialog template and bitmap set fits the
// screen, the nominal screen size of a class, and the dialog sizes each class
// requires.
#pragma once

#include <array>
#include <cstdint>

#include "shim/gdi/GdiTypes.h"
#include "shim/kernel/Types.h"

namespace kfUiUtils {

enum ScreenClass : std::int32_t {
  ScreenClassPpc = 0,      // width 240, 480 or 600
  ScreenClassQvga = 1,     // width 320, nominal 320 x 240
  ScreenClassIc = 2,       // nominal 1280 x 800; never read from the screen
  ScreenClassPpcWide = 3,  // width 640 or 800
};

// "PPC", "QVGA", "IC", "PPC Wide"; "" for any other value.
const char16_t* screenClassName(std::int32_t screenClass);

// The class of a screen width: 320 QVGA, 240, 480 and 600 PPC, 640 and 800 PPC
// Wide; any other width gives PPC and is reported (DBGCHK) the first time it
// is seen in the process, not at every dialog and paint that asks.
std::int32_t screenClassOfWidth(int width);
// The class of the screen, read anew on every call.
std::int32_t getScreenClass();
// PPC or PPC Wide.
bool isPpcFamilyScreen();

// True unless width x height is 76800, 307200 or 614400 pixels.
bool isNonStandardScreenSize(int width, int height);
// isNonStandardScreenSize of the screen at the first call, kept for the
// process (a rotation later changes nothing).
bool isNonStandardScreen();

// {0, 0, width, height} of the screen.
RECT getScreenRect();
// The horizontal and vertical resolution of a screen DC at the first call,
// kept for the process.
SIZE getScreenDpi();

// PPC and PPC Wide: the real screen size; QVGA 320 x 240; IC 1280 x 800; any
// other value is reported and gives 0 x 0.
SIZE getNominalScreenSize(std::int32_t screenClass);
SIZE getNominalScreenSizeOfCurrentClass();

// A bitmap set: the ids {QVGA, PPC and PPC Wide, IC}. The program's resources
// hold the QVGA members; DlgUtils' loadBitmapOfClass stands the QVGA member in
// for one the resources lack.
using BitmapSet = std::array<UINT, 3>;

// A resource triple {QVGA, PPC and PPC Wide, IC}: the member for the class.
template <typename T>
const T& pickByScreenClass(const std::array<T, 3>& triple, std::int32_t screenClass) {
  switch (screenClass) {
    case ScreenClassQvga:
      return triple[0];
    case ScreenClassIc:
      return triple[2];
    default:
      return triple[1];
  }
}
template <typename T>
const T& pickByScreenClass(const std::array<T, 3>& triple) {
  return pickByScreenClass(triple, getScreenClass());
}

// The template ids of one dialog, a {flag, id} pair per class in the order
// PPC, PPC Wide, QVGA, IC. The flags are carried, not consulted.
struct TemplateIdSet {
  struct Entry {
    std::uint32_t flag = 0;
    std::uint32_t id = 0;
  };
  Entry ppc;
  Entry ppcWide;
  Entry qvga;
  Entry ic;
};
// QVGA, IC and PPC Wide their own id; PPC and any other value the PPC id.
std::uint32_t templateForScreenClass(const TemplateIdSet& set, std::int32_t screenClass);
std::uint32_t templateForScreenClass(const TemplateIdSet& set);

// Stores the class in the global UI state.
void setCurrentScreenClass(std::int32_t screenClass);

// The size in dialog units a dialog template of the class must have: a plain
// dialog's, or a property page's. 0 x 0 for an unknown class.
SIZE getRequiredDialogSize(std::int32_t screenClass, bool propertyPage);

namespace detail {
// Forgets the kept screen answers (the toolkit's test reset).
void forgetKeptScreenAnswers();
}  // namespace detail

}  // namespace kfUiUtils

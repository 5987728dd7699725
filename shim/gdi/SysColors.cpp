// System colours: a classic grey scheme, changed by SetSysColors.
#include <array>
#include <mutex>

#include "shim/gdi/Gdi.h"
#include "shim/gdi/GdiObjects.h"
#include "shim/kernel/Errors.h"

namespace shim::gdi {
namespace {

// A value's place in the array is its COLOR_ index, so the rows must stay in index order. Leaving
// one out would still compile, but would shift the later colours and leave the last entry zero,
// which is black.
struct Colors {
  std::mutex lock;
  std::array<COLORREF, SYS_COLOR_COUNT> values{
      RGB(192, 192, 192),  // COLOR_SCROLLBAR
      RGB(0, 128, 128),    // COLOR_BACKGROUND
      RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
      RGB(128, 128, 128),  // COLOR_INACTIVECAPTION
      RGB(192, 192, 192),  // COLOR_MENU
      RGB(255, 255, 255),  // COLOR_WINDOW
      RGB(0, 0, 0),        // COLOR_WINDOWFRAME
      RGB(0, 0, 0),        // COLOR_MENUTEXT
      RGB(0, 0, 0),        // COLOR_WINDOWTEXT
      RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
      RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
      RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
      RGB(128, 128, 128),  // COLOR_APPWORKSPACE
      RGB(0, 0, 128),      // COLOR_HIGHLIGHT
      RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
      RGB(192, 192, 192),  // COLOR_BTNFACE
      RGB(128, 128, 128),  // COLOR_BTNSHADOW
      RGB(128, 128, 128),  // COLOR_GRAYTEXT
      RGB(0, 0, 0),        // COLOR_BTNTEXT
      RGB(192, 192, 192),  // COLOR_INACTIVECAPTIONTEXT
      RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
      RGB(0, 0, 0),        // COLOR_3DDKSHADOW
      RGB(224, 224, 224),  // COLOR_3DLIGHT
      RGB(0, 0, 0),        // COLOR_INFOTEXT
      RGB(255, 255, 225),  // COLOR_INFOBK
      RGB(192, 192, 192),  // COLOR_STATIC
      RGB(0, 0, 0),        // COLOR_STATICTEXT
      RGB(0, 0, 128),      // COLOR_GRADIENTACTIVECAPTION
      RGB(128, 128, 128),  // COLOR_GRADIENTINACTIVECAPTION
  };
};

Colors& colors() {
  static Colors* instance = new Colors;
  return *instance;
}

// The index without the device's flag; -1 when out of range.
int plainIndex(int index) {
  index &= ~SYS_COLOR_INDEX_FLAG;
  return index >= 0 && index < SYS_COLOR_COUNT ? index : -1;
}

}  // namespace

// An index out of range gives 0, which a caller cannot tell from a real black; no error is set.
COLORREF sysColor(int index) {
  index = plainIndex(index);
  if (index < 0) return 0;
  Colors& c = colors();
  std::lock_guard lock(c.lock);
  return c.values[static_cast<std::size_t>(index)];
}

}  // namespace shim::gdi

DWORD GetSysColor(int index) { return shim::gdi::sysColor(index); }

BOOL SetSysColors(int count, const int* indexes, const COLORREF* values) {
  using namespace shim::gdi;
  if (count < 0 || (count > 0 && (indexes == nullptr || values == nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // All indexes are checked before the first write, so one bad index leaves every colour as it
  // was.
  for (int i = 0; i < count; ++i) {
    if (plainIndex(indexes[i]) < 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  {
    Colors& c = colors();
    std::lock_guard lock(c.lock);
    for (int i = 0; i < count; ++i) {
      // Only the three colour bytes are kept: 0x02FF0000 is stored as 0x00FF0000. If an index
      // appears twice, the later value wins.
      c.values[static_cast<std::size_t>(plainIndex(indexes[i]))] = values[i] & 0xFFFFFF;
    }
  }
  // Runs after the colour lock is released, because the hook may read colours through sysColor,
  // which takes that lock again and would otherwise block on it. A count of 0 succeeds without a
  // notification.
  if (count > 0) notifySysColorChange();
  return TRUE;
}

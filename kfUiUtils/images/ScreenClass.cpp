/*
 * Sorts the screen into a few layout classes by its width and answers questions that follow from
 * the class: which template to use, the nominal screen size and the required dialog size. The
 * class is worked out from the system metrics at each request, while the non-standard flag and the
 * resolution are computed once and kept. The kept answers and the list of widths already reported
 * sit in one process-wide record behind a mutex. Functions without a class argument ask for the
 * current class and pass it to the variant that takes one.
 */
#include "kfUiUtils/images/ScreenClass.h"

#include <mutex>
#include <optional>
#include <set>

#include "kfUiUtils/dialogs/UiState.h"
#include "platform/DeviceDetection.h"
#include "shim/gdi/Gdi.h"
#include "shim/kernel/SystemInfo.h"
#include "shim/user/Painting.h"
#include "zelutils/DbgChk.h"

namespace kfUiUtils {
namespace {

// State shared by the whole process; lock must be held for any access to the other fields. An
// empty optional means the question has not been asked yet.
struct KeptAnswers {
  std::mutex lock;
  std::optional<bool> nonStandard;
  std::optional<SIZE> dpi;
  // Widths of no class that were reported: each once, not at every paint.
  std::set<int> reportedWidths;
};

// Built on first use, so it is ready even if asked during static initialisation, and the language
// makes that first construction thread-safe.
KeptAnswers& kept() {
  static KeptAnswers answers;
  return answers;
}

// Metrics are fetched at each call, so a rotation shows in the class and in the screen rectangle
// at once.
int screenWidth() { return platform::getSystemMetrics(SM_CXSCREEN); }
int screenHeight() { return platform::getSystemMetrics(SM_CYSCREEN); }

}  // namespace

const char16_t* screenClassName(std::int32_t screenClass) {
  switch (screenClass) {
    case ScreenClassPpc:
      return u"PPC";
    case ScreenClassQvga:
      return u"QVGA";
    case ScreenClassIc:
      return u"IC";
    case ScreenClassPpcWide:
      return u"PPC Wide";
    default:
      return u"";
  }
}

std::int32_t screenClassOfWidth(int width) {
  switch (width) {
    case 320:
      return ScreenClassQvga;
    // A 240-wide portrait screen is laid out as the PPC class, whose
    // templates and bitmaps stand in for it.
    case 240:
    case 480:
    case 600:
      return ScreenClassPpc;
    case 640:
    case 800:
      return ScreenClassPpcWide;
    default: {
      KeptAnswers& answers = kept();
      std::unique_lock lock(answers.lock);
      // insert tells whether the width is new, so a width such as 1024 is reported once and gives
      // PPC every time.
      const bool first = answers.reportedWidths.insert(width).second;
      // Released before reporting, so the report does not run with the lock held and other threads
      // are not kept waiting.
      lock.unlock();
      if (first) DBGCHK("A screen width of no screen class");
      return ScreenClassPpc;
    }
  }
}

std::int32_t getScreenClass() { return screenClassOfWidth(screenWidth()); }

bool isPpcFamilyScreen() {
  const std::int32_t screenClass = getScreenClass();
  return screenClass == ScreenClassPpc || screenClass == ScreenClassPpcWide;
}

// Only the product counts, so orientation makes no difference: 320 x 240 and 240 x 320 are both
// 76800 and standard, while 800 x 480 is 384000 and is not.
bool isNonStandardScreenSize(int width, int height) {
  const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
  return pixels != 76800 && pixels != 307200 && pixels != 614400;
}

bool isNonStandardScreen() {
  KeptAnswers& answers = kept();
  // Held while the answer is computed, so two first callers cannot both fill it in.
  std::lock_guard lock(answers.lock);
  if (!answers.nonStandard) {
    answers.nonStandard = isNonStandardScreenSize(screenWidth(), screenHeight());
  }
  return *answers.nonStandard;
}

RECT getScreenRect() { return RECT{0, 0, screenWidth(), screenHeight()}; }

SIZE getScreenDpi() {
  KeptAnswers& answers = kept();
  std::lock_guard lock(answers.lock);
  if (!answers.dpi) {
    HDC screen = GetDC(nullptr);
    answers.dpi = SIZE{GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(screen, LOGPIXELSY)};
    ReleaseDC(nullptr, screen);
  }
  return *answers.dpi;
}

// The two PPC classes cover several real sizes and take the screen's own; the others have a fixed
// size that does not depend on the screen in use.
SIZE getNominalScreenSize(std::int32_t screenClass) {
  switch (screenClass) {
    case ScreenClassPpc:
    case ScreenClassPpcWide:
      return SIZE{screenWidth(), screenHeight()};
    case ScreenClassQvga:
      return SIZE{320, 240};
    case ScreenClassIc:
      return SIZE{1280, 800};
    default:
      DBGCHK("");
      return SIZE{0, 0};
  }
}

SIZE getNominalScreenSizeOfCurrentClass() { return getNominalScreenSize(getScreenClass()); }

std::uint32_t templateForScreenClass(const TemplateIdSet& set, std::int32_t screenClass) {
  switch (screenClass) {
    case ScreenClassQvga:
      return set.qvga.id;
    case ScreenClassIc:
      return set.ic.id;
    case ScreenClassPpcWide:
      return set.ppcWide.id;
    default:
      return set.ppc.id;
  }
}

std::uint32_t templateForScreenClass(const TemplateIdSet& set) {
  return templateForScreenClass(set, getScreenClass());
}

// The stored value does not influence getScreenClass, which goes by the screen width.
void setCurrentScreenClass(std::int32_t screenClass) { uiState().currentScreenClass = screenClass; }

// A property page must be less high than a plain dialog of the same class, with the same width:
// 168 against 183 units for PPC, for example.
SIZE getRequiredDialogSize(std::int32_t screenClass, bool propertyPage) {
  switch (screenClass) {
    case ScreenClassPpc:
      return propertyPage ? SIZE{137, 168} : SIZE{137, 183};
    case ScreenClassQvga:
    case ScreenClassPpcWide:
      return propertyPage ? SIZE{183, 122} : SIZE{183, 137};
    case ScreenClassIc:
      return propertyPage ? SIZE{315, 153} : SIZE{315, 166};
    default:
      return SIZE{0, 0};
  }
}

namespace detail {

// Clearing under the lock makes the next caller ask the system again, and unknown widths are
// reported once more.
void forgetKeptScreenAnswers() {
  KeptAnswers& answers = kept();
  std::lock_guard lock(answers.lock);
  answers.nonStandard.reset();
  answers.dpi.reset();
  answers.reportedWidths.clear();
}

}  // namespace detail

}  // namespace kfUiUtils

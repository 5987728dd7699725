/*
 * Puts the toolkit's process-wide values back by calling the reset function of each part that
 * keeps some, and by setting three fields of the shared UI state directly.
 */
#include "kfUiUtils/ToolkitTesting.h"

#include "kfUiUtils/controls/AutoDeleteButton.h"
#include "kfUiUtils/controls/KeyboardEdit.h"
#include "kfUiUtils/controls/ZelComboBox.h"
#include "kfUiUtils/controls/ZelListCtrl.h"
#include "kfUiUtils/dialogs/DlgPainter.h"
#include "kfUiUtils/dialogs/DlgUtils.h"
#include "kfUiUtils/dialogs/DrawFuncs.h"
#include "kfUiUtils/dialogs/ScreenMetrics.h"
#include "kfUiUtils/dialogs/Titlebar.h"
#include "kfUiUtils/dialogs/UiState.h"
#include "kfUiUtils/dialogs/WaitCursor.h"
#include "kfUiUtils/dialogs/WndFuncs.h"
#include "kfUiUtils/images/FontCoverage.h"
#include "kfUiUtils/images/ScreenClass.h"
#include "kfUiUtils/keyboard/KeyboardSetup.h"

namespace kfUiUtils {

// A part that gains a new process-wide value needs its reset called here too, or the value leaks
// from one test into the next.
void resetToolkitStateForTesting() {
  resetWaitCursorForTests();
  // Frees only buttons whose windows are already destroyed; one with a living window stays and
  // still counts in liveCount().
  deleteReleasedButtons();
  resetDialogUtilsForTests();
  resetTitlebarForTests();
  detail::forgetPainterState();
  detail::forgetKeptScreenAnswers();
  detail::forgetScreenScale();
  detail::forgetTileBitmap();
  detail::forget3DHost();
  detail::forgetComboState();
  detail::forgetSavedPasswordCharacter();
  resetFontLinksForTesting();
  resetListGuardForTests();
  uiState().currentScreenClass = -1;
  uiState().clickSound = true;
  uiState().screenLost = false;
  keyboard::detail::forgetKeyboardSetup();
}

}  // namespace kfUiUtils

// The one reset of the toolkit's process-wide values, for tests: each test of
// the toolkit starts from the state of a fresh process. Never called by the
// program itself.
#pragma once

namespace kfUiUtils {

// The painter's background and colour scheme (3), the kept screen answers,
// the tile bitmap, the 3D host and its pause counter, and the UI state's
// screen class, click-sound and screen-lost flags, the combo boxes' list state and the
// keyboard edits' saved password character, the soft keyboard's
// resource module, settings and key sets; the released wrapped buttons
// deleted.
void resetToolkitStateForTesting();

}  // namespace kfUiUtils

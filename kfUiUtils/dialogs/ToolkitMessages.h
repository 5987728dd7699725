// The window messages the toolkit sends and posts.
#pragma once

#include "shim/kernel/Types.h"

namespace kfUiUtils {

// To the field application's 3D window: pause its drawing (wParam passed
// through), resume it, and tell it a toolkit window was activated.
inline constexpr UINT kMessagePause3D = 41844;
inline constexpr UINT kMessageResume3D = 41845;
inline constexpr UINT kMessage3DActivated = 41855;
// Posted to the owner of a popup menu once trackMenuPaused has tracked it.
inline constexpr UINT kMessageMenuTracked = 41875;

}  // namespace kfUiUtils

// Shortening a path so that it fits the width of a window.
#pragma once

#include "shim/user/Windows.h"
#include "zelutils/zeltext/CowString.h"

namespace zelutils {

// The path ("/" read as "\") fitted to 90 % of the window's client width in
// the window's font: the first folder of three or more characters becomes
// "..." and the folders behind it are folded into it, one at a time, while
// the text is too wide; the last element always stays. Without keepFileName
// the file name is cut first (the path up to and including its last "\").
// A path holding "..." comes back as it is; no window, an empty path or a
// window without width gives the path unshortened.
CowString compactPathToWidth(HWND window, const CowString& path, bool keepFileName);

}  // namespace zelutils

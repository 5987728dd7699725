// The window stand-in's one start-up call.
#pragma once

namespace shim {

// Registers every built-in window class (the common controls included) that
// is not registered yet, and, once per process, the functions "coredll.dll"
// answers by name ("SHGetFileInfo" and the
// "ImageList_" calls). The class library's start-up and every
// window test fixture call it, after each reset of the window stand-in too.
void initWindowStandIn();

}  // namespace shim

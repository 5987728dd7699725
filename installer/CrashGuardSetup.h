// The crash guard of the program's user-interface thread as main() sets it
// up: every window procedure call and the application's whole run inside the
// user-interface guard (zelutils::UiGuardScope, mode 0). A processor fault or
// a C++ exception escaping either is logged ("APPCRASH ..."), dumped into the
// data folder and ends the process with zelutils::kCrashExitCode.
#pragma once

#include <cstdint>

#include "zelutils/zeltext/CowString.h"

namespace installer {

// The guard site of every window procedure call.
inline constexpr const char* kWindowProcedureGuardSite = "DlgBase";
inline constexpr int kWindowProcedureGuardLine = 1313;

// Sets the window core's procedure guard: each call runs in its own
// user-interface guard, and a C++ exception leaving the procedure is that
// guard's crash, handled before it unwinds the procedure's callers (the
// class library's loops, another window's handler, a worker's question).
void guardWindowProcedures();

// shim::mfc::runApplication inside the guard of the user-interface thread's
// work (site "main"); its exit code.
std::int32_t runGuardedApplication(const zelutils::CowString& commandText);

}  // namespace installer

// Internal consistency checks. A failed check is reported and the program
// goes on; the caller then returns its failure value.
//
//   if (index >= count) { DBGCHK(""); return false; }
#pragma once

namespace zelutils {

// Reports a failed check through the assertion hook (AssertionHook.h), which
// the diagnostic log connects to its "DBGCHK" line and flush.
void dbgchkReport(const char* sourceFile, int line, const char* message);

}  // namespace zelutils

#define DBGCHK(message) ::zelutils::dbgchkReport(__FILE__, __LINE__, (message))

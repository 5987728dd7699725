// Internal consistency checks, the one assertion report of the system. A
// failed check is logged ("DBGCHK <message> <source file>:<line>"), the log is
// flushed, and the program goes on; the caller then returns its failure value.
//
//   if (index >= count) { DBGCHK(""); return false; }
#pragma once

namespace zelutils {

// Hands the report to the assertion hook (AssertionHook.h), which by default
// is the process log's report (Logger::reportCheck).
void dbgchkReport(const char* sourceFile, int line, const char* message);

}  // namespace zelutils

#define DBGCHK(message) ::zelutils::dbgchkReport(__FILE__, __LINE__, (message))

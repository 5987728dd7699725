// Where DBGCHK reports go (DbgChk.h). By default they go to the process log;
// tests install a hook of their own to count reports instead.
#pragma once

namespace zelutils {

using AssertionHook = void (*)(const char* sourceFile, int line, const char* message);

// Installs the hook; nullptr restores the default, the process log's report.
// The hook may be called from any thread and receives a non-null message.
void setAssertionHook(AssertionHook hook);

}  // namespace zelutils

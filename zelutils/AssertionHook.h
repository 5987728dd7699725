// Reports of broken assumptions in the foundation library (a caller's bad
// argument, a length above a capacity). The library repairs what it can and
// goes on; the report goes to a replaceable hook, which the diagnostic log
// connects to its assertion report.
#pragma once

namespace zelutils {

using AssertionHook = void (*)(const char* sourceFile, int line, const char* message);

// Installs the hook; nullptr restores the default, which writes the report to
// the debugger output. The hook may be called from any thread.
void setAssertionHook(AssertionHook hook);

void reportAssertion(const char* sourceFile, int line, const char* message);

}  // namespace zelutils

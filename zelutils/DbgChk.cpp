#include "zelutils/DbgChk.h"

#include "zelutils/AssertionHook.h"

namespace zelutils {

void dbgchkReport(const char* sourceFile, int line, const char* message) {
  reportAssertion(sourceFile, line, message ? message : "");
}

}  // namespace zelutils

/*
 * Checks how faults and raised exceptions pass through shim::FaultScope. A scope pairs a filter,
 * which inspects the exception and answers whether to take it, with a handler that runs once its
 * own filter accepts. The death tests fault in a child process and judge it by exit code, signal
 * and standard error, while the last test raises a hand-made record in-process.
 */
#include "shim/kernel/Faults.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/Crashes.h"

namespace {

// A scope whose filter reports the code on standard error and ends the
// process with 7.
void reportCodeOf(void (*fault)()) {
  shim::FaultScope scope(
      [](EXCEPTION_POINTERS& pointers) {
        std::fprintf(stderr, "code %08X\n", pointers.ExceptionRecord->ExceptionCode);
        return EXCEPTION_EXECUTE_HANDLER;
      },
      [](EXCEPTION_POINTERS&) { shim::terminateProcessAtOnce(7); });
  // The handler ends the process, so for a fault that is caught this call does not return.
  fault();
}

TEST(FaultsDeathTest, SignalsBecomeThePlatformsExceptionCodes) {
  struct Case {
    const char* name;
    void (*fault)();
    const char* code;
  };
  const Case cases[] = {
      {"null write", testsupport::writeThroughNull, "C0000005"},
      {"integer division", [] { std::printf("%d", testsupport::divideByZero()); }, "C0000094"},
      {"illegal instruction", [] { __builtin_trap(); }, "C000001D"},
      {"abort", [] { std::abort(); }, "40000015"},
      {"stack overflow", testsupport::overflowTheStack, "C00000FD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(reportCodeOf(c.fault), ::testing::ExitedWithCode(7),
                std::string("code ") + c.code + "\n");
  }
}

// The filter declines, so the handler and its exit code 3 must not be reached: the child has to
// die of SIGSEGV itself.
TEST(FaultsDeathTest, AFaultNoScopeHandlesEndsTheProcessAsTheHostWould) {
  EXPECT_EXIT(
      {
        shim::FaultScope scope([](EXCEPTION_POINTERS&) { return EXCEPTION_CONTINUE_SEARCH; },
                               [](EXCEPTION_POINTERS&) { std::exit(3); });
        testsupport::writeThroughNull();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(Faults, ScopesAreAskedFromTheInnermostOutAndEndInReverse) {
  std::vector<std::string> asked;
  DWORD handledCode = 0;
  shim::FaultScope outer(
      [&](EXCEPTION_POINTERS&) {
        asked.push_back("outer");
        return EXCEPTION_EXECUTE_HANDLER;
      },
      [&](EXCEPTION_POINTERS& pointers) { handledCode = pointers.ExceptionRecord->ExceptionCode; });
  EXCEPTION_RECORD record{};
  record.ExceptionCode = 0xE06D7363;
  CONTEXT context{};
  EXCEPTION_POINTERS pointers{&record, &context};
  {
    shim::FaultScope inner(
        [&](EXCEPTION_POINTERS&) {
          asked.push_back("inner");
          return EXCEPTION_CONTINUE_SEARCH;
        },
        [&](EXCEPTION_POINTERS&) { asked.push_back("inner handler"); });
    // raise starts at the inner scope, whose filter passes, then asks the outer one, which
    // accepts. Control comes back here, and "inner handler" must be missing from the list.
    inner.raise(pointers);
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"inner", "outer"}));
  EXPECT_EQ(handledCode, 0xE06D7363u);
  EXPECT_FALSE(shim::isDebuggerAttached());
  // An index equal to kMaxRegisters gets "?" and not a null pointer.
  EXPECT_STREQ(shim::contextRegisterName(CONTEXT::kMaxRegisters), "?");
}

}  // namespace

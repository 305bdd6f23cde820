// The crash handlers' test-only calls, stood in for in a build without the test hooks, so that the tests that make
// them are built there too and skip with the reason instead of leaving the list.
#pragma once

#include <cstdlib>

#include "foundation/base/crash_dump.h"
#include "foundation/base/crash_guard.h"
#include "foundation/base/crash_symbols.h"
#include "support/test_hooks_needed.h"

#ifndef KORVEL_TEST_HOOKS
// Nothing to forget: a test that skipped crashed nothing. A no-op, so that
// a fixture may call it in a TearDown that runs after its SetUp skipped.
inline void ResetCrashHandlersForTest() {}

// The others are reached only by a test that did not skip first: said at
// once, instead of a fault or a helper that never comes.
inline void TriggerTestFault()
{
    KorvelTest::ExpectTestHooks("TriggerTestFault");
}
[[noreturn]] inline void ThrowTestException()
{
    KorvelTest::ExpectTestHooks("ThrowTestException");
    std::abort();
}
inline void SetCrashSymbolHelperForTest(const char*)
{
    KorvelTest::ExpectTestHooks("SetCrashSymbolHelperForTest");
}
inline void SetCrashSymbolAnswerLimitForTest(int)
{
    KorvelTest::ExpectTestHooks("SetCrashSymbolAnswerLimitForTest");
}
#endif

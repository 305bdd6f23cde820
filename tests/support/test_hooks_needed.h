// Whether the programs of this build hold the test hooks, and the skip of a test that needs them.
#pragma once

#include <gtest/gtest.h>

namespace KorvelTest {

// One switch builds the whole tree, the tests with the programs they start,
// so what the tests were compiled with is what those programs hold.
#ifdef KORVEL_TEST_HOOKS
inline constexpr bool TestHooksBuilt = true;
#else
inline constexpr bool TestHooksBuilt = false;
#endif

inline constexpr const char* NoTestHooks =
    "needs a build with test hooks (cmake -DKORVEL_TEST_HOOKS=ON): the point where it holds, fails or ends a "
    "program is not in this build";

// For a helper made in a build without the hooks, when the test did not
// skip first: said at once, where waiting for the point would only run into
// a bound.
inline void ExpectTestHooks(const char* helper)
{
    if (!TestHooksBuilt)
        ADD_FAILURE() << helper
                      << " in a test that does not begin with KORVEL_SKIP_WITHOUT_TEST_HOOKS(): " << NoTestHooks;
}

}  // namespace KorvelTest

// Ends the test as skipped, with the reason, in a build without the hooks.
// A macro: only the test's own body (or SetUp) can end it.
#define KORVEL_SKIP_WITHOUT_TEST_HOOKS()                                                                               \
    do {                                                                                                               \
        if (!KorvelTest::TestHooksBuilt)                                                                               \
            GTEST_SKIP() << KorvelTest::NoTestHooks;                                                                   \
    } while (false)

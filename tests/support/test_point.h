// A point of the test-build programs a test starts: where a step fails, the process ends, or a step waits for a whole pass of the trash keeper.
#pragma once

#include <string>

#include "support/scoped_variable.h"
#include "support/test_hooks_needed.h"

namespace KorvelTest {

// Names "<kind>.<step>" in the environment of the programs started while it
// lives (a daemon a test starts inherits the test's), then puts back what
// was there, however the test ends.
class TestPoint {
public:
    TestPoint(const char* variable, const char* point) : variable_(variable, point) { ExpectTestHooks(variable); }
    TestPoint(const TestPoint&) = delete;
    TestPoint& operator=(const TestPoint&) = delete;

    // "<variable>=<point>", for a program started with an environment of its own.
    static std::string Entry(const char* variable, const char* point)
    {
        ExpectTestHooks(variable);
        return std::string(variable) + "=" + point;
    }

private:
    ScopedVariable variable_;
};

// The program ends at once there (exit code 86), as a crash would end it.
inline TestPoint CrashAt(const char* point)
{
    return TestPoint("KAD_TEST_CRASH_AT", point);
}
// The step fails there as a broken disk would make it fail.
inline TestPoint FailAt(const char* point)
{
    return TestPoint("KAD_TEST_FAIL_AT", point);
}
// The step waits there for a whole pass of the trash keeper.
inline TestPoint KeeperPassAt(const char* point)
{
    return TestPoint("KAD_TEST_KEEPER_PASS_AT", point);
}

}  // namespace KorvelTest

// Test builds: switches a test sets in the environment, and points where a process waits on a FIFO a test names.
#pragma once

namespace Platform {

// True when a build with KORVEL_TEST_HOOKS finds the environment variable
// set to a value that is not empty; other builds never.
bool TestSwitchSet(const char* variable);

// True when a build with KORVEL_TEST_HOOKS finds the environment variable
// set to exactly `value`; other builds never.
bool TestSwitchIs(const char* variable, const char* value);

// When the environment variable names a FIFO (test builds only), opens it
// for reading, which waits until the test opens it for writing, and reads
// until the test closes it, so the test holds one side of a race there.
// Does nothing otherwise, and in other builds.
void AwaitTestGate(const char* variable);

}  // namespace Platform

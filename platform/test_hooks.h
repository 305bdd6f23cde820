// Test builds: switches a test sets in the environment, and the hold points where a thread waits at a gate a test made.
#pragma once

#include <cstddef>

namespace Platform {

// True when a build with KORVEL_TEST_HOOKS finds the environment variable
// set to a value that is not empty; other builds never.
bool TestSwitchSet(const char* variable);

// True when a build with KORVEL_TEST_HOOKS finds the environment variable
// set to exactly `value`; other builds never.
bool TestSwitchIs(const char* variable, const char* value);

// True when a build with KORVEL_TEST_HOOKS finds the environment variable
// naming the point "<kind>.<step>"; other builds never.
bool TestPointIs(const char* variable, const char* kind, const char* step);

// The one way a test holds a thread of any of the programs (the utility, the
// daemon) at a point to force the order of a race: the test makes a gate
// file, sees "<gate>.reached" appear once the thread stands there, and
// removes the gate to let it go on; "<gate>.left" appears once it has gone
// on. A gate that goes with the test's installation lets a held program go
// on with it.
//
// HoldPoint holds when KAD_TEST_HOLD_AT names "<kind>.<step>" (with a count:
// "<kind>.<step>.<count>", held on that pass only) and the file
// KAD_TEST_HOLD_GATE names is there. Other builds never hold: the call is
// nothing there.
#ifdef KORVEL_TEST_HOOKS
void HoldPoint(const char* kind, const char* step);
void HoldPoint(const char* kind, const char* step, std::size_t count);
// Holds at the gate given, while it is there; false, at once, when it is
// not there (the `testgate` command names its gate itself).
bool HoldAtGate(const char* gate);
#else
inline void HoldPoint(const char*, const char*) {}
inline void HoldPoint(const char*, const char*, std::size_t) {}
#endif

}  // namespace Platform

// Test builds: switches a test sets in the environment, and the hold points where a thread waits at a gate a test made.
#pragma once

#include <cstddef>

namespace Platform {

// Other builds hold none of this: the calls are inline constants there, so
// neither the functions nor the names of the variables reach the programs.
#ifdef KORVEL_TEST_HOOKS
// True when the environment variable is set to a value that is not empty.
bool TestSwitchSet(const char* variable);
// True when the environment variable is set to exactly `value`.
bool TestSwitchIs(const char* variable, const char* value);
// True when the environment variable names the point "<kind>.<step>".
bool TestPointIs(const char* variable, const char* kind, const char* step);
#else
inline bool TestSwitchSet(const char*)
{
    return false;
}
inline bool TestSwitchIs(const char*, const char*)
{
    return false;
}
inline bool TestPointIs(const char*, const char*, const char*)
{
    return false;
}
#endif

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

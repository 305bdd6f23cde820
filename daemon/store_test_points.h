// Test builds: the points where a change of the store can be made to end the process or to fail, where a file it reads can be changed under it, and where a request can be held.
#pragma once

// Other builds hold none of these: each call is an inline nothing there (a
// point that would fail or wait answers no), so neither the functions nor
// the names of the variables reach the programs.
#ifdef KORVEL_TEST_HOOKS
// Ends the process at once when KAD_TEST_CRASH_AT names "<kind>.<step>", as
// a crash at that point would.
void KADAssetCrashPoint(const char* kind, const char* step);
// True when KAD_TEST_FAIL_AT names "<kind>.<step>": the step then fails as
// a broken disk would make it fail.
bool KADAssetFaultPoint(const char* kind, const char* step);
// Rewrites the file in place with its own bytes (same size, new change
// time) when KAD_TEST_CHANGE_FILE_AT names "<kind>.<step>", as a program
// writing it meanwhile would.
void KADFileChangePoint(const char* kind, const char* step, const char* path);
// True when KAD_TEST_KEEPER_PASS_AT names "<kind>.<step>": the caller then
// waits there for a whole pass of the trash keeper, as a keeper that
// happened to look at that moment would make it.
// A switch, not a second way to hold: the wait is the keeper's own, which
// only the daemon can tell has run a whole pass, where a test holding the
// thread at a gate could only guess when to let it go.
bool KADKeeperPassPoint(const char* kind, const char* step);
// The daemon's hold point (Platform::HoldPoint): holds the thread while the
// file KAD_TEST_HOLD_GATE names is there, when KAD_TEST_HOLD_AT names
// "<kind>.<step>"; "<gate>.reached" is made first (only when the gate is
// there), so the test knows the thread is held there.
void KADAssetHoldPoint(const char* kind, const char* step);
#else
inline void KADAssetCrashPoint(const char*, const char*) {}
inline bool KADAssetFaultPoint(const char*, const char*)
{
    return false;
}
inline void KADFileChangePoint(const char*, const char*, const char*) {}
inline bool KADKeeperPassPoint(const char*, const char*)
{
    return false;
}
inline void KADAssetHoldPoint(const char*, const char*) {}
#endif

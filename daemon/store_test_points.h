// Test builds: the points where a change of the store can be made to end the process or to fail, where a file it reads can be changed under it, and where a request can be held.
#pragma once

// Ends the process at once when KAD_TEST_CRASH_AT names "<kind>.<step>", as
// a crash at that point would. Other builds never stop.
void KADAssetCrashPoint(const char* kind, const char* step);
// True when KAD_TEST_FAIL_AT names "<kind>.<step>": the step then fails as
// a broken disk would make it fail. Other builds never fail here.
bool KADAssetFaultPoint(const char* kind, const char* step);
// Rewrites the file in place with its own bytes (same size, new change
// time) when KAD_TEST_CHANGE_FILE_AT names "<kind>.<step>", as a program
// writing it meanwhile would. Other builds never touch it.
void KADFileChangePoint(const char* kind, const char* step, const char* path);
// True when KAD_TEST_KEEPER_PASS_AT names "<kind>.<step>": the caller then
// waits there for a whole pass of the trash keeper, as a keeper that
// happened to look at that moment would make it. Other builds never wait.
// A switch, not a second way to hold: the wait is the keeper's own, which
// only the daemon can tell has run a whole pass, where a test holding the
// thread at a gate could only guess when to let it go.
bool KADKeeperPassPoint(const char* kind, const char* step);
// The daemon's hold point (Platform::HoldPoint): holds the thread while the
// file KAD_TEST_HOLD_GATE names is there, when KAD_TEST_HOLD_AT names
// "<kind>.<step>"; "<gate>.reached" is made first (only when the gate is
// there), so the test knows the thread is held there. Other builds never
// hold: the call is nothing there.
#ifdef KORVEL_TEST_HOOKS
void KADAssetHoldPoint(const char* kind, const char* step);
#else
inline void KADAssetHoldPoint(const char*, const char*) {}
#endif

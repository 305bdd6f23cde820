// A test build's record of the start-up connection loop: each attempt, launch and launched daemon's end.
#pragma once

// In a build with test hooks, appends one line to the file that
// KORVEL_TEST_LAUNCH_TRACE names (when set), so that a test whose command
// hung or gave up can show what start-up tried. Other builds do nothing.
#ifdef KORVEL_TEST_HOOKS
void KADTraceLaunchStep(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
inline void KADTraceLaunchStep(const char*, ...) {}
#endif

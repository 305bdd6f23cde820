// Function names and source lines of code addresses for the crash report, loaded before any crash.
#pragma once

#include <cstdint>

// What the report prints of one frame. The texts stay valid for the life of
// the process; file is "<unknown>" and line -1 when the debug information
// does not say.
struct CrashFrameSymbol {
    const char* module = "";
    const char* symbol = "";
    const char* file = "<unknown>";
    int line = -1;
};

// Starts reading the symbols and the line tables of the program and the
// libraries now loaded, on a thread of its own, so that a fault handler can
// later name frames without loading, reading or allocating. Starts once
// (later calls return at once); the command host calls it when it installs
// its crash handlers. A library loaded later is named by its module only.
void PrepareCrashSymbols();
// Waits, up to the time given, for the preparation to end; true when frames
// can be named. Safe inside a signal handler; false at once on the thread
// that prepares (a fault there must not wait for itself) and when the
// preparation was never started or found nothing.
bool WaitForCrashSymbols(int milliseconds);

// The names of a code address. `returnAddress` is true for a caller's frame,
// whose address is the instruction after the call: the lookup then takes the
// call itself. Before PrepareCrashSymbols has finished (or when it found no
// debug information) only what the dynamic linker knows is given. Allocates
// nothing.
CrashFrameSymbol ResolveCrashFrame(std::uintptr_t address, bool returnAddress);

// Function names and source lines of the crash report's frames, read by a helper process the report starts.
#pragma once

#include <cstdint>

#include "foundation/base/crash_symbol_wire.h"

// What the report prints of one frame. file is "<unknown>" and line -1 when
// the debug information does not say.
struct CrashFrameSymbol {
    const char* module = "";
    const char* symbol = "";
    const char* file = "<unknown>";
    int line = -1;
};

// The names of one call stack. Reading debug information needs libdw and
// the libraries it brings, which no command should load at start for a
// crash it will most likely never have: Resolve starts the program again as
// a helper, sends it the addresses and waits a bounded time for the names.
// Until they come, or when the helper cannot start or does not answer, each
// frame keeps what the dynamic linker knows (module and exported name).
// Resolve allocates nothing and makes only calls that are safe inside a
// signal handler; a table is large, so the fault handler keeps a static one.
class CrashSymbolTable {
public:
    // `faultAddress` is the interrupted instruction (0 when none): every
    // other frame holds the address after a call, and is looked up at the
    // call itself.
    void Resolve(void* const* frames, int count, std::uintptr_t faultAddress);
    int Count() const { return count_; }
    const CrashFrameSymbol& operator[](int index) const { return frames_[index]; }

private:
    void Ask(const unsigned char* request, std::size_t size);
    bool ReadAnswer(int socket, long long deadline);

    int count_ = 0;
    CrashFrameSymbol frames_[maxCrashFrames];
    char symbols_[maxCrashFrames][crashSymbolTextCapacity] = {};
    char files_[maxCrashFrames][crashSymbolTextCapacity] = {};
};

#ifdef KORVEL_TEST_HOOKS
// Test-only: the program started as the helper instead of this one (one
// that cannot start, or one that never answers).
void SetCrashSymbolHelperForTest(const char* program);
// Test-only: how long the report waits for the helper's answer.
void SetCrashSymbolAnswerLimitForTest(int milliseconds);
#endif

// Function names and source lines of code addresses for the crash report, through elfutils' libdw.
#include "foundation/base/crash_symbols.h"

#include <atomic>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

#include "foundation/base/crash_guard.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The session over this process's modules. Written once by the preparation,
// then only read: the fault handler reads it while other threads may still
// run, so nothing in it may be loaded lazily after the ready flag is set.
Dwfl* session = nullptr;
std::atomic<bool> ready{false};
// Set when the preparation has ended, whether or not it found anything.
std::atomic<bool> finished{false};
// The thread that prepares: a fault on it must not wait for itself.
std::atomic<pid_t> preparingThread{0};

// Loads what libdwfl would otherwise load at the first look-up of each
// module: its symbol table, its DWARF, the address ranges of its units and
// every unit's line table.
int LoadModule(Dwfl_Module* module, void**, const char*, Dwarf_Addr start, void*)
{
    dwfl_module_getsymtab(module);
    // The first name look-up also opens the module's machine back end,
    // which allocates.
    dwfl_module_addrname(module, start);
    Dwarf_Addr bias = 0;
    if (dwfl_module_getdwarf(module, &bias) == nullptr)
        return DWARF_CB_OK;
    // One look-up builds the module's address-to-unit table.
    dwfl_module_getsrc(module, start);
    Dwarf_Die* unit = nullptr;
    while ((unit = dwfl_module_nextcu(module, unit, &bias)) != nullptr) {
        std::size_t lines = 0;
        dwfl_getsrclines(unit, &lines);
    }
    return DWARF_CB_OK;
}

void Load()
{
    static const Dwfl_Callbacks callbacks = {
        dwfl_linux_proc_find_elf,
        dwfl_standard_find_debuginfo,
        nullptr,
        nullptr,
    };
    Dwfl* made = dwfl_begin(&callbacks);
    if (made == nullptr)
        return;
    // Modules are found from /proc/self/maps, so this sees every library
    // loaded before it.
    if (dwfl_linux_proc_report(made, getpid()) != 0 || dwfl_report_end(made, nullptr, nullptr) != 0) {
        dwfl_end(made);
        return;
    }
    dwfl_getmodules(made, LoadModule, nullptr, 0);
    // The first address look-up builds the session's table of modules.
    dwfl_addrmodule(made, reinterpret_cast<Dwarf_Addr>(&PrepareCrashSymbols));
    session = made;
    ready.store(true, std::memory_order_release);
}

// A fork while the tables load would leave the child holding the
// allocator's locks for a thread it does not have, and its first allocation
// would wait for ever: fork waits for the loading to end. Spawning programs
// (posix_spawn) runs no fork handlers and never waits here.
void WaitBeforeFork()
{
    if (preparingThread.load() == static_cast<pid_t>(gettid()))
        return;
    while (!finished.load(std::memory_order_acquire)) {
        timespec step{0, 10 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
}

}  // namespace

void PrepareCrashSymbols()
{
    static std::once_flag once;
    std::call_once(once, [] {
        pthread_atfork(WaitBeforeFork, nullptr, nullptr);
        // Reading every line table of a large program takes a while: the
        // host goes on with its work meanwhile.
        std::thread([] {
#if defined(__SANITIZE_ADDRESS__)
            // The tables stay loaded for the life of the process, and a
            // process that ends while they load leaves them half made: the
            // leak checker is told not to count what this thread allocates.
            __lsan::ScopedDisabler keptForLife;
#endif
            InstallThreadAltStack();
            preparingThread.store(static_cast<pid_t>(gettid()));
            Load();
            finished.store(true, std::memory_order_release);
        }).detach();
    });
}

bool WaitForCrashSymbols(int milliseconds)
{
    if (preparingThread.load() == static_cast<pid_t>(gettid()))
        return false;
    // Sleeps in small steps: nanosleep is safe inside a signal handler.
    for (int waited = 0; !finished.load(std::memory_order_acquire) && waited < milliseconds; waited += 10) {
        timespec step{0, 10 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
    return ready.load(std::memory_order_acquire);
}

CrashFrameSymbol ResolveCrashFrame(std::uintptr_t address, bool returnAddress)
{
    CrashFrameSymbol frame;
    Dl_info where{};
    if (dladdr(reinterpret_cast<void*>(address), &where) != 0) {
        frame.module = where.dli_fname != nullptr ? where.dli_fname : "";
        frame.symbol = where.dli_sname != nullptr ? where.dli_sname : "";
    }
    if (!ready.load(std::memory_order_acquire))
        return frame;
    Dwarf_Addr lookup = returnAddress && address > 0 ? address - 1 : address;
    Dwfl_Module* module = dwfl_addrmodule(session, lookup);
    if (module == nullptr)
        return frame;
    if (const char* name = dwfl_module_addrname(module, lookup))
        frame.symbol = name;
    if (Dwfl_Line* line = dwfl_module_getsrc(module, lookup)) {
        int number = 0;
        const char* file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr);
        if (file != nullptr) {
            frame.file = file;
            frame.line = number;
        }
    }
    return frame;
}

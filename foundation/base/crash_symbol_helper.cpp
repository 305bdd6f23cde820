// The crash report's symbol helper: the program started again by its own fault handler names frames with elfutils' libdw.
#include <csignal>
#include <cxxabi.h>
#include <cstdlib>
#include <cstring>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "foundation/base/crash_symbol_wire.h"
#include "platform/file_io.h"
#include "platform/shared_library.h"

const char crashSymbolHelperSwitch[] = "--korvel-crash-symbols";

namespace {

// libdw is opened only here, in a process a crash started: every other run
// of the program starts without it and the libraries it brings (libelf,
// libz, liblzma, libbz2), which cost each command a millisecond and more.
struct DebugInfoLibrary {
    void* library = nullptr;
    decltype(&dwfl_begin) begin = nullptr;
    decltype(&dwfl_end) end = nullptr;
    decltype(&dwfl_linux_proc_report) reportProcess = nullptr;
    decltype(&dwfl_report_end) reportEnd = nullptr;
    decltype(&dwfl_addrmodule) moduleAt = nullptr;
    decltype(&dwfl_module_addrname) nameAt = nullptr;
    decltype(&dwfl_module_getsrc) lineAt = nullptr;
    decltype(&dwfl_lineinfo) lineInfo = nullptr;
    decltype(&dwfl_linux_proc_find_elf) findElf = nullptr;
    decltype(&dwfl_standard_find_debuginfo) findDebugInfo = nullptr;

    template <class Function>
    bool Find(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(Platform::FindSharedLibrarySymbol(library, name));
        return function != nullptr;
    }

    bool Open()
    {
        library = Platform::OpenSharedLibrary("libdw.so.1");
        return library != nullptr && Find(begin, "dwfl_begin") && Find(end, "dwfl_end") &&
               Find(reportProcess, "dwfl_linux_proc_report") && Find(reportEnd, "dwfl_report_end") &&
               Find(moduleAt, "dwfl_addrmodule") && Find(nameAt, "dwfl_module_addrname") &&
               Find(lineAt, "dwfl_module_getsrc") && Find(lineInfo, "dwfl_lineinfo") &&
               Find(findElf, "dwfl_linux_proc_find_elf") && Find(findDebugInfo, "dwfl_standard_find_debuginfo");
    }
};

// A session over the crashed process's modules, as its own maps lay them
// out: the addresses it sends need no translation, whether the program and
// its libraries were loaded at a bias or not. Null when nothing is known.
Dwfl* BeginSession(const DebugInfoLibrary& dw, const Dwfl_Callbacks& callbacks, pid_t process)
{
    Dwfl* session = dw.begin(&callbacks);
    if (session == nullptr)
        return nullptr;
    if (dw.reportProcess(session, process) != 0 || dw.reportEnd(session, nullptr, nullptr) != 0) {
        dw.end(session);
        return nullptr;
    }
    return session;
}

// The name as the source spells it ("KADClient::ReaderThread()"), not as the
// linker does ("_ZN9KADClient12ReaderThreadEv"); null when it is not a
// mangled C++ name. The helper may allocate: it is not the crashed process.
char* DemangledName(const char* name)
{
    if (name == nullptr || std::strncmp(name, "_Z", 2) != 0)
        return nullptr;
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0)
        return demangled;
    std::free(demangled);
    return nullptr;
}

std::size_t CutLength(const char* text)
{
    return text == nullptr ? 0 : strnlen(text, crashSymbolTextCapacity - 1);
}

// One answer entry; false once the crashed process stopped listening.
bool Answer(int socket, const char* name, const char* file, int line)
{
    std::size_t nameSize = CutLength(name);
    std::size_t fileSize = CutLength(file);
    unsigned char entry[crashSymbolEntryHeaderSize + 2 * crashSymbolTextCapacity];
    PutCrashWireValue(entry, static_cast<std::uint32_t>(file != nullptr ? line : -1), 4);
    PutCrashWireValue(entry + 4, nameSize, 2);
    PutCrashWireValue(entry + 6, fileSize, 2);
    if (nameSize > 0)
        std::memcpy(entry + crashSymbolEntryHeaderSize, name, nameSize);
    if (fileSize > 0)
        std::memcpy(entry + crashSymbolEntryHeaderSize + nameSize, file, fileSize);
    return Platform::WriteAll(socket, entry, crashSymbolEntryHeaderSize + nameSize + fileSize);
}

void Serve(int socket)
{
    unsigned char request[crashSymbolRequestCapacity];
    if (Platform::ReadFull(socket, request, crashSymbolRequestHeaderSize) !=
        static_cast<ssize_t>(crashSymbolRequestHeaderSize))
        return;
    const auto process = static_cast<pid_t>(GetCrashWireValue(request, 4));
    const auto count = static_cast<int>(GetCrashWireValue(request + 4, 4));
    if (count < 0 || count > maxCrashFrames)
        return;
    const std::size_t addressBytes = 8 * static_cast<std::size_t>(count);
    if (Platform::ReadFull(socket, request + crashSymbolRequestHeaderSize, addressBytes) !=
        static_cast<ssize_t>(addressBytes))
        return;
    DebugInfoLibrary dw;
    Dwfl_Callbacks callbacks{};
    Dwfl* session = nullptr;
    if (dw.Open()) {
        callbacks.find_elf = dw.findElf;
        callbacks.find_debuginfo = dw.findDebugInfo;
        session = BeginSession(dw, callbacks, process);
    }
    // Without libdw or the process's maps every frame is answered unknown:
    // the crashed process then keeps what its dynamic linker told it, at
    // once rather than at the end of its wait.
    for (int index = 0; index < count; ++index) {
        Dwarf_Addr address = GetCrashWireValue(request + crashSymbolRequestHeaderSize + 8 * index, 8);
        const char* name = nullptr;
        const char* file = nullptr;
        int line = -1;
        if (Dwfl_Module* module = session != nullptr ? dw.moduleAt(session, address) : nullptr) {
            name = dw.nameAt(module, address);
            if (Dwfl_Line* source = dw.lineAt(module, address))
                file = dw.lineInfo(source, nullptr, &line, nullptr, nullptr, nullptr);
        }
        char* demangled = DemangledName(name);
        const bool answered = Answer(socket, demangled != nullptr ? demangled : name, file, line);
        std::free(demangled);
        if (!answered)
            return;
    }
}

// The crashed process's descriptors are not the helper's to hold: a pipe or
// a socket the crashed process had open (a console pipe, a client's link)
// would stay open for as long as the helper reads, and whoever waits for its
// end would wait that long. The standard ones are pointed at /dev/null rather
// than closed, so that no file libdw opens takes their numbers.
void KeepOnlyDescriptor(int socket)
{
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int standard = 0; standard < 3; ++standard) {
        if (standard == socket || standard == null)
            continue;
        if (null < 0 || dup2(null, standard) < 0)
            close(standard);
    }
    const unsigned first = 3;
    const auto kept = static_cast<unsigned>(socket);
    if (kept > first)
        close_range(first, kept - 1, 0);
    close_range(kept >= first ? kept + 1 : first, ~0U, 0);
}

// Runs before main, so every program that holds the crash handler (the
// utility, the daemon, a test program) is its own helper without each entry
// point having to remember the switch: one that forgot would start a whole
// second run of itself from its fault handler. glibc passes a constructor
// the program's arguments.
__attribute__((constructor)) void ServeCrashSymbolsWhenAsked(int argc, char** argv, char**)
{
    if (argc != 3 || std::strcmp(argv[1], crashSymbolHelperSwitch) != 0)
        return;
    char* end = nullptr;
    long socket = std::strtol(argv[2], &end, 10);
    if (end != argv[2] && *end == '\0' && socket >= 0 && socket <= 65535) {
        std::signal(SIGPIPE, SIG_IGN);
        KeepOnlyDescriptor(static_cast<int>(socket));
        Serve(static_cast<int>(socket));
    }
    // Straight out: no exit handlers, static destructors or leak check of
    // a program that never ran its main.
    syscall(SYS_exit_group, 0);
}

}  // namespace

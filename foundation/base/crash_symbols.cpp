// Function names and source lines of the crash report's frames, read by a helper process the report starts.
#include "foundation/base/crash_symbols.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// This process's own image, even when its file was replaced or removed
// since it started: the helper must be the program whose switch it is.
const char* helperProgram = "/proc/self/exe";
// Room for a loaded machine to start the helper and read the debug
// information; only a hung helper comes near it.
int helperAnswerMilliseconds = 30000;
// How long an ended helper is waited for: another thread's wait may reap it
// first, and with SIGCHLD ignored a blocking wait would wait for every child.
constexpr int helperReapMilliseconds = 1000;

long long MonotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// send(2) rather than write(2): a helper that died must not end this
// process with SIGPIPE while it reports its crash.
bool SendToHelper(int socket, const unsigned char* bytes, std::size_t size)
{
    while (size > 0) {
        ssize_t sent = send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Exactly `size` bytes before the deadline; false at the deadline, the end
// of the data or a failure.
bool ReceiveFromHelper(int socket, unsigned char* bytes, std::size_t size, long long deadline)
{
    while (size > 0) {
        long long left = deadline - MonotonicMilliseconds();
        if (left <= 0)
            return false;
        pollfd ready{socket, POLLIN, 0};
        int polled = poll(&ready, 1, static_cast<int>(left < INT_MAX ? left : INT_MAX));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        ssize_t got = recv(socket, bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Starts the helper on one end of a socket pair: its process id, 0 when it
// cannot start. Only calls that are safe inside a signal handler:
// posix_spawn neither allocates nor runs fork handlers.
pid_t StartHelper(int& socket)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    // Only the helper's end outlives the exec; its number is its argument.
    char descriptor[16];
    std::snprintf(descriptor, sizeof descriptor, "%d", ends[1]);
    char name[] = "korvel-crash-symbols";
    char* arguments[] = {name, const_cast<char*>(crashSymbolHelperSwitch), descriptor, nullptr};
    // A fault handler runs with its signal blocked, and the helper would
    // inherit that: a fault of its own then ends it at once.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t helper = 0;
    bool started = fcntl(ends[1], F_SETFD, 0) == 0 &&
                   posix_spawn(&helper, helperProgram, nullptr, &attributes, arguments, environ) == 0;
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    if (!started) {
        close(ends[0]);
        return 0;
    }
    socket = ends[0];
    return helper;
}

// A helper that answered ends by itself; only one that did not is killed
// (once reaped elsewhere its number may already name another process).
void EndHelper(pid_t helper, bool answered)
{
    if (!answered)
        kill(helper, SIGKILL);
    for (int waited = 0; waited < helperReapMilliseconds; waited += 10) {
        pid_t reaped = waitpid(helper, nullptr, WNOHANG);
        if (reaped == helper || (reaped < 0 && errno != EINTR))
            return;
        timespec step{0, 10 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
}

}  // namespace

void CrashSymbolTable::Resolve(void* const* frames, int count, std::uintptr_t faultAddress)
{
    count_ = count < 0 ? 0 : (count > maxCrashFrames ? maxCrashFrames : count);
    unsigned char request[crashSymbolRequestCapacity];
    PutCrashWireValue(request, static_cast<std::uint32_t>(getpid()), 4);
    PutCrashWireValue(request + 4, static_cast<std::uint32_t>(count_), 4);
    for (int index = 0; index < count_; ++index) {
        CrashFrameSymbol& frame = frames_[index];
        frame = CrashFrameSymbol{};
        Dl_info where{};
        if (dladdr(frames[index], &where) != 0) {
            frame.module = where.dli_fname != nullptr ? where.dli_fname : "";
            frame.symbol = where.dli_sname != nullptr ? where.dli_sname : "";
        }
        std::uintptr_t address = reinterpret_cast<std::uintptr_t>(frames[index]);
        std::uintptr_t lookup = address != faultAddress && address > 0 ? address - 1 : address;
        PutCrashWireValue(request + crashSymbolRequestHeaderSize + 8 * index, lookup, 8);
    }
    if (count_ > 0)
        Ask(request, crashSymbolRequestHeaderSize + 8 * static_cast<std::size_t>(count_));
}

void CrashSymbolTable::Ask(const unsigned char* request, std::size_t size)
{
    int socket = -1;
    pid_t helper = StartHelper(socket);
    if (helper <= 0)
        return;
    bool answered =
        SendToHelper(socket, request, size) && ReadAnswer(socket, MonotonicMilliseconds() + helperAnswerMilliseconds);
    close(socket);
    EndHelper(helper, answered);
}

bool CrashSymbolTable::ReadAnswer(int socket, long long deadline)
{
    for (int index = 0; index < count_; ++index) {
        unsigned char header[crashSymbolEntryHeaderSize];
        if (!ReceiveFromHelper(socket, header, sizeof header, deadline))
            return false;
        auto line = static_cast<std::int32_t>(GetCrashWireValue(header, 4));
        auto nameSize = static_cast<std::size_t>(GetCrashWireValue(header + 4, 2));
        auto fileSize = static_cast<std::size_t>(GetCrashWireValue(header + 6, 2));
        if (nameSize >= crashSymbolTextCapacity || fileSize >= crashSymbolTextCapacity)
            return false;
        char* name = symbols_[index];
        char* file = files_[index];
        if (!ReceiveFromHelper(socket, reinterpret_cast<unsigned char*>(name), nameSize, deadline) ||
            !ReceiveFromHelper(socket, reinterpret_cast<unsigned char*>(file), fileSize, deadline))
            return false;
        name[nameSize] = '\0';
        file[fileSize] = '\0';
        CrashFrameSymbol& frame = frames_[index];
        if (nameSize > 0)
            frame.symbol = name;
        if (fileSize > 0) {
            frame.file = file;
            frame.line = line;
        }
    }
    return true;
}

#ifdef KORVEL_TEST_HOOKS
void SetCrashSymbolHelperForTest(const char* program)
{
    helperProgram = program;
}

void SetCrashSymbolAnswerLimitForTest(int milliseconds)
{
    helperAnswerMilliseconds = milliseconds;
}
#endif

// The crash report's symbol helper as a program of its own: it answers on its socket and holds nothing else it inherited.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "foundation/base/crash_symbol_wire.h"
#include "platform/file_io.h"

extern char** environ;

namespace {

// A function of this program for the helper to name.
[[gnu::noinline]] int NamedForTheHelper(int value)
{
    return value * 3;
}

}  // namespace

namespace CrashNaming {
// A member function in a namespace, whose linker name is mangled.
struct Reader {
    [[gnu::noinline]] static int ReadFrom(int socket, const char* where);
};

int Reader::ReadFrom(int socket, const char* where)
{
    return socket + (where != nullptr ? 1 : 0);
}
}  // namespace CrashNaming

namespace {

// Starts the helper on `socket` (its end of a socket pair), with the spawn's
// file actions the caller set up.
pid_t SpawnHelper(int socket, posix_spawn_file_actions_t& actions)
{
    std::string number = std::to_string(socket);
    char name[] = "korvel-crash-symbols";
    char* arguments[] = {name, const_cast<char*>(crashSymbolHelperSwitch), number.data(), nullptr};
    pid_t helper = 0;
    if (posix_spawn(&helper, "/proc/self/exe", &actions, nullptr, arguments, environ) != 0)
        return -1;
    return helper;
}

// Asks the helper on `link` to name one address of this process: the name
// it answers, empty when it answers none.
std::string NameFromHelper(int link, std::uintptr_t address)
{
    unsigned char request[crashSymbolRequestHeaderSize + 8];
    PutCrashWireValue(request, static_cast<std::uint32_t>(getpid()), 4);
    PutCrashWireValue(request + 4, 1, 4);
    PutCrashWireValue(request + 8, address, 8);
    if (!Platform::WriteAll(link, request, sizeof request))
        return "";
    unsigned char header[crashSymbolEntryHeaderSize];
    if (Platform::ReadFull(link, header, sizeof header) != static_cast<ssize_t>(sizeof header))
        return "";
    std::string named(GetCrashWireValue(header + 4, 2), '\0');
    if (Platform::ReadFull(link, named.data(), named.size()) != static_cast<ssize_t>(named.size()))
        return "";
    return named;
}

// A crashed process's descriptors stay open in the helper it starts unless
// the helper lets them go: a pipe's reader would not see its end while the
// helper works. Each case hands the helper the write end of a pipe under
// another number; the helper, still waiting for its request, must close it.
TEST(CrashSymbolHelperTest, TheHelperLetsGoOfEveryDescriptorButItsSocketAndStillAnswers)
{
    const struct {
        const char* what;
        int number;  // -1: under the number pipe2 gives it
    } cases[] = {
        {"a descriptor beyond the standard ones", -1},
        {"its standard output", STDOUT_FILENO},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        int link[2];
        int watched[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link), 0);
        ASSERT_EQ(pipe2(watched, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 leaves the copy open across the exec, as a fault handler's
        // spawn leaves every descriptor without close-on-exec.
        posix_spawn_file_actions_adddup2(&actions, link[1], link[1]);
        const int number = test.number >= 0 ? test.number : watched[1];
        posix_spawn_file_actions_adddup2(&actions, watched[1], number);
        const pid_t helper = SpawnHelper(link[1], actions);
        ASSERT_GT(helper, 0);
        posix_spawn_file_actions_destroy(&actions);
        close(link[1]);
        close(watched[1]);

        // The helper now holds the pipe's only writer; a bound only against a
        // helper that never lets go.
        // The request below still ends a helper that failed this.
        pollfd ended{watched[0], POLLIN, 0};
        const bool letGo = poll(&ended, 1, 120000) == 1;
        EXPECT_TRUE(letGo) << "the helper still holds the pipe";
        char byte = 0;
        if (letGo) {
            EXPECT_EQ(read(watched[0], &byte, 1), 0);
        }
        close(watched[0]);

        const std::string named = NameFromHelper(link[0], reinterpret_cast<std::uintptr_t>(&NamedForTheHelper));
        EXPECT_NE(named.find("NamedForTheHelper"), std::string::npos) << named;
        close(link[0]);
        int status = 0;
        ASSERT_EQ(waitpid(helper, &status, 0), helper);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(NamedForTheHelper(1), 3);
    }
}

// The report names a function as its source spells it, with its namespace,
// class and argument types, not by the linker's mangled name.
TEST(CrashSymbolHelperTest, TheHelperNamesFunctionsAsTheSourceSpellsThem)
{
    int link[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, link[1], link[1]);
    const pid_t helper = SpawnHelper(link[1], actions);
    posix_spawn_file_actions_destroy(&actions);
    close(link[1]);
    ASSERT_GT(helper, 0);
    const std::string named = NameFromHelper(link[0], reinterpret_cast<std::uintptr_t>(&CrashNaming::Reader::ReadFrom));
    EXPECT_EQ(named, "CrashNaming::Reader::ReadFrom(int, char const*)");
    close(link[0]);
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    EXPECT_EQ(CrashNaming::Reader::ReadFrom(1, ""), 2);
}

}  // namespace

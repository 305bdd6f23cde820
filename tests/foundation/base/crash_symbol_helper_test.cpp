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
        std::string socket = std::to_string(link[1]);
        char name[] = "korvel-crash-symbols";
        char* arguments[] = {name, const_cast<char*>(crashSymbolHelperSwitch), socket.data(), nullptr};
        pid_t helper = 0;
        ASSERT_EQ(posix_spawn(&helper, "/proc/self/exe", &actions, nullptr, arguments, environ), 0);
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

        unsigned char request[crashSymbolRequestHeaderSize + 8];
        PutCrashWireValue(request, static_cast<std::uint32_t>(getpid()), 4);
        PutCrashWireValue(request + 4, 1, 4);
        PutCrashWireValue(request + 8, reinterpret_cast<std::uintptr_t>(&NamedForTheHelper), 8);
        ASSERT_TRUE(Platform::WriteAll(link[0], request, sizeof request));
        unsigned char header[crashSymbolEntryHeaderSize];
        ASSERT_EQ(Platform::ReadFull(link[0], header, sizeof header), static_cast<ssize_t>(sizeof header));
        std::string named(GetCrashWireValue(header + 4, 2), '\0');
        ASSERT_EQ(Platform::ReadFull(link[0], named.data(), named.size()), static_cast<ssize_t>(named.size()));
        EXPECT_NE(named.find("NamedForTheHelper"), std::string::npos) << named;
        close(link[0]);
        int status = 0;
        ASSERT_EQ(waitpid(helper, &status, 0), helper);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(NamedForTheHelper(1), 3);
    }
}

}  // namespace

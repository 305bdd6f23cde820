// Detached launch, liveness, ids, debugger detection, the CPUs a thread may use, and the folder helpers.
#include <gtest/gtest.h>
#include <sched.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/folders.h"
#include "platform/process.h"
#include "support/temp_folder.h"

namespace {

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(SpawnTest, ChildRunsDetachedInItsFolderWithNullStdio)
{
    KorvelTest::TempFolder scratch;
    ASSERT_FALSE(scratch.Root().empty());
    const std::string folder = scratch.Root();
    // The shell's stdin and stderr (its stdout is redirected here), its pid
    // and its session id (field 6 of /proc/<pid>/stat).
    std::string script = "pwd > result; readlink /proc/$$/fd/0 /proc/$$/fd/2 >> result; echo $$ >> result; "
                         "cut -d' ' -f6 /proc/$$/stat >> result; mv result done";
    int pid = Platform::SpawnDetached("/bin/sh", {"-c", script}, folder);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string id = std::to_string(pid);
    EXPECT_EQ(ReadWhole(folder + "/done"), folder + "\n/dev/null\n/dev/null\n" + id + "\n" + id + "\n");
    EXPECT_FALSE(Platform::IsProcessAlive(pid));
}

TEST(SpawnTest, FailuresGiveZero)
{
    EXPECT_EQ(Platform::SpawnDetached("", {}, ""), 0);
    EXPECT_EQ(Platform::SpawnDetached("/nonexistent/program", {}, ""), 0);
    EXPECT_EQ(Platform::SpawnDetached("/bin/true", {}, "/nonexistent/folder"), 0);
    Platform::ReapChildren();
}

TEST(ProcessTest, AForkedChildHasItsOwnThreadId)
{
    const int parentId = Platform::CurrentThreadId();
    pid_t child = fork();
    if (child == 0)
        _exit(Platform::CurrentThreadId() == static_cast<int>(gettid()) && Platform::CurrentThreadId() != parentId ? 0
                                                                                                                   : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ProcessTest, IdsAndLiveness)
{
    EXPECT_EQ(Platform::CurrentProcessId(), getpid());
    EXPECT_EQ(Platform::CurrentThreadId(), static_cast<int>(gettid()));
    EXPECT_TRUE(Platform::IsProcessAlive(getpid()));
    EXPECT_TRUE(Platform::IsProcessAlive(1));
    EXPECT_FALSE(Platform::IsProcessAlive(0));
    // A thread's own id is found live too.
    std::thread([] { EXPECT_TRUE(Platform::IsProcessAlive(static_cast<int>(gettid()))); }).join();
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    // Ended but not reaped: a zombie is not a live process.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, child, &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(Platform::IsProcessAlive(child));
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(Platform::IsProcessAlive(child));
}

// The wait ends when the process ends, whoever will reap it; a process
// still running is reported as such when the time is up.
TEST(ProcessTest, WaitForProcessEndSeesTheEndOfARunningProcess)
{
    EXPECT_TRUE(Platform::WaitForProcessEnd(0, 0));
    pid_t child = fork();
    if (child == 0) {
        for (;;)
            pause();
    }
    ASSERT_GT(child, 0);
    EXPECT_FALSE(Platform::WaitForProcessEnd(child, 0));
    std::thread killer([child] { kill(child, SIGKILL); });
    EXPECT_TRUE(Platform::WaitForProcessEnd(child, -1));
    killer.join();
    // Ended but not reaped yet.
    EXPECT_TRUE(Platform::WaitForProcessEnd(child, 0));
    waitpid(child, nullptr, 0);
}

TEST(ProcessTest, DebuggerDetectionReadsTracerPid)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    bool traced = false;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0)
            traced = std::atoi(line.c_str() + 10) != 0;
    }
    EXPECT_EQ(Platform::IsDebuggerPresent(), traced);
}

// Sized by the CPUs the thread may use, not the machine's: under a mask of
// one and of two CPUs (as `taskset -c 0,1` sets it) it says so.
TEST(ProcessTest, UsableProcessorsCountsTheAffinityMask)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before))
            allowed.push_back(cpu);
    EXPECT_EQ(Platform::UsableProcessors(), allowed.size());
    if (allowed.size() < 2)
        GTEST_SKIP() << "the test may use only one CPU";
    for (std::size_t count : {std::size_t{1}, std::size_t{2}}) {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (std::size_t i = 0; i < count; ++i)
            CPU_SET(allowed[i], &mask);
        ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
        const unsigned usable = Platform::UsableProcessors();
        ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
        EXPECT_EQ(usable, count);
    }
}

TEST(FoldersTest, ExecutableAndWorkingFolder)
{
    std::string executable;
    ASSERT_TRUE(Platform::GetExecutablePath(executable));
    EXPECT_EQ(executable.front(), '/');
    EXPECT_NE(executable.find("platform_tests"), std::string::npos);
    std::string before, after;
    ASSERT_TRUE(Platform::GetCurrentFolder(before));
    ASSERT_TRUE(Platform::SetCurrentFolder("/"));
    ASSERT_TRUE(Platform::GetCurrentFolder(after));
    EXPECT_EQ(after, "/");
    EXPECT_FALSE(Platform::SetCurrentFolder("/nonexistent/folder"));
    EXPECT_FALSE(Platform::SetCurrentFolder(nullptr));
    ASSERT_TRUE(Platform::SetCurrentFolder(before.c_str()));
}

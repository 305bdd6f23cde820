// The command host's dump writer: one dump per process, numbered names, the guard first, the exit check.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own; GCC ships no header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));
#endif

#include "foundation/base/console_output.h"
#include "foundation/base/crash_dump.h"
#include "foundation/base/crash_guard.h"
#include "foundation/base/crash_symbols.h"
#include "foundation/base/invalid_parameter.h"
#include "foundation/base/log_file.h"
#include "support/console_pipe_listener.h"
#include "support/temp_folder.h"
#include "support/crash_hook_stand_ins.h"
#include "support/test_hooks_needed.h"

extern char** environ;

namespace {

// Where the death tests' children run: this folder, named to them in this
// variable, as each is a fresh start of the test program.
constexpr char dumpFolderVariable[] = "KORVEL_CRASH_DUMP_TEST_FOLDER";

// A fresh folder per test; the death-test children change into it so their
// dumps land there. The children are started afresh rather than forked from
// a process whose other threads (a job worker of an earlier test) may hold a
// lock the child then waits on for ever, and leave it memory no thread of its
// own holds, which its leak check would report.
class CrashDumpTest : public testing::Test {
protected:
    CrashDumpTest()
    {
        // The child of a death test runs the test again up to its statement.
        if (const char* inherited = std::getenv(dumpFolderVariable)) {
            folder_ = inherited;
            return;
        }
        place_ = std::make_unique<KorvelTest::TempFolder>("korvel-dump");
        folder_ = place_->Root();
        setenv(dumpFolderVariable, folder_.c_str(), 1);
    }
    ~CrashDumpTest() override
    {
        if (place_)
            unsetenv(dumpFolderVariable);
    }
    void SetUp() override
    {
        // Every test here faults or throws on purpose, through the test
        // build's own calls.
        KORVEL_SKIP_WITHOUT_TEST_HOOKS();
        ASSERT_FALSE(folder_.empty());
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }

    std::vector<std::string> DumpNames() const
    {
        std::vector<std::string> names;
        DIR* listing = opendir(folder_.c_str());
        if (!listing)
            return names;
        while (dirent* entry = readdir(listing)) {
            std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0)
                names.push_back(name);
        }
        closedir(listing);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string ReadFile(const std::string& name) const
    {
        std::ifstream input(folder_ + "/" + name);
        std::stringstream text;
        text << input.rdbuf();
        return text.str();
    }

    // Runs in the death-test child: the dump folder (or one inside it), and
    // stdout into a file there the parent can read.
    void EnterFolder(const std::string& inner = "") const
    {
        const std::string folder = inner.empty() ? folder_ : folder_ + "/" + inner;
        if (chdir(folder.c_str()) != 0)
            _exit(90);
        FILE* output = std::freopen((folder + "/stdout.txt").c_str(), "a", stdout);
        if (!output)
            _exit(91);
    }

    // A host child whose fault on an unguarded thread of its own ends it.
    void CrashTheHostOnAThread() const;

    std::unique_ptr<KorvelTest::TempFolder> place_;
    std::string folder_;
};

void FaultOnOwnThread()
{
    std::thread worker([] {
        InstallThreadAltStack();
        TriggerTestFault();
    });
    worker.join();
}

void CrashDumpTest::CrashTheHostOnAThread() const
{
    EXPECT_EXIT(
        {
            EnterFolder();
            InstallFaultHandler();
            InstallCrashHandlers(0);
            FaultOnOwnThread();
            _exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(CrashDumpTest, FaultOnAnUnguardedThreadWritesOneDumpThenTheNextGetsANumberedName)
{
    for (int run = 0; run < 2; ++run) {
        CrashTheHostOnAThread();
    }
    EXPECT_EQ(DumpNames(), (std::vector<std::string>{"Korvel-44088.dmp", "Korvel-44088_2.dmp"}));
    EXPECT_EQ(CrashDumpFileName(), "Korvel-44088.dmp");
}

TEST_F(CrashDumpTest, DumpHoldsHeaderSignalFramesAndMaps)
{
    CrashTheHostOnAThread();
    std::string dump = ReadFile("Korvel-44088.dmp");
    EXPECT_EQ(dump.rfind("KORVELDMP1\nbuild 44088\n", 0), 0u) << dump.substr(0, 200);
    EXPECT_NE(dump.find("\nsignal 11 code "), std::string::npos);
#if defined(__x86_64__)
    EXPECT_NE(dump.find("\nregister rip 0x"), std::string::npos);
#endif
    EXPECT_NE(dump.find("\nframe 0 0x"), std::string::npos);
    EXPECT_NE(dump.find("\nmaps\n"), std::string::npos);
    std::string output = ReadFile("stdout.txt");
    EXPECT_NE(output.find("CreateMiniDump: " + folder_ + "/Korvel-44088.dmp\n"), std::string::npos) << output;
    EXPECT_NE(output.find("callstack: "), std::string::npos);
    EXPECT_NE(output.find("[<unknown>:-1]"), std::string::npos);
}

// The line of the output that names the function, or "" when none does.
std::string LineNaming(const std::string& text, const std::string& function)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(function) != std::string::npos)
            return line;
    }
    return {};
}

// The report goes through the console writer, so an attached log file gets it too (flushed, although the
// process dies); the faulting function is named with its source file and line, in the report and the dump.
TEST_F(CrashDumpTest, TheReportNamesTheFaultingFunctionAndItsFileOnTheConsoleAndInTheLog)
{
    EXPECT_EXIT(
        {
            EnterFolder();
            SetProcessLogFile(std::make_unique<LogFile>(u"logs", u"host.txt"));
            InstallFaultHandler();
            InstallCrashHandlers(0);
            FaultOnOwnThread();
            _exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
    const std::string outputs[] = {ReadFile("stdout.txt"), ReadFile("logs/host.txt"), ReadFile("Korvel-44088.dmp")};
    for (const std::string& output : outputs) {
        std::string line = LineNaming(output, "TriggerTestFault");
        EXPECT_NE(line.find("crash_guard.cpp:"), std::string::npos) << output;
        EXPECT_EQ(line.find("crash_guard.cpp:-1"), std::string::npos) << line;
    }
    EXPECT_NE(outputs[1].find("CreateMiniDump: " + folder_ + "/Korvel-44088.dmp\r\n"), std::string::npos) << outputs[1];
}

// Where the names of the frames cannot be had, the report still lists every
// frame's address and what the dynamic linker knows of it, and the process
// still ends by its fault.
TEST_F(CrashDumpTest, WithoutTheSymbolHelperTheReportNamesFramesByTheirModules)
{
    // Holds its socket open and never answers, until the report gives up.
    const std::string silent = folder_ + "/silent-helper";
    if (access(silent.c_str(), X_OK) != 0) {
        std::ofstream(silent) << "#!/bin/sh\nexec sleep 100000\n";
        ASSERT_EQ(chmod(silent.c_str(), 0755), 0);
    }
    const struct {
        const char* folder;
        std::string helper;
        const char* what;
    } cases[] = {
        {"missing", "/nonexistent/korvel-crash-symbols", "the helper cannot start"},
        {"ending", "/bin/true", "the helper ends without an answer"},
        {"silent", silent, "the helper never answers"},
    };
    char path[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", path, sizeof path - 1), 0);
    // The dynamic linker names the program as it was started.
    const std::string program = std::strrchr(path, '/');
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // A child started on the next case runs the checks of this one again.
        std::filesystem::create_directories(folder_ + "/" + test.folder);
        EXPECT_EXIT(
            {
                EnterFolder(test.folder);
                SetCrashSymbolHelperForTest(test.helper.c_str());
                SetCrashSymbolAnswerLimitForTest(500);
                InstallFaultHandler();
                InstallCrashHandlers(0);
                FaultOnOwnThread();
                _exit(0);
            },
            testing::KilledBySignal(SIGSEGV), "");
        const std::string inner = std::string(test.folder) + "/";
        std::string output = ReadFile(inner + "stdout.txt");
        std::size_t start = output.find("CreateMiniDump: ");
        ASSERT_NE(start, std::string::npos) << output;
        std::istringstream lines(output.substr(start));
        std::string line;
        std::getline(lines, line);
        ASSERT_TRUE(std::getline(lines, line));
        ASSERT_EQ(line.rfind("callstack: ", 0), 0u) << output;
        std::istringstream addresses(line.substr(11));
        int listed = 0;
        int inProgram = 0;
        for (std::string address; addresses >> address; ++listed) {
            ASSERT_TRUE(std::getline(lines, line)) << output;
            EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
            EXPECT_EQ(line.substr(line.size() - 15), " [<unknown>:-1]") << line;
            const std::string module = line.substr(2, line.find(' ', 2) - 2);
            if (module.size() >= program.size() && module.ends_with(program))
                ++inProgram;
        }
        EXPECT_GT(listed, 0) << output;
        EXPECT_GT(inProgram, 0) << output;
        EXPECT_EQ(output.find("crash_guard.cpp"), std::string::npos) << output;
        EXPECT_NE(ReadFile(inner + "Korvel-44088.dmp").find("\nframe 0 0x"), std::string::npos);
    }
}

TEST_F(CrashDumpTest, OnlyTheFirstCrashWritesADump)
{
    EXPECT_EXIT(
        {
            EnterFolder();
            InstallFaultHandler();
            InstallCrashHandlers(0);
            WriteDumpNow();
            WriteDumpNow();
            FaultOnOwnThread();
            _exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(DumpNames(), (std::vector<std::string>{"Korvel-44088.dmp"}));
    EXPECT_NE(ReadFile("Korvel-44088.dmp").find("\nsignal 0 code 0"), std::string::npos);
}

// Which faults leave a dump: the guard wins on a guarded thread, nothing is
// installed outside the host, and nothing after the host ended.
struct NoDumpCase {
    const char* name;
    bool install;
    bool disable;
    bool guarded;
    int exitStatus;  // 0: killed by SIGSEGV
};

TEST_F(CrashDumpTest, FaultsThatWriteNoDump)
{
    const NoDumpCase cases[] = {
        {"guarded thread in the host", true, false, true, 156},
        {"handlers never installed", false, false, false, 0},
        {"host already ended", true, true, false, 0},
    };
    for (const NoDumpCase& test : cases) {
        SCOPED_TRACE(test.name);
        auto body = [&] {
            EnterFolder();
            InstallFaultHandler();
            if (test.install)
                InstallCrashHandlers(0);
            if (test.disable)
                DisableCrashHandlers();
            if (test.guarded) {
                CrashGuardScope guard;
                TriggerTestFault();
            }
            FaultOnOwnThread();
            _exit(0);
        };
        if (test.exitStatus != 0)
            EXPECT_EXIT(body(), testing::ExitedWithCode(test.exitStatus), "");
        else
            EXPECT_EXIT(body(), testing::KilledBySignal(SIGSEGV), "");
        EXPECT_TRUE(DumpNames().empty());
    }
}

TEST_F(CrashDumpTest, ExitWhileTheHostRunsWritesADumpAndAnOrderlyEndDoesNot)
{
    EXPECT_EXIT(
        {
            EnterFolder();
            InstallCrashHandlers(0);
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EQ(DumpNames(), (std::vector<std::string>{"Korvel-44088.dmp"}));
    EXPECT_EXIT(
        {
            EnterFolder();
            InstallCrashHandlers(0);
            DisableCrashHandlers();
            std::exit(4);
        },
        testing::ExitedWithCode(4), "");
    EXPECT_EQ(DumpNames().size(), 1u);
}

// Another thread of the test program holds memory only its thread-local
// bookkeeping reaches (as an idle job worker does) while a child ends through
// exit: the child's leak check finds nothing, as the child never had it.
TEST_F(CrashDumpTest, AChildEndingThroughExitLeaksNothingOfTheTestProgramsOtherThreads)
{
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    bool done = false;
    std::thread other([&] {
        thread_local std::string held(64, 'x');
        std::unique_lock<std::mutex> hold(lock);
        holding = !held.empty();
        changed.notify_all();
        changed.wait(hold, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return holding; });
    }
    EXPECT_EXIT(
        {
            EnterFolder();
            InstallCrashHandlers(0);
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    changed.notify_all();
    other.join();
}

TEST_F(CrashDumpTest, InvalidParameterWritesADumpLogsAndAborts)
{
    EXPECT_EXIT(
        {
            EnterFolder();
            InstallCrashHandlers(0);
            InvalidParameterHandler("count > 0", nullptr, "store.cpp", 12);
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(DumpNames(), (std::vector<std::string>{"Korvel-44088.dmp"}));
    EXPECT_NE(ReadFile("stdout.txt").find("Invalid Parameter Handler> function=NULL, file=store.cpp, line=12\n"),
              std::string::npos);
}

TEST_F(CrashDumpTest, ExceptionEscapingAnUnguardedThreadWritesADump)
{
    EXPECT_EXIT(
        {
            EnterFolder();
            InstallCrashHandlers(0);
            std::thread([] { throw std::runtime_error("lost"); }).join();
            _exit(0);
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(DumpNames(), (std::vector<std::string>{"Korvel-44088.dmp"}));
}

TEST_F(CrashDumpTest, ExceptionEscapingAGuardedRegionEndsWith156AndNoDump)
{
    EXPECT_EXIT(
        {
            EnterFolder();
            InstallCrashHandlers(0);
            CrashGuardScope guard;
            std::thread([] {
                CrashGuardScope threadGuard;
                throw std::runtime_error("lost");
            }).join();
            _exit(0);
        },
        testing::ExitedWithCode(156), "");
    EXPECT_TRUE(DumpNames().empty());
}

// The report where an ordinary console line would hang or fault again: the
// fault comes while the faulting thread holds the log file's lock, while
// another thread holds it for ever, or from inside the allocator. A child
// process faults as told; the parent gives it a bound and fails rather than
// hangs, then looks for the whole report on the console and in the log.

constexpr char childScenarioVariable[] = "KORVEL_CRASH_REPORT_SCENARIO";
constexpr char childFolderVariable[] = "KORVEL_CRASH_REPORT_FOLDER";
// Room for a loaded machine to read the symbols the report waits for; only a
// hang comes near it.
constexpr auto childBound = std::chrono::seconds(180);

// The log's clock is read inside LogFile::Write, for the time stamp of the
// suppressed-lines line, while the console lock and the log's lock are held.
class LockHoldingClock : public SecondsClock {
public:
    explicit LockHoldingClock(bool fault) : fault_(fault) {}
    double Now() override
    {
        if (fault_) {
            TriggerTestFault();
            return 0.0;
        }
        holding.store(true);
        for (;;)
            pause();
    }
    static inline std::atomic<bool> holding{false};

private:
    bool fault_;
};

void WriteUntilTheSuppressedLine()
{
    InstallThreadAltStack();
    ConsolePrintf("repeated");
    ConsolePrintf("repeated");
    ConsolePrintf("after the repeats");
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator calls these hooks from inside malloc and free.
// The first call on the armed thread faults there; any later one is the
// report calling the allocator, which with a real allocator's lock held
// would wait for ever or fault again: the child says so and ends.
std::atomic<bool> allocatorArmed{false};
std::atomic<bool> allocatorFaulted{false};
pthread_t allocatingThread;

void OnAllocatorCall()
{
    if (!allocatorArmed.load() || !pthread_equal(pthread_self(), allocatingThread))
        return;
    if (!allocatorFaulted.exchange(true)) {
        TriggerTestFault();
        return;
    }
    static const char message[] = "the crash report called the allocator:\n";
    if (write(STDERR_FILENO, message, sizeof message - 1) >= 0) {
        void* frames[64];
        backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    }
    // Not _exit: the sanitizer's version would look for leaks first, and
    // stop every thread to do so while this one is inside the allocator.
    syscall(SYS_exit_group, 97);
}

void FaultInsideTheAllocator()
{
    __sanitizer_install_malloc_and_free_hooks([](const volatile void*, std::size_t) { OnAllocatorCall(); },
                                              [](const volatile void*) { OnAllocatorCall(); });
    std::thread worker([] {
        InstallThreadAltStack();
        allocatingThread = pthread_self();
        allocatorArmed.store(true);
        void* volatile block = std::malloc(64);
        std::free(block);
    });
    worker.join();
}
#else
ssize_t FaultingWrite(void*, const char*, std::size_t)
{
    TriggerTestFault();
    return 0;
}

// malloc_stats prints to stderr while it holds the main arena's lock, the
// arena of the main thread's allocations: the fault comes from that print.
void FaultInsideTheAllocator()
{
    cookie_io_functions_t io{nullptr, FaultingWrite, nullptr, nullptr};
    FILE* faulting = fopencookie(nullptr, "w", io);
    if (faulting == nullptr)
        _exit(92);
    setvbuf(faulting, nullptr, _IONBF, 0);
    stderr = faulting;
    malloc_stats();
}
#endif

// Disabled: only the child a CrashDumpTest.TheReportGetsOut* test starts runs
// it, by name; an ordinary run neither lists nor passes it.
TEST(CrashReportChild, DISABLED_FaultsAsTheParentAsks)
{
    const char* scenario = std::getenv(childScenarioVariable);
    const char* folder = std::getenv(childFolderVariable);
    if (scenario == nullptr || folder == nullptr)
        GTEST_SKIP() << "the entry point of a crash child; its parent test sets " << childScenarioVariable << " and "
                     << childFolderVariable;
    if (chdir(folder) != 0)
        _exit(90);
    const std::string which = scenario;
    const bool ownLock = which == "own-lock";
    const bool otherLock = which == "other-lock";
    LockHoldingClock clock(ownLock);
    GetLogFileSettings().highResolutionTimeStamp = ownLock || otherLock;
    SetProcessLogFile(std::make_unique<LogFile>(u"logs", u"host.txt", clock));
    InstallFaultHandler();
    InstallCrashHandlers(0);
    ConsolePrintf("before the fault");
    if (ownLock) {
        std::thread(WriteUntilTheSuppressedLine).join();
    } else if (otherLock) {
        std::thread(WriteUntilTheSuppressedLine).detach();
        while (!LockHoldingClock::holding.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        FaultOnOwnThread();
    } else if (which == "allocator") {
        FaultInsideTheAllocator();
    }
    _exit(93);
}

struct CrashChild {
    bool ended = false;  // false: still running at the bound, then killed
    int status = 0;
    std::string console;  // what the console pipe received, narrowed
};

// Starts this test program on the child's test in a folder of its own, its
// standard output and error in files there, and waits for it up to the bound.
CrashChild RunCrashChild(const std::string& folder, const std::string& scenario, bool listen)
{
    // The child only reads, redirects and execs: everything else is made
    // before the fork.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable = *entry;
        // The run may be one shard of the binary's tests; the child's one
        // test is none of its shard's.
        if (variable.rfind("GTEST_TOTAL_SHARDS=", 0) == 0 || variable.rfind("GTEST_SHARD_INDEX=", 0) == 0)
            continue;
        variables.push_back(variable);
    }
    variables.push_back(std::string(childScenarioVariable) + "=" + scenario);
    variables.push_back(std::string(childFolderVariable) + "=" + folder);
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    char name[] = "crash_child";
    char disabled[] = "--gtest_also_run_disabled_tests";
    char filter[] = "--gtest_filter=CrashReportChild.DISABLED_FaultsAsTheParentAsks";
    char* arguments[] = {name, disabled, filter, nullptr};
    int output = open((folder + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int errors = open((folder + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int sync[2];
    CrashChild result;
    if (output < 0 || errors < 0 || pipe2(sync, O_CLOEXEC) != 0)
        return result;
    pid_t child = fork();
    if (child == 0) {
        char go;
        if (read(sync[0], &go, 1) != 1)
            _exit(2);
        if (dup2(output, STDOUT_FILENO) < 0 || dup2(errors, STDERR_FILENO) < 0)
            _exit(4);
        execve("/proc/self/exe", arguments, environment.data());
        _exit(3);
    }
    close(sync[0]);
    close(output);
    close(errors);
    if (child < 0) {
        close(sync[1]);
        return result;
    }
    std::unique_ptr<KorvelTest::ConsolePipeListener> listener;
    if (listen)
        listener = std::make_unique<KorvelTest::ConsolePipeListener>(child);
    bool released = write(sync[1], "g", 1) == 1;
    close(sync[1]);
    const auto deadline = std::chrono::steady_clock::now() + childBound;
    while (released) {
        if (listener)
            listener->Poll(100);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waitpid(child, &result.status, WNOHANG) == child) {
            result.ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            break;
    }
    if (!result.ended) {
        kill(child, SIGKILL);
        waitpid(child, &result.status, 0);
    }
    if (listener) {
        while (!listener->Ended() && listener->Poll(100)) {}
        const std::string& bytes = listener->Bytes();
        for (std::size_t at = 0; at + 1 < bytes.size(); at += 2)
            result.console += bytes[at];
    }
    return result;
}

// The report is whole: the dump line, the call-stack line and a line for
// each address it lists, the faulting function named with its source file.
void ExpectWholeReport(const std::string& text, const std::string& dumpPath, const std::string& lineEnd)
{
    const std::string first = "CreateMiniDump: " + dumpPath + lineEnd;
    std::size_t start = text.find(first);
    ASSERT_NE(start, std::string::npos) << text;
    std::istringstream rest(text.substr(start + first.size()));
    std::string line;
    auto next = [&] {
        if (!std::getline(rest, line))
            return false;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return true;
    };
    ASSERT_TRUE(next()) << text;
    ASSERT_EQ(line.rfind("callstack: ", 0), 0u) << text;
    std::istringstream addresses(line.substr(11));
    std::size_t listed = 0;
    for (std::string address; addresses >> address;)
        ++listed;
    EXPECT_GT(listed, 0u) << line;
    for (std::size_t frame = 0; frame < listed; ++frame) {
        ASSERT_TRUE(next()) << "frame " << frame << " of " << listed << " missing:\n" << text;
        EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
        EXPECT_NE(line.find(" ["), std::string::npos) << line;
    }
    std::string faulting = LineNaming(text.substr(start), "TriggerTestFault");
    EXPECT_NE(faulting.find("crash_guard.cpp:"), std::string::npos) << text;
}

struct CrashReportCase {
    const char* scenario;
    const char* what;
};

const CrashReportCase crashReportCases[] = {
    {"own-lock", "the faulting thread holds the log file's lock"},
    {"other-lock", "another thread holds the console and log locks for ever"},
    {"allocator", "the fault comes from inside the allocator"},
};

void CheckCrashReports(const std::string& root, bool listen)
{
    for (const CrashReportCase& test : crashReportCases) {
        SCOPED_TRACE(test.what);
        const std::string folder = root + "/" + test.scenario + (listen ? "-pipe" : "");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        CrashChild child = RunCrashChild(folder, test.scenario, listen);
        auto read = [&](const std::string& name) {
            std::ifstream input(folder + "/" + name);
            std::stringstream text;
            text << input.rdbuf();
            return text.str();
        };
        ASSERT_TRUE(child.ended) << "no report within " << childBound.count() << " s; stderr:\n" << read("stderr.txt");
        EXPECT_TRUE(WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGSEGV)
            << "status " << child.status << "; stderr:\n"
            << read("stderr.txt");
        const std::string dump = folder + "/Korvel-44088.dmp";
        ExpectWholeReport(listen ? child.console : read("stdout.txt"), dump, "\n");
        const std::string log = read("logs/host.txt");
        ExpectWholeReport(log, dump, "\r\n");
        if (std::string(test.scenario) == "allocator") {
            // Nobody held the log's lock: its buffered line went out first.
            EXPECT_LT(log.find("before the fault\r\n"), log.find("CreateMiniDump: ")) << log;
        }
    }
}

TEST_F(CrashDumpTest, TheReportGetsOutToStandardOutputAndTheLogWhereAnOrdinaryLineWouldHang)
{
    CheckCrashReports(folder_, false);
}

TEST_F(CrashDumpTest, TheReportGetsOutToTheConsolePipeAndTheLogWhereAnOrdinaryLineWouldHang)
{
    CheckCrashReports(folder_, true);
}

}  // namespace

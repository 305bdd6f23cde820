// End-to-end harness: fresh installation trees and real processes with captured output.
#include "e2e/harness/e2e_harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifdef KORVEL_E2E_DISCOVERY_CLEANUP
#include "e2e/harness/discovery_cleanup.h"
#endif

#ifndef KORVEL_E2E_STAGE_DIR
#error "KORVEL_E2E_STAGE_DIR must name the staged installation"
#endif

extern char** environ;

namespace fs = std::filesystem;

namespace E2E {

// Copies every inherited entry, then for each extra item erases all entries starting with its
// "NAME=" and appends the item, so a later extra of the same name wins. Example: inherited
// "PATH=/bin" and extra "PATH=/x" leave only "PATH=/x", at the end. An item without '=' gives an
// empty key, which matches and erases every entry before the item is appended.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry; ++entry)
        merged.emplace_back(*entry);
    for (const std::string& item : extra) {
        // The key keeps its '=' so that "PATH=" does not also match "PATHEXT=...".
        std::string key = item.substr(0, item.find('=') + 1);
        merged.erase(std::remove_if(merged.begin(), merged.end(),
                                    [&](const std::string& e) { return e.compare(0, key.size(), key) == 0; }),
                     merged.end());
        merged.push_back(item);
    }
    return merged;
}

namespace {

using Clock = std::chrono::steady_clock;

// Guards the hook list: AddCleanupHook may be called from any thread, and StopDaemons copies the
// list under it.
std::mutex hooksLock;
std::vector<CleanupHook>& Hooks()
{
    static std::vector<CleanupHook> hooks;
    return hooks;
}

// Daemons started by a utility outlive it in their own session; as the
// subreaper we inherit them, so they can be reaped when ended.
void BecomeSubreaper()
{
    // RunProcess and each Installation both call this; the prctl is made only once per test
    // process.
    static std::once_flag once;
    std::call_once(once, [] { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); });
}

// A null-terminated table of pointers into the strings' buffers, as execve takes it; it is valid
// only while those strings live unchanged.
std::vector<char*> PointerTable(std::vector<std::string>& strings)
{
    std::vector<char*> table;
    for (std::string& s : strings)
        table.push_back(s.data());
    table.push_back(nullptr);
    return table;
}

// What the child runs, made in full before the fork: another thread of the
// test may hold the allocator's lock at that moment, and a child that
// allocated would wait for it for ever, so the child makes only system calls.
struct ChildLaunch {
    std::string program;
    std::string workingFolder;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;

    ChildLaunch(const std::string& path, const std::vector<std::string>& words, const RunOptions& options)
        : program(path),
          workingFolder(options.workingFolder),
          arguments(words),
          environment(MergedEnvironment(options.environment))
    {
        // argv[0] is the program path, put in before the table is built so the table holds it.
        arguments.insert(arguments.begin(), program);
        argv = PointerTable(arguments);
        envp = PointerTable(environment);
    }
    // The tables point into the strings above.
    ChildLaunch(const ChildLaunch&) = delete;
    ChildLaunch& operator=(const ChildLaunch&) = delete;
};

// Runs only in the forked child and never returns: it becomes the process or exits 127 when the
// chdir or the execve fails.
[[noreturn]] void ExecChild(const ChildLaunch& launch, int outFd, int errFd)
{
    // Its own process group, so that kill(-pid) on a timeout reaches it and the descendants that
    // stay in the group.
    setpgid(0, 0);
    ResetSignalsForChild();
    // Standard input is /dev/null, so a child that reads input sees end of file instead of
    // waiting.
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    // dup2 copies do not carry O_CLOEXEC, so only these copies of the pipe ends survive the exec.
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    if (!launch.workingFolder.empty() && chdir(launch.workingFolder.c_str()) != 0)
        _exit(127);
    execve(launch.program.c_str(), launch.argv.data(), launch.envp.data());
    _exit(127);
}

// True keeps the pipe open: data was read, or the read was interrupted (EINTR, EAGAIN). False at
// end of file (0) or on any other error, which the caller takes as the pipe closed.
bool ReadSome(int fd, std::string& into)
{
    char buffer[65536];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (got <= 0)
        return false;
    into.append(buffer, static_cast<std::size_t>(got));
    return true;
}

// Any other status, such as a stopped process, leaves the defaults (-1 and 0).
void RecordStatus(int status, RunResult& result)
{
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
}

// Empty on any error, such as a process that is gone, so a prefix match against it never succeeds.
std::string ReadLink(const std::string& path)
{
    std::error_code error;
    fs::path target = fs::read_symlink(path, error);
    return error ? std::string() : target.string();
}

bool IsZombieOrGone(int pid)
{
    std::string text;
    // A process reaped between the open and the read fails the read (ESRCH),
    // which the stream throws for: it is gone.
    try {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return true;
    }
    // The command name in /proc/<pid>/stat is in parentheses and may hold spaces or ')', so the
    // last ')' is taken. The state letter is two characters after it: in "12 (a b) Z 1 ..." it is
    // 'Z'.
    std::size_t close = text.rfind(')');
    // Empty text (the file did not open) or a cut-off line counts as gone.
    if (text.empty() || close == std::string::npos || close + 2 >= text.size())
        return true;
    return text[close + 2] == 'Z';
}

// Scans the numeric entries of /proc and keeps those whose executable link starts with root + "/".
// The trailing slash keeps "/tmp/A1" from matching "/tmp/A12/bin/x". The root must be canonical,
// as the links hold resolved paths. An iteration error stops the scan with what was found so far.
std::vector<int> ProcessesRunningFrom(const std::string& root)
{
    std::vector<int> pids;
    std::string prefix = root + "/";
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        int pid = std::atoi(name.c_str());
        // Never the test process itself.
        if (pid == getpid())
            continue;
        std::string exe = ReadLink("/proc/" + name + "/exe");
        if (exe.compare(0, prefix.size(), prefix) == 0)
            pids.push_back(pid);
    }
    return pids;
}

// One line per process: its pid, state and where it waits, so a hung run
// shows which process stood still and in what.
std::string DescribeProcesses(const std::vector<int>& pids)
{
    std::string text;
    for (int pid : pids) {
        const std::string folder = "/proc/" + std::to_string(pid);
        std::ifstream stat(folder + "/stat");
        std::string fields;
        std::getline(stat, fields);
        std::ifstream channel(folder + "/wchan");
        std::string waitsIn;
        std::getline(channel, waitsIn);
        // The std::min keeps substr from throwing when the stat line is empty (the process is
        // gone), giving an empty state there.
        text += "  " + ReadLink(folder + "/exe") + " [" + std::to_string(pid) + "] " +
                fields.substr(std::min(fields.size(), fields.rfind(')') + 2), 1) + " waiting in " +
                (waitsIn.empty() ? "-" : waitsIn) + "\n";
    }
    return text;
}

// SIGTERM goes to all of them first so they shut down together, under one shared 5-second
// deadline. Any process still running then gets SIGKILL. A zombie counts as ended, since signals
// no longer act on it.
void EndProcesses(const std::vector<int>& pids)
{
    for (int pid : pids)
        kill(pid, SIGTERM);
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    for (int pid : pids) {
        while (!IsZombieOrGone(pid) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!IsZombieOrGone(pid))
            kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);  // ours when we are its subreaper; ECHILD otherwise
    }
}

}  // namespace

std::string StagedTree()
{
    return KORVEL_E2E_STAGE_DIR;
}

// Only the first matching line counts. Example: out "+ T : /r/a\n" with tag "T" gives "/r/a". With
// no newline after it, find gives npos and substr takes the rest of the output.
std::string PrintedAssetFolder(const RunResult& run, const std::string& tag)
{
    const std::string prefix = "+ " + tag + " : ";
    const size_t at = run.out.find(prefix);
    if (at == std::string::npos)
        return std::string();
    return run.out.substr(at + prefix.size(), run.out.find('\n', at) - at - prefix.size());
}

// sigaction fails for SIGKILL and SIGSTOP, and that failure is ignored. The loop also covers the
// real-time signals below NSIG.
void ResetSignalsForChild()
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
        sigaction(signalNumber, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The parent closes its write ends and polls both pipes in 50 ms slices. Each round it also tries
// a non-blocking reap. Reading stops when both pipes are closed, at the overall deadline, or 2 s
// after the reap.
RunResult RunProcess(const std::string& program, const std::vector<std::string>& arguments, const RunOptions& options)
{
    BecomeSubreaper();
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps these ends out of any other program this process starts.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    ChildLaunch launch(program, arguments, options);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        ExecChild(launch, outPipe[1], errPipe[1]);
    // Also set in the parent: whichever of parent and child runs first, the group exists before
    // kill(-pid) can be sent.
    setpgid(pid, pid);
    // Without closing the parent's write ends, the reads would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);

    RunResult result;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
    bool exited = false;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    // After the process ends, a stray descendant may still hold a pipe: read
    // for a short while more, then stop.
    Clock::time_point drainDeadline = Clock::time_point::max();
    while (open > 0 && Clock::now() < std::min(deadline, drainDeadline)) {
        // A poll timeout or error skips the reads, but the reap below is still tried.
        if (poll(fds, 2, 50) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) &&
                    !ReadSome(fds[i].fd, *sinks[i])) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
        int status = 0;
        // The status is taken as soon as the process ends, even while the pipes are still open,
        // and that starts the drain period.
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            RecordStatus(status, result);
            drainDeadline = Clock::now() + std::chrono::seconds(2);
        }
    }
    if (!exited) {
        // Both pipes close while the process is still exiting, a moment before
        // it can be reaped: wait for it up to the deadline before calling it
        // timed out.
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (reaped == pid) {
            RecordStatus(status, result);
        } else {
            result.timedOut = true;
            std::fprintf(stderr,
                         "e2e: %s timed out after %d ms\n%s  its output so far:\n%s\n  its errors so far:\n%s\n",
                         program.c_str(), options.timeoutMs, DescribeProcesses({pid}).c_str(), result.out.c_str(),
                         result.err.c_str());
            // The whole group is killed. Descendants in a session of their own, such as daemons,
            // are not reached. The blocking wait then records the signal beside timedOut.
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            RecordStatus(status, result);
        }
    }
    // These are the read ends still open when a deadline ended the loop.
    for (pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    return result;
}

// Hooks are global and kept for the rest of the test process, so each one runs for every
// installation torn down afterwards.
void AddCleanupHook(CleanupHook hook)
{
    std::lock_guard<std::mutex> hold(hooksLock);
    Hooks().push_back(std::move(hook));
}

Installation::Installation() : Installation(KorvelTest::SystemTempParent()) {}

// The root is made canonical so that it matches the executable paths in /proc. copy_symlinks
// copies links as links instead of following them. If the copy throws, folder_ is still destroyed.
Installation::Installation(const std::string& parent) : folder_{"KorvelE2E", parent}
{
    BecomeSubreaper();
    if (folder_.Root().empty())
        throw std::runtime_error("cannot make a temporary folder for the installation");
    root_ = fs::canonical(folder_.Root()).string();
    if (!fs::is_directory(StagedTree()))
        throw std::runtime_error("no staged installation at " + StagedTree());
    fs::copy(StagedTree(), root_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

Installation::~Installation()
{
    // Processes are ended before folder_ is destroyed. The trace file lies beside the root, not in
    // it, so it is removed separately.
    StopDaemons();
    std::error_code ignored;
    fs::remove(LaunchTracePath(), ignored);
}

// Processes end first, then the discovery names, then the hooks. The hooks run on a copy taken
// under the lock, so a hook may call AddCleanupHook without deadlocking.
void Installation::StopDaemons() const
{
    EndProcesses(ProcessesRunningFrom(root_));
#ifdef KORVEL_E2E_DISCOVERY_CLEANUP
    RemoveDaemonDiscoveryNames(root_);
#endif
    std::vector<CleanupHook> hooks;
    {
        std::lock_guard<std::mutex> hold(hooksLock);
        hooks = Hooks();
    }
    for (const CleanupHook& hook : hooks)
        hook(root_);
}

std::vector<int> Installation::ProcessesOf(const std::string& relative) const
{
    std::string program = PathOf(relative);
    std::vector<int> running;
    for (int pid : ProcessesRunningFrom(root_)) {
        // Only an exact executable path counts, and zombies are left out, so a killed but unreaped
        // process is not listed.
        if (ReadLink("/proc/" + std::to_string(pid) + "/exe") == program && !IsZombieOrGone(pid))
            running.push_back(pid);
    }
    return running;
}

// When kill fails (the pid is already gone), the result is only whether it has ended. The process
// is never reaped here.
bool KillAndWaitForEnd(int pid, int timeoutMs)
{
    if (kill(pid, SIGKILL) != 0)
        return IsZombieOrGone(pid);
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!IsZombieOrGone(pid) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return IsZombieOrGone(pid);
}

std::string Installation::PathOf(const std::string& relative) const
{
    return root_ + "/" + relative;
}

// The options are taken by value so that these defaults change only the local copy. The trace
// variable is added last, so it replaces an entry of the same name given by the caller.
RunResult Installation::Run(const std::vector<std::string>& arguments, RunOptions options) const
{
    if (options.workingFolder.empty())
        options.workingFolder = PathOf("bin");
    options.environment.push_back("KORVEL_TEST_LAUNCH_TRACE=" + LaunchTracePath());
    RunResult result = RunProcess(UtilityPath(), arguments, options);
    if (result.timedOut)
        std::fprintf(stderr, "e2e: start-up steps:\n%s  processes of the installation:\n%s  daemon log:\n%s\n",
                     LaunchTrace().c_str(), DescribeProcesses(ProcessesRunningFrom(root_)).c_str(),
                     ReadFile("UserData/assets.tdx/kaddaemon.log").c_str());
    return result;
}

std::string Installation::LaunchTracePath() const
{
    return root_ + ".launch-trace";
}

// An absent trace file gives an empty string.
std::string Installation::LaunchTrace() const
{
    std::ifstream file(LaunchTracePath(), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Parent folders are made as needed, and an existing file is replaced. The check after the write
// also catches a file that did not open.
void Installation::WriteFile(const std::string& relative, const std::string& content) const
{
    fs::path path = PathOf(relative);
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

// A missing file gives an empty string, the same as an empty file.
std::string Installation::ReadFile(const std::string& relative) const
{
    std::ifstream file(PathOf(relative), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool Installation::Exists(const std::string& relative) const
{
    std::error_code ignored;
    // symlink_status makes a dangling link count as existing.
    return fs::exists(fs::symlink_status(PathOf(relative), ignored));
}

void Installation::Remove(const std::string& relative) const
{
    std::error_code ignored;
    // Removes folders recursively; a missing path and any error are ignored.
    fs::remove_all(PathOf(relative), ignored);
}

std::vector<std::string> Installation::ListTree() const
{
    std::vector<std::string> paths;
    // Throws on an unreadable folder and does not follow links to folders. The sort makes listings
    // comparable from run to run.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_))
        paths.push_back(fs::relative(entry.path(), root_).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace E2E

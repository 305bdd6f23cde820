// A temporary installation with the real daemon in it: start, wait, and the ownership block.
#include "daemon_test_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "assetdb/protocol/kad_ipc_block_view.h"
#include "assetdb/protocol/kad_ipc_names.h"
#include "foundation/streams/t_buffer.h"
#include "support/discovery_block.h"
#include "soup/binary_soup.h"
#include "soup/soup_handle.h"
#include "zel/ascii.h"

namespace {

constexpr auto PollStep = std::chrono::milliseconds(20);
// Bounds for waits on a real process; a healthy daemon needs a fraction.
constexpr auto StartBound = std::chrono::seconds(30);
// Enough of the daemon's log to show how its start went.
constexpr std::size_t LogTailLines = 40;

KADIpcNameSet NamesOf(const std::string& databasePath)
{
    KADIpcNameSet names;
    KADIpcNames(databasePath, names);
    return names;
}

}  // namespace

KADTestInstallation::KADTestInstallation()
{
    // Failures show as a daemon that does not start, not as an exception here.
    std::error_code ignored;
    std::filesystem::create_directories(root + "/bin", ignored);
    std::filesystem::copy_file(KAD_DAEMON_EXECUTABLE, root + "/bin/kaddaemon.exe", ignored);
}

KADTestInstallation::~KADTestInstallation()
{
    for (pid_t pid : daemons) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    KADIpcNameSet names = NamesOf(DatabasePath());
    unlink(names.blockPath.c_str());
    unlink(names.lockPath.c_str());
}

std::string KADTestInstallation::ClientDatabasePath() const
{
    return Zel::AsciiLowerCopy(root) + "/UserData/assets.tdx";
}

pid_t KADTestInstallation::StartDaemon(const std::vector<std::string>& arguments)
{
    // Everything the child needs is made before the fork: another thread of
    // the test may hold the allocator's lock at that moment, and a child that
    // allocates would wait for it for ever.
    std::string program = root + "/bin/kaddaemon.exe";
    const std::string folder = root + "/bin";
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pid > 0)
        daemons.push_back(pid);
    return pid;
}

int KADTestInstallation::WaitForPort(pid_t pid)
{
    auto deadline = std::chrono::steady_clock::now() + StartBound;
    while (std::chrono::steady_clock::now() < deadline) {
        BlockState state;
        if (ReadBlock(state) && state.owner == pid && state.port != 0 && state.closing == 0)
            return state.port;
        if (!IsRunning(pid)) {
            auto code = exitCodes.find(pid);
            ReportNoPort(pid, "it ended with code " +
                                  (code == exitCodes.end() ? std::string("unknown") : std::to_string(code->second)));
            return 0;
        }
        std::this_thread::sleep_for(PollStep);
    }
    ReportNoPort(pid, "it is still running after " + std::to_string(StartBound.count()) + " s");
    return 0;
}

// A daemon that does not come up on a loaded machine is rare and gone with
// its folder by the time anyone looks: say why the wait ended and what the
// daemon's log held, so the test's output is enough to tell the cause.
void KADTestInstallation::ReportNoPort(pid_t pid, const std::string& why)
{
    BlockState state;
    const bool block = ReadBlock(state);
    std::fprintf(stderr, "daemon %d published no port: %s; block %s (owner %d, port %d, closing %d)\n", int(pid),
                 why.c_str(), block ? "present" : "absent", int(state.owner), int(state.port), int(state.closing));
    std::ifstream log(root + "/UserData/assets.tdx/kaddaemon.log");
    if (!log) {
        std::fprintf(stderr, "daemon log: none\n");
        return;
    }
    std::deque<std::string> tail;
    for (std::string line; std::getline(log, line);) {
        tail.push_back(std::move(line));
        if (tail.size() > LogTailLines)
            tail.pop_front();
    }
    for (const std::string& line : tail)
        std::fprintf(stderr, "daemon log: %s\n", line.c_str());
}

bool KADTestInstallation::IsRunning(pid_t pid)
{
    int status = 0;
    pid_t result = waitpid(pid, &status, WNOHANG);
    if (result == 0)
        return true;
    if (result == pid) {
        // Reaped here: remember the exit for WaitForExit.
        exitCodes[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::erase(daemons, pid);
    }
    return false;
}

std::optional<int> KADTestInstallation::WaitForExit(pid_t pid, int seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!IsRunning(pid)) {
            auto found = exitCodes.find(pid);
            if (found == exitCodes.end())
                return std::nullopt;
            return found->second;
        }
        std::this_thread::sleep_for(PollStep);
    }
    return std::nullopt;
}

bool KADTestInstallation::ReadBlock(BlockState& state)
{
    KADTestBlockBytes block;
    if (!ReadDiscoveryBlock(DatabasePath(), block))
        return false;
    KADIpcBlockView view = block.View();
    state.keeper = view.Keeper();
    state.owner = view.Owner();
    state.version = view.Version();
    state.closing = view.Closing();
    state.port = view.Port();
    return true;
}

bool KADTestInstallation::IsBlockReleased()
{
    BlockState state;
    return ReadBlock(state) && state.owner == -1 && state.port == 0 && state.closing == 0;
}

void KADTestInstallation::WriteBlock(const BlockState& state)
{
    KADTestBlockBytes block;
    KADIpcBlockView view = block.View();
    view.Initialise(state.keeper);
    view.SetOwner(state.owner);
    view.SetVersion(state.version);
    view.SetClosing(state.closing);
    view.SetPort(state.port);
    WriteDiscoveryBlock(DatabasePath(), block);
}

KADBytes UnfetchableWebQueryPayload()
{
    TBuffer start;
    start.WriteUInt8(0);
    start.WritePString(Zel::PString("ftp://example.invalid/a"));
    start.WriteInt32(2);
    start.WriteInt32(-1);
    WriteBinarySoup(start, SoupHandle());
    return KADBytes(start.Data(), start.Data() + start.DataLength());
}

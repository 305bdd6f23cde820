// Another local user in the daemon link's way: names made first, a listener on the daemon's old port.
#include "e2e/harness/e2e_harness.h"

#include "assetdb/protocol/kad_ipc_block_view.h"
#include "assetdb/protocol/kad_ipc_names.h"
#include "platform/ipc.h"
#include "support/scoped_variable.h"
#include "support/tcp_loopback.h"
#include "support/temp_folder.h"
#include "zel/ascii.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The uid that plays the other user; the tests run as root.
constexpr uid_t OtherUser = 65534;
// A child that cannot change user ends with this.
constexpr int CannotChangeUser = 3;

// What another user can leave under the victim's shared names (lock file and
// block alike) before the victim's first command.
enum class Squat {
    None,
    // A forged block naming the squatter's port, kept open; mode 0600 or 0666.
    File0600,
    File0666,
    Folder,
    // A link to a forged block of the squatter's.
    Link,
    Fifo,
};

// Another user's process: it listens on 127.0.0.1 and, when asked, first
// makes the daemon's shared names for the database in the form asked. It
// counts every byte anyone sends it until it is told to stop, and what it
// made goes with it.
class Squatter {
public:
    Squatter(const std::string& databasePath, Squat squat)
    {
        // The victim's names, worked out before this process becomes the other user.
        KADIpcNames(databasePath, Platform::SharedIpcFolder, names_);
        const std::string lockPath = names_.lockPath;
        const std::string blockPath = names_.blockPath;
        int ready[2];
        int stop[2];
        // Close-on-exec: a utility run meanwhile, and the daemon it starts,
        // must not keep the stop pipe open.
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(stop[1]);
            if (setresgid(OtherUser, OtherUser, OtherUser) != 0 || setresuid(OtherUser, OtherUser, OtherUser) != 0)
                _exit(CannotChangeUser);
            _exit(Serve(squat, {lockPath, blockPath}, ready[1], stop[0]));
        }
        close(ready[1]);
        close(stop[0]);
        stop_ = stop[1];
        int32_t port = 0;
        if (read(ready[0], &port, sizeof port) == sizeof port)
            port_ = port;
        close(ready[0]);
    }
    ~Squatter()
    {
        Stop();
        for (const std::string& path : {names_.lockPath, names_.blockPath}) {
            unlink(path.c_str());
            rmdir(path.c_str());
            unlink((path + ".target").c_str());
        }
    }

    // 0 when it could not start (skipped as another user is out of reach).
    int Port() const { return port_; }
    // Ends it; the bytes it received, -1 when it could not change user.
    int Stop()
    {
        if (pid_ <= 0)
            return received_;
        close(stop_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == CannotChangeUser)
            received_ = -1;
        else
            received_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        return received_;
    }

private:
    // A forged block naming our port at `path`, left open.
    static bool Forge(const std::string& path, mode_t mode, int port)
    {
        uint8_t bytes[KADIpcBlockView::Size] = {};
        KADIpcBlockView view(bytes);
        view.Initialise(getpid());
        view.SetOwner(getpid());
        view.SetPort(port);
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        return fd >= 0 && fchmod(fd, mode) == 0 && pwrite(fd, bytes, sizeof bytes, 0) == sizeof bytes;
    }

    static bool Make(Squat squat, const std::string& path, int port)
    {
        switch (squat) {
        case Squat::None:
            return true;
        case Squat::File0600:
            return Forge(path, 0600, port);
        case Squat::File0666:
            return Forge(path, 0666, port);
        case Squat::Folder:
            return mkdir(path.c_str(), 0755) == 0;
        case Squat::Link:
            return Forge(path + ".target", 0644, port) && symlink((path + ".target").c_str(), path.c_str()) == 0;
        case Squat::Fifo:
            return mkfifo(path.c_str(), 0666) == 0;
        }
        return false;
    }

    static int Serve(Squat squat, const std::vector<std::string>& paths, int ready, int stop)
    {
        LoopbackListener listener;
        for (const std::string& path : paths)
            if (!Make(squat, path, listener.port))
                return 100;
        int32_t port = listener.port;
        if (write(ready, &port, sizeof port) != sizeof port)
            return 102;
        int received = 0;
        std::vector<int> peers;
        for (;;) {
            std::vector<pollfd> waits{{stop, POLLIN, 0}, {listener.fd, POLLIN, 0}};
            for (int peer : peers)
                waits.push_back({peer, POLLIN, 0});
            if (poll(waits.data(), waits.size(), -1) < 0)
                continue;
            if (waits[0].revents != 0)
                break;
            if (waits[1].revents & POLLIN)
                peers.push_back(listener.Accept());
            for (size_t i = 2; i < waits.size(); ++i) {
                if (waits[i].revents == 0)
                    continue;
                char buffer[4096];
                ssize_t got = recv(waits[i].fd, buffer, sizeof buffer, 0);
                if (got > 0) {
                    received += static_cast<int>(got);
                    continue;
                }
                close(waits[i].fd);
                std::erase(peers, waits[i].fd);
            }
        }
        return std::min(received, 99);
    }

    KADIpcNameSet names_;
    pid_t pid_ = -1;
    int stop_ = -1;
    int port_ = 0;
    int received_ = 0;
};

std::string LowerCaseDatabasePath(const E2E::Installation& installation)
{
    return Zel::AsciiLowerCopy(installation.Root()) + "/UserData/assets.tdx";
}

// The utility's environment with a private runtime folder of its own, or with
// none: the variable then names a folder others may enter, which is not
// taken, whatever this machine has under /run/user.
class RuntimeFolders {
public:
    RuntimeFolders() { chmod(open_.Root().c_str(), 0755); }
    const std::string& Own() const { return own_.Root(); }
    std::vector<std::string> With() const { return {"XDG_RUNTIME_DIR=" + own_.Root()}; }
    std::vector<std::string> Without() const { return {"XDG_RUNTIME_DIR=" + open_.Root()}; }

private:
    KorvelTest::TempFolder own_{"korvel-runtime"};  // mode 0700, ours
    KorvelTest::TempFolder open_{"korvel-no-runtime"};
};

// The environment of a process that has no XDG_RUNTIME_DIR (an empty one is
// not taken either).
const std::vector<std::string> NoVariable{"XDG_RUNTIME_DIR="};

E2E::RunOptions WithEnvironment(std::vector<std::string> environment)
{
    E2E::RunOptions options;
    options.environment = std::move(environment);
    return options;
}

// The folders a process started with `environment` looks for a daemon in.
std::vector<std::string> FoldersWith(const std::vector<std::string>& environment)
{
    const std::string& entry = environment.front();
    KorvelTest::ScopedVariable runtime("XDG_RUNTIME_DIR", entry.substr(entry.find('=') + 1).c_str());
    return Platform::IpcFolders();
}

}  // namespace

// Names another user made first, whatever their mode, are named in one
// line; nothing reaches that user's listener.
TEST(DaemonNames, NamesMadeFirstByAnotherUserAreNamedAndNothingIsSentThere)
{
    for (mode_t mode : {0600, 0666}) {
        SCOPED_TRACE(mode);
        E2E::Installation installation;
        std::filesystem::create_directories(installation.PathOf("UserData/assets.tdx"));
        KADIpcNameSet names;
        ASSERT_TRUE(KADIpcNames(LowerCaseDatabasePath(installation), Platform::SharedIpcFolder, names));
        Squatter squatter(LowerCaseDatabasePath(installation), mode == 0600 ? Squat::File0600 : Squat::File0666);
        if (squatter.Port() == 0 && squatter.Stop() == -1)
            GTEST_SKIP() << "this process cannot run as uid " << OtherUser << " to play another user";
        ASSERT_NE(squatter.Port(), 0);

        RuntimeFolders runtime;
        E2E::RunResult result = installation.Run({"version"}, WithEnvironment(runtime.Without()));
        EXPECT_EQ(result.exitStatus, 255) << result.out << result.err;
        EXPECT_NE(result.err.find(names.lockPath), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("/dev/shm" + names.blockName), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("- Init failed\n"), std::string::npos) << result.err;
        EXPECT_EQ(squatter.Stop(), 0);
        EXPECT_TRUE(installation.ProcessesOf("bin/kaddaemon.exe").empty());
    }
}

// What this user can leave under the lock file's name without another
// user's help, a folder or the file with a second name, is named at once
// like another user's object; no daemon is started to fail on it.
TEST(DaemonNames, AFolderOrASecondNameAtTheLockFileIsNamed)
{
    for (bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "a folder" : "a second name");
        E2E::Installation installation;
        std::filesystem::create_directories(installation.PathOf("UserData/assets.tdx"));
        KADIpcNameSet names;
        ASSERT_TRUE(KADIpcNames(LowerCaseDatabasePath(installation), names));
        // Beside the name: a second name must be on the same file system.
        const std::string other = names.lockPath + ".other";
        if (folder) {
            ASSERT_EQ(mkdir(names.lockPath.c_str(), 0700), 0);
        } else {
            int fd = open(other.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0);
            close(fd);
            ASSERT_EQ(link(other.c_str(), names.lockPath.c_str()), 0);
        }
        E2E::RunResult result = installation.Run({"version"});
        rmdir(names.lockPath.c_str());
        unlink(names.lockPath.c_str());
        unlink(other.c_str());
        EXPECT_EQ(result.exitStatus, 255) << result.out << result.err;
        EXPECT_NE(result.err.find(names.lockPath), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("- Init failed\n"), std::string::npos) << result.err;
        EXPECT_TRUE(installation.ProcessesOf("bin/kaddaemon.exe").empty());
    }
}

// Our own block names a daemon that has died and its port, where another
// user now listens: the greeting does not go there, and the command starts
// a daemon of its own and works.
TEST(DaemonNames, AnotherUsersListenerOnTheOldPortGetsNothingAndTheCommandWorks)
{
    E2E::Installation installation;
    std::filesystem::create_directories(installation.PathOf("UserData/assets.tdx"));
    Squatter squatter(LowerCaseDatabasePath(installation), Squat::None);
    if (squatter.Port() == 0 && squatter.Stop() == -1)
        GTEST_SKIP() << "this process cannot run as uid " << OtherUser << " to play another user";
    ASSERT_NE(squatter.Port(), 0);

    KADIpcNameSet names;
    ASSERT_TRUE(KADIpcNames(LowerCaseDatabasePath(installation), names));
    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    {
        Platform::SharedBlock block;
        ASSERT_TRUE(block.OpenPath(names.blockPath, KADIpcBlockView::Size, true));
        KADIpcBlockView view(block.Data());
        view.Initialise(dead);
        view.SetOwner(dead);
        view.SetPort(squatter.Port());
    }

    E2E::RunResult result = installation.Run({"version"});
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Build 44088"), std::string::npos) << result.out;
    EXPECT_EQ(squatter.Stop(), 0);
}

// Every form another user can give the shared names before the owner's first
// command: without a private runtime folder the owner's commands are refused
// as above; with one they work there. The squatter hears nothing either way.
TEST(DaemonNames, SharedNamesTakenByAnotherUserKeepOutOnlyUsersWithoutAPrivateFolder)
{
    const std::pair<const char*, Squat> forms[] = {
        {"forged block 0600", Squat::File0600},
        {"forged block 0666", Squat::File0666},
        {"folder", Squat::Folder},
        {"link", Squat::Link},
        {"FIFO", Squat::Fifo},
    };
    for (const auto& [what, squat] : forms) {
        SCOPED_TRACE(what);
        E2E::Installation installation;
        std::filesystem::create_directories(installation.PathOf("UserData/assets.tdx"));
        KADIpcNameSet shared;
        ASSERT_TRUE(KADIpcNames(LowerCaseDatabasePath(installation), Platform::SharedIpcFolder, shared));
        Squatter squatter(LowerCaseDatabasePath(installation), squat);
        if (squatter.Port() == 0 && squatter.Stop() == -1)
            GTEST_SKIP() << "this process cannot run as uid " << OtherUser << " to play another user";
        ASSERT_NE(squatter.Port(), 0);
        RuntimeFolders runtime;

        E2E::RunResult refused = installation.Run({"version"}, WithEnvironment(runtime.Without()));
        EXPECT_EQ(refused.exitStatus, 255) << refused.out << refused.err;
        EXPECT_NE(refused.err.find("held by another user or open to others"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(shared.lockPath), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("- Init failed\n"), std::string::npos) << refused.err;
        EXPECT_TRUE(installation.ProcessesOf("bin/kaddaemon.exe").empty());

        // Twice: the second command finds the daemon the first started.
        for (int command = 0; command < 2; ++command) {
            E2E::RunResult served = installation.Run({"version"}, WithEnvironment(runtime.With()));
            EXPECT_EQ(served.exitStatus, 0) << served.out << served.err;
            EXPECT_NE(served.out.find("Build 44088"), std::string::npos) << served.out;
            EXPECT_EQ(installation.ProcessesOf("bin/kaddaemon.exe").size(), 1u);
        }
        KADIpcNameSet own;
        ASSERT_TRUE(KADIpcNames(LowerCaseDatabasePath(installation), runtime.Own(), own));
        struct stat info;
        EXPECT_EQ(lstat(own.blockPath.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0600) << std::oct << info.st_mode;
        EXPECT_EQ(squatter.Stop(), 0);
        installation.StopDaemons();
    }
}

// A daemon started with a private runtime folder and a command started
// without the variable, and the other way round: they meet when the
// command looks where the daemon published; otherwise the daemon the
// command starts finds the database owned, the command says so, and the
// first daemon goes on serving alone.
TEST(DaemonNames, ProcessesWithAndWithoutAPrivateFolderMeetOrLeaveOneDaemon)
{
    RuntimeFolders runtime;
    struct Case {
        const char* what;
        std::vector<std::string> daemon;
        std::vector<std::string> command;
    };
    const Case cases[] = {
        {"daemon with the folder, command without the variable", runtime.With(), NoVariable},
        {"daemon without the variable, command with the folder", NoVariable, runtime.With()},
        {"daemon with no private folder, command with the folder", runtime.Without(), runtime.With()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        E2E::Installation installation;
        E2E::RunResult started = installation.Run({"version"}, WithEnvironment(c.daemon));
        ASSERT_EQ(started.exitStatus, 0) << started.out << started.err;
        const std::vector<int> daemons = installation.ProcessesOf("bin/kaddaemon.exe");
        ASSERT_EQ(daemons.size(), 1u);

        const std::vector<std::string> commandFolders = FoldersWith(c.command);
        const bool meet = std::find(commandFolders.begin(), commandFolders.end(), FoldersWith(c.daemon).front()) !=
                          commandFolders.end();
        E2E::RunResult other = installation.Run({"version"}, WithEnvironment(c.command));
        const std::string log = installation.ReadFile("UserData/assets.tdx/kaddaemon.log");
        if (meet) {
            EXPECT_EQ(other.exitStatus, 0) << other.out << other.err << log;
            EXPECT_NE(other.out.find("Build 44088"), std::string::npos) << other.out;
        } else {
            EXPECT_EQ(other.exitStatus, 255) << other.out << other.err << log;
            EXPECT_NE(other.err.find("- The asset database is owned by a daemon that this command cannot find"),
                      std::string::npos)
                << other.err;
            EXPECT_NE(other.err.find("- Init failed\n"), std::string::npos) << other.err;
            EXPECT_NE(log.find("and publishes its port where this one does not look"), std::string::npos) << log;
        }
        EXPECT_EQ(installation.ProcessesOf("bin/kaddaemon.exe"), daemons) << log;
        E2E::RunResult after = installation.Run({"version"}, WithEnvironment(c.daemon));
        EXPECT_EQ(after.exitStatus, 0) << after.out << after.err;
        EXPECT_EQ(installation.ProcessesOf("bin/kaddaemon.exe"), daemons);
    }
}

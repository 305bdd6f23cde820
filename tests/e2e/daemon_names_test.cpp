// The daemon's files in its database folder: every form a user's disk or backup gives them, every login, and another user's listener.
#include "e2e/harness/e2e_harness.h"

#include "assetdb/protocol/kad_ipc_block_view.h"
#include "assetdb/protocol/kad_ipc_names.h"
#include "support/discovery_block.h"
#include "platform/lock_file.h"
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

// Another user's process: it listens on 127.0.0.1 and counts every byte
// anyone sends it until it is told to stop.
class Squatter {
public:
    Squatter()
    {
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
            _exit(Serve(ready[1], stop[0]));
        }
        close(ready[1]);
        close(stop[0]);
        stop_ = stop[1];
        int32_t port = 0;
        if (read(ready[0], &port, sizeof port) == sizeof port)
            port_ = port;
        close(ready[0]);
    }
    ~Squatter() { Stop(); }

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
    static int Serve(int ready, int stop)
    {
        LoopbackListener listener;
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

    pid_t pid_ = -1;
    int stop_ = -1;
    int port_ = 0;
    int received_ = 0;
};

std::string LowerCaseDatabasePath(const E2E::Installation& installation)
{
    return Zel::AsciiLowerCopy(installation.Root()) + "/UserData/assets.tdx";
}

E2E::RunOptions WithEnvironment(std::vector<std::string> environment)
{
    E2E::RunOptions options;
    options.environment = std::move(environment);
    return options;
}

void ExpectServedVersion(const E2E::RunResult& result, const std::string& log)
{
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err << log;
    EXPECT_NE(result.out.find("Build 44088"), std::string::npos) << result.out;
}

}  // namespace

// The lock file and the block are used in any form this user's disk or
// backup gives them: a mode set by hand or kept by the disk, a second name
// from a backup made with hard links, another owner left by a run under
// sudo (where this process can still open it). A daemon starts on them, and
// the next command finds it.
TEST(DaemonNames, TheDaemonsFilesServeInEveryFormAUsersDiskOrBackupGivesThem)
{
    enum class Form { Mode0644, Mode0666, SecondName, OtherOwner };
    const std::pair<const char*, Form> forms[] = {
        {"mode 0644", Form::Mode0644},
        {"mode 0666", Form::Mode0666},
        {"a second hard link", Form::SecondName},
        {"owned by another user", Form::OtherOwner},
    };
    bool skippedOtherOwner = false;
    for (const bool lockFile : {true, false}) {
        for (const auto& [what, form] : forms) {
            SCOPED_TRACE(std::string(lockFile ? "lock file, " : "block, ") + what);
            if (form == Form::OtherOwner && geteuid() != 0) {
                skippedOtherOwner = true;
                continue;
            }
            E2E::Installation installation;
            std::filesystem::create_directories(installation.PathOf("UserData/assets.tdx"));
            KADIpcNameSet names;
            ASSERT_TRUE(KADIpcNames(LowerCaseDatabasePath(installation), names));
            const std::string path = lockFile ? names.lockPath : names.blockPath;
            const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0);
            close(fd);
            const mode_t mode = form == Form::Mode0666 ? 0666 : 0644;
            ASSERT_EQ(chmod(path.c_str(), mode), 0);
            if (form == Form::SecondName) {
                ASSERT_EQ(link(path.c_str(), (path + ".backup").c_str()), 0);
            }
            if (form == Form::OtherOwner) {
                ASSERT_EQ(chown(path.c_str(), OtherUser, OtherUser), 0);
            }

            for (int command = 0; command < 2; ++command) {
                E2E::RunResult result = installation.Run({"version"});
                ExpectServedVersion(result, installation.ReadFile("UserData/assets.tdx/kaddaemon.log"));
            }
            EXPECT_EQ(installation.ProcessesOf("bin/kaddaemon.exe").size(), 1u);
            // Left as the user made it: nothing of the form is changed.
            struct stat info;
            ASSERT_EQ(lstat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, mode);
            installation.StopDaemons();
            unlink((path + ".backup").c_str());
        }
    }
    if (skippedOtherOwner)
        GTEST_SKIP() << "the other forms serve; a file of another owner that this user can still open needs root "
                        "to be made";
}

// What is no regular file under either name keeps every daemon out: the
// command names it, says why and what to do, and starts no daemon.
TEST(DaemonNames, AFileThatIsNoRegularFileIsNamedWithWhatToDo)
{
    enum class Form { Folder, Link, Fifo };
    const std::pair<const char*, Form> forms[] = {
        {"a folder", Form::Folder},
        {"a link to a file", Form::Link},
        {"a FIFO", Form::Fifo},
    };
    for (const bool lockFile : {true, false}) {
        for (const auto& [what, form] : forms) {
            SCOPED_TRACE(std::string(lockFile ? "lock file, " : "block, ") + what);
            E2E::Installation installation;
            std::filesystem::create_directories(installation.PathOf("UserData/assets.tdx"));
            KADIpcNameSet names;
            ASSERT_TRUE(KADIpcNames(LowerCaseDatabasePath(installation), names));
            const std::string path = lockFile ? names.lockPath : names.blockPath;
            const std::string target = installation.PathOf("target");
            switch (form) {
            case Form::Folder:
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
                break;
            case Form::Link:
                ASSERT_EQ(close(open(target.c_str(), O_RDWR | O_CREAT, 0600)), 0);
                ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
                break;
            case Form::Fifo:
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                break;
            }
            E2E::RunResult result = installation.Run({"version"});
            EXPECT_EQ(result.exitStatus, 255) << result.out << result.err;
            EXPECT_NE(result.err.find("- " + path + " cannot be opened: it is not a regular file. Remove it"),
                      std::string::npos)
                << result.err;
            EXPECT_TRUE(installation.ProcessesOf("bin/kaddaemon.exe").empty());
        }
    }
}

// Our own block names a daemon that has died and its port, where another
// user now listens: the greeting does not go there, and the command starts
// a daemon of its own and works.
TEST(DaemonNames, AnotherUsersListenerOnTheOldPortGetsNothingAndTheCommandWorks)
{
    E2E::Installation installation;
    std::filesystem::create_directories(installation.PathOf("UserData/assets.tdx"));
    Squatter squatter;
    if (squatter.Port() == 0 && squatter.Stop() == -1)
        GTEST_SKIP() << "this process cannot run as uid " << OtherUser << " to play another user";
    ASSERT_NE(squatter.Port(), 0);

    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    KADTestBlockBytes block;
    block.View().Initialise(dead);
    block.View().SetOwner(dead);
    block.View().SetPort(squatter.Port());
    ASSERT_TRUE(WriteDiscoveryBlock(LowerCaseDatabasePath(installation), block));

    E2E::RunResult result = installation.Run({"version"});
    ExpectServedVersion(result, "");
    EXPECT_EQ(squatter.Stop(), 0);
}

// The block names a live daemon (its lock is held) whose port another
// user's program holds: nothing is sent there, and the command says so.
TEST(DaemonNames, AListenerOfAnotherUserBehindALiveBlockIsNamed)
{
    E2E::Installation installation;
    std::filesystem::create_directories(installation.PathOf("UserData/assets.tdx"));
    Squatter squatter;
    if (squatter.Port() == 0 && squatter.Stop() == -1)
        GTEST_SKIP() << "this process cannot run as uid " << OtherUser << " to play another user";
    ASSERT_NE(squatter.Port(), 0);
    KADIpcNameSet names;
    ASSERT_TRUE(KADIpcNames(LowerCaseDatabasePath(installation), names));
    Platform::LockFile held;
    ASSERT_TRUE(held.Open(names.lockPath, true));
    ASSERT_TRUE(held.TryLock());
    KADTestBlockBytes block;
    block.View().Initialise(getpid());
    block.View().SetOwner(getpid());
    block.View().SetPort(squatter.Port());
    ASSERT_TRUE(WriteDiscoveryBlock(LowerCaseDatabasePath(installation), block));

    E2E::RunResult result = installation.Run({"version"});
    EXPECT_EQ(result.exitStatus, 255) << result.out << result.err;
    EXPECT_NE(result.err.find("- The asset database daemon's port " + std::to_string(squatter.Port()) +
                              " is held by another user's program; nothing was sent to it."),
              std::string::npos)
        << result.err;
    EXPECT_EQ(squatter.Stop(), 0);
}

// Shells of one user with and without XDG_RUNTIME_DIR, with a folder of
// their own or one others may enter: each command finds the one daemon
// whichever started it, and can close it.
TEST(DaemonNames, CommandsWithAndWithoutTheRuntimeVariableFindTheSameDaemon)
{
    KorvelTest::TempFolder own("korvel-runtime");
    KorvelTest::TempFolder open("korvel-open-runtime");
    chmod(open.Root().c_str(), 0755);
    const std::vector<std::string> with{"XDG_RUNTIME_DIR=" + own.Root()};
    const std::vector<std::string> openFolder{"XDG_RUNTIME_DIR=" + open.Root()};
    const std::vector<std::string> none{"XDG_RUNTIME_DIR="};
    struct Case {
        const char* what;
        std::vector<std::string> daemon;
        std::vector<std::string> command;
    };
    const Case cases[] = {
        {"daemon with the folder, command without the variable", with, none},
        {"daemon without the variable, command with the folder", none, with},
        {"daemon with a folder others may enter, command with its own", openFolder, with},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        E2E::Installation installation;
        ExpectServedVersion(installation.Run({"version"}, WithEnvironment(c.daemon)), "");
        const std::vector<int> daemons = installation.ProcessesOf("bin/kaddaemon.exe");
        ASSERT_EQ(daemons.size(), 1u);
        E2E::RunResult other = installation.Run({"version"}, WithEnvironment(c.command));
        ExpectServedVersion(other, installation.ReadFile("UserData/assets.tdx/kaddaemon.log"));
        EXPECT_EQ(installation.ProcessesOf("bin/kaddaemon.exe"), daemons);
        E2E::RunResult closed = installation.Run({"closekaddaemon"}, WithEnvironment(c.command));
        EXPECT_EQ(closed.exitStatus, 0) << closed.out << closed.err;
        EXPECT_TRUE(installation.ProcessesOf("bin/kaddaemon.exe").empty());
    }
}

// A new login removes the runtime folder and makes it again, empty, while
// the daemon of the last one still serves: commands find that daemon.
TEST(DaemonNames, ANewLoginFindsTheDaemonOfTheLastOne)
{
    KorvelTest::TempFolder base("korvel-login");
    const std::string runtime = base / "run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    const E2E::RunOptions login = WithEnvironment({"XDG_RUNTIME_DIR=" + runtime});
    E2E::Installation installation;
    ExpectServedVersion(installation.Run({"version"}, login), "");
    const std::vector<int> daemons = installation.ProcessesOf("bin/kaddaemon.exe");
    ASSERT_EQ(daemons.size(), 1u);

    std::filesystem::remove_all(runtime);
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ExpectServedVersion(installation.Run({"version"}, login),
                        installation.ReadFile("UserData/assets.tdx/kaddaemon.log"));
    EXPECT_EQ(installation.ProcessesOf("bin/kaddaemon.exe"), daemons);
    E2E::RunResult closed = installation.Run({"closekaddaemon"}, login);
    EXPECT_EQ(closed.exitStatus, 0) << closed.out << closed.err;
    EXPECT_TRUE(installation.ProcessesOf("bin/kaddaemon.exe").empty());
}

// With a umask of 0 the folders made for the user's data, the daemon's
// files and its log are still writable by the user alone: nobody else can
// move the database aside and put their own in its place.
TEST(DaemonNames, WithUmaskZeroNothingMadeIsWritableByOthers)
{
    E2E::Installation installation;
    const mode_t kept = umask(0);
    E2E::RunResult result = installation.Run({"version"});
    umask(kept);
    ExpectServedVersion(result, "");
    const char* made[] = {
        "UserData",
        "UserData/local",
        "UserData/editing",
        "UserData/trash",
        "UserData/cache",
        "UserData/settings",
        "UserData/assets.tdx",
        "UserData/assets.tdx/kaddaemon.log",
        "UserData/assets.tdx/kaddaemon.lock",
        "UserData/assets.tdx/kaddaemon.ipc",
    };
    for (const char* relative : made) {
        struct stat info;
        const std::string path = installation.PathOf(relative);
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 022, 0u) << path << " has mode " << std::oct << (info.st_mode & 07777);
    }
}

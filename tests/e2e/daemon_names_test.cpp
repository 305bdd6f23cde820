// Another local user in the daemon link's way: names made first, a listener on the daemon's old port.
#include "e2e/harness/e2e_harness.h"

#include "assetdb/protocol/kad_ipc_block_view.h"
#include "assetdb/protocol/kad_ipc_names.h"
#include "platform/ipc.h"
#include "support/tcp_loopback.h"
#include "zel/ascii.h"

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

// Another user's process: it listens on 127.0.0.1 and, when asked, first
// makes the daemon's names for the database (block and lock file, with
// `mode`), its block naming its own port. It counts every byte anyone sends
// it until it is told to stop.
class Squatter {
public:
    Squatter(const std::string& databasePath, bool takeNames, mode_t mode)
    {
        // The victim's names, worked out before this process becomes the other user.
        KADIpcNameSet names;
        KADIpcNames(databasePath, names);
        const std::string blockPath = "/dev/shm" + names.blockName;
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
            _exit(Serve(takeNames ? names.lockPath : "", blockPath, mode, ready[1], stop[0]));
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
    // With a lock path, makes the names first, the block naming its port.
    static int Serve(const std::string& lockPath, const std::string& blockPath, mode_t mode, int ready, int stop)
    {
        LoopbackListener listener;
        if (!lockPath.empty()) {
            uint8_t bytes[KADIpcBlockView::Size] = {};
            KADIpcBlockView view(bytes);
            view.Initialise(getpid());
            view.SetOwner(getpid());
            view.SetPort(listener.port);
            for (const std::string& path : {lockPath, blockPath}) {
                int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
                if (fd < 0 || fchmod(fd, mode) != 0 || pwrite(fd, bytes, sizeof bytes, 0) != sizeof bytes)
                    return 100;
                close(fd);
            }
        }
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
        ASSERT_TRUE(KADIpcNames(LowerCaseDatabasePath(installation), names));
        Squatter squatter(LowerCaseDatabasePath(installation), true, mode);
        if (squatter.Port() == 0 && squatter.Stop() == -1)
            GTEST_SKIP() << "this process cannot run as uid " << OtherUser << " to play another user";
        ASSERT_NE(squatter.Port(), 0);

        E2E::RunResult result = installation.Run({"version"});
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
    Squatter squatter(LowerCaseDatabasePath(installation), false, 0600);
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
        ASSERT_TRUE(block.Open(names.blockWindowsName, KADIpcBlockView::Size, true));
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

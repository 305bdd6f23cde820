// KADIpcBlock: joining, creating and tidying the ownership block.
#include "assetdb/client_test_environment.h"
#include "assetdb/kad_ipc_block.h"

#include "assetdb/protocol/kad_ipc_block_view.h"
#include "assetdb/protocol/kad_ipc_names.h"
#include "support/discovery_block.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Plays a live daemon: holds the database's lock as long as it lives.
class DaemonLockHolder {
public:
    explicit DaemonLockHolder(const std::string& databasePath)
    {
        KADIpcNameSet names;
        EXPECT_TRUE(KADIpcNames(databasePath, names));
        EXPECT_TRUE(lock.Open(names.lockPath, true));
        EXPECT_TRUE(lock.TryLock());
    }

private:
    Platform::LockFile lock;
};

class KADIpcBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        databasePath = ClientTestDatabasePath();
        KADIpcNameSet names;
        ASSERT_TRUE(KADIpcNames(databasePath, names));
        blockPath = names.blockPath;
        unlink(blockPath.c_str());
    }
    void TearDown() override { unlink(blockPath.c_str()); }

    // The block as another process reads it.
    KADIpcBlockView Peek()
    {
        ReadDiscoveryBlock(databasePath, peek);
        return peek.View();
    }
    // Writes what the view of Peek holds, as another process would.
    void Put() { ASSERT_TRUE(WriteDiscoveryBlock(databasePath, peek)); }

    static int DeadProcessId()
    {
        pid_t child = fork();
        if (child == 0)
            _exit(0);
        waitpid(child, nullptr, 0);
        return child;
    }

    std::string databasePath;
    std::string blockPath;
    KADTestBlockBytes peek;
};

}  // namespace

TEST_F(KADIpcBlockTest, RefusesPathsThatAreNotADatabaseInAnExistingFolder)
{
    const std::string cases[] = {
        ClientTestRoot() + "/UserData/assets.tdy",
        ClientTestRoot() + "/UserData/assets",
        ClientTestRoot() + "/NoSuchFolder/assets.tdx",
    };
    for (const std::string& path : cases) {
        KADIpcBlock block;
        EXPECT_FALSE(block.Open(path)) << path;
        EXPECT_EQ(block.GetPort(), 0);
    }
}

TEST_F(KADIpcBlockTest, LetterCaseOfTheDatabaseNameDoesNotMatter)
{
    KADIpcBlock block;
    EXPECT_TRUE(block.Open(ClientTestRoot() + "/UserData/ASSETS.TDX"));
}

TEST_F(KADIpcBlockTest, NoBlockCreatesAFreshOneWithoutPort)
{
    KADIpcBlock block;
    ASSERT_TRUE(block.Open(databasePath));
    EXPECT_TRUE(block.IsKeeper());
    EXPECT_EQ(block.GetPort(), 0);
    KADIpcBlockView view = Peek();
    EXPECT_EQ(view.Keeper(), getpid());
    EXPECT_EQ(view.Owner(), -1);
    EXPECT_EQ(view.Version(), 3);
    EXPECT_EQ(view.AttachCount(), 1);
    block.Close();
    view = Peek();
    EXPECT_EQ(view.Keeper(), -1);
    EXPECT_EQ(view.AttachCount(), 0);
    // Made 0600 whatever the umask, a regular file in the database folder.
    struct stat info;
    ASSERT_EQ(lstat(blockPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(KADIpcBlockTest, ReadsThePortOfALiveOwnerAndJoinsWithoutKeeping)
{
    DaemonLockHolder daemon(databasePath);
    KADIpcBlockView view = Peek();
    view.Initialise(getppid());
    view.SetOwner(getppid());
    view.SetPort(4567);
    Put();
    KADIpcBlock block;
    ASSERT_TRUE(block.Open(databasePath));
    EXPECT_FALSE(block.IsKeeper());
    EXPECT_EQ(block.GetPort(), 4567);
    EXPECT_EQ(Peek().AttachCount(), 2);
}

TEST_F(KADIpcBlockTest, ClosingBlockOfALiveDaemonCannotBeJoined)
{
    DaemonLockHolder daemon(databasePath);
    KADIpcBlockView view = Peek();
    view.Initialise(getppid());
    view.SetOwner(getppid());
    view.SetClosing(1);
    Put();
    KADIpcBlock block;
    EXPECT_FALSE(block.Open(databasePath));
    EXPECT_FALSE(block.IsOpen());
}

TEST_F(KADIpcBlockTest, DeadKeeperIsReplacedAndDeadOwnerCleared)
{
    KADIpcBlockView view = Peek();
    int dead = DeadProcessId();
    view.Initialise(dead);
    view.SetOwner(dead);
    view.SetRequester(dead);
    view.SetPort(999);
    Put();
    KADIpcBlock block;
    ASSERT_TRUE(block.Open(databasePath));
    EXPECT_TRUE(block.IsKeeper());
    view = Peek();
    EXPECT_EQ(view.Keeper(), getpid());
    EXPECT_EQ(view.Owner(), -1);
    EXPECT_EQ(view.Requester(), -1);
}

// A daemon lives exactly while it holds its lock: a block whose lock is
// free is stale, whatever process has its pid now (here a live process, the
// test's parent, and a closing word a crash left behind), and reads as no
// daemon. The lock is asked without being kept.
TEST_F(KADIpcBlockTest, AnOwnerWhoseLockIsFreeIsGoneWhateverHasItsPid)
{
    for (bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "serving");
        KADIpcBlockView view = Peek();
        view.Initialise(getppid());
        view.SetOwner(getppid());
        view.SetPort(4567);
        view.SetClosing(closing ? 1 : 0);
        Put();
        const KADBlockDaemon found = IPCReadDaemon(databasePath);
        EXPECT_TRUE(found.opened);
        EXPECT_EQ(found.owner, -1);
        EXPECT_EQ(found.port, 0);
        // Nobody kept the lock to look: a daemon takes it at once.
        KADIpcNameSet names;
        ASSERT_TRUE(KADIpcNames(databasePath, names));
        Platform::LockFile lock;
        ASSERT_TRUE(lock.Open(names.lockPath, true));
        EXPECT_TRUE(lock.TryLock());
    }
}

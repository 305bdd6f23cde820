// IPC names, the shared block across processes and the flock-based named lock.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/ipc.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"

using Platform::IpcName;
using Platform::NamedLock;
using Platform::SharedBlock;

namespace {

std::string UniqueName(const char* what)
{
    // The process id in the name keeps test runs in separate processes from meeting under the same
    // IPC name.
    return std::string("platform-test-") + what + "-" + std::to_string(getpid());
}

}  // namespace

TEST(IpcNameTest, Fnv1aKnownValuesAndNameForm)
{
    // Fixed hashes pin the hash function, so a given string always maps to the same IPC name.
    EXPECT_EQ(Platform::Fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(Platform::Fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(Platform::Fnv1a64("foobar"), 0x85944171f73967e8ULL);
    const std::string user = std::to_string(geteuid());
    // A name is "kadipc-", the effective uid in decimal, a dash, then the 64-bit hash as 16
    // lowercase hex digits.
    EXPECT_EQ(IpcName(""), "kadipc-" + user + "-cbf29ce484222325");
    EXPECT_EQ(IpcName("a"), "kadipc-" + user + "-af63dc4c8601ec8c");
    std::string name = "09731AC6-B611-4e2a-B181-578073F64F24/home/u/korvel/userdata";
    EXPECT_EQ(IpcName(name), IpcName(name));
    EXPECT_NE(IpcName(name), IpcName(name + "-ipc2"));
    // For uid 0 this gives 7 + 1 + 1 + 16 = 25 characters; the length varies only with the digits
    // of the uid.
    EXPECT_EQ(IpcName(name).size(), 7u + user.size() + 1u + 16u);
    // The lock and the block live side by side in /dev/shm under the same name, and the lock adds
    // ".lock".
    EXPECT_EQ(Platform::IpcLockPath("a"), "/dev/shm/kadipc-" + user + "-af63dc4c8601ec8c.lock");
    EXPECT_EQ(Platform::IpcBlockPath("a"), "/dev/shm/kadipc-" + user + "-af63dc4c8601ec8c");
}

namespace {

// The uid that plays another local user; the test process is root here.
constexpr uid_t OtherUser = 65534;

// Runs `work` in a child process as OtherUser; its result, or nullopt when
// this process may not change user (then the test cannot be made).
std::optional<bool> AsOtherUser(const std::function<bool()>& work)
{
    pid_t child = fork();
    if (child == 0) {
        // The group is changed first, because once the uid is no longer root the process may not
        // change its group any more.
        if (setresgid(OtherUser, OtherUser, OtherUser) != 0 || setresuid(OtherUser, OtherUser, OtherUser) != 0)
            _exit(3);
        _exit(work() ? 0 : 1);
    }
    int status = 0;
    // Exit status 3 is kept for a failed change of user; together with a failed fork or wait and
    // an abnormal exit it gives nullopt, while the work itself can only exit with 0 or 1.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 3)
        return std::nullopt;
    return WEXITSTATUS(status) == 0;
}

// Makes the object at `path` as it is asked: `mode`, owned by whoever runs it.
bool MakeObject(const std::string& path, mode_t mode)
{
    // O_EXCL makes this fail when anything already sits at the path, so each case starts from a
    // free name.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    // fchmod sets the exact mode because the mode passed to open is cut down by the umask; 36
    // bytes matches the block size opened below.
    bool ok = fchmod(fd, mode) == 0 && ftruncate(fd, 36) == 0;
    close(fd);
    return ok;
}

}  // namespace

// Names anyone can guess: what another user made under them, what is open
// to others, and a link in their place are never used.
TEST(IpcOwnershipTest, ObjectsThatAreNotOursAloneAreRefused)
{
    const std::string name = UniqueName("owner");
    // The first path is the shared block's, the second the lock's; each case is tried on both.
    const std::string paths[] = {Platform::IpcBlockPath(name), Platform::IpcLockPath(name)};
    struct Case {
        const char* what;
        std::function<std::optional<bool>(const std::string& path)> make;
    };
    const Case cases[] = {
        {"another user's, mode 0600",
         [](const std::string& path) { return AsOtherUser([&path] { return MakeObject(path, 0600); }); }},
        {"another user's, mode 0666",
         [](const std::string& path) { return AsOtherUser([&path] { return MakeObject(path, 0666); }); }},
        {"ours, open to others", [](const std::string& path) { return std::optional<bool>(MakeObject(path, 0644)); }},
        {"a link to ours",
         [](const std::string& path) {
             // The target is made first so that the link is not dangling and really points at a
             // file of ours.
             return std::optional<bool>(MakeObject(path + ".target", 0600) &&
                                        symlink((path + ".target").c_str(), path.c_str()) == 0);
         }},
    };
    for (const Case& c : cases) {
        for (const std::string& path : paths) {
            SCOPED_TRACE(std::string(c.what) + ": " + path);
            std::optional<bool> made = c.make(path);
            // GTEST_SKIP leaves the test at once; earlier iterations have already removed what
            // they made.
            if (!made.has_value())
                GTEST_SKIP() << "this process cannot run as uid " << OtherUser << " to play another user";
            ASSERT_TRUE(*made);
            SharedBlock block;
            NamedLock lock;
            // The path decides which object is opened, so each pass exercises only the object
            // whose name was taken.
            bool opened = path == paths[0] ? block.Open(name, 36, true) : lock.Open(name);
            EXPECT_FALSE(opened);
            // Refused tells a refusal for ownership or shape apart from an ordinary failure to
            // open.
            EXPECT_TRUE(path == paths[0] ? block.Refused() : lock.Refused());
            unlink(path.c_str());
            // Removing a missing ".target" just fails, so this cleanup suits every case.
            unlink((path + ".target").c_str());
        }
    }
    // With the names free again, ours are made and used.
    SharedBlock block;
    NamedLock lock;
    EXPECT_TRUE(block.Open(name, 36, true));
    EXPECT_TRUE(lock.Open(name));
    EXPECT_FALSE(block.Refused() || lock.Refused());
    struct stat info;
    ASSERT_EQ(stat(paths[0].c_str(), &info), 0);
    // A block made here gets mode 0600 exactly, whatever the umask.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    SharedBlock::Remove(name);
    // The lock file has no Remove of its own here, so it is unlinked directly.
    unlink(paths[1].c_str());
}

// What this user can put under the names without another user's help: a
// folder, and a file of ours that has a second name elsewhere.
TEST(IpcOwnershipTest, AFolderOrAFileWithASecondNameIsRefused)
{
    const std::string name = UniqueName("shape");
    const std::string paths[] = {Platform::IpcBlockPath(name), Platform::IpcLockPath(name)};
    struct Case {
        const char* what;
        std::function<bool(const std::string& path)> make;
    };
    const Case cases[] = {
        {"a folder", [](const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }},
        {"ours, with a second name",
         [](const std::string& path) {
             // The hard link gives the same file two names, so its link count is 2.
             return MakeObject(path + ".other", 0600) && link((path + ".other").c_str(), path.c_str()) == 0;
         }},
    };
    for (const Case& c : cases) {
        for (const std::string& path : paths) {
            SCOPED_TRACE(std::string(c.what) + ": " + path);
            ASSERT_TRUE(c.make(path)) << std::strerror(errno);
            SharedBlock block;
            NamedLock lock;
            bool opened = path == paths[0] ? block.Open(name, 36, true) : lock.Open(name);
            EXPECT_FALSE(opened);
            EXPECT_TRUE(path == paths[0] ? block.Refused() : lock.Refused());
            // rmdir and unlink are both tried; the one that does not fit the object just fails.
            rmdir(path.c_str());
            unlink(path.c_str());
            unlink((path + ".other").c_str());
        }
    }
}

TEST(SharedBlockTest, CreatedOnceAndVisibleAcrossFork)
{
    std::string name = UniqueName("block");
    SharedBlock block;
    bool created = false;
    // With create false a missing block is not made, and Open returns false.
    EXPECT_FALSE(block.Open(name, 36, false, &created));  // not there, not asked to make it
    ASSERT_TRUE(block.Open(name, 36, true, &created));
    EXPECT_TRUE(created);
    EXPECT_EQ(block.Size(), 36u);
    unsigned char zeros[36] = {};
    // A newly made block reads as zeros.
    EXPECT_EQ(memcmp(block.Data(), zeros, 36), 0);

    pid_t child = fork();
    if (child == 0) {
        SharedBlock mine;
        // Starting from true means the child passes only if Open itself reports that the block
        // already existed.
        bool childCreated = true;
        if (!mine.Open(name, 36, true, &childCreated) || childCreated)
            _exit(2);
        // The child opens the block by name instead of using a mapping inherited through fork, so
        // the write shows sharing by name.
        memcpy(mine.Data(), "from child", 10);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(memcmp(block.Data(), "from child", 10), 0);

    SharedBlock second;
    ASSERT_TRUE(second.Open(name, 36, false, &created));
    EXPECT_FALSE(created);
    EXPECT_EQ(memcmp(second.Data(), "from child", 10), 0);
    // Remove succeeds once; a second call finds nothing to remove.
    EXPECT_TRUE(SharedBlock::Remove(name));
    EXPECT_FALSE(SharedBlock::Remove(name));
    // After removal, even with create true, a size of 0 does not open.
    EXPECT_FALSE(block.Open(name, 0, true, &created));
}

TEST(NamedLockTest, ExcludesOtherHoldersAndTimesOut)
{
    std::string name = UniqueName("lock");
    NamedLock first, second;
    bool created = false;
    ASSERT_TRUE(first.Open(name, &created));
    EXPECT_TRUE(created);
    ASSERT_TRUE(second.Open(name, &created));
    EXPECT_FALSE(created);
    // The lock is taken by first; second then fails both the try and the limited wait while first
    // holds it.
    ASSERT_TRUE(first.Lock(-1));
    EXPECT_TRUE(first.IsHeld());
    EXPECT_FALSE(second.TryLock());
    EXPECT_FALSE(second.Lock(30));
    first.Unlock();
    EXPECT_TRUE(second.Lock(30));
    // Closing second lets its hold go, so first can take the lock again.
    second.Close();
    EXPECT_TRUE(first.TryLock());
    first.Close();
    // Closing leaves the lock file in place, so it is removed by hand.
    unlink(Platform::IpcLockPath(name).c_str());
    NamedLock closed;
    // A lock that was never opened cannot be taken.
    EXPECT_FALSE(closed.Lock(0));
}

TEST(NamedLockTest, KernelReleasesTheLockOfADeadHolder)
{
    std::string name = UniqueName("dead");
    int ready[2];
    // The pipe makes the parent wait until the child has reported whether it holds the lock.
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        NamedLock held;
        char ok = held.Open(name) && held.Lock(-1) ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause();  // killed while holding it
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    NamedLock lock;
    ASSERT_TRUE(lock.Open(name));
    // While the child lives its hold keeps this process out.
    EXPECT_FALSE(lock.TryLock());
    kill(child, SIGKILL);
    // waitpid reaps the killed child; the kernel then drops its flock, which is what lets the wait
    // below succeed.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(lock.Lock(5000));
    lock.Close();
    unlink(Platform::IpcLockPath(name).c_str());
    close(ready[0]);
    close(ready[1]);
}

TEST(SharedBlockTest, FirstUserSeesLeftoversAndMayResetThem)
{
    std::string name = UniqueName("leftover");
    {
        SharedBlock writer;
        ASSERT_TRUE(writer.Open(name, 36, true));
        memcpy(writer.Data(), "stale", 5);
    }  // every user gone: the POSIX block stays, a Windows mapping would not
    bool created = true, first = false;
    {
        SharedBlock keep;
        // With create and reset both false an existing block is kept as it is, and first is true
        // because nobody else is attached.
        ASSERT_TRUE(keep.Open(name, 36, false, &created, false, &first));
        EXPECT_FALSE(created);
        EXPECT_TRUE(first);
        EXPECT_EQ(memcmp(keep.Data(), "stale", 5), 0);
    }
    SharedBlock reset;
    // With reset true, the first user of a leftover block finds it zeroed and is told it was
    // created.
    ASSERT_TRUE(reset.Open(name, 36, true, &created, true, &first));
    EXPECT_TRUE(created);
    EXPECT_TRUE(first);
    unsigned char zeros[36] = {};
    EXPECT_EQ(memcmp(reset.Data(), zeros, 36), 0);
    memcpy(reset.Data(), "live", 4);
    SharedBlock second;  // the first user is still attached: nothing is reset
    ASSERT_TRUE(second.Open(name, 36, true, &created, true, &first));
    EXPECT_FALSE(created);
    EXPECT_FALSE(first);
    // The second opener sees the first's data because reset applies only to a first user.
    EXPECT_EQ(memcmp(second.Data(), "live", 4), 0);
    SharedBlock::Remove(name);
}

TEST(NamedLockTest, FirstUserIsTheOnlyOpener)
{
    std::string name = UniqueName("presence");
    bool created = false, first = false;
    {
        NamedLock a;
        // The first opener of a new lock file is told both that it created the file and that it is
        // the first user.
        ASSERT_TRUE(a.Open(name, &created, &first));
        EXPECT_TRUE(created);
        EXPECT_TRUE(first);
        NamedLock b;
        ASSERT_TRUE(b.Open(name, &created, &first));
        EXPECT_FALSE(created);
        EXPECT_FALSE(first);
    }
    // Both openers above have closed by now, so the next one is first again.
    NamedLock again;
    ASSERT_TRUE(again.Open(name, &created, &first));
    EXPECT_FALSE(created);  // the file stays
    EXPECT_TRUE(first);     // but nobody has it open
    again.Close();
    unlink(Platform::IpcLockPath(name).c_str());
}

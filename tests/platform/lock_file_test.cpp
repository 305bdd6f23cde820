// LockFile: the daemon's lock and block files in every form a user's disk gives them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/lock_file.h"
#include "support/temp_folder.h"

namespace {

bool MakeFile(const std::string& path, mode_t mode)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    return fd >= 0 && fchmod(fd, mode) == 0 && close(fd) == 0;
}

}  // namespace

// A regular file is used whatever its mode or number of names: a disk that
// keeps no modes shows every file 0777, and a backup made with hard links
// gives it a second name. Only what is no regular file is refused.
TEST(LockFileTest, ARegularFileIsUsedInAnyFormAndNothingElseIs)
{
    KorvelTest::TempFolder scratch("korvel-lockfile");
    struct Case {
        const char* what;
        bool opens;
        // Makes the form at the path; false when it cannot.
        bool (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"mode 0600", true, [](const std::string& p) { return MakeFile(p, 0600); }},
        {"mode 0644", true, [](const std::string& p) { return MakeFile(p, 0644); }},
        {"mode 0777", true, [](const std::string& p) { return MakeFile(p, 0777); }},
        {"a second name", true,
         [](const std::string& p) {
             return MakeFile(p + ".other", 0600) && link((p + ".other").c_str(), p.c_str()) == 0;
         }},
        {"a folder", false, [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }},
        {"a link to a file", false,
         [](const std::string& p) {
             return MakeFile(p + ".target", 0600) && symlink((p + ".target").c_str(), p.c_str()) == 0;
         }},
        {"a FIFO", false, [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch / ("file" + std::to_string(index++));
        ASSERT_TRUE(c.make(path));
        Platform::LockFile file;
        EXPECT_EQ(file.Open(path, true), c.opens);
        if (c.opens) {
            EXPECT_TRUE(file.TryLock());
            const std::uint8_t bytes[4] = {1, 2, 3, 4};
            EXPECT_TRUE(file.Write(bytes, sizeof bytes));
        } else {
            EXPECT_NE(Platform::DescribeLockFileFailure(path, file.Error()).find("it is not a regular file"),
                      std::string::npos);
        }
    }
}

// Made 0600 whatever the umask; a missing file is made only when asked.
TEST(LockFileTest, AFileMadeIsTheUsersAloneWhateverTheUmask)
{
    KorvelTest::TempFolder scratch("korvel-lockfile");
    const std::string path = scratch / "made";
    Platform::LockFile file;
    EXPECT_FALSE(file.Open(path, false));
    EXPECT_EQ(file.Error(), ENOENT);
    const mode_t kept = umask(0);
    const bool opened = file.Open(path, true);
    umask(kept);
    ASSERT_TRUE(opened);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Reads past the end as zeros.
    std::uint8_t bytes[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_TRUE(file.Read(bytes, sizeof bytes));
    for (std::uint8_t byte : bytes)
        EXPECT_EQ(byte, 0);
}

// Whether another holds the lock is asked without keeping it: a process
// asking never keeps a holder-to-be out, and a holder is seen as one.
TEST(LockFileTest, AskingWhetherTheLockIsHeldNeverKeepsIt)
{
    KorvelTest::TempFolder scratch("korvel-lockfile");
    const std::string path = scratch / "lock";
    Platform::LockFile holder;
    Platform::LockFile asker;
    ASSERT_TRUE(holder.Open(path, true));
    ASSERT_TRUE(asker.Open(path, false));
    EXPECT_EQ(asker.HeldByAnother(), Platform::LockFile::Holder::None);
    EXPECT_TRUE(holder.TryLock());
    EXPECT_EQ(asker.HeldByAnother(), Platform::LockFile::Holder::Exclusive);
    holder.Unlock();
    EXPECT_EQ(asker.HeldByAnother(), Platform::LockFile::Holder::None);
    EXPECT_TRUE(holder.TryLock());

    // Held by a process that died: the kernel lets it go.
    holder.Unlock();
    const pid_t child = fork();
    if (child == 0) {
        Platform::LockFile inChild;
        _exit(inChild.Open(path, false) && inChild.TryLock() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(asker.HeldByAnother(), Platform::LockFile::Holder::None);
}

// A file another user left that this one cannot open is named with its
// owner and what to do.
TEST(LockFileTest, AFileThatCannotBeOpenedIsNamedWithItsOwner)
{
    KorvelTest::TempFolder scratch("korvel-lockfile");
    const std::string path = scratch / "theirs";
    ASSERT_TRUE(MakeFile(path, 0600));
    const std::string line = Platform::DescribeLockFileFailure(path, EACCES);
    EXPECT_EQ(line.rfind(path + " cannot be opened: ", 0), 0u) << line;
    EXPECT_NE(line.find("run the command again"), std::string::npos) << line;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        const std::string other = Platform::DescribeLockFileFailure(path, EACCES);
        EXPECT_NE(other.find("; it belongs to "), std::string::npos) << other;
        EXPECT_NE(other.find("Remove it, or give it to "), std::string::npos) << other;
    }
}

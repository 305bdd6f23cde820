// The scratch tmpfs without root: it mounts, the programs a test starts see it, and the program gains no other right.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/scratch_tmpfs.h"
#include "support/temp_folder.h"

namespace {

// The exit status of a shell line run as a separate program.
int RunShell(const std::string& line)
{
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ScratchTmpfsTest, MountsFillsAndTurnsReadOnlyAsTheProgramsATestStartsSee)
{
    KorvelTest::TempFolder place("korvel-scratch");
    KorvelTest::ScratchTmpfs disk(place / "disk", 64 << 10);
    ASSERT_TRUE(disk.Mounted()) << disk.Reason();
    EXPECT_EQ(RunShell("test \"$(stat -f -c %T " + disk.Folder() + ")\" = tmpfs"), 0);
    ASSERT_TRUE(disk.Fill()) << disk.Reason();
    EXPECT_NE(RunShell("echo more > " + (disk / "more") + " 2>/dev/null"), 0);
    disk.Empty();
    EXPECT_EQ(RunShell("echo more > " + (disk / "more")), 0);
    ASSERT_TRUE(disk.MakeReadOnly()) << disk.Reason();
    EXPECT_NE(RunShell("echo again > " + (disk / "again") + " 2>/dev/null"), 0);
    ASSERT_TRUE(disk.MakeWritable()) << disk.Reason();
    EXPECT_EQ(RunShell("echo again > " + (disk / "again")), 0);
}

// Of what a namespace of its own gives, the program keeps only mounting: a
// folder its user may not write stays closed to it and to what it starts.
TEST(ScratchTmpfsTest, AFolderTheUserMayNotWriteStaysClosed)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write into any folder";
    KorvelTest::TempFolder place("korvel-scratch");
    const std::string closed = place / "closed";
    ASSERT_EQ(mkdir(closed.c_str(), 0555), 0);
    EXPECT_NE(mkdir((closed + "/inner").c_str(), 0755), 0);
    EXPECT_EQ(errno, EACCES);
    EXPECT_NE(RunShell("mkdir " + closed + "/started 2>/dev/null"), 0);
    chmod(closed.c_str(), 0755);
}

}  // namespace

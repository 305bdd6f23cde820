// Flushing freshly written trees: every file and folder below them, links and special files left alone.
#include <gtest/gtest.h>

#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/folders.h"
#include "platform/tree_flush.h"
#include "support/scratch_tmpfs.h"
#include "support/temp_folder.h"
#include "support/test_hooks_needed.h"

namespace {

using PlatformTreeFlush = KorvelTest::TempFolderTest;

TEST_F(PlatformTreeFlush, FlushesTreesOfEveryShape)
{
    // More files than are held open at once, in folders nested and side by side.
    const struct {
        const char* name;
        int folders;
        int filesPerFolder;
        bool nested;
    } cases[] = {{"empty", 0, 0, false}, {"flat", 0, 200, false}, {"deep", 6, 3, true}, {"wide", 40, 5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string top = c.name;
        ASSERT_TRUE(Platform::MakeFolders(folder_ / top));
        std::string below = top;
        for (int f = 0; f <= c.folders; ++f) {
            for (int i = 0; i < c.filesPerFolder; ++i)
                folder_.MakeFile(below + "/file" + std::to_string(i) + ".txt", std::string(size_t(i) * 100, 'x'));
            below = (c.nested ? below : top) + "/sub" + std::to_string(f);
            ASSERT_TRUE(Platform::MakeFolders(folder_ / below));
        }
        EXPECT_TRUE(Platform::FlushTrees({folder_ / top}, {folder_.Root()}));
    }
}

TEST_F(PlatformTreeFlush, LinksAndSpecialFilesAreLeftAlone)
{
    std::string top = folder_ / "tree";
    ASSERT_TRUE(Platform::MakeFolders(top + "/inner"));
    folder_.MakeFile("tree/inner/kept.txt", "kept");
    // A link to a folder outside, one that leads nowhere, and a pipe whose
    // opening for writing would wait for a reader for ever.
    ASSERT_TRUE(Platform::MakeFolders(folder_ / "outside"));
    ASSERT_EQ(symlink((folder_ / "outside").c_str(), (top + "/away").c_str()), 0);
    ASSERT_EQ(symlink((folder_ / "missing").c_str(), (top + "/inner/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((top + "/pipe").c_str(), 0600), 0);
    EXPECT_TRUE(Platform::FlushTrees({top}));
}

TEST_F(PlatformTreeFlush, AMissingOrNonFolderTopIsAFailure)
{
    folder_.MakeFile("file.txt", "x");
    const struct {
        std::string path;
        int error;
    } cases[] = {{folder_ / "missing", ENOENT}, {folder_ / "file.txt", ENOTDIR}, {"", ENOENT}};
    // As a tree, as a folder above one, after a tree that is fine, and as
    // a folder whose file system is to be flushed whole.
    for (const auto& c : cases) {
        for (int place = 0; place < 4; ++place) {
            errno = 0;
            Platform::FileSystemFlush whole;
            bool flushed = place == 0   ? Platform::FlushTrees({c.path})
                           : place == 1 ? Platform::FlushTrees({}, {c.path})
                           : place == 2 ? Platform::FlushTrees({folder_.Root(), c.path})
                                        : whole.Add(c.path);
            EXPECT_FALSE(flushed) << c.path << " " << place;
            EXPECT_EQ(errno, c.error) << c.path << " " << place;
            EXPECT_EQ(whole.Count(), 0u);
        }
    }
}

// A file system is flushed once however many folders on it are added, and
// each other one it is given is flushed too.
TEST_F(PlatformTreeFlush, FlushesEachFileSystemHeldOnce)
{
    ASSERT_TRUE(Platform::MakeFolders(folder_ / "a/b"));
    Platform::FileSystemFlush whole;
    for (const char* folder : {"a", "a/b", "a/b/..", "."})
        EXPECT_TRUE(whole.Add(folder_ / folder)) << folder;
    EXPECT_EQ(whole.Count(), 1u);
    EXPECT_TRUE(whole.Flush());
    KorvelTest::ScratchTmpfs second(folder_ / "a/second", 1 << 20);
    if (!second.Mounted())
        GTEST_SKIP() << "Needs a second file system: " << second.Reason();
    folder_.MakeFile("a/second/file.txt", "on the second file system");
    EXPECT_TRUE(whole.Add(second.Folder()));
    EXPECT_TRUE(whole.Add(folder_ / "a/b"));
    EXPECT_EQ(whole.Count(), 2u);
    EXPECT_TRUE(whole.Flush());
}

// Kernels before 5.8 report no write that failed in the background to
// syncfs(2): flushes that must know go file by file there.
TEST(PlatformSyncfsReports, FromTheKernelRelease)
{
    const struct {
        const char* release;
        bool reports;
    } cases[] = {{"5.8.0", true},
                 {"5.10.0-21-amd64", true},
                 {"6.1.0-13-amd64", true},
                 {"10.0", true},
                 {"5.7.19", false},
                 {"4.19.0-25-amd64", false},
                 {"3.10", false},
                 {"5", false},
                 {"", false},
                 {"linux", false},
                 {"5.x", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Platform::SyncfsReportsWriteErrors(c.release), c.reports) << c.release;
}

// The files of the tree that were opened while it was flushed.
std::vector<std::string> FilesOpenedByFlush(const std::string& tree)
{
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(watch, 0);
    EXPECT_GE(inotify_add_watch(watch, tree.c_str(), IN_OPEN), 0);
    Platform::FileSystemFlush whole;
    EXPECT_TRUE(whole.Add(tree));
    EXPECT_TRUE(whole.Flush({tree}, {tree}));
    std::vector<std::string> opened;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = read(watch, events, sizeof(events))) > 0;) {
        for (char* at = events; at < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0)
                opened.emplace_back(event->name);
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    return opened;
}

// Where syncfs(2) cannot report a failed write, a whole-file-system flush
// flushes each file of the trees it is given instead.
TEST_F(PlatformTreeFlush, WholeFileSystemsGoFileByFileWhereTheKernelCannotReport)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    const std::string tree = folder_ / "tree";
    ASSERT_TRUE(Platform::MakeFolders(tree));
    folder_.MakeFile("tree/file.txt", "x");
    const char* before = std::getenv("KAD_TEST_KERNEL_RELEASE");
    const std::string kept = before != nullptr ? before : "";
    const struct {
        const char* release;
        std::vector<std::string> opened;
    } cases[] = {{"5.7.0", {"file.txt"}}, {"5.8.0", {}}};
    for (const auto& c : cases) {
        setenv("KAD_TEST_KERNEL_RELEASE", c.release, 1);
        EXPECT_EQ(FilesOpenedByFlush(tree), c.opened) << c.release;
    }
    if (before != nullptr)
        setenv("KAD_TEST_KERNEL_RELEASE", kept.c_str(), 1);
    else
        unsetenv("KAD_TEST_KERNEL_RELEASE");
}

}  // namespace

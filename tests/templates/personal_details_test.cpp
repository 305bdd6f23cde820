// PersonalDetails: a file read at start-up is written back at shutdown only when it does not hold the details already.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/child_within.h"
#include "support/temp_folder.h"
#include "templates/dod_personal_details.h"

namespace {

constexpr const char* AnnDetails = "\xEF\xBB\xBF\r\n"
                                   "author                                  \"Ann\"\r\n"
                                   "organisation                            \r\n"
                                   "email                                   \r\n"
                                   "website                                 \r\n"
                                   "license                                 \r\n"
                                   "isinputboxon                            1\r\n";

ino_t InodeOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// What happens to the file between the read and the write, by another
// process in effect.
enum class Change { None, ReplacedByRename, RewrittenInPlace, Removed };

struct ChangeCase {
    const char* name;
    Change change;
};

void Apply(Change change, const KorvelTest::TempFolder& folder, const std::string& file)
{
    std::string other = AnnDetails;
    other.replace(other.find("Ann"), 3, "Cyd");  // the same size
    switch (change) {
    case Change::None:
        return;
    case Change::ReplacedByRename:
        folder.MakeFile(file + ".other", other);
        std::rename((folder / (file + ".other")).c_str(), (folder / file).c_str());
        return;
    case Change::RewrittenInPlace: {
        std::FILE* stream = std::fopen((folder / file).c_str(), "r+b");
        ASSERT_NE(stream, nullptr);
        std::fwrite(other.data(), 1, other.size(), stream);
        std::fclose(stream);
        return;
    }
    case Change::Removed:
        std::remove((folder / file).c_str());
        return;
    }
}

}  // namespace

// The details as read are written back unchanged: a file left as it was is
// not touched (same inode), and a file changed since the read, however, gets
// the details again. The files are older than a clock tick when read, so the
// write may trust what the read saw while the file is unchanged.
TEST(PersonalDetailsTest, WriteComparesWithTheFileAsItIsNowNotAsItWasRead)
{
    const ChangeCase cases[] = {
        {"unchanged", Change::None},
        {"replaced", Change::ReplacedByRename},
        {"rewritten", Change::RewrittenInPlace},
        {"removed", Change::Removed},
    };
    KorvelTest::TempFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    for (const ChangeCase& c : cases)
        folder.MakeFile(std::string(c.name) + ".txt", AnnDetails);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));

    for (const ChangeCase& c : cases) {
        const std::string file = std::string(c.name) + ".txt";
        const std::string path = folder / file;
        const ino_t before = InodeOf(path);
        DODLib::PersonalDetails details;
        details.Read(path.c_str());
        EXPECT_STREQ(details.author.c_str(), "Ann") << c.name;
        Apply(c.change, folder, file);
        ASSERT_TRUE(details.Write(path.c_str())) << c.name;
        EXPECT_EQ(folder.ReadFile(file), AnnDetails) << c.name;
        if (c.change == Change::None) {
            EXPECT_EQ(InodeOf(path), before) << c.name;
        }
    }
}

// Only the file that was read counts as known: writing elsewhere, or after
// a read that found nothing, looks at the target itself.
TEST(PersonalDetailsTest, WriteToAnotherPathOrAfterAMissingFileLooksAtTheTarget)
{
    KorvelTest::TempFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    folder.MakeFile("read.txt", AnnDetails);
    folder.MakeFile("other.txt", "author \"Bo\"\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));

    DODLib::PersonalDetails details;
    details.Read((folder / "read.txt").c_str());
    ASSERT_TRUE(details.Write((folder / "other.txt").c_str()));
    EXPECT_EQ(folder.ReadFile("other.txt"), AnnDetails);

    DODLib::PersonalDetails fresh;
    fresh.Read((folder / "missing.txt").c_str());
    fresh.author = "Ann";
    const ino_t before = InodeOf(folder / "read.txt");
    ASSERT_TRUE(fresh.Write((folder / "read.txt").c_str()));
    EXPECT_EQ(InodeOf(folder / "read.txt"), before);
    EXPECT_EQ(folder.ReadFile("read.txt"), AnnDetails);
}

// Files written on Windows name it in any case; the read finds it so.
TEST(PersonalDetailsTest, ReadFindsTheFileInAnyLetterCase)
{
    KorvelTest::TempFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    folder.MakeFile("PersonalDetails.TXT", AnnDetails);
    DODLib::PersonalDetails details;
    details.Read((folder / "personalDetails.txt").c_str());
    EXPECT_STREQ(details.author.c_str(), "Ann");
    EXPECT_TRUE(details.isInputBoxOn);
}

// A file that is there but cannot be read (its link's target on a drive not
// mounted now, a link loop) may hold details this process never saw: the
// empty details read instead do not replace it at shutdown.
TEST(PersonalDetailsTest, AFileThatCannotBeReadIsLeftAsItIs)
{
    struct Case {
        const char* what;
        const char* target;  // of the link named personalDetails.txt
    } cases[] = {
        {"link to a missing drive", "unmounted/personalDetails.txt"},
        {"link to itself", "personalDetails.txt"},
    };
    for (const Case& c : cases) {
        KorvelTest::TempFolder folder;
        ASSERT_FALSE(folder.Root().empty());
        const std::string path = folder / "personalDetails.txt";
        ASSERT_EQ(symlink(c.target, path.c_str()), 0) << c.what;
        DODLib::PersonalDetails details;
        details.Read(path.c_str());
        EXPECT_FALSE(details.Write(path.c_str())) << c.what;
        std::error_code error;
        EXPECT_EQ(std::filesystem::read_symlink(path, error).string(), c.target) << c.what;
        // Nothing else is left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Root()), {}), 1) << c.what;
    }
}

// A pipe where the file should be has no details to read and none to
// replace: start-up does not wait for a writer on it, shutdown leaves it.
// The read runs in a child whose alarm ends it, so a wait fails the test
// instead of holding it.
TEST(PersonalDetailsTest, APipeInTheFilesPlaceIsNeitherWaitedOnNorReplaced)
{
    KorvelTest::TempFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    const std::string path = folder / "personalDetails.txt";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const int exit = KorvelTest::ExitOfChildWithin(30, [&path] {
        DODLib::PersonalDetails details;
        details.Read(path.c_str());
        return details.Write(path.c_str()) ? 1 : 0;
    });
    EXPECT_NE(exit, -1) << "the read waited on the pipe";
    EXPECT_EQ(exit, 0) << "shutdown replaced the pipe";
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Details kept elsewhere through a link (a synced folder): shutdown writes
// them where the link leads, and the link stays, so the next run still reads
// the file it names.
TEST(PersonalDetailsTest, WriteThroughALinkReplacesTheFileItLeadsTo)
{
    KorvelTest::TempFolder folder;
    ASSERT_FALSE(folder.Root().empty());
    folder.MakeFile("synced/details.txt", "author \"Ann\"\nisinputboxon 1\n");
    const std::string path = folder / "personalDetails.txt";
    ASSERT_EQ(symlink("synced/details.txt", path.c_str()), 0);
    DODLib::PersonalDetails details;
    details.Read(path.c_str());
    ASSERT_TRUE(details.Write(path.c_str()));
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink(path, error).string(), "synced/details.txt");
    EXPECT_EQ(folder.ReadFile("synced/details.txt"), AnnDetails);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "synced"), {}), 1);
}

// Installation and user-data roots: fixing them, the folder tree, legacy moves and path mapping.
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/base/file_utilities.h"
#include "foundation/base/install_paths.h"
#include "support/scratch_tmpfs.h"
#include "support/temp_folder.h"
#include "zel/rand.h"

namespace {

namespace fs = std::filesystem;

// A fresh installation root in a mixed-case temporary folder, so the
// lower-cased root resolves only through the file layer's case fallback.
class InstallPathsTest : public testing::Test {
protected:
    // The fixture folder's path is used for every expected value, so a failure to create it must
    // stop the test before any path is built from an empty root.
    void SetUp() override { ASSERT_FALSE(root_.empty()); }

    // The cast to unsigned char keeps std::tolower defined for bytes above 127, which would be
    // negative as plain char; for example "/tmp/InstallRoot" becomes "/tmp/installroot".
    std::string Lower(std::string text) const
    {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    // folder_ is declared before root_, so it is built first and root_ can bind to the string that
    // folder_ returns.
    KorvelTest::TempFolder folder_{"InstallRoot"};
    const std::string& root_ = folder_.Root();
};

TEST_F(InstallPathsTest, RootIsNormalisedAndLowerCasedAndUserDataBelowIt)
{
    // "/bin/../" and the trailing slash must both be folded away, so the stored root equals the
    // lower-cased fixture folder and not a path through bin.
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(root_ + "/bin/../")));
    EXPECT_EQ(GetInstallRoot().Str(), Lower(root_));
    // Only the root part is lower-cased here; the "UserData" part keeps its capitals.
    EXPECT_EQ(GetUserDataRoot().Str(), Lower(root_) + "/UserData");
    // The folder on disk is checked under the root as given, because the lower-cased spelling is a
    // different path to std::filesystem.
    EXPECT_TRUE(fs::is_directory(root_ + "/UserData"));
    EXPECT_EQ(GetDaemonExecutablePath().Str(), Lower(root_) + "/bin/kaddaemon.exe");
    EXPECT_EQ(GetAssetDatabasePath().Str(), Lower(root_) + "/UserData/assets.tdx");
    EXPECT_EQ(GetCacheFolder().Str(), Lower(root_) + "/UserData/cache");
    EXPECT_EQ(GetPluginsFolder().Str(), Lower(root_) + "/bin/plugins");
    // "local" maps below UserData while "data" maps directly below the installation root.
    EXPECT_EQ(GetRootFolderPath("local").Str(), Lower(root_) + "/UserData/local");
    EXPECT_EQ(GetRootFolderPath("data").Str(), Lower(root_) + "/data");
    // No temporary file is left behind by the write-access check.
    EXPECT_TRUE(fs::is_empty(root_ + "/UserData"));
}

TEST_F(InstallPathsTest, FolderTreeIsCreatedAndExistingFoldersAreFine)
{
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(root_)));
    // The pre-made "local/kept" checks that folders already present are kept and do not make
    // creation fail.
    fs::create_directories(root_ + "/UserData/local/kept");
    CreateUserFolders();
    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_ + "/UserData"))
        found.insert(fs::relative(entry.path(), root_ + "/UserData").string());
    // The set holds every relative path found below UserData, so any extra folder made by
    // CreateUserFolders also fails the comparison.
    std::set<std::string> expected = {"cache",       "cache/bookmarks", "cache/libraries", "cache/sessions",
                                      "cache/water", "trash",           "local",           "local/kept",
                                      "original",    "editing",         "settings"};
    EXPECT_EQ(found, expected);
    std::string target;
    // The "scripts" substitution points at the installation root with a trailing slash, not at
    // UserData.
    ASSERT_TRUE(Zel::File::GetSubst("scripts", target));
    EXPECT_EQ(target, Lower(root_) + "/scripts/");
    // After the reset, neither "scripts" nor "libraries" resolves any more.
    ResetResourceDatabases();
    EXPECT_FALSE(Zel::File::GetSubst("scripts", target));
    EXPECT_FALSE(Zel::File::GetSubst("libraries", target));
}

// A lower-cased twin beside the root is where every look-up of the
// lower-cased root leads: the folder tree is made there, even when the root
// as given holds it already.
TEST_F(InstallPathsTest, FolderTreeFollowsTheLookUpsToALowerCasedTwinOfTheRoot)
{
    const std::string twin = Lower(root_);
    // The fixture folder name has capitals, so the twin differs from the root; if it did not, the
    // twin would be the root and the test would prove nothing.
    ASSERT_NE(twin, root_);
    // The root as given already holds part of the tree, yet the assertions below expect the tree
    // in the twin and no "trash" folder beside this partial one.
    fs::create_directories(root_ + "/UserData/cache/water");
    fs::create_directories(twin);
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(root_)));
    CreateUserFolders();
    for (const char* name : {"cache", "cache/water", "trash", "settings"})
        EXPECT_TRUE(fs::is_directory(twin + "/UserData/" + name)) << name;
    EXPECT_FALSE(fs::exists(root_ + "/UserData/trash"));
    ResetResourceDatabases();
    // The twin is not inside the fixture folder, so the test removes it itself.
    fs::remove_all(twin);
}

TEST_F(InstallPathsTest, LegacyFoldersMoveIntoUserDataAndMissingOnesAreNoError)
{
    fs::create_directories(root_ + "/local/asset");
    // "assets.tdx" is made as a folder here; the move below is checked with is_directory.
    fs::create_directories(root_ + "/assets.tdx");
    // A "trash" folder already under UserData makes the old "trash" a case where the target
    // exists.
    fs::create_directories(root_ + "/UserData/trash");
    fs::create_directories(root_ + "/trash/old");
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(root_)));
    EXPECT_TRUE(fs::is_directory(root_ + "/UserData/local/asset"));
    EXPECT_TRUE(fs::is_directory(root_ + "/UserData/assets.tdx"));
    EXPECT_FALSE(fs::exists(root_ + "/local"));
    // An existing target is never overwritten: the old folder stays.
    EXPECT_TRUE(fs::is_directory(root_ + "/trash/old"));
    // No old "original" folder was made, so nothing appears under UserData and initialisation
    // still succeeds.
    EXPECT_FALSE(fs::exists(root_ + "/UserData/original"));
}

// The old folders are found whatever their case, as a look-up finds them.
TEST_F(InstallPathsTest, LegacyFoldersSpeltInAnyCaseMove)
{
    fs::create_directories(root_ + "/Original/asset");
    fs::create_directories(root_ + "/SCREENSHOTS/shot");
    // A plain file that is not one of the old folder names must stay at the root.
    std::ofstream(root_ + "/Readme.txt") << "kept";
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(root_)));
    // The moved folders get lower-case names under UserData whatever case they had at the root.
    EXPECT_TRUE(fs::is_directory(root_ + "/UserData/original/asset"));
    EXPECT_TRUE(fs::is_directory(root_ + "/UserData/screenshots/shot"));
    EXPECT_FALSE(fs::exists(root_ + "/Original"));
    EXPECT_FALSE(fs::exists(root_ + "/SCREENSHOTS"));
    EXPECT_TRUE(fs::exists(root_ + "/Readme.txt"));
}

TEST_F(InstallPathsTest, WriteAccessFailsWhenUserDataIsAFile)
{
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(root_)));
    EXPECT_TRUE(CheckWriteAccess());
    // After a successful initialisation, UserData is swapped for a plain file of the same name.
    fs::remove_all(root_ + "/UserData");
    std::ofstream(root_ + "/UserData") << "a file";
    EXPECT_FALSE(CheckWriteAccess());
}

// The check makes no entry in the folder, so the folder's time stamp stays
// and the listings that look-ups keep of it stay good; a folder made since
// start-up is made again by the check.
TEST_F(InstallPathsTest, WriteAccessLeavesTheUserDataFolderAsItWas)
{
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(root_)));
    fs::create_directories(root_ + "/UserData/local");
    // st_mtim gives the modification time in seconds and nanoseconds, so even a change within the
    // same second is caught.
    struct stat before {};
    ASSERT_EQ(stat((root_ + "/UserData").c_str(), &before), 0);
    EXPECT_TRUE(CheckWriteAccess());
    struct stat after {};
    ASSERT_EQ(stat((root_ + "/UserData").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_ + "/UserData"))
        names.insert(entry.path().filename().string());
    // Only the folder made above is listed, so the check left no file of its own there.
    EXPECT_EQ(names, std::set<std::string>{"local"});

    // UserData is removed after start-up, and the check is expected to make it again and succeed.
    fs::remove_all(root_ + "/UserData");
    EXPECT_TRUE(CheckWriteAccess());
    EXPECT_TRUE(fs::is_directory(root_ + "/UserData"));
}

TEST_F(InstallPathsTest, WriteAccessNeverWritesThroughALinkPlantedUnderItsName)
{
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(root_)));
    // A dangling link planted where a temporary file would be named next:
    // the check must not write through it.
    Zel::Rand::Seed(42);
    Zel::File::Path first;
    // This call yields the name pattern the check uses, so the next name can be worked out from
    // it.
    ASSERT_TRUE(CreateTemporaryFilePath(first, Zel::PString()));
    std::string name = first.GetFileName();
    ASSERT_EQ(name.rfind("temp-", 0), 0u) << name;
    // The name is "temp-", eight random characters, a counter and ".tmp"; for "temp-abcdefgh7.tmp"
    // the random part is "abcdefgh", the counter runs from index 13 up to four characters before
    // the end and is 7, and the next name is "temp-abcdefgh8.tmp".
    std::string randomPart = name.substr(5, 8);
    long counter = std::stol(name.substr(13, name.size() - 13 - 4));
    std::string next = "temp-" + randomPart + std::to_string(counter + 1) + ".tmp";
    fs::create_symlink(root_ + "/outside.txt", root_ + "/UserData/" + next);
    // Seeding again with 42 replays the same random sequence, so the check draws the same random
    // part and reaches the name where the link sits.
    Zel::Rand::Seed(42);
    EXPECT_TRUE(CheckWriteAccess());
    // The link target does not exist afterwards, so nothing was written through the link.
    EXPECT_FALSE(fs::exists(root_ + "/outside.txt"));
}

// Without the right to make entries in it, the folder is refused; a user
// with every right (root) is not refused by the kernel, so it proves nothing.
TEST_F(InstallPathsTest, WriteAccessFailsForAFolderWithoutWriteRights)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write into any folder";
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(root_)));
    // Read and search rights without write rights mean no entry can be made in the folder.
    fs::permissions(root_ + "/UserData", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(CheckWriteAccess());
    // Full owner rights are restored so the second check can pass and the fixture folder can be
    // removed afterwards.
    fs::permissions(root_ + "/UserData", fs::perms::owner_all);
    EXPECT_TRUE(CheckWriteAccess());
}

TEST_F(InstallPathsTest, WriteAccessFailsOnAReadOnlyFileSystem)
{
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(root_)));
    KorvelTest::ScratchTmpfs userData;
    // The test is skipped, with the helper's reason, when a scratch file system cannot be mounted
    // on UserData here; 1 << 20 is 1048576.
    if (!userData.Mount(root_ + "/UserData", 1 << 20))
        GTEST_SKIP() << userData.Reason();
    EXPECT_TRUE(CheckWriteAccess());
    ASSERT_TRUE(userData.MakeReadOnly()) << userData.Reason();
    EXPECT_FALSE(CheckWriteAccess());
    ASSERT_TRUE(userData.MakeWritable()) << userData.Reason();
    // Making the mount writable again must make the check pass again, so the result is not cached
    // from an earlier call.
    EXPECT_TRUE(CheckWriteAccess());
}

TEST_F(InstallPathsTest, UserDataThatIsAFileIsFatal)
{
    std::ofstream(root_ + "/UserData") << "a file";
    // Initialisation ends the process with code 1 instead of returning false; the escaped dot
    // makes the regex match a literal full stop.
    EXPECT_EXIT(InitInstallPaths(Zel::File::Path(root_)), testing::ExitedWithCode(1),
                "Error: Unable to acquire write access to UserData folder\\.");
}

// No fixture is needed because the empty path is refused before any folder is touched.
TEST(InstallPathsDeathTest, EmptyRootIsFatal)
{
    EXPECT_EXIT(InitInstallPaths(Zel::File::Path("")), testing::ExitedWithCode(1),
                "Error: Unable to determine application installation path\\.");
}

struct InsideCase {
    std::string relative;
    bool inside;
};

TEST_F(InstallPathsTest, IsInUserDataFolderComparesWholeComponents)
{
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(root_)));
    // Matches are on whole path components and ignore case, ".." is resolved before comparing, and
    // the empty suffix stands for the root itself, which is not inside UserData.
    const InsideCase cases[] = {
        {"/UserData", true},
        {"/UserData/", true},
        {"/userdata/local/x.txt", true},
        {"/UserData/../UserData/a", true},
        {"/UserData2", false},
        {"/UserData2/a", false},
        {"/UserDat", false},
        {"/UserData/../bin/x", false},
        {"", false},
    };
    for (const InsideCase& c : cases)
        EXPECT_EQ(IsInUserDataFolder(Zel::File::Path(root_ + c.relative)), c.inside) << c.relative;
    // A relative path is not inside UserData even when it begins with that name.
    EXPECT_FALSE(IsInUserDataFolder(Zel::File::Path("UserData/local")));
}

TEST_F(InstallPathsTest, MakeRelativePathNeedsAComponentBoundary)
{
    // The output starts non-empty so the test can see that a failed call clears it.
    Zel::File::Path out("stale");
    // "/r/game" is a string prefix of "/r/gamedata" but not a whole component, so the call fails.
    EXPECT_FALSE(MakeRelativePath(Zel::File::Path("/r/game"), Zel::File::Path("/r/gamedata/x"), out));
    EXPECT_TRUE(out.IsEmpty());
    // The base matches in any case and with a trailing slash; the remainder comes back lower-cased
    // as "sub/file.txt".
    EXPECT_TRUE(MakeRelativePath(Zel::File::Path("/r/Game/"), Zel::File::Path("/r/game/Sub/File.txt"), out));
    EXPECT_EQ(out.Str(), "sub/file.txt");
    // A path equal to the base, even with a trailing slash, succeeds with an empty remainder.
    EXPECT_TRUE(MakeRelativePath(Zel::File::Path("/r/game"), Zel::File::Path("/r/game/"), out));
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_FALSE(MakeRelativePath(Zel::File::Path(""), Zel::File::Path("/r"), out));
}

TEST_F(InstallPathsTest, RootFolderOfPathNamesTheTopLevelFolder)
{
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(root_)));
    Zel::PString name;
    // The first folder below UserData becomes the lower-cased name, and the path is rewritten to
    // what follows it.
    Zel::File::Path path(root_ + "/UserData/Local/kuid 1/config.txt");
    ASSERT_TRUE(GetRootFolderOfPath(name, path));
    EXPECT_STREQ(name.c_str(), "local");
    EXPECT_EQ(path.Str(), "kuid 1/config.txt");

    name = Zel::PString();
    path = Zel::File::Path(root_ + "/builtin/foo/bar.txt");
    ASSERT_TRUE(GetRootFolderOfPath(name, path));
    // Under "builtin" two components form the name, joined by a single backslash.
    EXPECT_STREQ(name.c_str(), "builtin\\foo");
    EXPECT_EQ(path.Str(), "bar.txt");

    name = Zel::PString();
    path = Zel::File::Path("/elsewhere/x");
    // A path under no known root returns false and empties both outputs.
    EXPECT_FALSE(GetRootFolderOfPath(name, path));
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_TRUE(path.IsEmpty());

    name = Zel::PString("given");
    path = Zel::File::Path("kept/as/is");
    // A relative path is taken as already rewritten: the call succeeds and leaves it as it is.
    EXPECT_TRUE(GetRootFolderOfPath(name, path));
    EXPECT_EQ(path.Str(), "kept/as/is");
}

}  // namespace

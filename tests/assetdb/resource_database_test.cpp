// The resource-database table: sharing by name, use counts, purging, the 256-entry limit and the name's substitution.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assetdb/client_test_environment.h"
#include "foundation/base/install_paths.h"
#include "assetdb/resource_database.h"
#include "assetdb/resource_database_builtin.h"
#include "zel/file.h"
#include "support/temp_folder.h"

namespace {

// Each test gets a fresh scratch folder as its base; TearDown purges so entries left with no uses
// do not carry over into the next test.
class ResourceDatabaseTest : public ::testing::Test {
protected:
    KorvelTest::TempFolder scratch;
    void SetUp() override
    {
        // Called only for the test environment it prepares; its return value is not used here.
        ClientTestRoot();
        ASSERT_FALSE(scratch.Root().empty());
        base = scratch.Root();
    }
    void TearDown() override { PurgeResourceDatabases(); }
    void WriteFile(const std::string& relative, const std::string& text)
    {
        std::filesystem::path path = base + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    Zel::File::Path Base() const { return Zel::File::Path(base.c_str()); }

    std::string base;
};

// Uses count opens less releases; at 0 the entry and its name substitution remain, and only a
// purge removes them, after which the uses read -1 for a name that is not in the table.
TEST_F(ResourceDatabaseTest, SameNameIsSharedAndClosedOnlyByAPurgeAfterTheLastRelease)
{
    Zel::PString name("resdb-shared");
    KorvelResourceDatabase* first = OpenResourceDatabase(name, Base());
    KorvelResourceDatabase* second = OpenResourceDatabase(name, Base());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(GetResourceDatabaseUses(name), 2);

    ReleaseResourceDatabase(first);
    ReleaseResourceDatabase(second);
    EXPECT_EQ(GetResourceDatabaseUses(name), 0);
    EXPECT_EQ(FindOpenResourceDatabase(name), first);
    std::string target;
    EXPECT_TRUE(Zel::File::GetSubst("resdb-shared", target));

    PurgeResourceDatabases();
    EXPECT_EQ(GetResourceDatabaseUses(name), -1);
    EXPECT_FALSE(Zel::File::GetSubst("resdb-shared", target));
}

TEST_F(ResourceDatabaseTest, PurgeKeepsDatabasesInUse)
{
    Zel::PString held("resdb-held");
    Zel::PString idle("resdb-idle");
    KorvelResourceDatabase* heldDatabase = OpenResourceDatabase(held, Base());
    // Opened and released in one step, so the idle entry sits at 0 uses and the purge removes it,
    // while the held one at 1 use survives.
    ReleaseResourceDatabase(OpenResourceDatabase(idle, Base()));
    PurgeResourceDatabases();
    EXPECT_EQ(GetResourceDatabaseUses(held), 1);
    EXPECT_EQ(GetResourceDatabaseUses(idle), -1);
    ReleaseResourceDatabase(heldDatabase);
}

TEST_F(ResourceDatabaseTest, FolderDatabaseReachesItsFilesThroughTheNameInAnyLetterCase)
{
    // Written with capitals, yet the target is the lower-cased base + "/pack/" and lower-case
    // lookups find the file, so names below the substitution match without regard to letter case;
    // Exists answers 0 when the file is found.
    WriteFile("Pack/Sub/Config.TXT", "kind \"scenery\"\n");
    KorvelResourceDatabase* database = OpenResourceDatabase(Zel::PString("pack"), Base());
    ASSERT_NE(database, nullptr);
    EXPECT_FALSE(database->IsArchive());
    std::string target;
    bool folder = false;
    ASSERT_TRUE(Zel::File::GetSubst("PACK", target, &folder));
    EXPECT_TRUE(folder);
    EXPECT_EQ(target, base + "/pack/");
    EXPECT_EQ(Zel::File::Exists("pack", "sub/config.txt"), 0);
    EXPECT_EQ(Zel::File::Exists("pack/sub/config.txt"), 0);
    ReleaseResourceDatabase(database);
}

TEST_F(ResourceDatabaseTest, ArchiveBesideTheBaseIsRegisteredAsAnArchiveTarget)
{
    // Only the existence of the archive beside the base decides the kind; its bytes are never
    // parsed, so any text serves.
    WriteFile("content.ja", "not read");
    KorvelResourceDatabase* database = OpenResourceDatabase(Zel::PString("content"), Base());
    ASSERT_NE(database, nullptr);
    EXPECT_TRUE(database->IsArchive());
    std::string target;
    bool folder = true;
    ASSERT_TRUE(Zel::File::GetSubst("content", target, &folder));
    EXPECT_FALSE(folder);
    EXPECT_EQ(target, base + "/content.ja");
    ReleaseResourceDatabase(database);
}

TEST_F(ResourceDatabaseTest, BackslashInTheNameIsASeparatorOnlyInTheTarget)
{
    WriteFile("builtin/Trains/config.txt", "kind \"traincar\"\n");
    // The database keeps the name exactly as given, backslash included, while its target turns it
    // into a path: slashes, lower case ("Trains" becomes "trains") and a trailing slash.
    Zel::PString name("builtin\\trains");
    KorvelResourceDatabase* database = OpenResourceDatabase(name, Base());
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->GetDatabaseName().View(), "builtin\\trains");
    EXPECT_EQ(database->GetTarget().Str(), base + "/builtin/trains/");
    EXPECT_EQ(Zel::File::Exists("builtin\\trains", "config.txt"), 0);
    EXPECT_EQ(Zel::File::Exists("builtin/trains", "CONFIG.txt"), 0);
    ReleaseResourceDatabase(database);
}

TEST_F(ResourceDatabaseTest, UserDataStoresAlwaysMapUnderTheUserDataRoot)
{
    // The name is mapped under the user data root and the base passed in is not used for it.
    KorvelResourceDatabase* database = OpenResourceDatabase(Zel::PString("editing"), Base());
    ASSERT_NE(database, nullptr);
    Zel::File::Path expected = GetRootFolderPath("editing");
    EXPECT_EQ(database->GetTarget().Str(), expected.Str() + "/");
    ReleaseResourceDatabase(database);
}

TEST_F(ResourceDatabaseTest, FullTableRefusesANewNameUntilOneEntryHasNoUses)
{
    // Purging first drops every entry with no uses, so free counts only the slots left beside
    // entries still held elsewhere.
    PurgeResourceDatabases();
    int free = ResourceDatabaseTableSize - CountOpenResourceDatabases();
    std::vector<KorvelResourceDatabase*> opened;
    for (int i = 0; i < free; ++i) {
        KorvelResourceDatabase* database =
            OpenResourceDatabase(Zel::PString(("resdb-fill-" + std::to_string(i)).c_str()), Base());
        ASSERT_NE(database, nullptr) << i;
        opened.push_back(database);
    }
    EXPECT_EQ(CountOpenResourceDatabases(), ResourceDatabaseTableSize);
    // With every slot taken a new name gets nullptr, yet an open of a name already present only
    // adds a use, as the next lines check.
    EXPECT_EQ(OpenResourceDatabase(Zel::PString("resdb-one-too-many"), Base()), nullptr);
    // An open of a name already in the table still succeeds.
    KorvelResourceDatabase* again = OpenResourceDatabase(Zel::PString("resdb-fill-0"), Base());
    EXPECT_EQ(again, opened[0]);
    ReleaseResourceDatabase(again);

    // Releasing fill-5 brings it to 0 uses; the next new name reuses that entry, so fill-5 then
    // reads -1 while its neighbour fill-6 keeps its 1 use.
    ReleaseResourceDatabase(opened[5]);
    KorvelResourceDatabase* extra = OpenResourceDatabase(Zel::PString("resdb-one-too-many"), Base());
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(GetResourceDatabaseUses(Zel::PString("resdb-fill-5")), -1);
    EXPECT_EQ(GetResourceDatabaseUses(Zel::PString("resdb-fill-6")), 1);

    ReleaseResourceDatabase(extra);
    // Index 5 was already released above, so it is skipped to keep every count at zero before the
    // purge.
    for (size_t i = 0; i < opened.size(); ++i)
        if (i != 5)
            ReleaseResourceDatabase(opened[i]);
    PurgeResourceDatabases();
    EXPECT_EQ(GetResourceDatabaseUses(Zel::PString("resdb-fill-0")), -1);
}

TEST_F(ResourceDatabaseTest, ReleasesOfNothingOfStrangersAndOfTooManyChangeNothing)
{
    Zel::PString name("resdb-counted");
    KorvelResourceDatabase* database = OpenResourceDatabase(name, Base());
    int open = CountOpenResourceDatabases();
    // A null pointer and a database built directly, never opened through the table, are both
    // ignored: the counted entry and the table size stay as they were.
    ReleaseResourceDatabase(nullptr);
    KorvelResourceDatabase stranger(Zel::PString("resdb-stranger"), Base(), false);
    ReleaseResourceDatabase(&stranger);
    EXPECT_EQ(GetResourceDatabaseUses(name), 1);
    EXPECT_EQ(CountOpenResourceDatabases(), open);

    ReleaseResourceDatabase(database);
    // The second release finds 0 uses and leaves the count there rather than going below zero.
    ReleaseResourceDatabase(database);
    EXPECT_EQ(GetResourceDatabaseUses(name), 0);
    EXPECT_EQ(OpenResourceDatabase(Zel::PString(), Base()), nullptr);
    EXPECT_EQ(OpenResourceDatabase(Zel::PString(""), Base()), nullptr);
}

TEST_F(ResourceDatabaseTest, ScopedReferenceOpensForItsLifeAndAnEmptyNameIsOk)
{
    {
        // A null or empty name means no database, which is not a failure: IsOk holds and Get gives
        // nullptr.
        ResourceDatabaseRef none(nullptr);
        EXPECT_TRUE(none.IsOk());
        EXPECT_EQ(none.Get(), nullptr);
        ResourceDatabaseRef empty("");
        EXPECT_TRUE(empty.IsOk());
    }
    {
        // The reference holds one use for its scope and gives it back on destruction, leaving the
        // entry at 0 until a purge.
        ResourceDatabaseRef held("resdb-scoped");
        EXPECT_TRUE(held.IsOk());
        EXPECT_NE(held.Get(), nullptr);
        EXPECT_EQ(GetResourceDatabaseUses(Zel::PString("resdb-scoped")), 1);
    }
    EXPECT_EQ(GetResourceDatabaseUses(Zel::PString("resdb-scoped")), 0);
}

}  // namespace

// Start-up arranges the seven built-in databases; they open together at the
// first use of one of their names, each with the use start-up holds, and an
// open of one by name counts on top of it.
TEST_F(ResourceDatabaseTest, BuiltInDatabasesOpenTogetherAtTheFirstUseOfOneOfTheirNames)
{
    const Zel::PString local("local");
    const Zel::PString trash("trash");
    const int before = CountOpenResourceDatabases();
    // Arranging the built-ins opens nothing yet: the table size is unchanged and "trash" is still
    // absent.
    OpenBuiltinResourceDatabases();
    EXPECT_EQ(CountOpenResourceDatabases(), before);
    EXPECT_EQ(GetResourceDatabaseUses(trash), -1);

    // The first open of "local" opens all seven built-ins: "local" shows 2 uses (start-up's and
    // this one), "trash" only start-up's 1, and the table grows by 7.
    KorvelResourceDatabase* opened = OpenResourceDatabase(local, Base());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(GetResourceDatabaseUses(local), 2);
    EXPECT_EQ(GetResourceDatabaseUses(trash), 1);
    EXPECT_EQ(CountOpenResourceDatabases(), before + 7);
    ReleaseResourceDatabase(opened);
    ReleaseBuiltinResourceDatabases();
    PurgeResourceDatabases();
    EXPECT_EQ(GetResourceDatabaseUses(local), -1);
}

TEST_F(ResourceDatabaseTest, APathThroughABuiltInNameOpensThemAndNothingDoesOnceReleased)
{
    // The root is kept lower-cased: the folder as the file layer finds it on disk.
    const std::string editing = Zel::File::OnDisk((GetUserDataRoot().Str() + "/editing").c_str());
    std::filesystem::create_directories(editing);
    std::ofstream(editing + "/Notes.txt") << "notes";
    OpenBuiltinResourceDatabases();
    // A plain path through the built-in name "EDITING", in any case, is enough to open the
    // built-ins, each then holding only start-up's use.
    EXPECT_EQ(Zel::File::Exists("EDITING/notes.txt"), 0);
    EXPECT_EQ(GetResourceDatabaseUses(Zel::PString("editing")), 1);
    EXPECT_EQ(GetResourceDatabaseUses(Zel::PString("data")), 1);
    ReleaseBuiltinResourceDatabases();
    PurgeResourceDatabases();

    // Once start-up's uses are released and purged, nothing opens the built-ins again, so the same
    // path no longer resolves and "editing" stays out of the table.
    OpenBuiltinResourceDatabases();
    ReleaseBuiltinResourceDatabases();
    EXPECT_NE(Zel::File::Exists("editing/notes.txt"), 0);
    EXPECT_EQ(GetResourceDatabaseUses(Zel::PString("editing")), -1);
    // Removed by hand because it lies under the user data root, outside the scratch folder that
    // cleans itself.
    std::filesystem::remove(editing + "/Notes.txt");
}

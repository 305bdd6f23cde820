// The index schema: created from nothing, kept when current, refused when newer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "daemon/store_connection.h"
#include "daemon/store_schema.h"
#include "support/temp_folder.h"

namespace {

// Each test gets its own index path inside the fixture's temporary folder.
class StoreSchemaTest : public KorvelTest::TempFolderTest {
protected:
    const std::string folder = folder_.Root();
    const std::string path = folder + "/index.sqlite";
};

// Reads the stored schema version, or -1 when meta has no schema_version row.
std::int64_t Version(KADStoreConnection& connection)
{
    KADStatement query(connection, "SELECT value FROM meta WHERE key = 'schema_version'");
    return query.Step() ? query.ColumnInt64(0) : -1;
}

}  // namespace

TEST_F(StoreSchemaTest, NewIndexGetsTheCurrentSchemaInWalMode)
{
    KADStoreConnection connection;
    ASSERT_TRUE(connection.Open(path));
    ASSERT_TRUE(KADMigrateStore(connection));
    EXPECT_EQ(Version(connection), KADStoreSchemaVersion());
    KADStatement mode(connection, "PRAGMA journal_mode");
    ASSERT_TRUE(mode.Step());
    EXPECT_EQ(mode.ColumnText(0), "wal");
    // The insert succeeding shows that the settings table exists with section and soup columns.
    KADStatement insert(connection, "INSERT INTO settings (section, soup) VALUES ('s', x'00')");
    EXPECT_TRUE(insert.Run());
}

// The first connection lives in its own scope, so it is closed before the second one opens and
// migrates the same file; the row must survive that second migration.
TEST_F(StoreSchemaTest, MigratingTwiceKeepsTheData)
{
    {
        KADStoreConnection connection;
        ASSERT_TRUE(connection.Open(path));
        ASSERT_TRUE(KADMigrateStore(connection));
        ASSERT_TRUE(connection.Exec("INSERT INTO settings (section, soup) VALUES ('kept', x'01')"));
    }
    KADStoreConnection connection;
    ASSERT_TRUE(connection.Open(path));
    ASSERT_TRUE(KADMigrateStore(connection));
    KADStatement query(connection, "SELECT count(*) FROM settings WHERE section = 'kept'");
    ASSERT_TRUE(query.Step());
    EXPECT_EQ(query.ColumnInt64(0), 1);
}

TEST_F(StoreSchemaTest, NewerIndexIsRefused)
{
    KADStoreConnection connection;
    ASSERT_TRUE(connection.Open(path));
    ASSERT_TRUE(KADMigrateStore(connection));
    // After the stored version is raised above the current one, a second migration of the same
    // connection must fail.
    ASSERT_TRUE(connection.Exec("UPDATE meta SET value = 999 WHERE key = 'schema_version'"));
    EXPECT_FALSE(KADMigrateStore(connection));
}

// Either opening or migrating may reject the file; && runs the migration only on a connection that
// opened.
TEST_F(StoreSchemaTest, FileThatIsNoDatabaseIsRefused)
{
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fputs("this is not an SQLite database, just some text that is long enough", file);
        std::fclose(file);
    }
    KADStoreConnection connection;
    EXPECT_FALSE(connection.Open(path) && KADMigrateStore(connection));
}

// An index is another program's only when one of our tables is missing or
// has other columns: a table a user or a tool added beside them is not.
TEST_F(StoreSchemaTest, OnlyAMissingOrChangedTableMakesTheIndexForeign)
{
    struct Case {
        const char* change;
        bool foreign;
    };
    // Each change is run on a freshly migrated index; an added table, index or view leaves it
    // ours, while dropping one of our tables or adding a column to one makes it foreign, even
    // beside an added table.
    const Case cases[] = {
        {"", false},
        {"CREATE TABLE mine(x)", false},
        {"CREATE TABLE mine(x); CREATE INDEX mine_x ON mine (x); CREATE VIEW seen AS SELECT x FROM mine", false},
        {"DROP TABLE dep", true},
        {"DROP TABLE meta", true},
        {"ALTER TABLE settings ADD COLUMN extra", true},
        {"CREATE TABLE mine(x); DROP TABLE online_local", true},
    };
    for (const Case& c : cases) {
        // Removing the file makes every case start from an empty index, untouched by the case
        // before.
        std::filesystem::remove(path);
        KADStoreConnection connection;
        ASSERT_TRUE(connection.Open(path));
        ASSERT_TRUE(KADMigrateStore(connection));
        // An empty change runs nothing, through the short-circuit, and checks the untouched index.
        ASSERT_TRUE(*c.change == '\0' || connection.Exec(c.change)) << c.change;
        EXPECT_EQ(KADStoreHoldsOtherSchema(connection), c.foreign) << c.change;
    }
}

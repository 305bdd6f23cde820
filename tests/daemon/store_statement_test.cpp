// Statements kept by a connection between uses: each use starts clean, and
// a kept one never holds the index or outlives the connection it came from.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "daemon/store_connection.h"
#include "support/temp_folder.h"

namespace {

class StoreStatementTest : public KorvelTest::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        ASSERT_TRUE(connection.Open(path));
        ASSERT_TRUE(connection.Exec("CREATE TABLE row (name TEXT, value INTEGER)"));
    }

    std::int64_t Count(const char* where = "1")
    {
        const std::string sql = std::string("SELECT count(*) FROM row WHERE ") + where;
        KADStatement query(connection, sql.c_str());
        return query.Step() ? query.ColumnInt64(0) : -1;
    }

    const std::string path = folder_.Root() + "/index.sqlite";
    KADStoreConnection connection;
};

constexpr const char* Insert = "INSERT INTO row (name, value) VALUES (?, ?)";

}  // namespace

// A value bound in one use is gone in the next: an unbound parameter is
// NULL again, not what the last use left.
TEST_F(StoreStatementTest, AReusedStatementStartsWithoutTheLastUsesValues)
{
    {
        KADStatement insert(connection, Insert);
        insert.BindText(1, "first");
        insert.BindInt64(2, 7);
        ASSERT_TRUE(insert.Run());
    }
    {
        KADStatement insert(connection, Insert);
        insert.BindText(1, "second");
        ASSERT_TRUE(insert.Run());
    }
    EXPECT_EQ(Count("name = 'first' AND value = 7"), 1);
    EXPECT_EQ(Count("name = 'second' AND value IS NULL"), 1);
}

// The same text in use twice at once: two statements, each with its own rows.
TEST_F(StoreStatementTest, OneTextInUseTwiceAtOnceGivesTwoStatements)
{
    for (int i = 0; i < 3; ++i) {
        KADStatement insert(connection, Insert);
        insert.BindText(1, "n" + std::to_string(i));
        insert.BindInt64(2, i);
        ASSERT_TRUE(insert.Run());
    }
    constexpr const char* Select = "SELECT value FROM row ORDER BY value";
    KADStatement outer(connection, Select);
    int rows = 0;
    while (outer.Step()) {
        KADStatement inner(connection, Select);
        int innerRows = 0;
        while (inner.Step())
            ++innerRows;
        EXPECT_TRUE(inner.Done());
        EXPECT_EQ(innerRows, 3);
        EXPECT_EQ(outer.ColumnInt64(0), rows);
        ++rows;
    }
    EXPECT_TRUE(outer.Done());
    EXPECT_EQ(rows, 3);
}

// A query left part-way is ended when its object goes, as if it had been
// finalised: its read no longer pins the log, which a checkpoint then
// empties, and a writer on another connection is not kept waiting.
TEST_F(StoreStatementTest, AQueryLeftPartWayHoldsNothingOnceItsObjectGoes)
{
    for (int i = 0; i < 50; ++i) {
        KADStatement insert(connection, Insert);
        insert.BindInt64(2, i);
        ASSERT_TRUE(insert.Run());
    }
    {
        KADStatement query(connection, "SELECT value FROM row");
        ASSERT_TRUE(query.Step());
    }
    connection.Checkpoint();
    EXPECT_EQ(std::filesystem::file_size(path + "-wal"), 0u);

    KADStoreConnection other;
    ASSERT_TRUE(other.Open(path));
    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE; DELETE FROM row; COMMIT"));
    EXPECT_EQ(Count(), 0);
}

// A kept statement follows a change of the table it reads.
TEST_F(StoreStatementTest, AKeptStatementFollowsAChangedTable)
{
    ASSERT_TRUE(connection.Exec("INSERT INTO row (name, value) VALUES ('a', 1)"));
    EXPECT_EQ(Count(), 1);
    ASSERT_TRUE(connection.Exec("DROP TABLE row; CREATE TABLE row (value INTEGER, name TEXT, extra BLOB)"));
    EXPECT_EQ(Count(), 0);
    KADStatement insert(connection, Insert);
    insert.BindText(1, "b");
    insert.BindInt64(2, 2);
    ASSERT_TRUE(insert.Run());
    EXPECT_EQ(Count("name = 'b' AND value = 2"), 1);
}

// A statement still in use when its connection is closed and opened again
// belongs to the index as it was: it goes with its object, and the reopened
// connection prepares its own, which runs inside the reopened connection's
// transaction and is undone with it.
TEST_F(StoreStatementTest, AStatementOutlivingAReopenIsNotKeptForTheNewIndex)
{
    {
        KADStatement insert(connection, Insert);
        connection.Close();
        ASSERT_TRUE(connection.Open(path));
    }
    ASSERT_TRUE(connection.Exec("BEGIN"));
    {
        KADStatement insert(connection, Insert);
        insert.BindText(1, "undone");
        ASSERT_TRUE(insert.Run());
    }
    ASSERT_TRUE(connection.Exec("ROLLBACK"));
    EXPECT_EQ(Count(), 0);
}

// Text that is no statement gives an invalid one, every time.
TEST_F(StoreStatementTest, TextThatDoesNotPrepareStaysInvalid)
{
    for (int i = 0; i < 2; ++i) {
        KADStatement broken(connection, "SELECT FROM nowhere");
        EXPECT_FALSE(broken.IsValid());
        EXPECT_FALSE(broken.Run());
    }
}

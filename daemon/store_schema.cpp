// The index schema and its migrations.
#include "daemon/store_schema.h"

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "daemon/store_connection.h"

namespace {

// Step n (1-based) moves the schema from version n-1 to n. Steps are never
// edited once shipped; a change is a new step at the end.
const char* const MigrationSteps[] = {
    // 1: settings groups, one binary soup per section.
    "CREATE TABLE settings ("
    "  section TEXT PRIMARY KEY NOT NULL,"
    "  soup BLOB NOT NULL"
    ")",
    // 2: the asset store: one row per asset, its dependency and obsolete
    // lists, id generation, authors, builds seen, and the journal of changes
    // in flight (finished at the next start when a crash interrupted them).
    "CREATE TABLE asset ("
    "  user INTEGER NOT NULL, content INTEGER NOT NULL, version INTEGER NOT NULL,"
    "  flags INTEGER NOT NULL DEFAULT 0, store TEXT NOT NULL DEFAULT 'local',"
    "  rev INTEGER NOT NULL DEFAULT 0, leaf TEXT NOT NULL DEFAULT '', edit_gen INTEGER NOT NULL DEFAULT 0,"
    "  name TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL DEFAULT '', category TEXT NOT NULL DEFAULT '',"
    "  region TEXT NOT NULL DEFAULT '', era TEXT NOT NULL DEFAULT '', keywords TEXT NOT NULL DEFAULT '',"
    "  description TEXT NOT NULL DEFAULT '', author_name TEXT NOT NULL DEFAULT '',"
    "  build INTEGER NOT NULL DEFAULT 0, author_id INTEGER NOT NULL DEFAULT 0, rating INTEGER NOT NULL DEFAULT 255,"
    "  installed_ts INTEGER NOT NULL DEFAULT 0, modified_ts INTEGER NOT NULL DEFAULT 0,"
    "  download_size INTEGER NOT NULL DEFAULT -1, has_script INTEGER NOT NULL DEFAULT 0,"
    "  PRIMARY KEY (user, content, version));"
    "CREATE INDEX asset_category ON asset (category);"
    "CREATE TABLE dep (user INTEGER NOT NULL, content INTEGER NOT NULL, version INTEGER NOT NULL,"
    "  ord INTEGER NOT NULL, kind INTEGER NOT NULL,"
    "  dep_user INTEGER NOT NULL, dep_content INTEGER NOT NULL, dep_version INTEGER NOT NULL,"
    "  PRIMARY KEY (user, content, version, kind, ord));"
    "CREATE TABLE latest_hint (user INTEGER NOT NULL, content INTEGER NOT NULL, version INTEGER NOT NULL,"
    "  PRIMARY KEY (user, content));"
    "CREATE TABLE kuid_gen (user_id INTEGER PRIMARY KEY NOT NULL, next_content INTEGER NOT NULL);"
    "CREATE TABLE build (number INTEGER PRIMARY KEY NOT NULL);"
    "CREATE TABLE op_journal (op_id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL,"
    "  user INTEGER NOT NULL, content INTEGER NOT NULL, version INTEGER NOT NULL,"
    "  src TEXT NOT NULL, dst TEXT NOT NULL, old TEXT NOT NULL, created INTEGER NOT NULL)",
    // 3: the online-access scripts' local data, one binary soup per asset
    // (user and content) and lower-cased name.
    "CREATE TABLE online_local (user INTEGER NOT NULL, content INTEGER NOT NULL, name TEXT NOT NULL,"
    "  soup BLOB NOT NULL, PRIMARY KEY (user, content, name))",
};

int ReadVersion(KADStoreConnection& connection)
{
    KADStatement query(connection, "SELECT value FROM meta WHERE key = 'schema_version'");
    if (!query.Step())
        return 0;
    return static_cast<int>(query.ColumnInt64(0));
}

bool ApplyStep(KADStoreConnection& connection, int version)
{
    if (!connection.Exec("BEGIN IMMEDIATE"))
        return false;
    // Another daemon start may have migrated meanwhile; the version is read
    // again inside the write transaction.
    if (ReadVersion(connection) >= version)
        return connection.Exec("COMMIT");
    KADStatement record(connection, "INSERT OR REPLACE INTO meta (key, value) VALUES ('schema_version', ?)");
    record.BindInt64(1, version);
    if (!connection.Exec(MigrationSteps[version - 1]) || !record.Run()) {
        connection.Exec("ROLLBACK");
        return false;
    }
    return connection.Exec("COMMIT");
}

bool MigrateTo(KADStoreConnection& connection, int target)
{
    if (!connection.Exec("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY NOT NULL, value)"))
        return false;
    for (int next = ReadVersion(connection) + 1; next <= target; ++next) {
        if (!ApplyStep(connection, next))
            return false;
    }
    return true;
}

// Each table of the file with its column names in order; false when the
// file's schema cannot be read at all.
using SchemaShape = std::map<std::string, std::vector<std::string>>;

bool ReadShape(KADStoreConnection& connection, SchemaShape& shape)
{
    std::vector<std::string> tables;
    {
        KADStatement query(
            connection,
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
        if (!query.IsValid())
            return false;
        while (query.Step())
            tables.push_back(query.ColumnText(0));
        if (!query.Done())
            return false;
    }
    for (const std::string& table : tables) {
        KADStatement columns(connection, "SELECT name FROM pragma_table_info(?)");
        if (!columns.IsValid())
            return false;
        columns.BindText(1, table);
        std::vector<std::string>& names = shape[table];
        while (columns.Step())
            names.push_back(columns.ColumnText(0));
        if (!columns.Done())
            return false;
    }
    return true;
}

// The version a file of our tables records (0 when none); false when it
// could not be read, which says nothing about whose file it is.
bool ReadRecordedVersion(KADStoreConnection& connection, const SchemaShape& shape, int& version)
{
    version = 0;
    if (shape.count("meta") == 0)
        return true;
    KADStatement query(connection, "SELECT value FROM meta WHERE key = 'schema_version'");
    if (!query.IsValid())
        return false;
    if (query.Step()) {
        version = static_cast<int>(query.ColumnInt64(0));
        return true;
    }
    return query.Done();
}

}  // namespace

int KADStoreSchemaVersion()
{
    return static_cast<int>(std::size(MigrationSteps));
}

bool KADMigrateStore(KADStoreConnection& connection)
{
    if (!connection.Exec("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY NOT NULL, value)"))
        return false;
    if (ReadVersion(connection) > KADStoreSchemaVersion())
        return false;
    return MigrateTo(connection, KADStoreSchemaVersion());
}

bool KADStoreHoldsOtherSchema(KADStoreConnection& connection)
{
    // Only what was read whole decides: a read that failed part way (the
    // disk, memory) must not set a sound index aside as another program's.
    SchemaShape found;
    if (!ReadShape(connection, found) || found.empty())
        return false;
    const auto meta = found.find("meta");
    if (meta != found.end() && meta->second != std::vector<std::string>{"key", "value"})
        return true;
    int version = 0;
    if (!ReadRecordedVersion(connection, found, version) || version > KADStoreSchemaVersion())
        return false;
    // What the steps up to the file's version make, made afresh in memory:
    // each of those tables must be in the file with the same columns. A
    // table of the file's own beside them (one a user or a tool added) is
    // no reason to set aside an index that knows every asset.
    KADStoreConnection reference;
    SchemaShape expected;
    if (!reference.Open(":memory:") || !MigrateTo(reference, version) || !ReadShape(reference, expected))
        return false;
    for (const auto& [table, columns] : expected) {
        const auto held = found.find(table);
        if (held == found.end() || held->second != columns)
            return true;
    }
    return false;
}

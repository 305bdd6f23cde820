// The index schema and its migrations.
#pragma once

class KADStoreConnection;

// Brings the index up to the newest schema, one numbered step at a time in
// one transaction each, so a daemon of a later issue can add tables without
// touching earlier steps. False when a step fails (nothing of it is kept)
// or when the index is newer than this program.
bool KADMigrateStore(KADStoreConnection& connection);

// True when the file is a database of something else: one of the tables
// its recorded version has is missing, or has other columns (another
// program's database, or one whose tables were dropped). Tables of its own
// beside ours do not count. A new, empty file and the index of a later
// program are not; nor is a file whose schema cannot be read (the opening
// tells that apart).
bool KADStoreHoldsOtherSchema(KADStoreConnection& connection);

// The schema version this program writes.
int KADStoreSchemaVersion();

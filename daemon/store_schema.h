// The index schema and its migrations.
#pragma once

class KADStoreConnection;

// Brings the index up to the newest schema, one numbered step at a time in
// one transaction each, so a daemon of a later issue can add tables without
// touching earlier steps. False when a step fails (nothing of it is kept)
// or when the index is newer than this program.
bool KADMigrateStore(KADStoreConnection& connection);

// True when the file is a database of something else: tables, or columns,
// that no version of this program's index has (another program's database,
// or one whose tables were dropped). A new, empty file and the index of a
// later program are not; nor is a file whose schema cannot be read (the
// opening tells that apart).
bool KADStoreHoldsOtherSchema(KADStoreConnection& connection);

// The schema version this program writes.
int KADStoreSchemaVersion();

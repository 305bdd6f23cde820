// Opening the index at start, and setting a damaged one aside for a new one built from the asset folders.
#pragma once

#include <cstddef>
#include <string>

struct KADDaemonConfig;
struct sqlite3_vfs;
struct KADDaemonPaths;
class KADDaemonLog;
class KADStoreConnection;

struct KADIndexStart {
    // The index is open and migrated; without it the daemon cannot serve.
    bool opened = false;
    // The asset store finished what a crash interrupted and loaded its rows.
    bool storeStarted = false;
    // Set when a damaged index was set aside: the one line the user is told.
    std::string notice;
};

// The longest index path the file layer opens.
std::size_t KADLongestIndexPath(const sqlite3_vfs& files);

// Opens and migrates the index and starts the asset store. A damaged index
// (cut short, empty, overwritten, not a file at all, a database of something
// else) would otherwise stop every start, or start one that knows no asset:
// it is renamed to
// "index.sqlite.damaged-<yyyymmdd-hhmmss>" beside itself, with its write-ahead
// files, and a new index is built from the asset folders as a repair does.
// An index file that is missing while asset folders are there was lost the
// same way (removed by hand, a restore that left it out): the new index is
// built from the folders too, and the user is told.
KADIndexStart KADOpenIndex(const KADDaemonPaths& paths, const KADDaemonConfig& config, KADStoreConnection& store,
                           KADDaemonLog& log);

// Opening the index at start, and setting a damaged one aside for a new one built from the asset folders.
#pragma once

#include <cstddef>
#include <functional>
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
};

// The longest index path the file layer opens.
std::size_t KADLongestIndexPath(const sqlite3_vfs& files);

// Opens and migrates the index and starts the asset store. A damaged index
// (cut short, empty, overwritten, not a file at all, a database of
// something else) would otherwise stop every start, or start one that knows
// no asset: it gets a second name, "index.sqlite.damaged-<yyyymmdd-hhmmss>"
// beside itself, and a new index is built from the asset folders as a
// repair does. The damaged file stays at its place until the new one takes
// it, so a daemon ended meanwhile leaves it to be found damaged again; its
// write-ahead files go with the second name just before that. Where the
// file system makes no second name (a folder in the index's place among
// them) it is renamed at once, with its write-ahead files. An index file
// that is missing while asset folders are there was lost the same way
// (removed by hand, a restore that left it out): the new index is built
// from the folders too. Either way the user is told, with what the rebuild
// could not take, through the startup notice, kept on disk until a command
// was told. The new index is built beside the live one and put in place
// only once whole. `beforeRebuild` runs just before the rebuild, which for
// a large store takes far longer than a starting command tries to reach a
// daemon: the daemon serves from then on, and its requests wait for the
// index.
KADIndexStart KADOpenIndex(const KADDaemonPaths& paths, const KADDaemonConfig& config, KADStoreConnection& store,
                           KADDaemonLog& log, const std::function<void()>& beforeRebuild = {});

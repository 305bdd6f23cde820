// Building a new index from the asset folders beside the live one, put in place only once whole, and the notice that tells of it.
#pragma once

#include <functional>
#include <string>

#include "daemon/index_rescue.h"

struct KADDaemonConfig;
struct KADDaemonPaths;
class KADDaemonLog;
class KADStoreConnection;
struct KADCarriedSettings;

// The files SQLite keeps beside an index while it is open or was cut off
// in a change: they belong to that index alone.
inline constexpr const char* KADIndexCompanions[] = {"-wal", "-shm", "-journal"};

// Whether anything (a dangling link too) stands at the path.
bool KADIndexFileExists(const std::string& path);

// Opens and migrates the index at `indexPath` and starts the asset store
// on it. `foreign` is set when the file opened is a database of something
// else: migrated, it would look like a sound index that knows no asset.
bool KADOpenAndStartIndex(const std::string& indexPath, const KADDaemonPaths& paths, const KADDaemonConfig& config,
                          KADStoreConnection& store, KADIndexStart& start, KADDaemonLog& log, bool* foreign = nullptr);

// Removes what a rebuild that was cut short left beside the index: a part
// of an index, worth nothing.
void KADRemoveUnfinishedIndex(const std::string& indexPath);

// Asks a rebuild (running or to come) to end at its next asset folder, its
// new index given up: the daemon is closing.
void KADStopIndexRebuild();

// Builds a new index from the asset folders under a name of its own beside
// the live one, keeps the notice for the next command (with what the
// rebuild could not take), and only then renames the index into place: a
// daemon ended during the rebuild (killed, the machine off) leaves no index
// (or the damaged one where it was), so the next start rebuilds again,
// never one with part of the assets that it would take for whole. Every row
// is built afresh: nothing on disk says which asset came from a verified
// archive, so the repair marks them all locally modified. `head` comes
// before the number of assets in the notice; `settings` (the old index's)
// go into the new one, and the notice names them when they are not whole;
// `beforeRebuild` runs once the store is ready to be filled; `beforeRename` (when given) just before the
// new index takes the live one's place, false to give up. False when the
// new index cannot be made or put in place, or the rebuild was stopped
// (KADStopIndexRebuild).
bool KADRebuildIndexBeside(const KADDaemonPaths& paths, const KADDaemonConfig& config, KADStoreConnection& store,
                           KADIndexStart& start, KADDaemonLog& log, const std::string& head,
                           const KADCarriedSettings& settings, const std::function<void()>& beforeRebuild,
                           const std::function<bool()>& beforeRename = {});

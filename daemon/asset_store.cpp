// The asset store: the in-memory mirror of the asset rows, the store's folders and the lock that orders its changes.
#include "daemon/asset_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "daemon/asset_folders.h"
#include "daemon/asset_store_columns.h"
#include "daemon/asset_store_journal.h"
#include "daemon/asset_store_rows.h"
#include "daemon/daemon_config.h"
#include "daemon/daemon_paths.h"
#include "daemon/daemon_connection.h"
#include "daemon/request_context.h"
#include "daemon/store_connection.h"
#include "daemon/store_test_points.h"
#include "daemon/trash_backlog.h"
#include "soup/soup_handle.h"
#include "platform/folders.h"

namespace {

// Guards only the instance pointer below; Start holds it for all its setup, so two first requests
// cannot both build a store.
std::mutex instanceLock;
std::unique_ptr<KADAssetStore> instance;

// Handles beyond this many make the table drop those of closed connections.
constexpr std::size_t HandleSweepSize = 4096;

}  // namespace

// A second call returns true at once and keeps the first call's roots and config. Interrupted
// changes are recovered before the mirror is loaded, so the mirror reads the index as recovery
// left it. On failure the instance stays null, so a later Get tries again.
bool KADAssetStore::Start(const std::string& userDataRoot, const std::string& databasePath,
                          const KADDaemonConfig& config, KADStoreConnection& connection, KADDaemonLog* log)
{
    std::lock_guard<std::mutex> hold(instanceLock);
    if (instance != nullptr)
        return true;
    auto store = std::make_unique<KADAssetStore>();
    store->userDataRoot = userDataRoot;
    store->databasePath = databasePath;
    store->localUserId = config.localUserId;
    store->userIdRefused = config.userIdRefused;
    store->trashRetentionDays = config.trashRetentionDays;
    if (!KADRecoverAssetChanges(userDataRoot, connection, log) || !store->Load(connection))
        return false;
    instance = std::move(store);
    // From here the trash backlog's moves take the same lock as store changes.
    KADTrashBacklog::Instance().GuardedBy(instance->changeLock);
    static std::once_flag listening;
    // The end listener is registered once per process. It looks up the instance on each call, so
    // it always reaches the store that is current then.
    std::call_once(listening, [] {
        KADConnection::AddEndListener([](const KADConnection& owner) {
            if (KADAssetStore* store = KADAssetStore::Instance())
                store->ReleaseHandlesOf(owner);
        });
    });
    return true;
}

std::unique_lock<std::mutex> KADAssetStore::LockForChange()
{
    // Only a contended lock reaches the test hook, and only while the trash keeper is moving
    // folders; an uncontended change locks at once.
    std::unique_lock<std::mutex> hold(changeLock, std::try_to_lock);
    if (!hold.owns_lock()) {
#ifdef KORVEL_TEST_HOOKS
        if (KADTrashBacklog::Instance().KeeperMoving())
            KADAssetHoldPoint("trash", "copy-in-flight");
#endif
        hold.lock();
    }
    return hold;
}

KADAssetStore* KADAssetStore::Instance()
{
    std::lock_guard<std::mutex> hold(instanceLock);
    return instance.get();
}

KADAssetStore& KADAssetStore::Get(KADRequestContext& context)
{
    {
        // The lock is released before Start runs, because Start takes instanceLock itself.
        std::lock_guard<std::mutex> hold(instanceLock);
        if (instance != nullptr)
            return *instance;
    }
    // Without an index connection nothing can be known or changed: an
    // empty store that is never kept answers (its root is empty, so no
    // handler finds a folder through it).
    static KADAssetStore empty;
    if (context.store == nullptr || context.store->Handle() == nullptr)
        return empty;
    // A store that could not recover serves nothing and changes nothing; the
    // next request tries again.
    bool started = false;
    if (context.paths != nullptr && context.config != nullptr) {
        started = Start(context.paths->userDataRoot, context.paths->databasePath, *context.config, *context.store);
    } else {
        // A context made without a server: the index file lies in
        // <user data>/assets.tdx, and kaddaemon.cfg beside it.
        const char* name = sqlite3_db_filename(context.store->Handle(), "main");
        // The database folder is the parent of the main database file, and the user-data root is
        // one level above that. For "/u/db/index.sqlite" this gives databasePath "/u/db" and root
        // "/u". A null filename gives empty paths.
        std::string databasePath = Platform::ParentFolder(name != nullptr ? name : "");
        started = Start(Platform::ParentFolder(databasePath), databasePath, KADLoadDaemonConfig(databasePath),
                        *context.store);
    }
    if (!started)
        return empty;
    // Start returned true, so the instance is set and is never reset here.
    std::lock_guard<std::mutex> hold(instanceLock);
    return *instance;
}

bool KADAssetStore::Load(KADStoreConnection& connection)
{
    std::unique_lock<std::shared_mutex> hold(mirrorLock);
    // The generation is bumped even though Load only runs before the store is published, so no
    // cached columns can outlive a reload. A failed load keeps whatever rows were appended, but
    // Start then discards the store.
    mirror.Clear();
    ++mirrorGeneration;
    bool loaded = KADLoadAllAssetRows(connection, [this](KADAssetRecord&& record) { mirror.Append(record); });
    mirror.FinishAppends();
    return loaded;
}

bool KADAssetStore::Find(const KUID& id, KADAssetRecord& record) const
{
    std::shared_lock<std::shared_mutex> hold(mirrorLock);
    return mirror.Find(id, record);
}

std::size_t KADAssetStore::Count() const
{
    std::shared_lock<std::shared_mutex> hold(mirrorLock);
    return mirror.Count();
}

std::shared_ptr<const KADSearchColumns> KADAssetStore::SearchColumns() const
{
    // columnsLock is taken before mirrorLock, which keeps the lock order fixed. The build itself
    // runs under the shared lock, so concurrent Find calls are not blocked. Callers holding an
    // older snapshot keep it alive through its shared_ptr.
    std::lock_guard<std::mutex> rebuild(columnsLock);
    std::shared_lock<std::shared_mutex> hold(mirrorLock);
    // The generations match only when no Put, Erase or Load has happened since the last build.
    if (columns != nullptr && columnsGeneration == mirrorGeneration)
        return columns;
    KADSearchColumnsBuilder builder(mirror.Count());
    mirror.ForEach([&builder](const KADAssetRecord& row) { builder.Add(row); });
    columns = std::make_shared<const KADSearchColumns>(builder.Take());
    columnsGeneration = mirrorGeneration;
    return columns;
}

std::int32_t KADAssetStore::HighestVersion(std::int32_t user, std::int32_t content, bool installedOnly) const
{
    std::shared_lock<std::shared_mutex> hold(mirrorLock);
    return mirror.HighestVersion(user, content, installedOnly);
}

void KADAssetStore::Refresh(KADStoreConnection& connection, const KUID& id)
{
    KADAssetRecord record;
    // The index is read before the mirror lock is taken, so readers wait only for the short
    // update.
    bool present = KADLoadAssetRow(connection, id, record);
    std::unique_lock<std::shared_mutex> hold(mirrorLock);
    ++mirrorGeneration;
    if (present)
        mirror.Put(record);
    else
        mirror.Erase(id);
}

KADChangeResult KADAssetStore::CommitChange(KADStoreConnection& connection, std::int64_t journalId,
                                            const KADAssetChange& change, const std::function<bool()>& updateRows)
{
    std::optional<KADAssetRecord> previous;
    KADAssetRecord record;
    // This snapshot of the row is what the journal restores if the folder move fails after the
    // intent was recorded. An absent row is restored by deleting the row.
    if (Find(change.id, record))
        previous = std::move(record);
    KADChangeResult result = KADCommitAssetChange(userDataRoot, connection, journalId, change, previous, updateRows);
    // Done, put back or left for the next start: the index says which.
    Refresh(connection, change.id);
    return result;
}

void KADAssetStore::AbandonChange(KADStoreConnection& connection, std::int64_t journalId, const KADAssetChange& change)
{
    KADAbandonAssetChange(userDataRoot, connection, journalId, change);
}

void KADAssetStore::PutInMirror(const KADAssetRecord& record)
{
    std::unique_lock<std::shared_mutex> hold(mirrorLock);
    ++mirrorGeneration;
    mirror.Put(record);
}

void KADAssetStore::DropFromMirror(const KUID& id)
{
    std::unique_lock<std::shared_mutex> hold(mirrorLock);
    ++mirrorGeneration;
    mirror.Erase(id);
}

void KADAssetStore::OpenHandle(const std::shared_ptr<KADConnection>& owner, const KUID& id, bool writable,
                               std::int32_t& slot, std::int32_t& nonce)
{
    std::lock_guard<std::mutex> hold(handleLock);
    // A connection that ended while this request ran has let go of its
    // handles already; one kept now would never be released.
    if (!owner->IsOpen()) {
        slot = -1;
        nonce = -1;
        return;
    }
    // The sweep runs under handleLock, which is already held, and it removes entries whose owner
    // has expired or is no longer open.
    if (handles.size() >= HandleSweepSize)
        DropHandlesOfClosedConnections();
    // A nonce, so a stale or guessed handle of a slot reused later names nothing.
    nonceState = nonceState * 1664525u + 1013904223u;
    nonce = static_cast<std::int32_t>(nonceState & 0x7fffffff);
    do {
        slot = nextSlot;
        // Slots run from 1 to 0x7ffffffe and then wrap. For example, when nextSlot is 0x7ffffffe,
        // that value is used as the slot and the next one starts at 1. Slots still in use are
        // skipped.
        nextSlot = nextSlot >= 0x7ffffffe ? 1 : nextSlot + 1;
    } while (handles.count(slot) != 0);
    handles[slot] = {nonce, KADAssetHandleEntry{id, writable, owner}};
    // An open handle keeps its connection from being closed as idle.
    owner->ItemOpened();
}

bool KADAssetStore::LookupHandle(const std::shared_ptr<KADConnection>& owner, std::int32_t slot, std::int32_t nonce,
                                 KADAssetHandleEntry& entry)
{
    std::lock_guard<std::mutex> hold(handleLock);
    auto found = handles.find(slot);
    // A handle is accepted only if the slot exists, the nonce matches and the stored owner is
    // still alive and is this same connection. A handle presented by another connection is
    // rejected.
    if (found == handles.end() || found->second.first != nonce || found->second.second.owner.lock() != owner)
        return false;
    entry = found->second.second;
    return true;
}

void KADAssetStore::CloseHandle(const std::shared_ptr<KADConnection>& owner, std::int32_t slot, std::int32_t nonce)
{
    std::lock_guard<std::mutex> hold(handleLock);
    auto found = handles.find(slot);
    // A mismatched or already-closed handle is ignored. When a handle is closed, ItemClosed is
    // called to balance the ItemOpened from OpenHandle.
    if (found != handles.end() && found->second.first == nonce && found->second.second.owner.lock() == owner) {
        handles.erase(found);
        owner->ItemClosed();
    }
}

void KADAssetStore::ReleaseHandlesOf(const KADConnection& owner)
{
    std::lock_guard<std::mutex> hold(handleLock);
    for (auto it = handles.begin(); it != handles.end();) {
        auto holder = it->second.second.owner.lock();
        // Owners are compared by address. Entries whose owner has already expired are dropped too,
        // but ItemClosed is called only on a live holder.
        if (holder == nullptr || holder.get() == &owner) {
            if (holder != nullptr)
                holder->ItemClosed();
            it = handles.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t KADAssetStore::HandleCount()
{
    std::lock_guard<std::mutex> hold(handleLock);
    return handles.size();
}

void KADAssetStore::DropHandlesOfClosedConnections()
{
    // The caller must hold handleLock; OpenHandle is the only caller shown.
    for (auto it = handles.begin(); it != handles.end();) {
        auto owner = it->second.second.owner.lock();
        if (owner == nullptr || !owner->IsOpen())
            it = handles.erase(it);
        else
            ++it;
    }
}

// Installing a batch of assets: one flush of all staged files and one index transaction for the intents.
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "daemon/asset_folders.h"
#include "daemon/asset_install.h"
#include "daemon/asset_journal_rows.h"
#include "daemon/asset_store_metadata.h"
#include "daemon/asset_store_rows.h"
#include "daemon/folder_moves.h"
#include "daemon/store_connection.h"
#include "daemon/store_test_points.h"
#include "daemon/trash_backlog.h"
#include "daemon/trash_keeper.h"
#include "daemon/write_failure.h"
#include "platform/tree_flush.h"
#include "platform/folders.h"
#include "soup/free_space_allowance.h"

namespace {

// Names the crash points: "install.<step>".
constexpr const char* Kind = "install";

// Journal rows of installs done whose renames no flush has covered yet,
// and the folders those renames changed: the next batch's flush covers
// them, and its intent transaction deletes the rows. Until then (or the
// next start) a crash redoes what a lost rename undid. Guarded by the
// store's change lock.
std::vector<std::int64_t> unflushedRows;
std::set<std::string> unflushedFolders;

// Whether the user-data folder's entries have been flushed in this run: a
// batch flushes them the first time (an earlier run may have made a folder
// there and ended before flushing it) and when it makes a folder there (the
// store's folder). An install changes nothing else in it. Guarded by the
// store's change lock.
bool rootFlushed = false;

// From this many assets a batch flushes the file systems it writes on
// whole: one commit of the file system's journal and one flush of the
// disk's cache for the batch, where flushing each file and folder costs
// several per asset. A smaller batch flushes its own files and folders
// alone, so that an asset or two never waits for what other programs wrote.
constexpr std::size_t WholeFileSystemsFrom = 3;

std::string IndexError(KADStoreConnection& connection)
{
    return std::string("The asset database index cannot record the change: ") + connection.LastError() + ".";
}

// One asset of the batch on its way in.
struct Entry {
    const KADInstallRequest* request = nullptr;
    KADInstallOutcome* outcome = nullptr;
    std::optional<KADAssetRecord> previous;
    KADAssetRecord updated;
    std::string staged;       // .staging-<tag> beside the destination
    std::string destination;  // r<revision>
    std::string highestMade;  // the highest folder staging made
    std::vector<std::string> old;
    std::vector<KADSetAside> plan;
    std::vector<std::string> leaving;  // set aside, to the trash at the end
    std::int64_t journalId = 0;
    bool editCopyLeaves = false;  // an open edit copy goes to the trash
    // Lines for each folder that leaves (by its place), said only once it
    // is in the trash.
    std::map<std::string, std::vector<std::string>> leavingLines;
    bool live = false;    // nothing has stopped it yet
    bool placed = false;  // renamed into place
    bool noRoom = false;  // stopped for want of room on a disk
};

// Every step runs over all live entries before the next begins, so a batch
// costs one transaction recording the staging folders, one flush and one
// intent transaction, whatever its size. The journal rows keep the
// single-change meaning (asset_journal_rows.h): a crash at any step is
// rolled back or forward per asset at the next start.
class Batch {
public:
    Batch(KADAssetStore& store, KADStoreConnection& connection, std::vector<Entry>& entries)
        : store(store), connection(connection), root(store.UserDataRoot()), entries(entries)
    {}

    void Run()
    {
        for (Entry& entry : entries)
            Prepare(entry);
        if (!RecordStaging())
            return;
        wholeFileSystems = Live().size() >= WholeFileSystemsFrom;
        if (wholeFileSystems)
            HoldFileSystems();
        // Until each staged folder is in place or taken back, the room it
        // takes is the batch's to ask for (an install that finds no room
        // makes its own and says so); the keeper trimming for it would take
        // entries for nothing when it is taken back.
        KADTrashKeeper::CopyInFlight staging;
        // Measured once for the batch: each asset asking the disk again
        // costs a folder install of many small assets a few per cent.
        const std::uint64_t keepFree = KADInstallKeptFreeBytes(store);
        FreeSpaceAllowance allowance(keepFree);
        const KADInstallRoom room{keepFree, keepFree > 0 ? &allowance : nullptr};
        for (Entry* entry : Live())
            Stage(*entry, room);
        if (!FlushStaged())
            return;
        // The flush covered the renames of the batches before.
        flushedRows.swap(unflushedRows);
        unflushedFolders.clear();
        KADAssetCrashPoint(Kind, "synced");
        SetOldAside();
        KADAssetCrashPoint(Kind, "parked");
        if (!RecordIntent()) {
            unflushedRows.insert(unflushedRows.end(), flushedRows.begin(), flushedRows.end());
            return;
        }
        KADAssetCrashPoint(Kind, "journaled");
        for (Entry* entry : Live())
            MoveIntoPlace(*entry);
        Publish();
    }

private:
    std::vector<Entry*> Live()
    {
        std::vector<Entry*> live;
        for (Entry& entry : entries)
            if (entry.live)
                live.push_back(&entry);
        return live;
    }

    void Prepare(Entry& entry)
    {
        const KADInstallRequest& request = *entry.request;
        KADAssetRecord existing;
        bool known = store.Find(request.id, existing);
        if (known && existing.Has(AssetBuiltin)) {
            entry.outcome->error = "A built-in asset cannot be replaced.";
            return;
        }
        if (known)
            entry.previous = existing;
        KADAssetRecord& updated = entry.updated;
        updated = known ? existing : KADAssetRecord();
        updated.id = request.id;
        updated.leaf = KADAssetLeafName(request.config, request.id);
        updated.revision = KADNextRevision(root, request.id, known ? existing.revision : 0);
        entry.staged = KADStagingFolder(root, "local", request.id, KADNewOperationTag());
        entry.destination = KADRevisionFolder(root, request.id, updated.revision);
        if (known && existing.Has(AssetInstalled) && existing.revision > 0) {
            entry.old.push_back(KADRevisionFolder(root, request.id, existing.revision));
            entry.outcome->replaced = true;
            entry.leavingLines[entry.old.back()] = KADLeavesWithRevisionLines(entry.old.back(), existing.leaf);
        }
        if (known && existing.Has(AssetOpenForEdit)) {
            entry.old.push_back(KADEditGenerationFolder(root, request.id, existing.editGeneration));
            entry.editCopyLeaves = true;
            entry.leavingLines[entry.old.back()] = {"The open edit copy of the asset was moved to the trash."};
        }
        updated.flags |= AssetInstalled;
        // The new revision's config was just read: whatever the repair could
        // not read is no longer the asset's folder.
        updated.flags &= ~(AssetOpenForEdit | AssetEditOnly | AssetUnreadable);
        KADDeriveAssetMetadata(request.config, updated);
        std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        updated.installedTime = now;
        updated.modifiedTime = now;
        entry.live = true;
    }

    void Fail(Entry& entry, const std::string& error, bool noRoom = false)
    {
        entry.live = false;
        entry.noRoom = noRoom;
        entry.outcome->error = error;
        entry.outcome->replaced = false;
        entry.outcome->warnings.clear();
    }

    // Nothing recorded (or the record taken back): every folder back in its
    // place, the staged one removed, the journal row gone. `noRoom`: it
    // stopped for want of room on a disk.
    void GiveUp(Entry& entry, const std::string& error, bool noRoom = false)
    {
        Fail(entry, error, noRoom);
        const KUID& id = entry.request->id;
        bool undone = KADUndoSetAside(root, id, entry.plan);
        undone = KADDiscardStagedContent(root, id, entry.staged) && undone;
        if (undone && entry.journalId != 0)
            KADJournalDelete(connection, entry.journalId);
        KADRemoveEmptyAssetFolders(root, id);
    }

    void GiveUpAll(const std::string& error, bool noRoom = false)
    {
        for (Entry* entry : Live())
            GiveUp(*entry, error, noRoom);
    }

    // One index transaction applying the step to each entry; rolled back
    // whole when any step fails. The error then says why.
    template <class Step>
    bool InOneTransaction(const std::vector<Entry*>& some, Step step, std::string& error)
    {
        bool ok = connection.Exec("BEGIN IMMEDIATE");
        for (std::size_t i = 0; ok && i < some.size(); ++i)
            ok = step(*some[i]);
        if (ok && connection.Exec("COMMIT"))
            return true;
        error = IndexError(connection);
        indexFull = connection.LastCallFoundTheIndexFull();
        connection.Exec("ROLLBACK");
        return false;
    }

    // Before any folder is made, so that a crash while staging leaves rows
    // that the next start rolls back.
    bool RecordStaging()
    {
        std::vector<Entry*> live = Live();
        if (live.empty())
            return false;
        std::string error;
        auto insert = [&](Entry& entry) {
            entry.journalId = KADJournalInsert(connection, Kind, entry.request->id, entry.staged, std::string());
            return entry.journalId != 0;
        };
        if (InOneTransaction(live, insert, error))
            return true;
        for (Entry* entry : live) {
            entry->journalId = 0;
            Fail(*entry, "The index cannot record the installation.", indexFull);
        }
        return false;
    }

    void Stage(Entry& entry, const KADInstallRoom& room)
    {
        std::string leafFolder = entry.staged + "/" + entry.updated.leaf;
        std::string error;
        const bool filled =
            KADMakeFolders(leafFolder, &entry.highestMade) && entry.request->fill(leafFolder, room, error);
        const int code = errno;
        // The disk holds what the copy wrote, whether it fit or not.
        if (KADKeeperPassPoint(Kind, "filled"))
            KADTrashKeeper::Instance().AwaitPass();
        if (!filled) {
            GiveUp(entry, error.empty() ? "Unable to write content files to disk" : error, KADIsNoRoomError(code));
            return;
        }
        entry.updated.flags = (entry.updated.flags | entry.request->setFlags) & ~entry.request->clearFlags;
        // With more assets to come: a crash between the assets of a batch.
        KADAssetCrashPoint(Kind, "staged");
    }

    // The file systems the batch will write on, held before it writes, so
    // that the flush reports a write of theirs that fails whoever else saw
    // the failure: every folder the flush covers that is there already
    // (any of them may be a link to another disk, which a staging folder
    // made below it then lies on), and the user-data folder.
    void HoldFileSystems()
    {
        Hold(root);
        for (const std::string& folder : unflushedFolders)
            Hold(folder);
        // One not there yet is made below one that is.
        for (Entry* entry : Live())
            for (const std::string& folder : KADFoldersAbove(entry->staged, root))
                Hold(folder);
    }

    // Holds the folder's file system, once per folder that is there.
    void Hold(const std::string& folder)
    {
        if (held.count(folder) == 0 && fileSystems.Add(folder))
            held.insert(folder);
    }

    // One flush for the files and folders of every staged asset, the
    // folders above them up to the store's folders (a staging folder may
    // have made its asset's folder), the user-data folder when it changed
    // (or was never flushed in this run), and the folders the renames of
    // earlier batches changed. A batch of a few assets waits for what it
    // wrote alone; a larger one flushes the file systems holding it all.
    bool FlushStaged()
    {
        std::vector<Entry*> live = Live();
        if (live.empty())
            return false;
        std::vector<std::string> staged;
        std::set<std::string> folders;
        // A folder that a later change removed (its asset deleted) holds no
        // rename to keep any more. Changes hold the store's change lock, so
        // none goes while the batch flushes.
        for (const std::string& folder : unflushedFolders)
            if (KADFolderExists(folder))
                folders.insert(folder);
        bool withRoot = !rootFlushed;
        for (Entry* entry : live) {
            staged.push_back(entry->staged);
            for (std::string& folder : KADFoldersAbove(entry->staged, root))
                if (folder != root)
                    folders.insert(std::move(folder));
            withRoot = withRoot || MadeInRoot(entry->highestMade);
        }
        if (withRoot)
            folders.insert(root);
        bool flushed = false;
        if (!KADAssetFaultPoint(Kind, "flush")) {
            flushed = wholeFileSystems ? FlushFileSystems(staged, folders)
                                       : Platform::FlushTrees(staged, {folders.begin(), folders.end()});
        } else {
            errno = EIO;
        }
        if (flushed) {
            rootFlushed = rootFlushed || withRoot;
            return true;
        }
        const int code = errno;
        GiveUpAll(KADSystemError("Unable to write content files to disk", code), KADIsNoRoomError(code));
        return false;
    }

    // A folder made right in the user-data folder (or the user-data folder
    // itself) changed that folder's entries.
    bool MadeInRoot(const std::string& made) const
    {
        return !made.empty() && Platform::ParentFolder(made).size() <= root.size();
    }

    // The staged trees and the folders lie on the file systems held before
    // staging; a folder staging made is held now, to make sure.
    bool FlushFileSystems(const std::vector<std::string>& staged, const std::set<std::string>& folders)
    {
        std::vector<std::string> added;
        for (const std::string& folder : folders)
            if (held.count(folder) == 0)
                added.push_back(folder);
        return fileSystems.Flush(staged, added);
    }

    // The folders that leave are set aside, each step recorded before it
    // is taken, so that a folder that cannot move stops its asset while
    // nothing of it is recorded yet.
    void SetOldAside()
    {
        std::vector<Entry*> moving;
        for (Entry* entry : Live()) {
            std::string tag = KADNewOperationTag();
            for (const std::string& folder : entry->old) {
                if (folder != entry->destination && KADFolderExists(folder))
                    entry->plan.push_back(KADSetAside{KADSetAsideName(folder, tag), folder});
            }
            if (!entry->plan.empty())
                moving.push_back(entry);
        }
        if (moving.empty())
            return;
        std::string error;
        auto record = [&](Entry& entry) {
            return KADJournalUpdate(connection, entry.journalId, entry.staged, std::string(),
                                    KADJournalPlanText(entry.plan));
        };
        if (!InOneTransaction(moving, record, error)) {
            for (Entry* entry : moving) {
                entry->plan.clear();
                GiveUp(*entry, error, indexFull);
            }
            return;
        }
        // A batch that flushes whole file systems flushes its moves together
        // too, once all are made; each move's file system is held first (an
        // edit copy may lie on another disk).
        const KADFlush flush = wholeFileSystems ? KADFlush::Later : KADFlush::EachFile;
        std::set<std::string> changed;
        for (Entry* entry : moving) {
            for (const KADSetAside& step : entry->plan) {
                std::string reason;
                if ((wholeFileSystems && !fileSystems.Add(Platform::ParentFolder(step.place))) ||
                    !KADRenameFolder(step.place, step.folder, reason, flush)) {
                    const int code = errno;
                    GiveUp(*entry, KADSystemError("The folder " + step.place + " cannot be moved", code),
                           KADIsNoRoomError(code));
                    break;
                }
                entry->leaving.push_back(step.folder);
                changed.insert(Platform::ParentFolder(step.folder));
            }
        }
        if (!wholeFileSystems)
            return;
        bool flushed = false;
        if (!KADAssetFaultPoint(Kind, "aside"))
            flushed = fileSystems.Flush({}, {changed.begin(), changed.end()});
        else
            errno = EIO;
        // The intent must not name a move a power loss could undo; the disk
        // failing now is not trusted with the batch's files either.
        if (!flushed) {
            const int code = errno;
            GiveUpAll(KADSystemError("The folders set aside cannot be flushed", code), KADIsNoRoomError(code));
        }
    }

    // From the commit on, every asset of the batch is installed whatever
    // happens: the next start finishes what a crash interrupts.
    bool RecordIntent()
    {
        std::vector<Entry*> live = Live();
        if (live.empty())
            return false;
        std::string error;
        auto record = [&](Entry& entry) {
            return KADJournalUpdate(connection, entry.journalId, entry.staged, entry.destination,
                                    KADJournalLines(entry.leaving)) &&
                   KADSaveAssetRow(connection, entry.updated);
        };
        auto recordAll = [&](Entry& entry) {
            if (&entry != live.front())
                return record(entry);
            for (std::int64_t journalId : flushedRows) {
                if (!KADJournalDelete(connection, journalId))
                    return false;
            }
            return record(entry);
        };
        if (InOneTransaction(live, recordAll, error))
            return true;
        GiveUpAll(error, indexFull);
        return false;
    }

    void MoveIntoPlace(Entry& entry)
    {
        std::string reason;
        int code = EIO;
        if (!KADAssetFaultPoint(Kind, "rename")) {
            if (KADRenameFolder(entry.staged, entry.destination, reason, KADFlush::Later)) {
                entry.placed = true;
                // With more assets to come: a crash between the renames.
                KADAssetCrashPoint(Kind, "renamed");
                return;
            }
            code = errno;
        }
        TakeBack(entry, KADSystemError("The new folder cannot be put in place at " + entry.destination, code));
    }

    // Recorded, but the new folder could not be put in place: the row goes
    // back as it was and the journal row back to its first phase, in one
    // transaction, then the folders go back. Should that transaction fail,
    // the intent stays and the next start finishes the change.
    void TakeBack(Entry& entry, const std::string& error)
    {
        const KUID& id = entry.request->id;
        bool restored = connection.Exec("BEGIN IMMEDIATE");
        if (restored) {
            restored =
                (entry.previous ? KADSaveAssetRow(connection, *entry.previous) : KADDeleteAssetRow(connection, id)) &&
                KADJournalUpdate(connection, entry.journalId, entry.staged, std::string(),
                                 KADJournalPlanText(entry.plan)) &&
                connection.Exec("COMMIT");
            if (!restored)
                connection.Exec("ROLLBACK");
        }
        if (restored) {
            GiveUp(entry, error);
        } else {
            Fail(entry, error + " The asset database daemon completes the change at its next start.");
        }
    }

    // The renames are not flushed here: the intent is durable, so a rename
    // a crash loses is redone at the next start, and the journal row stays
    // until a later flush covers the rename (the next batch's).
    void Publish()
    {
        std::vector<Entry*> placed;
        for (Entry* entry : Live())
            if (entry->placed)
                placed.push_back(entry);
        if (placed.empty())
            return;
        KADAssetCrashPoint(Kind, "published");
        for (Entry* entry : placed) {
            entry->outcome->installed = true;
            // What the install replaced is its own request's, spared until
            // that request has told its user.
            KADTrashRequest::MovesFor forItsRequest(entry->request->trash);
            std::string warning;
            std::vector<KADTrashMiss> misses;
            bool trashed = KADTrashAll(root, entry->request->id, entry->leaving, warning, &misses);
            for (const KADSetAside& step : entry->plan) {
                const bool stayed = std::any_of(misses.begin(), misses.end(),
                                                [&](const KADTrashMiss& miss) { return miss.folder == step.folder; });
                if (!stayed)
                    for (const std::string& line : entry->leavingLines[step.place])
                        entry->outcome->warnings.push_back(line);
            }
            if (!warning.empty())
                entry->outcome->warnings.push_back(warning);
            if (trashed) {
                unflushedRows.push_back(entry->journalId);
                unflushedFolders.insert(Platform::ParentFolder(entry->destination));
            } else {
                // Moved when room appears. The journal row stays until the
                // next start: no flush has covered this batch's renames. A
                // folder whose copy went in is never copied again.
                if (KADAnyCopied(misses))
                    KADJournalUpdateLeaving(connection, entry->journalId,
                                            KADJournalLeavingText(entry->leaving, misses));
                KADTrashBacklog::Instance().Add(root, 0, entry->request->id, misses);
            }
            // Only an edit copy that left can have emptied a folder: the
            // asset's folder under local/ holds the new revision.
            if (entry->editCopyLeaves)
                KADRemoveEmptyEditingFolder(root, entry->request->id);
        }
    }

    KADAssetStore& store;
    KADStoreConnection& connection;
    std::string root;
    std::vector<Entry>& entries;
    std::vector<std::int64_t> flushedRows;  // of earlier batches, deleted with this batch's intent
    bool wholeFileSystems = false;          // flushed with syncfs, not file by file
    Platform::FileSystemFlush fileSystems;  // held from before staging when so
    std::set<std::string> held;             // the folders whose file systems were added
    bool indexFull = false;                 // the last transaction failed for want of room
};

// Installs that stopped for want of room on a disk: the trash gives way,
// once, and they go again as a batch of their own. Only an install that
// left its asset as it was is tried again; one that failed for any other
// reason (its files could not be read or decoded, a refused config) makes
// no room and is not tried again, and neither does one whose content
// proves faulty once read whole (the full disk stopped it first). The room
// asked for is what the retries write and what their writes keep free:
// room short of that is lost to a retry that fails all the same.
std::vector<Entry> RetriesWithRoom(KADAssetStore& store, const std::vector<Entry>& entries)
{
    std::vector<Entry> again;
    std::uint64_t bytes = 0;
    for (const Entry& entry : entries) {
        if (entry.outcome->installed || !entry.noRoom || !KADRowIsAsBefore(store, entry.request->id, entry.previous))
            continue;
        std::uint64_t written = 0;
        std::string fault;
        if (entry.request->measure && !entry.request->measure(written, fault)) {
            entry.outcome->error = fault;
            continue;
        }
        bytes += written;
        Entry retry;
        retry.request = entry.request;
        retry.outcome = entry.outcome;
        again.push_back(std::move(retry));
    }
    if (again.empty() || KADMakeRoomToRetry(store, again.front().request->id, store.UserDataRoot() + "/local",
                                            bytes + KADInstallKeptFreeBytes(store)) == 0)
        return {};
    for (Entry& entry : again)
        *entry.outcome = KADInstallOutcome();
    return again;
}

}  // namespace

std::vector<KADInstallOutcome> KADInstallAssets(KADAssetStore& store, KADStoreConnection& connection,
                                                const std::vector<const KADInstallRequest*>& requests)
{
    std::vector<KADInstallOutcome> outcomes(requests.size());
    std::lock_guard<std::mutex> hold(store.ChangeLock());
    std::size_t first = 0;
    while (first < requests.size()) {
        // A batch holds each asset once: the next install of it replaces
        // what this batch put in place.
        std::vector<Entry> entries;
        std::set<KUID> ids;
        std::size_t end = first;
        for (; end < requests.size() && ids.insert(requests[end]->id).second; ++end) {
            Entry entry;
            entry.request = requests[end];
            entry.outcome = &outcomes[end];
            entries.push_back(std::move(entry));
        }
        Batch(store, connection, entries).Run();
        // Done, put back or left for the next start: the index says which.
        for (const Entry& entry : entries)
            store.Refresh(connection, entry.request->id);
        std::vector<Entry> again = RetriesWithRoom(store, entries);
        if (!again.empty()) {
            Batch(store, connection, again).Run();
            for (const Entry& entry : again)
                store.Refresh(connection, entry.request->id);
        }
        first = end;
    }
    return outcomes;
}

// The journal that makes every change of the store atomic: stage, set aside, record the intent, move into place, clean up.
#include "daemon/asset_store_journal.h"

#include <cerrno>
#include <optional>

#include "daemon/asset_folders.h"
#include "daemon/asset_journal_rows.h"
#include "daemon/asset_store_rows.h"
#include "daemon/folder_moves.h"
#include "daemon/store_connection.h"
#include "daemon/trash_backlog.h"
#include "daemon/trash_keeper.h"
#include "daemon/write_failure.h"
#include "platform/folders.h"
#include "platform/tree_flush.h"

namespace {

std::string IndexError(KADStoreConnection& connection)
{
    return std::string("The asset database index cannot record the change: ") + connection.LastError() + ".";
}

// A change on its way: what was planned, and how far setting aside went.
class PendingChange {
public:
    PendingChange(const std::string& root, KADStoreConnection& connection, const KADAssetChange& change,
                  const std::optional<KADAssetRecord>& previous)
        : connection(connection),
          change(change),
          previous(previous),
          root(root),
          tag(KADNewOperationTag()),
          staged(change.source)
    {}

    KADChangeResult Run(std::int64_t begunId, const std::function<bool()>& updateRows)
    {
        journalId = begunId;
        KADAssetCrashPoint(change.kind, "staged");
        Plan();
        if (!RecordPlan() || !BringSourceBeside() || !FlushSource() || !SetOldAside()) {
            GiveUp();
            return Failed();
        }
        KADAssetCrashPoint(change.kind, "parked");
        if (!RecordIntent(updateRows)) {
            GiveUp();
            return Failed();
        }
        KADAssetCrashPoint(change.kind, "journaled");
        if (!MoveIntoPlace()) {
            TakeBack();
            return Failed();
        }
        KADAssetCrashPoint(change.kind, "renamed");
        KADChangeResult result;
        result.done = true;
        std::vector<KADTrashMiss> misses;
        if (KADTrashAll(root, change.id, leaving, result.warning, &misses)) {
            KADJournalDelete(connection, journalId);
        } else {
            // A folder whose copy went in is never copied again: the next
            // start only tries to remove it.
            if (KADAnyCopied(misses))
                KADJournalUpdateLeaving(connection, journalId, KADJournalLeavingText(leaving, misses));
            KADTrashBacklog::Instance().Add(root, journalId, change.id, misses);
            for (const KADTrashMiss& miss : misses)
                for (const KADSetAside& step : plan)
                    if (step.folder == miss.folder)
                        result.notInTrash.push_back(step.place);
        }
        KADRemoveEmptyAssetFolders(root, change.id);
        return result;
    }

private:
    bool HasDestination() const { return !change.destination.empty(); }

    void Plan()
    {
        if (!change.source.empty() &&
            Platform::ParentFolder(change.source) != Platform::ParentFolder(change.destination)) {
            staged = Platform::ParentFolder(change.destination) + "/.staging-" + tag;
            // Both entries share the source's place: undone last first, the
            // source set aside comes back before the copy is looked at.
            plan.push_back(KADSetAside{staged, change.source});
            plan.push_back(KADSetAside{KADSetAsideName(change.source, tag), change.source});
        }
        for (const std::string& folder : change.old) {
            if (folder != change.destination && KADFolderExists(folder))
                plan.push_back(KADSetAside{KADSetAsideName(folder, tag), folder});
        }
    }

    // Before any folder moves, so that a crash puts back whatever moved.
    bool RecordPlan()
    {
        if (plan.empty() && journalId != 0)
            return true;
        if (journalId == 0) {
            journalId = KADJournalInsert(connection, change.kind, change.id, staged, KADJournalPlanText(plan));
            if (journalId == 0)
                FailOfIndex();
            return journalId != 0;
        }
        if (KADJournalUpdate(connection, journalId, staged, std::string(), KADJournalPlanText(plan)))
            return true;
        FailOfIndex();
        return false;
    }

    bool BringSourceBeside()
    {
        if (staged == change.source)
            return true;
        std::string parent = Platform::ParentFolder(staged);
        if (!KADMakeFolders(parent)) {
            Fail("Unable to create " + parent, errno);
            return false;
        }
        std::string reason;
        if (KADRenameFolder(change.source, staged, reason))
            return true;
        if (errno != EXDEV) {
            Fail("The folder " + change.source + " cannot be moved to " + parent, errno);
            return false;
        }
        // Another file system: a flushed copy, then the source set aside
        // like any folder that leaves (it goes to the trash in the end).
        // Until the change is done or given up, the free space the copy
        // takes is no reason for the trash keeper to remove entries.
        copiedAcross = true;
        copying.emplace();
        if (!KADCopyTree(change.source, staged, &reason) || !Platform::SyncFolder(parent)) {
            Fail("The folder " + change.source + " cannot be copied to " + parent, errno);
            return false;
        }
        KADAssetCrashPoint(change.kind, "copied");
        if (KADKeeperPassPoint(change.kind, "copied"))
            KADTrashKeeper::Instance().AwaitPass();
        std::string aside = KADSetAsideName(change.source, tag);
        if (!SetAsideOne(change.source, aside))
            return false;
        leaving.push_back(aside);
        return true;
    }

    // The source's files are on the disk before the index points at them:
    // an edit copy holds what the user wrote, never flushed by anyone, and
    // a power loss after the intent would leave the asset a revision of
    // empty or missing files while the one it replaced is in the trash. The
    // folders above it count too: its asset's folder (and the store's) may
    // be new.
    bool FlushSource()
    {
        if (staged.empty())
            return true;
        int code = EIO;
        if (!KADAssetFaultPoint(change.kind, "flush")) {
            if (Platform::FlushTrees({staged}, KADFoldersAbove(staged, root)))
                return true;
            code = errno;
        }
        Fail("Unable to write content files to disk", code);
        return false;
    }

    bool SetAsideOne(const std::string& place, const std::string& aside)
    {
        std::string reason;
        if (KADRenameFolder(place, aside, reason))
            return true;
        Fail("The folder " + place + " cannot be moved", errno);
        return false;
    }

    bool SetOldAside()
    {
        std::size_t first = staged == change.source ? 0 : 2;
        for (std::size_t i = first; i < plan.size(); ++i) {
            if (!SetAsideOne(plan[i].place, plan[i].folder))
                return false;
            leaving.push_back(plan[i].folder);
        }
        return true;
    }

    bool RecordIntent(const std::function<bool()>& updateRows)
    {
        if (!connection.Exec("BEGIN IMMEDIATE")) {
            FailOfIndex();
            return false;
        }
        std::string destination = HasDestination() ? change.destination : KADJournalNoDestination;
        bool ok = KADJournalUpdate(connection, journalId, staged, destination, KADJournalLines(leaving)) &&
                  updateRows() && connection.Exec("COMMIT");
        if (!ok) {
            FailOfIndex();
            connection.Exec("ROLLBACK");
        }
        return ok;
    }

    bool MoveIntoPlace()
    {
        if (!HasDestination() || staged.empty())
            return true;
        std::string reason;
        int code = EIO;
        if (!KADAssetFaultPoint(change.kind, "rename")) {
            if (KADRenameFolder(staged, change.destination, reason))
                return true;
            code = errno;
        }
        Fail("The new folder cannot be put in place at " + change.destination, code);
        return false;
    }

    // Recorded, but the new folder could not be put in place: the row goes
    // back as it was and the journal row back to its first phase, in one
    // transaction, then the folders go back. Should that transaction fail,
    // the intent stays and the next start finishes the change.
    void TakeBack()
    {
        bool restored = connection.Exec("BEGIN IMMEDIATE");
        if (restored) {
            restored = (previous ? KADSaveAssetRow(connection, *previous) : KADDeleteAssetRow(connection, change.id)) &&
                       KADJournalUpdate(connection, journalId, staged, std::string(), KADJournalPlanText(plan)) &&
                       connection.Exec("COMMIT");
            if (!restored)
                connection.Exec("ROLLBACK");
        }
        if (restored) {
            GiveUp();
        } else {
            error += " The asset database daemon completes the change at its next start.";
        }
    }

    // Nothing recorded (or the record taken back): every folder back in
    // its place, what was staged removed (an edit copy that could not go
    // back goes into the trash).
    void GiveUp()
    {
        // A copy this change made of a folder on another disk goes first:
        // the folder itself is in its place or set aside, and comes back.
        bool undone = !copiedAcross || KADDiscardStagedContent(root, change.id, staged);
        undone = KADUndoSetAside(root, change.id, plan) && undone;
        // Content the caller staged is removed too; an edit copy renamed
        // beside its revision that could not go back is the user's, and
        // goes into the trash rather than be lost.
        if (staged == change.source && KADIsStagingFolder(staged))
            undone = KADDiscardStagedContent(root, change.id, staged) && undone;
        else if (KADIsStagingFolder(staged))
            undone = KADMoveToTrash(root, change.id, staged) && undone;
        if (undone && journalId != 0)
            KADJournalDelete(connection, journalId);
        KADRemoveEmptyAssetFolders(root, change.id);
    }

    void Fail(const std::string& what, int code)
    {
        error = KADSystemError(what, code);
        noRoom = KADIsNoRoomError(code);
    }

    void FailOfIndex()
    {
        error = IndexError(connection);
        noRoom = connection.LastCallFoundTheIndexFull();
    }

    KADChangeResult Failed() const
    {
        KADChangeResult result;
        result.error = error;
        result.noRoom = noRoom;
        return result;
    }

    KADStoreConnection& connection;
    const KADAssetChange& change;
    const std::optional<KADAssetRecord>& previous;
    std::string root;
    std::string tag;
    std::string staged;         // the source, beside its destination
    bool copiedAcross = false;  // staged is a copy: the source stays in its place until the change is done
    std::optional<KADTrashKeeper::CopyInFlight> copying;  // held while that copy is made and until it is placed
    std::vector<KADSetAside> plan;
    std::vector<std::string> leaving;  // set aside, to the trash at the end
    std::int64_t journalId = 0;
    std::string error;
    bool noRoom = false;
};

}  // namespace

std::int64_t KADBeginAssetChange(KADStoreConnection& connection, const KADAssetChange& change)
{
    return KADJournalInsert(connection, change.kind, change.id, change.source, std::string());
}

KADChangeResult KADCommitAssetChange(const std::string& userDataRoot, KADStoreConnection& connection,
                                     std::int64_t journalId, const KADAssetChange& change,
                                     const std::optional<KADAssetRecord>& previous,
                                     const std::function<bool()>& updateRows)
{
    PendingChange pending(userDataRoot, connection, change, previous);
    return pending.Run(journalId, updateRows);
}

void KADAbandonAssetChange(const std::string& userDataRoot, KADStoreConnection& connection, std::int64_t journalId,
                           const KADAssetChange& change)
{
    // Only a staged folder of this change goes; an edit folder given as
    // source (a commit) stays where it is.
    bool undone = !KADIsStagingFolder(change.source) || KADDiscardStagedContent(userDataRoot, change.id, change.source);
    if (journalId != 0 && undone)
        KADJournalDelete(connection, journalId);
    KADRemoveEmptyAssetFolders(userDataRoot, change.id);
}

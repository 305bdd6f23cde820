// Finishing or undoing at start the changes the journal holds: a crash at any step leaves no half asset.
#include <unistd.h>

#include <cerrno>

#include "daemon/asset_folders.h"
#include "daemon/asset_journal_rows.h"
#include "daemon/asset_store_journal.h"
#include "daemon/daemon_log.h"
#include "daemon/folder_moves.h"
#include "daemon/startup_notice.h"
#include "daemon/store_connection.h"
#include "daemon/trash_keeper.h"
#include "platform/folders.h"

namespace {

struct JournalRow {
    std::int64_t journalId = 0;
    std::string kind;
    KUID id;
    std::string source, destination, old;
};

// A source that is not beside its destination: rows written before sources
// were brought beside their destination first. From another file system
// it is copied beside it, put in place, and only then leaves.
bool MoveIntoPlaceAcross(const std::string& root, const KUID& id, const std::string& source,
                         const std::string& destination)
{
    std::string reason;
    if (!KADMakeFolders(Platform::ParentFolder(destination)))
        return false;
    if (KADRenameFolder(source, destination, reason))
        return true;
    if (errno != EXDEV)
        return false;
    std::string staged = Platform::ParentFolder(destination) + "/.staging-" + KADNewOperationTag();
    {
        // The free space the copy takes is no reason for the trash keeper
        // to remove entries until it is in place or taken back.
        KADTrashKeeper::CopyInFlight copying;
        if (!KADCopyTree(source, staged, &reason) || !KADRenameFolder(staged, destination, reason)) {
            KADDiscardStagedContent(root, id, staged);
            return false;
        }
    }
    return KADMoveToTrash(root, id, source);
}

// Told with the next command the user runs, once for each start.
void TellStillInPlace(const std::string& reason)
{
    KADAddStartupNotice("A replaced folder was copied to the trash but stays in its place as well (" + reason +
                        ") The asset database daemon tries to remove it again at its next start.");
}

// A folder whose whole copy went into the trash, but which stays in its
// place (a file in it may not be removed): its removal alone is tried
// again while that copy is there; a copy gone since (trimmed, or removed by
// hand) leaves the folder the only one, and it goes into the trash afresh.
// Logged, and told to the user with the next command. `recopied`: the
// folder's copy in the trash is another than the row records.
bool RemoveCopiedAgain(const std::string& root, const KUID& id, KADTrashMiss& one, KADDaemonLog* log, bool& recopied)
{
    std::string reason;
    bool earlierGone = false;
    KADTrashMiss miss = one;
    const bool removed = KADFinishMoveToTrash(root, id, miss, true, &reason, &earlierGone);
    if (log != nullptr && !earlierGone)
        log->Write("journal: tried again to remove %s, whose copy is in the trash as %s: %s", one.folder.c_str(),
                   one.copy.c_str(), removed ? "removed." : reason.c_str());
    if (log != nullptr && earlierGone) {
        std::string left = "was moved to the trash as a new entry.";
        if (!removed && miss.copy.empty())
            left = "stays in its place: " + reason;
        else if (!removed)
            left = "was copied to the trash as " + miss.copy + ", but stays in its place: " + reason;
        log->Write("journal: %s was copied to the trash as %s, which is gone from it; what is left of it %s",
                   one.folder.c_str(), one.copy.c_str(), left.c_str());
    }
    if (earlierGone) {
        one.copy = removed ? std::string() : miss.copy;
        recopied = true;
    }
    if (!removed && !miss.copy.empty())
        TellStillInPlace(reason);
    return removed;
}

// The folders that leave with a row's change go to the trash. One that is
// copied in now but stays in its place has its copy recorded in the row,
// so that no later start copies it again.
bool TrashLeaving(const std::string& root, KADStoreConnection& connection, const JournalRow& row, KADDaemonLog* log)
{
    std::vector<KADTrashMiss> leaving = KADJournalLeavingOf(row.old);
    std::vector<std::string> folders;
    bool done = true;
    bool copied = false;
    for (KADTrashMiss& one : leaving) {
        folders.push_back(one.folder);
        if (!KADFolderExists(one.folder))
            continue;
        if (!one.copy.empty()) {
            done = RemoveCopiedAgain(root, row.id, one, log, copied) && done;
            continue;
        }
        std::string reason;
        KADTrashMiss miss;
        if (KADMoveToTrash(root, row.id, one.folder, &reason, true, &miss))
            continue;
        done = false;
        if (miss.copy.empty())
            continue;
        one.copy = miss.copy;
        copied = true;
        if (log != nullptr)
            log->Write("journal: copied %s to the trash as %s, but it stays in its place: %s", one.folder.c_str(),
                       one.copy.c_str(), reason.c_str());
        TellStillInPlace(reason);
    }
    if (copied)
        KADJournalUpdateLeaving(connection, row.journalId, KADJournalLeavingText(folders, leaving));
    return done;
}

// True when nothing of the row is left to do.
bool RollForward(const std::string& root, KADStoreConnection& connection, const JournalRow& row, KADDaemonLog* log)
{
    if (!row.source.empty() && row.destination != KADJournalNoDestination && KADFolderExists(row.source)) {
        if (KADFolderExists(row.destination)) {
            // Never expected (destinations are fresh names); keep both.
            if (!KADMoveToTrash(root, row.id, row.source))
                return false;
        } else if (!MoveIntoPlaceAcross(root, row.id, row.source, row.destination)) {
            // The old folders stay until the new one is in place.
            return false;
        }
    }
    return TrashLeaving(root, connection, row, log);
}

bool RollBack(const std::string& root, const JournalRow& row)
{
    bool undone = KADUndoSetAside(root, row.id, KADJournalPlanOf(row.old));
    if (KADIsStagingFolder(row.source)) {
        undone = KADMoveToTrash(root, row.id, row.source) && undone;
        // A commit stages inside the revision folder made for it; left
        // empty, it goes (rmdir takes only an empty folder).
        rmdir(Platform::ParentFolder(row.source).c_str());
    }
    return undone;
}

}  // namespace

bool KADRecoverAssetChanges(const std::string& userDataRoot, KADStoreConnection& connection, KADDaemonLog* log)
{
    std::vector<JournalRow> rows;
    {
        KADStatement query(connection,
                           "SELECT op_id, kind, user, content, version, src, dst, old FROM op_journal ORDER BY op_id");
        if (!query.IsValid())
            return false;
        while (query.Step()) {
            rows.push_back(JournalRow{query.ColumnInt64(0), query.ColumnText(1),
                                      KUID(static_cast<std::int32_t>(query.ColumnInt64(2)),
                                           static_cast<std::int32_t>(query.ColumnInt64(3)),
                                           static_cast<std::int32_t>(query.ColumnInt64(4))),
                                      query.ColumnText(5), query.ColumnText(6), query.ColumnText(7)});
        }
        if (!query.Done())
            return false;
    }
    for (const JournalRow& row : rows) {
        bool finished =
            row.destination.empty() ? RollBack(userDataRoot, row) : RollForward(userDataRoot, connection, row, log);
        KADRemoveEmptyAssetFolders(userDataRoot, row.id);
        // A row whose folders cannot move now stays for the next start; the
        // store serves meanwhile.
        if (finished && !KADJournalDelete(connection, row.journalId))
            return false;
    }
    return true;
}

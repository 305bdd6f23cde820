// Folders that finished changes left for the trash while its disk had no room: moved there once room appears.
#include "daemon/trash_backlog.h"

#include "daemon/asset_folders.h"
#include "daemon/asset_journal_rows.h"
#include "daemon/disk_space.h"
#include "daemon/folder_moves.h"
#include "daemon/folder_trees.h"
#include "daemon/store_test_points.h"
#include "daemon/trash_keeper.h"

KADTrashBacklog& KADTrashBacklog::Instance()
{
    static KADTrashBacklog* backlog = new KADTrashBacklog();
    return *backlog;
}

void KADTrashBacklog::Add(const std::string& userDataRoot, std::int64_t journalId, const KUID& id,
                          const std::vector<KADTrashMiss>& misses)
{
    std::vector<KADTrashMiss> left;
    for (const KADTrashMiss& miss : misses) {
        if (!KADFolderExists(miss.folder))
            continue;
        // Tried again at every edit and commit, a failure room does not
        // mend would only fail again (or, for a copy, fill the trash with
        // copies); the journal row keeps it for the next start.
        if (miss.noRoom || !miss.copy.empty())
            left.push_back(miss);
        else
            journalId = 0;
    }
    // Nothing left to move: its journal row still goes at the next call.
    if (left.empty() && journalId == 0)
        return;
    std::lock_guard<std::mutex> hold(lock);
    waiting.push_back(Waiting{userDataRoot, journalId, id, std::move(left)});
}

namespace {

// Whether the trash's disk has room for the folder now: a folder on that
// disk moves by a rename, one on another is copied. For the keeper's own
// moves, room is what leaves the free space its passes want: its pass just
// removed entries for that space.
bool TrashHasRoomFor(const std::string& userDataRoot, const std::string& folder, bool keeperMove)
{
    const std::string trash = userDataRoot + "/trash";
    if (KADOnOneDisk(folder, trash))
        return true;
    const std::uint64_t bytes = KADCopiedTreeBytes(folder, trash);
    if (keeperMove)
        return KADTrashKeeper::Instance().LeavesFreeWanted(folder, bytes);
    std::uint64_t free = 0;
    return !KADFreeBytes(trash, free) || free > bytes;
}

}  // namespace

bool KADTrashBacklog::Retry(KADStoreConnection* connection, bool makeRoom)
{
    auto nothingToDo = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return waiting.empty() && (connection == nullptr || finished.empty());
    };
    if (nothingToDo())
        return false;
    // The keeper's moves (without a connection) take the room of the disks
    // the store writes on: none begins while a change runs or waits for
    // room, and a change that begins meanwhile waits until they end rather
    // than find its room taken by a copy (which no room-making may touch
    // while it is partial). The change lock comes first: held by the keeper
    // while it looks for a change, the lock below would turn away the moves
    // of an edit whose disk is full with these folders.
    std::unique_lock<std::mutex> noChange;
    if (connection == nullptr) {
        // Held here by a test, before it looks for a change.
        KADAssetHoldPoint("trash", "backlog");
        std::mutex* storeChangeLock = changeLock.load();
        if (storeChangeLock == nullptr)
            return false;
        noChange = std::unique_lock<std::mutex>(*storeChangeLock, std::try_to_lock);
        if (!noChange.owns_lock())
            return false;
    }
    // Never waits for a move that runs: the moves that run already try what
    // this would, and a caller may hold the store's change lock (an edit
    // whose disk is full), which every change of the store would then wait
    // for behind a copy of any size.
    std::unique_lock<std::mutex> one(moving, std::try_to_lock);
    if (!one.owns_lock() || nothingToDo())
        return false;
    std::vector<Waiting> now;
    {
        std::lock_guard<std::mutex> hold(lock);
        now.swap(waiting);
#ifdef KORVEL_TEST_HOOKS
        keeperMoving = connection == nullptr;
#endif
    }
    bool moved = false;
    std::vector<Waiting> done;
    std::vector<Waiting> still;
    // What moves in here is no running command's: the change that runs
    // this may take it back for its own room.
    KADTrashRequest::MovesFor noRequest(KADTrashRequest::None());
    for (Waiting& change : now) {
        std::vector<KADTrashMiss> left;
        for (KADTrashMiss& miss : change.folders) {
            if (!KADFolderExists(miss.folder))
                continue;
            const std::string copyBefore = miss.copy;
            // A copy that cannot fit is not begun.
            if (!makeRoom && miss.copy.empty() &&
                !TrashHasRoomFor(change.userDataRoot, miss.folder, connection == nullptr)) {
                left.push_back(std::move(miss));
            } else if (KADFinishMoveToTrash(change.userDataRoot, change.id, miss, makeRoom)) {
                moved = true;
            } else if (miss.noRoom || !miss.copy.empty()) {
                // A copy made now (a first one, or one in place of a copy
                // gone from the trash) is to be named in the journal row,
                // or the next start copies the folder in once more.
                change.copyUnrecorded = change.copyUnrecorded || (!miss.copy.empty() && miss.copy != copyBefore);
                left.push_back(std::move(miss));
            } else {
                change.journalId = 0;
            }
        }
        change.folders.swap(left);
        (change.folders.empty() ? done : still).push_back(std::move(change));
    }
    std::lock_guard<std::mutex> hold(lock);
#ifdef KORVEL_TEST_HOOKS
    keeperMoving = false;
#endif
    waiting.insert(waiting.end(), std::make_move_iterator(still.begin()), std::make_move_iterator(still.end()));
    finished.insert(finished.end(), std::make_move_iterator(done.begin()), std::make_move_iterator(done.end()));
    if (connection != nullptr) {
        // The row keeps only what still waits (what went is gone from its
        // place), each folder with its copy when it has one.
        for (Waiting& change : waiting) {
            if (!change.copyUnrecorded || change.journalId == 0)
                continue;
            std::vector<std::string> folders;
            for (const KADTrashMiss& miss : change.folders)
                folders.push_back(miss.folder);
            change.copyUnrecorded =
                !KADJournalUpdateLeaving(*connection, change.journalId, KADJournalLeavingText(folders, change.folders));
        }
        // A row that cannot be deleted now names only folders that are gone:
        // the next start finds nothing to do for it and deletes it.
        for (const Waiting& change : finished) {
            if (change.journalId != 0)
                KADJournalDelete(*connection, change.journalId);
            KADRemoveEmptyAssetFolders(change.userDataRoot, change.id);
        }
        finished.clear();
    }
    return moved;
}

#ifdef KORVEL_TEST_HOOKS
bool KADTrashBacklog::KeeperMoving()
{
    std::lock_guard<std::mutex> hold(lock);
    return keeperMoving;
}
#endif

void KADTrashBacklog::GuardedBy(std::mutex& storeChangeLock)
{
    changeLock.store(&storeChangeLock);
}

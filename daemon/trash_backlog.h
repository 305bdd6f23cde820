// Folders that finished changes left for the trash while its disk had no room: moved there once room appears.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/trash_miss.h"
#include "kuid/kuid.h"

class KADStoreConnection;

// A change that is done may leave a folder it replaced outside the trash: a
// folder on another disk is copied in, and the trash's disk may have no room
// for it. Its journal row keeps it for the next start; meanwhile it would
// take the room of its own disk (an edit disk fills with committed edit
// copies), so it is moved again when room may have appeared: after the trash
// keeper removed entries, and at the next edit or commit. Every call is safe
// from any thread; moves run one at a time.
class KADTrashBacklog {
public:
    static KADTrashBacklog& Instance();

    // The change of journal row `journalId` left folders to go to the
    // trash: `misses` says why each did not. Only what room would let move,
    // and folders whose copy is whole in the trash (only their removal is
    // tried again), wait here; a folder that failed for another reason is
    // left to the next start, which keeps the change's journal row for it.
    void Add(const std::string& userDataRoot, std::int64_t journalId, const KUID& id,
             const std::vector<KADTrashMiss>& misses);
    // Moves what waits into the trash. With `makeRoom` a move the trash's
    // disk has no room for takes it from the oldest entries, as a write of
    // the request running on this thread (an edit whose own disk is full
    // with these folders); without, a folder waits while it cannot fit, and
    // for the keeper's moves also while its copy would leave the disk less
    // free than the keeper's passes want (KADTrashKeeper::LeavesFreeWanted).
    // Nothing is done (and nothing waited for) while another call moves
    // folders. Without a connection (the trash keeper's moves) nothing is
    // done either while a change of the store runs or waits for room: the
    // moves take the store's change lock, never waiting for it, and hold it
    // until they end, so that a change that begins meanwhile waits for
    // them. With a connection (the caller holds the store's change lock)
    // the journal rows of the changes now finished are deleted and emptied
    // asset folders go; rows finished without one are deleted at the next
    // call with one. True when any folder moved.
    bool Retry(KADStoreConnection* connection, bool makeRoom);
#ifdef KORVEL_TEST_HOOKS
    // Whether the keeper's moves hold the store's change lock now (where a
    // test holds a change that waits for them).
    bool KeeperMoving();
#endif
    // The store's change lock, handed over once the store is up: the
    // keeper's moves take it (Retry without a connection) and do nothing
    // until it is there. The lock outlives the backlog's use of it.
    void GuardedBy(std::mutex& storeChangeLock);

private:
    KADTrashBacklog() = default;

    struct Waiting {
        std::string userDataRoot;
        std::int64_t journalId = 0;
        KUID id;
        std::vector<KADTrashMiss> folders;
        // A folder's copy went into the trash since the journal row was
        // written: the row is to name it, so that no start copies it again.
        bool copyUnrecorded = false;
    };

    std::mutex lock;  // guards the lists
    std::vector<Waiting> waiting;
    std::vector<Waiting> finished;                 // moved, their journal rows not yet deleted
    std::mutex moving;                             // one Retry at a time
    std::atomic<std::mutex*> changeLock{nullptr};  // the store's (GuardedBy)
#ifdef KORVEL_TEST_HOOKS
    bool keeperMoving = false;  // a Retry without a connection runs its moves
#endif
};

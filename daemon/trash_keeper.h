// Keeping the trash within its size limit and the disk's free space: the oldest entries go first.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "kuid/kuid.h"

class KADDaemonLog;
class SoupHandle;

// "trash-limit-mb" of kaddaemon.cfg: megabytes the trash may hold; 0 (the
// default) is the larger of 1 GiB and twice the live store.
std::int64_t KADTrashLimitBytesFrom(const SoupHandle& config);

// Whether a name in the trash folder is an entry's: not a copy still
// coming in (".partial-"), nor what is left of an entry being removed
// (".removing-"), nor "." or "..".
bool KADIsTrashEntryName(std::string_view name);

// The time an entry's age counts from: the later of the time in its name
// (the store names entries "<asset key>-<unix time>-...") and its own
// modification time: moving a folder into the trash keeps the folder's old
// time, and an entry someone touched since counts as a fresh one.
std::int64_t KADTrashEntryTime(std::string_view name, std::int64_t modified);

// The daemon's trash keeper. It keeps an account of the trash's entries and
// their bytes: one walk when it starts, then each entry that moves in is
// measured once and each that goes is taken off, so that keeping the trash
// within its limit never walks the whole trash again. An entry is measured
// again as it moves in, whatever an earlier walk found of it (made empty,
// then filled).
//
// Told of each move into the trash, it trims the trash on a thread of its
// own, a moment later, so a burst of changes costs one pass: whole entries
// go, oldest first (by the later of the time in the name and the entry's
// own time), while the trash holds more than its limit or the disk under it
// has less free than it wants: the smaller of 1 GiB and 5% of the disk. It
// also keeps room for one more folder as large as the last moves brought
// in, since the next edit of that asset needs as much, though never by
// removing those folders themselves. Entries being copied in (".partial-")
// are left alone, and while one is the keeper trims nothing for free space:
// the copy fills the disk until it is whole or taken back; so do copies
// into the store from another disk and an install's files on their way
// into the store (CopyInFlight). Neither the keeper's
// trims nor a request that makes room (MakeRoom) take what a running
// request moved in (KADTrashRequest) until that request ends, for the
// request tells its user it is there. Links are never followed. Until Start
// nothing is trimmed. An entry known not to go whole (a file in it may not
// go) is left whole. Each entry removed is named in the log before anything
// of it goes, under the name ".removing-<entry>" meanwhile, and once it is
// gone. One whose removal fails part way, or that a daemon ended while
// removing it, stays under that name (what is left is no whole entry, and
// no copy of a folder), and is named and finished at the next start. Every
// call is safe from any thread.
class KADTrashKeeper {
public:
    static KADTrashKeeper& Instance();
    // limitBytes 0: the larger of 1 GiB and twice the live store (the
    // committed and edit folders), measured again now and then.
    // Each entry it removes is logged in `log` (when given), with why.
    // `roomAppeared` (when given) runs on the keeper's thread after a pass
    // of its own removed entries: what waits for room may move then.
    void Start(const std::string& userDataRoot, std::uint64_t limitBytes, KADDaemonLog* log = nullptr,
               std::function<void()> roomAppeared = nullptr);
    void Stop();
    // The entry `entryName` (a name in the trash folder) moved in. With
    // `spare` (a folder the store held, not the remains of a write that
    // failed) nothing removes it while the request it moved in for runs
    // (the one on this thread, or KADTrashRequest::MovesFor's).
    void Grew(const std::string& entryName, bool spare = true);
    // Removes the entry `entryName` of the trash folder open as
    // `trashFolder` for good, as the keeper's own passes do: named in the
    // log before anything of it goes, with `why`. False when it stays an
    // entry: one known not to go whole, and any before Start (nothing could
    // name it).
    bool RemoveEntry(int trashFolder, const std::string& entryName, const char* why);
    // A write of about `bytes` into `folder` (for `forAsset`) failed for want
    // of room; `bytes` counts what the write keeps free on its disk too. When
    // the trash is on the same disk and that disk has less free than the
    // write (and the index pages that record it) needs,
    // entries go at once until it has: first what the request running on
    // this thread left of its own failed writes, then the oldest, but never
    // one a running request moved in (KADTrashRequest), nor one that cannot
    // be removed, and none at all unless those that can go make room
    // enough. Each is logged with the asset and folder it made room for;
    // the user's are counted for the request.
    // Above 0 when the write is worth one more try: the number removed, or
    // 1 when the disk has the room by now without removing any (a pass of
    // the keeper, or a copy taken back, freed it meanwhile).
    // The room for the index pages is a guess on the safe side (1 MiB):
    // `Beside` the write's bytes, or `Within` them (the larger of the two),
    // for a write that may fit with less.
    enum class Margin { Beside, Within };
    int MakeRoom(const std::string& folder, std::uint64_t bytes, const KUID& forAsset, Margin margin = Margin::Beside);
    // The bytes MakeRoom could free for a write into `folder`: 0 when the
    // trash is on another disk. Entries found earlier that cannot be removed
    // are left out.
    std::uint64_t RemovableBytes(const std::string& folder);
    // Whether a copy of `bytes` into the trash leaves its disk at least the
    // free space the keeper's passes want: a copy the keeper starts itself
    // after a pass must not take the room that pass removed entries for, or
    // the next pass removes more and those entries went for nothing. When
    // it would not, the keeper logs that `folder` waits. True before Start.
    bool LeavesFreeWanted(const std::string& folder, std::uint64_t bytes);

    // Held while a folder is copied into the trash, or into the store (a
    // commit's edit copy from another disk beside its revision, an install's
    // files written into staging): until the copy is in place or taken
    // back, the free space it takes says nothing. A write that finds no
    // room makes its own (MakeRoom), which the keeper's pass must not have
    // done for it, nor for one taken back.
    class CopyInFlight {
    public:
        CopyInFlight();
        ~CopyInFlight();
        CopyInFlight(const CopyInFlight&) = delete;
        CopyInFlight& operator=(const CopyInFlight&) = delete;

    private:
        bool counted = false;  // the keeper had started: it is in the count
    };

    // Wakes the keeper and returns once a pass begun after the call has
    // ended (at once when the keeper is not running): for test builds that
    // hold a change at the moment the keeper looks.
    void AwaitPass();

private:
    friend class KADTrashRequest;
    KADTrashKeeper() = default;
    // Whether a write into the folder lands on the trash's disk.
    bool SharesTheTrashDisk(const std::string& folder) const;
    // The request on this thread that moved these entries in ended.
    void RequestEnded(const std::set<std::string>& movedIn);
    void Run();
    struct State;
    State* state = nullptr;
};

// What one request moved into the trash and made room for.
struct KADTrashAccount;

// The trash as one request sees it, open on its thread while it runs (a
// nested one joins the outer): the entries the request moves into the trash
// are never removed to make room while it runs, and the entries removed
// to make room while it runs are counted, so that the request can say so.
class KADTrashRequest {
public:
    KADTrashRequest();
    ~KADTrashRequest();
    KADTrashRequest(const KADTrashRequest&) = delete;
    KADTrashRequest& operator=(const KADTrashRequest&) = delete;

    // Entries removed to make room while the request on this thread ran.
    static int Removed();
    // The asset the request's command changes (the first one named), which
    // the line about the entries removed is told under; null for a command
    // that names none (an archive's install), whatever the room was for.
    static void ForAsset(const KUID& asset);
    static const KUID& Asset();
    // Counts entries removed for this request on another thread (a batch
    // of installs another request ran).
    static void Credit(int removed);
    // The request running on this thread; null outside one.
    static KADTrashAccount* Current();
    // No request's: for MovesFor, while a change moves folders earlier
    // changes left for the trash, which no command tells its user of.
    static KADTrashAccount* None();
    // While held, what moves into the trash on this thread is the request
    // `account` names (from Current on its own thread, which waits
    // meanwhile): a batch runs the installs of other requests, each of which
    // tells its own user what it moved in. Null: the thread's own request.
    class MovesFor {
    public:
        explicit MovesFor(KADTrashAccount* account);
        ~MovesFor();
        MovesFor(const MovesFor&) = delete;
        MovesFor& operator=(const MovesFor&) = delete;

    private:
        KADTrashAccount* before;
    };
};

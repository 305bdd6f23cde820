// Keeping the trash within its size limit and the disk's free space: the oldest entries go first.
#include "daemon/trash_keeper.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "daemon/daemon_log.h"
#include "daemon/disk_space.h"
#include "daemon/folder_trees.h"
#include "daemon/store_test_points.h"
#include "soup/soup_handle.h"
#include "zel/pstring.h"

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t SmallestAutomaticLimit = 1024 * MiB;
// Free space counts as short below the smaller of 1 GiB and 5% of the disk.
constexpr std::uint64_t FreeSpaceWanted = 1024 * MiB;
constexpr std::uint64_t FreeSpacePercent = 5;
// Room a failed write wants besides its own bytes: the index pages that
// record it, and the folders it makes.
constexpr std::uint64_t RecordingBytes = 1 * MiB;
// A burst of changes is trimmed once, this long after its first move.
constexpr std::chrono::milliseconds Gather{500};
// The live store is walked again at most this often.
constexpr std::chrono::minutes LiveStoreAge{5};

// The time the store wrote into the entry's name, or -1.
std::int64_t NameTime(std::string_view name)
{
    if (!name.starts_with("kuid_"))
        return -1;
    // "kuid_<user>_<content>_<version>-<time>-...": the numbers of the key
    // may carry a minus sign of their own, so the time follows the first
    // '-' that comes after the third '_'.
    std::size_t at = 0;
    for (int i = 0; i < 3 && at != std::string_view::npos; ++i)
        at = name.find('_', at + 1);
    if (at == std::string_view::npos)
        return -1;
    at = name.find('-', at + 2);
    if (at == std::string_view::npos)
        return -1;
    std::int64_t time = -1;
    const char* first = name.data() + at + 1;
    const char* last = name.data() + name.size();
    auto [end, error] = std::from_chars(first, last, time);
    if (error != std::errc() || end == first || (end != last && *end != '-'))
        return -1;
    return time;
}

// Free bytes on the disk under `path`; UINT64_MAX when it cannot be told.
std::uint64_t FreeBytes(const std::string& path, std::uint64_t* diskBytes = nullptr)
{
    std::uint64_t free = 0;
    if (diskBytes != nullptr)
        *diskBytes = 0;
    return KADFreeBytes(path, free, diskBytes) ? free : UINT64_MAX;
}

bool IsPartial(std::string_view name)
{
    return name.starts_with(".partial-");
}

// An entry being removed goes under this name first: one a daemon killed
// meanwhile left half removed is no entry to restore, and the next start
// finds it, names it and finishes it.
constexpr std::string_view RemovingPrefix = ".removing-";

bool IsBeingRemoved(std::string_view name)
{
    return name.starts_with(RemovingPrefix);
}

}  // namespace

// The trash as one request sees it.
struct KADTrashAccount {
    int depth = 0;
    // The entries it moved in: never removed while it runs, by the keeper
    // or to make room for any request (the keeper's registry holds them).
    std::set<std::string> movedIn;
    // What its writes that failed left in the trash: removed first.
    std::set<std::string> leftovers;
    int removed = 0;
    KUID asset = NullKUID;
};

namespace {

thread_local KADTrashAccount requestAccount;
// The request what moves into the trash on this thread is for, when not
// the thread's own (KADTrashRequest::MovesFor).
thread_local KADTrashAccount* movesFor = nullptr;

}  // namespace

KADTrashRequest::KADTrashRequest()
{
    if (requestAccount.depth++ == 0)
        requestAccount = KADTrashAccount{1, {}, {}, 0, NullKUID};
}

KADTrashRequest::~KADTrashRequest()
{
    if (--requestAccount.depth == 0)
        KADTrashKeeper::Instance().RequestEnded(requestAccount.movedIn);
}

int KADTrashRequest::Removed()
{
    return requestAccount.depth > 0 ? requestAccount.removed : 0;
}

void KADTrashRequest::ForAsset(const KUID& asset)
{
    if (requestAccount.depth > 0 && requestAccount.asset.IsNull())
        requestAccount.asset = asset;
}

const KUID& KADTrashRequest::Asset()
{
    return requestAccount.asset;
}

void KADTrashRequest::Credit(int removed)
{
    if (requestAccount.depth > 0 && removed > 0)
        requestAccount.removed += removed;
}

KADTrashAccount* KADTrashRequest::Current()
{
    return requestAccount.depth > 0 ? &requestAccount : nullptr;
}

KADTrashAccount* KADTrashRequest::None()
{
    // Never open: nothing is spared for it.
    static KADTrashAccount none;
    return &none;
}

KADTrashRequest::MovesFor::MovesFor(KADTrashAccount* account) : before(movesFor)
{
    movesFor = account;
}

KADTrashRequest::MovesFor::~MovesFor()
{
    movesFor = before;
}

std::int64_t KADTrashLimitBytesFrom(const SoupHandle& config)
{
    // Read after the config's range check: 0 or at least 1.
    std::int32_t megabytes = config.GetNamedTagAsInt(Zel::PString("trash-limit-mb"), 0);
    return static_cast<std::int64_t>(megabytes) * static_cast<std::int64_t>(MiB);
}

bool KADIsTrashEntryName(std::string_view name)
{
    return name != "." && name != ".." && !IsPartial(name) && !IsBeingRemoved(name);
}

std::int64_t KADTrashEntryTime(std::string_view name, std::int64_t modified)
{
    return std::max<std::int64_t>(NameTime(name), modified);
}

struct KADTrashKeeper::State {
    // Oldest first: by the entry's time, then within one second by the
    // order of the moves into the trash (a rename changes the moved
    // folder's change time), then by name.
    using Age = std::tuple<std::int64_t, std::int64_t, std::string>;

    struct Entry {
        std::uint64_t bytes = 0;
        Age age;
        // It could not be removed whole: room-making no longer counts on it.
        bool stuck = false;
    };

    // Measures one entry of the trash; false when it is not there.
    static bool Measure(int trashFolder, const std::string& name, Entry& entry)
    {
        struct stat info {};
        if (!KADMeasureTreeAt(trashFolder, name.c_str(), info, entry.bytes))
            return false;
        entry.age = Age{KADTrashEntryTime(name, info.st_mtime),
                        static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec, name};
        return true;
    }

    // Guards the wake-up and the account below; never held while a folder
    // is walked or removed.
    std::mutex lock;
    std::condition_variable wake;
    bool pending = false;
    bool stopping = false;
    std::string userDataRoot;
    std::string trash;
    std::uint64_t limitBytes = 0;
    KADDaemonLog* log = nullptr;
    std::function<void()> roomAppeared;
    std::thread worker;

    // The account: every entry counted, by name and by age.
    bool measured = false;
    std::map<std::string, Entry> entries;
    std::set<Age> byAge;
    std::uint64_t total = 0;
    // Moved in, not measured yet.
    std::vector<std::string> arrived;
    // Measured since the keeper's last pass (by it or to make room).
    std::set<std::string> sinceLastPass;
    // The largest entry the last moves brought in.
    std::uint64_t workBytes = 0;
    // What the last moves the keeper measured brought in: kept until
    // others move in, however many passes come meanwhile.
    std::set<std::string> lastArrivals;
    // What running requests moved in (a name twice when two did): the
    // keeper's own trims never take it while they run, for each of them
    // tells its user that it is there.
    std::multiset<std::string> requestsMovedIn;
    // Folders being copied into the trash: while one is, the disk's free
    // space says nothing the keeper may act on (the copy either becomes an
    // entry, measured once whole, or is taken back).
    int copiesInFlight = 0;
    // Copies begun so far: a copy that begins between the keeper's look at
    // copiesInFlight and its look at the free space is one it never saw.
    std::uint64_t copiesBegun = 0;
    // A pass held back by either of the above: one more follows once they end.
    bool heldBack = false;
    // Passes begun and ended, for a test build that waits for one.
    std::uint64_t passesBegun = 0;
    std::uint64_t passesEnded = 0;
    std::condition_variable passEnded;

    // One pass at a time walks or removes entries: the keeper's own, or a
    // request's that makes room for a write.
    std::mutex passLock;
    std::uint64_t liveBytes = 0;
    std::chrono::steady_clock::time_point liveMeasured;
    bool liveKnown = false;

    void Add(const std::string& name, Entry entry)
    {
        if (entries.count(name) != 0)
            return;
        total += entry.bytes;
        byAge.insert(entry.age);
        entries.emplace(name, std::move(entry));
    }

    void Drop(const std::string& name)
    {
        auto found = entries.find(name);
        if (found == entries.end())
            return;
        total -= std::min(total, found->second.bytes);
        byAge.erase(found->second.age);
        entries.erase(found);
    }

    // Brings the account up to date: the whole trash the first time, then
    // only what moved in since; the names of what moved in. Under passLock.
    std::set<std::string> Account()
    {
        std::set<std::string> measuredNow;
        DIR* dir = KADOpenFolderAt(AT_FDCWD, trash.c_str());
        if (dir == nullptr)
            return measuredNow;
        std::vector<std::string> names;
        bool whole = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            whole = !measured;
            measured = true;
            names.swap(arrived);
        }
        if (whole) {
            // What moves in from now on is in `arrived` as well, and may be
            // listed here too: Add counts a name once.
            names.clear();
            std::vector<std::string> halfRemoved;
            while (dirent* found = readdir(dir)) {
                std::string_view name = found->d_name;
                if (IsBeingRemoved(name))
                    halfRemoved.emplace_back(name);
                else if (KADIsTrashEntryName(name))
                    names.emplace_back(name);
            }
            FinishRemovals(dirfd(dir), halfRemoved);
        }
        std::uint64_t largest = 0;
        for (const std::string& name : names) {
            Entry entry;
            if (!Measure(dirfd(dir), name, entry))
                continue;
            largest = std::max(largest, entry.bytes);
            if (!whole)
                measuredNow.insert(name);
            std::lock_guard<std::mutex> hold(lock);
            // An entry is made empty and its folder moved in after: a walk
            // of the trash in between counted it at a block. Moved in now,
            // it is whole, and its size is this one.
            if (!whole)
                Drop(name);
            Add(name, std::move(entry));
        }
        closedir(dir);
        if (!measuredNow.empty()) {
            std::lock_guard<std::mutex> hold(lock);
            workBytes = largest;
            sinceLastPass.insert(measuredNow.begin(), measuredNow.end());
        }
        return measuredNow;
    }

    // Entries an earlier daemon was removing when it ended.
    void FinishRemovals(int trashFolder, const std::vector<std::string>& halfRemoved)
    {
        for (const std::string& removing : halfRemoved) {
            const char* name = removing.c_str() + RemovingPrefix.size();
            if (log != nullptr)
                log->Write("trash: %s was found half removed: removing the rest", name);
            const bool gone = KADRemoveTreeAt(trashFolder, removing.c_str());
            if (log != nullptr && gone)
                log->Write("trash: removed %s (the rest of it)", name);
            else if (log != nullptr)
                log->Write("trash: the rest of %s cannot be removed: it stays as %s", name, removing.c_str());
        }
    }

    // The bytes of every entry counted but those of `spared` and those
    // that could not be removed.
    std::uint64_t BytesBut(const std::set<std::string>& spared)
    {
        std::lock_guard<std::mutex> hold(lock);
        std::uint64_t bytes = 0;
        for (const auto& [name, entry] : entries)
            if (!entry.stuck && spared.count(name) == 0)
                bytes += entry.bytes;
        return bytes;
    }

    // What no room-making may take: what running requests moved in, and
    // what the request on this thread moved in (the registry holds it too,
    // unless the keeper had not started when it moved).
    std::set<std::string> SparedForRequests()
    {
        std::set<std::string> spared;
        if (requestAccount.depth > 0)
            spared = requestAccount.movedIn;
        std::lock_guard<std::mutex> hold(lock);
        spared.insert(requestsMovedIn.begin(), requestsMovedIn.end());
        return spared;
    }

    // The counted bytes of an entry that can go; 0 for one gone or, unless
    // `evenStuck`, stuck.
    std::uint64_t RemovableBytesOf(const std::string& name, bool evenStuck = false)
    {
        std::lock_guard<std::mutex> hold(lock);
        auto found = entries.find(name);
        return found == entries.end() || (found->second.stuck && !evenStuck) ? 0 : found->second.bytes;
    }

    void MarkStuck(const std::string& name, bool stuck = true)
    {
        std::lock_guard<std::mutex> hold(lock);
        auto found = entries.find(name);
        if (found != entries.end())
            found->second.stuck = stuck;
    }

    // With `keeperPass`, free space short while a copy into the trash runs
    // counts as enough: the keeper's pass is held back until it ends.
    bool Within(std::uint64_t limitBytes, std::uint64_t minFreeBytes, bool keeperPass)
    {
        std::uint64_t begun = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (total > limitBytes)
                return false;
            if (keeperPass && HoldBackForCopies(copiesBegun))
                return true;
            begun = copiesBegun;
        }
        if (FreeBytes(trash) >= minFreeBytes)
            return true;
        if (!keeperPass)
            return false;
        // The free space may have been read while a copy that began after
        // the look above was writing.
        std::lock_guard<std::mutex> hold(lock);
        return HoldBackForCopies(begun);
    }

    // Whether a copy runs or began since `begun` copies had: the keeper's
    // pass then leaves the free space alone, and one more pass follows once
    // the copies end (at once when they already have). Under lock, on the
    // keeper's thread.
    bool HoldBackForCopies(std::uint64_t begun)
    {
        if (copiesInFlight == 0 && copiesBegun == begun)
            return false;
        if (copiesInFlight > 0)
            heldBack = true;
        else
            pending = true;
        return true;
    }

    // Every entry counted but those of `spared`, oldest first.
    std::vector<std::string> OldestFirst(const std::set<std::string>& spared = {})
    {
        std::vector<std::string> names;
        std::lock_guard<std::mutex> hold(lock);
        for (const Age& age : byAge)
            if (spared.count(std::get<2>(age)) == 0)
                names.push_back(std::get<2>(age));
        return names;
    }

    // Removes entries of `candidates`, in their order, while the trash holds
    // more than limitBytes or its disk has less free than minFreeBytes; the
    // names removed, each one logged with `why`. With `reachOrStop` no entry
    // goes once those left of the candidates cannot bring the free space to
    // minFreeBytes (one that failed to go left them short). Under passLock.
    std::vector<std::string> Trim(std::uint64_t limitBytes, std::uint64_t minFreeBytes, const char* why,
                                  const std::vector<std::string>& candidates, bool keeperPass = false,
                                  bool reachOrStop = false)
    {
        std::vector<std::string> removed;
        if (Within(limitBytes, minFreeBytes, keeperPass))
            return removed;
        DIR* dir = KADOpenFolderAt(AT_FDCWD, trash.c_str());
        if (dir == nullptr)
            return removed;
        for (std::size_t at = 0; at < candidates.size(); ++at) {
            const std::string& name = candidates[at];
            // Checked again before each entry: for the keeper, a copy into
            // the trash may have begun since it looked.
            if ((!removed.empty() || keeperPass) && Within(limitBytes, minFreeBytes, keeperPass))
                break;
            if (reachOrStop && !CanReach(minFreeBytes, candidates, at))
                break;
            std::uint64_t bytes = 0;
            {
                std::lock_guard<std::mutex> hold(lock);
                auto found = entries.find(name);
                if (found == entries.end())
                    continue;
                bytes = found->second.bytes;
            }
            // One that cannot go whole is left whole, counted at its size; a
            // request's room-making has looked just now. Room-making no
            // longer counts on it.
            if (keeperPass && !KADTreeCanBeRemovedAt(dirfd(dir), name.c_str())) {
                MarkStuck(name);
                continue;
            }
            if (!Remove(dirfd(dir), name, bytes, why)) {
                MarkStuck(name);
                continue;
            }
            removed.push_back(name);
        }
        closedir(dir);
        return removed;
    }

    // Removes one entry, named in the log before anything of it goes: the
    // user's undo never loses an entry without a line, a daemon killed
    // meanwhile included. False when it stays whole under its name (it
    // could not be renamed). One whose removal fails part way is no entry
    // any more: what is left of it is not whole, and under its own name it
    // would pass for the whole copy of a folder (a folder whose copy is in
    // the trash then leaves its place for good). It stays as
    // ".removing-<entry>", out of the account, and the next start names it
    // and finishes it.
    bool Remove(int trashFolder, const std::string& name, std::uint64_t bytes, const char* why)
    {
        const std::string removing = std::string(RemovingPrefix) + name;
        if (renameat(trashFolder, name.c_str(), trashFolder, removing.c_str()) != 0)
            return false;
        {
            std::lock_guard<std::mutex> hold(lock);
            Drop(name);
        }
        if (log != nullptr)
            log->Write("trash: removing %s (%llu bytes) %s", name.c_str(), static_cast<unsigned long long>(bytes), why);
        // Test builds: named, and not yet removed.
        KADAssetHoldPoint("trash", "removing");
        if (!KADRemoveTreeAt(trashFolder, removing.c_str())) {
            if (log != nullptr)
                log->Write("trash: %s cannot be removed whole; what is left of it stays as %s until the next start",
                           name.c_str(), removing.c_str());
            return true;
        }
        if (log != nullptr)
            log->Write("trash: removed %s (%llu bytes) %s", name.c_str(), static_cast<unsigned long long>(bytes), why);
        return true;
    }

    // Whether the free space and the candidates from `from` on that can
    // still go reach `wanted`.
    bool CanReach(std::uint64_t wanted, const std::vector<std::string>& candidates, std::size_t from)
    {
        std::uint64_t room = FreeBytes(trash);
        for (std::size_t at = from; at < candidates.size() && room < wanted; ++at)
            room += RemovableBytesOf(candidates[at]);
        return room >= wanted;
    }

    // The limit in force: the live store is walked only when the trash
    // holds more than the smallest automatic limit, below which it is
    // within any limit the live store gives.
    std::uint64_t Limit()
    {
        std::uint64_t counted = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (limitBytes != 0)
                return limitBytes;
            counted = total;
        }
        if (counted <= SmallestAutomaticLimit)
            return SmallestAutomaticLimit;
        const auto now = std::chrono::steady_clock::now();
        if (!liveKnown || now - liveMeasured > LiveStoreAge) {
            liveBytes = KADTreeBytes(userDataRoot + "/local") + KADTreeBytes(userDataRoot + "/editing");
            liveMeasured = now;
            liveKnown = true;
        }
        return std::max(SmallestAutomaticLimit, 2 * liveBytes);
    }

    // What the keeper wants free: the smaller of 1 GiB and 5% of the disk.
    std::uint64_t WantedFree()
    {
        std::uint64_t disk = 0;
        FreeBytes(trash, &disk);
        return std::min(FreeSpaceWanted, disk / 100 * FreeSpacePercent);
    }

    // One pass of the keeper's own. Besides the limit and the free space
    // it always wants, the disk keeps room for one more folder as large as
    // the last moves brought in (the next edit of that asset needs as
    // much), though never at the cost of those folders themselves: a write
    // that finds no room makes its own (MakeRoom). What running requests
    // moved in stays while they run, and nothing goes for free space while
    // a folder is being copied in.
    // The number of entries removed.
    int Pass()
    {
        std::lock_guard<std::mutex> pass(passLock);
        Account();
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!sinceLastPass.empty()) {
                lastArrivals.swap(sinceLastPass);
                sinceLastPass.clear();
            }
            heldBack = !requestsMovedIn.empty();
        }
        // Most passes find the trash within bounds: the spared names and the
        // candidates, each the size of the trash or of a large install, are
        // gathered only for a trim that is due (passes come while installs
        // of thousands of assets move their old revisions in).
        const std::uint64_t wanted = WantedFree();
        const std::uint64_t limit = Limit();
        std::size_t removed = 0;
        if (!Within(limit, wanted, true))
            removed += Trim(limit, wanted, "to keep the trash within its limit and the disk's free space",
                            OldestFirst(SparedForPass(false)), true)
                           .size();
        std::uint64_t work = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            work = workBytes;
        }
        if (work > wanted && !Within(UINT64_MAX, work, true))
            removed +=
                Trim(UINT64_MAX, work, "to keep room for the next edit copy", OldestFirst(SparedForPass(true)), true)
                    .size();
        return static_cast<int>(removed);
    }

    // What a pass of the keeper leaves: what running requests moved in,
    // and with `lastMoves` the folders the last moves brought in.
    std::set<std::string> SparedForPass(bool lastMoves)
    {
        std::lock_guard<std::mutex> hold(lock);
        std::set<std::string> spared(requestsMovedIn.begin(), requestsMovedIn.end());
        if (lastMoves)
            spared.insert(lastArrivals.begin(), lastArrivals.end());
        return spared;
    }

    // A request or a copy that held a pass back ended: one more pass.
    void PassAgainIfHeldBack()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!heldBack)
                return;
            heldBack = false;
            pending = true;
        }
        wake.notify_all();
    }
};

KADTrashKeeper& KADTrashKeeper::Instance()
{
    static KADTrashKeeper* keeper = new KADTrashKeeper();
    return *keeper;
}

void KADTrashKeeper::Start(const std::string& userDataRoot, std::uint64_t limitBytes, KADDaemonLog* log,
                           std::function<void()> roomAppeared)
{
    if (state != nullptr)
        return;
    state = new State();
    state->userDataRoot = userDataRoot;
    state->trash = userDataRoot + "/trash";
    state->limitBytes = limitBytes;
    state->log = log;
    state->roomAppeared = std::move(roomAppeared);
    // The first pass measures the trash, which may already be past its
    // limit: it comes at once.
    state->pending = true;
    state->worker = std::thread([this] { Run(); });
}

void KADTrashKeeper::Stop()
{
    if (state == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(state->lock);
        state->stopping = true;
    }
    state->wake.notify_all();
    state->passEnded.notify_all();
    state->worker.join();
}

void KADTrashKeeper::Grew(const std::string& entryName, bool spare)
{
    if (state == nullptr || IsPartial(entryName))
        return;
    // A batch moves in for the request whose install it runs.
    KADTrashAccount& owner = movesFor != nullptr ? *movesFor : requestAccount;
    const bool spared = owner.depth > 0 && spare && owner.movedIn.insert(entryName).second;
    if (requestAccount.depth > 0 && !spare)
        requestAccount.leftovers.insert(entryName);
    {
        std::lock_guard<std::mutex> hold(state->lock);
        if (spared)
            state->requestsMovedIn.insert(entryName);
        state->arrived.push_back(entryName);
        state->pending = true;
    }
    state->wake.notify_all();
}

void KADTrashKeeper::RequestEnded(const std::set<std::string>& movedIn)
{
    if (state == nullptr || movedIn.empty())
        return;
    {
        std::lock_guard<std::mutex> hold(state->lock);
        for (const std::string& name : movedIn) {
            auto found = state->requestsMovedIn.find(name);
            if (found != state->requestsMovedIn.end())
                state->requestsMovedIn.erase(found);
        }
    }
    state->PassAgainIfHeldBack();
}

KADTrashKeeper::CopyInFlight::CopyInFlight()
{
    KADTrashKeeper& keeper = Instance();
    if (keeper.state == nullptr)
        return;
    std::lock_guard<std::mutex> hold(keeper.state->lock);
    ++keeper.state->copiesInFlight;
    ++keeper.state->copiesBegun;
    counted = true;
}

KADTrashKeeper::CopyInFlight::~CopyInFlight()
{
    KADTrashKeeper& keeper = Instance();
    // One begun before the keeper started is in no count.
    if (!counted)
        return;
    {
        std::lock_guard<std::mutex> hold(keeper.state->lock);
        if (--keeper.state->copiesInFlight > 0)
            return;
    }
    keeper.state->PassAgainIfHeldBack();
}

void KADTrashKeeper::AwaitPass()
{
    // The keeper itself moves folders into the trash (the backlog).
    if (state == nullptr || std::this_thread::get_id() == state->worker.get_id())
        return;
    std::unique_lock<std::mutex> hold(state->lock);
    // A pass already begun may have looked before the caller's change.
    const std::uint64_t wanted = state->passesBegun + 1;
    state->pending = true;
    state->wake.notify_all();
    state->passEnded.wait(hold, [&] { return state->passesEnded >= wanted || state->stopping; });
}

bool KADTrashKeeper::RemoveEntry(int trashFolder, const std::string& entryName, const char* why)
{
    // Before Start there is no log to name it in, and every entry is named
    // before anything of it goes.
    if (state == nullptr)
        return false;
    std::lock_guard<std::mutex> pass(state->passLock);
    std::uint64_t bytes = 0;
    bool known = false;
    {
        std::lock_guard<std::mutex> hold(state->lock);
        auto found = state->entries.find(entryName);
        known = found != state->entries.end();
        if (known)
            bytes = found->second.bytes;
    }
    struct stat top {};
    if (!known)
        KADMeasureTreeAt(trashFolder, entryName.c_str(), top, bytes);
    // As the keeper's own passes: one known not to go whole is left whole.
    if (!KADTreeCanBeRemovedAt(trashFolder, entryName.c_str())) {
        state->MarkStuck(entryName);
        return false;
    }
    return state->Remove(trashFolder, entryName, bytes, why);
}

bool KADTrashKeeper::SharesTheTrashDisk(const std::string& folder) const
{
    if (state == nullptr)
        return false;
    const std::string written = KADNearestFolder(folder);
    return !written.empty() && KADOnOneDisk(written, state->trash);
}

int KADTrashKeeper::MakeRoom(const std::string& folder, std::uint64_t bytes, const KUID& forAsset, Margin margin)
{
    if (!SharesTheTrashDisk(folder))
        return 0;
    std::lock_guard<std::mutex> pass(state->passLock);
    const std::uint64_t wanted = margin == Margin::Beside ? bytes + RecordingBytes : std::max(bytes, RecordingBytes);
    const std::uint64_t free = FreeBytes(state->trash);
    // The write failed, yet the room is there now: another pass or a copy
    // taken back freed it since.
    if (free >= wanted)
        return free == UINT64_MAX ? 0 : 1;
    state->Account();
    const bool inRequest = requestAccount.depth > 0;
    const std::set<std::string> spared = state->SparedForRequests();
    // What the request's own failed writes left goes first: the user never
    // had it.
    std::vector<std::string> ordered;
    std::set<std::string> later = spared;
    if (inRequest) {
        for (const std::string& name : requestAccount.leftovers)
            if (spared.count(name) == 0)
                ordered.push_back(name);
        later.insert(requestAccount.leftovers.begin(), requestAccount.leftovers.end());
    }
    for (std::string& name : state->OldestFirst(later))
        ordered.push_back(std::move(name));
    // Entries removed for a write that fails all the same are lost for
    // nothing: those that cannot be removed are left out, and none go
    // unless those that can make room enough.
    std::vector<std::string> candidates;
    std::uint64_t room = free;
    {
        DIR* dir = KADOpenFolderAt(AT_FDCWD, state->trash.c_str());
        if (dir == nullptr)
            return 0;
        for (const std::string& name : ordered) {
            if (room >= wanted)
                break;
            // Looked at afresh: one stuck before may have been freed since.
            const std::uint64_t entryBytes = state->RemovableBytesOf(name, true);
            if (entryBytes == 0)
                continue;
            const bool canGo = KADTreeCanBeRemovedAt(dirfd(dir), name.c_str());
            state->MarkStuck(name, !canGo);
            if (!canGo)
                continue;
            candidates.push_back(name);
            room += entryBytes;
        }
        closedir(dir);
    }
    if (room < wanted)
        return 0;
    // Test builds: counted, and nothing removed yet.
    KADAssetHoldPoint("trash", "room-counted");
    const std::string why =
        "to make room for a write of " + std::string(forAsset.ToTagString().c_str()) + " in " + folder;
    const std::vector<std::string> removed = state->Trim(UINT64_MAX, wanted, why.c_str(), candidates, false, true);
    // None removed: the room may have appeared since the count (a pass of
    // the keeper, a copy taken back), and the write is worth its try then.
    if (removed.empty()) {
        const std::uint64_t now = FreeBytes(state->trash);
        return now != UINT64_MAX && now >= wanted ? 1 : 0;
    }
    int theUsers = 0;
    for (const std::string& name : removed)
        if (!inRequest || requestAccount.leftovers.erase(name) == 0)
            ++theUsers;
    KADTrashRequest::Credit(theUsers);
    return static_cast<int>(removed.size());
}

std::uint64_t KADTrashKeeper::RemovableBytes(const std::string& folder)
{
    if (!SharesTheTrashDisk(folder))
        return 0;
    std::lock_guard<std::mutex> pass(state->passLock);
    state->Account();
    return state->BytesBut(state->SparedForRequests());
}

bool KADTrashKeeper::LeavesFreeWanted(const std::string& folder, std::uint64_t bytes)
{
    if (state == nullptr)
        return true;
    const std::uint64_t wanted = state->WantedFree();
    const std::uint64_t free = FreeBytes(state->trash);
    if (free == UINT64_MAX || (free > bytes && free - bytes >= wanted))
        return true;
    if (state->log != nullptr)
        state->log->Write("trash: %s waits for room: its copy (%llu bytes) would leave less free than the keeper keeps "
                          "(%llu bytes)",
                          folder.c_str(), static_cast<unsigned long long>(bytes),
                          static_cast<unsigned long long>(wanted));
    return false;
}

void KADTrashKeeper::Run()
{
    std::unique_lock<std::mutex> hold(state->lock);
    for (;;) {
        state->wake.wait(hold, [this] { return state->pending || state->stopping; });
        if (state->stopping)
            return;
        state->wake.wait_for(hold, Gather, [this] { return state->stopping; });
        if (state->stopping)
            return;
        state->pending = false;
        ++state->passesBegun;
        hold.unlock();
        if (state->Pass() > 0 && state->roomAppeared)
            state->roomAppeared();
        hold.lock();
        ++state->passesEnded;
        state->passEnded.notify_all();
    }
}

// Keeping the trash within its size limit and the disk's free space: the oldest entries go first.
#include "daemon/trash_keeper.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "daemon/folder_moves.h"
#include "daemon/trash_purge.h"
#include "soup/soup_handle.h"
#include "zel/pstring.h"

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t SmallestAutomaticLimit = 1024 * MiB;
// Free space counts as short below the smaller of 1 GiB and 5% of the disk.
constexpr std::uint64_t FreeSpaceWanted = 1024 * MiB;
constexpr std::uint64_t FreeSpacePercent = 5;
// A burst of changes is trimmed once, this long after its first move.
constexpr std::chrono::milliseconds Gather{500};
// The live store is walked again at most this often.
constexpr std::chrono::minutes LiveStoreAge{5};

std::uint64_t BytesAt(int parent, const char* name, int depth)
{
    struct stat info {};
    if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    std::uint64_t bytes = static_cast<std::uint64_t>(info.st_blocks) * 512;
    if (!S_ISDIR(info.st_mode) || depth > 256)
        return bytes;
    DIR* dir = KADOpenFolderAt(parent, name);
    if (dir == nullptr)
        return bytes;
    while (dirent* entry = readdir(dir)) {
        std::string_view child = entry->d_name;
        if (child != "." && child != "..")
            bytes += BytesAt(dirfd(dir), entry->d_name, depth + 1);
    }
    closedir(dir);
    return bytes;
}

std::uint64_t FreeBytes(const std::string& path, std::uint64_t& diskBytes)
{
    struct statvfs disk {};
    if (statvfs(path.c_str(), &disk) != 0) {
        diskBytes = 0;
        return UINT64_MAX;
    }
    diskBytes = static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize;
    return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

struct Entry {
    std::string name;
    std::int64_t time = 0;
    std::uint64_t bytes = 0;
    // Within one second, the order of the moves into the trash (a rename
    // changes the moved folder's change time).
    std::int64_t changedNs = 0;
};

}  // namespace

std::int64_t KADTrashLimitBytesFrom(const SoupHandle& config)
{
    std::int32_t megabytes = config.GetNamedTagAsInt(Zel::PString("trash-limit-mb"), 0);
    return megabytes > 0 ? static_cast<std::int64_t>(megabytes) * static_cast<std::int64_t>(MiB) : 0;
}

std::uint64_t KADTreeBytes(const std::string& path)
{
    return BytesAt(AT_FDCWD, path.c_str(), 0);
}

KADTrashTrimResult KADTrimTrash(const std::string& trashFolder, std::uint64_t limitBytes, std::uint64_t minFreeBytes)
{
    KADTrashTrimResult result;
    DIR* dir = KADOpenFolderAt(AT_FDCWD, trashFolder.c_str());
    if (dir == nullptr)
        return result;
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == ".." || name.starts_with(".partial-"))
            continue;
        struct stat info {};
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        Entry kept{std::string(name), KADTrashEntryTime(name, info.st_mtime), BytesAt(dirfd(dir), entry->d_name, 0),
                   static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
        total += kept.bytes;
        entries.push_back(std::move(kept));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.time != b.time)
            return a.time < b.time;
        return a.changedNs != b.changedNs ? a.changedNs < b.changedNs : a.name < b.name;
    });
    for (const Entry& entry : entries) {
        std::uint64_t disk = 0;
        const bool roomy = FreeBytes(trashFolder, disk) >= minFreeBytes;
        if (total <= limitBytes && roomy)
            break;
        if (KADRemoveTreeAt(dirfd(dir), entry.name.c_str())) {
            ++result.removed;
            total -= entry.bytes;
        } else {
            ++result.failed;
        }
    }
    closedir(dir);
    result.bytesLeft = total;
    return result;
}

struct KADTrashKeeper::State {
    std::mutex lock;
    std::condition_variable wake;
    std::string userDataRoot;
    std::uint64_t limitBytes = 0;
    bool pending = false;
    bool stopping = false;
    std::thread worker;
    std::uint64_t liveBytes = 0;
    std::chrono::steady_clock::time_point liveMeasured;
    bool liveKnown = false;
};

KADTrashKeeper& KADTrashKeeper::Instance()
{
    static KADTrashKeeper* keeper = new KADTrashKeeper();
    return *keeper;
}

void KADTrashKeeper::Start(const std::string& userDataRoot, std::uint64_t limitBytes)
{
    if (state != nullptr)
        return;
    state = new State();
    state->userDataRoot = userDataRoot;
    state->limitBytes = limitBytes;
    // The trash may already be past its limit: the first pass comes at once.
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
    state->worker.join();
}

void KADTrashKeeper::Grew()
{
    if (state == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(state->lock);
        state->pending = true;
    }
    state->wake.notify_all();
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
        std::uint64_t limit = state->limitBytes;
        const std::string root = state->userDataRoot;
        const auto now = std::chrono::steady_clock::now();
        const bool measure = limit == 0 && (!state->liveKnown || now - state->liveMeasured > LiveStoreAge);
        hold.unlock();
        if (measure) {
            std::uint64_t live = KADTreeBytes(root + "/local") + KADTreeBytes(root + "/editing");
            hold.lock();
            state->liveBytes = live;
            state->liveMeasured = now;
            state->liveKnown = true;
            hold.unlock();
        }
        if (limit == 0)
            limit = std::max(SmallestAutomaticLimit, 2 * state->liveBytes);
        std::uint64_t disk = 0;
        FreeBytes(root, disk);
        const std::uint64_t minFree = std::min(FreeSpaceWanted, disk / 100 * FreeSpacePercent);
        KADTrimTrash(root + "/trash", limit, minFree);
        hold.lock();
    }
}

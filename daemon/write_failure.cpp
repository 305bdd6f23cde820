// After a write of the store failed: making room for one more try, and telling a full disk from other failures.
#include "daemon/write_failure.h"

#include <cstdint>
#include <string>

#include "daemon/asset_store.h"
#include "daemon/disk_space.h"
#include "daemon/trash_keeper.h"

namespace {

// Below this a failed write is put down to the full disk: a copy or an index
// page needs more than the little that is left.
constexpr std::uint64_t NearlyFullBytes = 1024 * 1024;

bool IsNearlyFull(const std::string& folder)
{
    std::uint64_t free = 0;
    return KADFreeBytes(folder, free) && free < NearlyFullBytes;
}

}  // namespace

bool KADStoreDiskIsFull(const KADAssetStore& store)
{
    return IsNearlyFull(store.DatabasePath()) || IsNearlyFull(store.UserDataRoot());
}

bool KADMakeRoomToRetry(const KADAssetStore& store, const std::string& folder, std::uint64_t bytes)
{
    KADTrashKeeper& keeper = KADTrashKeeper::Instance();
    const bool forFolder = keeper.MakeRoom(folder, bytes);
    // The index may be what could not grow: it needs no more than a few pages.
    const bool forIndex = keeper.MakeRoom(store.DatabasePath(), 0);
    return forFolder || forIndex;
}

bool KADRowIsAsBefore(const KADAssetStore& store, const KUID& id, const std::optional<KADAssetRecord>& before)
{
    KADAssetRecord now;
    if (!store.Find(id, now))
        return !before;
    return before && now == *before;
}

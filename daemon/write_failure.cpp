// After a write of the store failed: making room for one more try, and telling a full disk from other failures.
#include "daemon/write_failure.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "daemon/asset_store.h"
#include "daemon/asset_store_replies.h"
#include "daemon/disk_space.h"
#include "daemon/store_connection.h"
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

bool KADIsNoRoomError(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

int KADMakeRoomToRetry(const KADAssetStore& store, const KUID& id, const std::string& folder, std::uint64_t bytes)
{
    KADTrashKeeper& keeper = KADTrashKeeper::Instance();
    const int forFolder = keeper.MakeRoom(folder, bytes, id);
    const std::string written = KADNearestFolder(folder);
    const std::string& index = store.DatabasePath();
    if (!written.empty() && KADOnOneDisk(written, index)) {
        if (forFolder > 0)
            return forFolder;
        // A write that fits with less than the index's margin still gets
        // its try, and none with less than it needs itself.
        return keeper.MakeRoom(index, bytes, id, KADTrashKeeper::Margin::Within);
    }
    // On a disk of its own the index may be what could not grow: it needs no
    // more than a few pages. The retry writes the folder too, so room for the
    // index alone would cost entries for a retry that fails all the same.
    std::uint64_t free = 0;
    if (!written.empty() && KADFreeBytes(written, free) && free < bytes)
        return forFolder;
    return forFolder + keeper.MakeRoom(index, 0, id);
}

void KADSendTrashRoomLine(KADRequestContext& context)
{
    const int removed = KADTrashRequest::Removed();
    if (removed <= 0)
        return;
    KADSendAssetLine(context, LineWarning, KADTrashRequest::Asset(),
                     removed == 1 ? "1 entry of the trash was removed to make room."
                                  : std::to_string(removed) + " entries of the trash were removed to make room.");
}

bool KADRowIsAsBefore(const KADAssetStore& store, const KUID& id, const std::optional<KADAssetRecord>& before)
{
    KADAssetRecord now;
    if (!store.Find(id, now))
        return !before;
    return before && now == *before;
}

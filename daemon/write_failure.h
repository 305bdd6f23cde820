// After a write of the store failed: making room for one more try, and telling a full disk from other failures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "daemon/asset_record.h"

class KADAssetStore;
struct KADRequestContext;

// Called after a write of the store (the index or an asset folder) failed:
// true when the file system of the index or of the user data has (almost)
// no room left, which is the cause the user can act on.
bool KADStoreDiskIsFull(const KADAssetStore& store);
// Whether a system error number means a disk (or the user's quota) had no
// room: only such a failure is worth making room for.
bool KADIsNoRoomError(int code);
// Called after a write of `bytes` into `folder` (or a write of the index)
// failed for want of room: when the trash is on that disk, its oldest
// entries (never one this request moved in) go until the write fits. The
// number that went: when any did, the write is worth one more try.
int KADMakeRoomToRetry(const KADAssetStore& store, const KUID& id, const std::string& folder, std::uint64_t bytes);
// The one warning line of a request for which trash entries were removed to
// make room (KADTrashRequest); nothing when none were.
void KADSendTrashRoomLine(KADRequestContext& context);
// True when the store's row of `id` is `before` (nullopt: there is none):
// a change that failed left nothing the next start would finish, so it may
// be tried again.
bool KADRowIsAsBefore(const KADAssetStore& store, const KUID& id, const std::optional<KADAssetRecord>& before);

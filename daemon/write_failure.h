// After a write of the store failed: making room for one more try, and telling a full disk from other failures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "daemon/asset_record.h"

class KADAssetStore;

// Called after a write of the store (the index or an asset folder) failed:
// true when the file system of the index or of the user data has (almost)
// no room left, which is the cause the user can act on.
bool KADStoreDiskIsFull(const KADAssetStore& store);
// Called after a write of `bytes` into `folder` (or a write of the index)
// failed: when that disk is short of room and the trash is on it, the
// trash's oldest entries go until the write fits. True when any went, so
// the write is worth one more try; false when room was not what it lacked.
bool KADMakeRoomToRetry(const KADAssetStore& store, const std::string& folder, std::uint64_t bytes);
// True when the store's row of `id` is `before` (nullopt: there is none):
// a change that failed left nothing the next start would finish, so it may
// be tried again.
bool KADRowIsAsBefore(const KADAssetStore& store, const KUID& id, const std::optional<KADAssetRecord>& before);

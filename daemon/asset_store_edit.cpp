// Edit copies: opening an asset for writing, and the new-asset edit folder.
#include "daemon/asset_store_edit.h"

#include <cerrno>
#include <ctime>
#include <functional>

#include "daemon/asset_folders.h"
#include "daemon/asset_store_journal.h"
#include "daemon/asset_store_rows.h"
#include "daemon/folder_trees.h"
#include "daemon/store_connection.h"
#include "daemon/store_test_points.h"
#include "daemon/trash_backlog.h"
#include "daemon/trash_keeper.h"
#include "daemon/write_failure.h"
#include "soup/soup_handle.h"
#include "soup/text_soup.h"

namespace {

// Runs a change that stages a new edit generation: fill(stagedLeafFolder)
// writes the content (errno set when it fails), the row becomes `updated`.
// `noRoom` tells a failure for want of room on a disk.
bool StageEditGeneration(KADAssetStore& store, KADStoreConnection& connection, KADAssetRecord& updated,
                         const std::function<bool(const std::string&, std::string&)>& fill, std::string* error,
                         bool* noRoom = nullptr)
{
    std::string reason;
    const std::string& root = store.UserDataRoot();
    KADAssetChange change;
    change.kind = "edit";
    change.id = updated.id;
    change.source = KADStagingFolder(root, "editing", updated.id, KADNewOperationTag());
    updated.editGeneration = KADNextEditGeneration(root, updated.id, updated.editGeneration);
    change.destination = KADEditGenerationFolder(root, updated.id, updated.editGeneration);
    std::int64_t journalId = KADBeginAssetChange(connection, change);
    if (journalId == 0) {
        if (noRoom != nullptr)
            *noRoom = connection.LastCallFoundTheIndexFull();
        if (error != nullptr)
            *error = "Unable to record the change in " + store.DatabasePath() +
                     "/index.sqlite: " + connection.LastError() + ".";
        return false;
    }
    // Written unflushed: the change flushes the whole staged tree, and the
    // folders above it, before it is recorded.
    if (!fill(change.source + "/" + updated.leaf, reason)) {
        if (noRoom != nullptr)
            *noRoom = KADIsNoRoomError(errno);
        store.AbandonChange(connection, journalId, change);
        if (error != nullptr)
            *error = reason.empty() ? "Unable to write " + change.source + "." : reason;
        return false;
    }
    updated.flags |= AssetOpenForEdit;
    KADChangeResult result =
        store.CommitChange(connection, journalId, change, [&] { return KADSaveAssetRow(connection, updated); });
    if (!result.done && error != nullptr)
        *error = result.error;
    if (noRoom != nullptr)
        *noRoom = result.noRoom;
    return result.done;
}

// After an edit copy found no room: true when any was made.
bool RoomMade(KADAssetStore& store, KADStoreConnection& connection, const KUID& id, std::uint64_t bytes)
{
    const bool movedAway = KADTrashBacklog::Instance().Retry(&connection, true);
    return KADMakeRoomToRetry(store, id, store.UserDataRoot() + "/editing", bytes) > 0 || movedAway;
}

}  // namespace

bool KADWriteConfigText(const std::string& path, const SoupHandle& config, KADFlush flush)
{
    std::string text;
    AppendTextSoup(config, text);
    return KADWriteFileSynced(path, text.data(), text.size(), flush);
}

namespace {

// An edit folder seeded with a config holding "kuid" and "username", for
// an asset without a committed revision; the row becomes `updated`.
bool SeedEditOnlyFolder(KADAssetStore& store, KADStoreConnection& connection, KADAssetRecord& updated,
                        const std::string& displayName, std::string* error)
{
    SoupHandle config;
    config.SetNamedTagKUID(Zel::PString("kuid"), updated.id);
    if (!displayName.empty())
        config.SetNamedTag(Zel::PString("username"), displayName.c_str());
    auto fill = [&](const std::string& leafFolder, std::string& reason) {
        if (KADMakeFolders(leafFolder) && KADWriteConfigText(leafFolder + "/config.txt", config, KADFlush::Later))
            return true;
        reason = KADSystemError("Unable to write " + leafFolder + "/config.txt", errno);
        return false;
    };
    updated.flags |= AssetEditOnly;
    updated.leaf = KADAssetKey(updated.id);
    return StageEditGeneration(store, connection, updated, fill, error);
}

}  // namespace

bool KADEnsureEditCopy(KADAssetStore& store, KADStoreConnection& connection, KADAssetRecord& record, std::string* error)
{
    if (record.Has(AssetOpenForEdit))
        return true;
    if (record.Has(AssetBuiltin))
        return false;
    // Room may have appeared for folders earlier changes left waiting.
    KADTrashBacklog::Instance().Retry(&connection, false);
    KADAssetRecord updated = record;
    std::string committed = KADCommittedFolder(store.UserDataRoot(), record);
    if (committed.empty()) {
        // Known without a folder of its own (a content-service asset whose
        // folder is gone): opened like a new asset, so that an archive
        // install can bring it back; the row keeps what it knows.
        if (record.Has(AssetInstalled) || !SeedEditOnlyFolder(store, connection, updated, record.name, error))
            return false;
        record = updated;
        return true;
    }
    auto copy = [&](const std::string& leafFolder, std::string& reason) {
        const bool copied = KADCopyTree(committed, leafFolder, &reason, KADFlush::Later);
        const int code = errno;
        // The disk holds what the copy wrote, whether it fit or not.
        if (KADKeeperPassPoint("edit", "filled"))
            KADTrashKeeper::Instance().AwaitPass();
        errno = code;  // why the copy failed, for the change to tell
        return copied;
    };
    // Test builds: the keeper's passes run out, then the edit is held, before
    // its copy writes (a test fills the disk there, which no pass of the
    // keeper then takes room for before the edit makes its own).
    if (KADKeeperPassPoint("edit", "copy"))
        KADTrashKeeper::Instance().AwaitPass();
    KADAssetHoldPoint("edit", "copy");
    bool staged = false;
    {
        // Until the copy is in place or taken back, the room it takes is the
        // edit's to ask for (it makes its own and says so): the keeper
        // trimming for it would take entries for nothing when it fails.
        KADTrashKeeper::CopyInFlight copying;
        bool noRoom = false;
        staged = StageEditGeneration(store, connection, updated, copy, error, &noRoom);
        // A copy the disk had no room for: the folders of earlier changes
        // still waiting for the trash leave first (the edit disk fills with
        // them when the trash's disk had no room), then the trash gives way,
        // once. Only a change that left the asset as it was is tried again.
        if (!staged && noRoom && KADRowIsAsBefore(store, record.id, record) &&
            RoomMade(store, connection, record.id, KADCopiedTreeBytes(committed, store.UserDataRoot() + "/editing"))) {
            updated = record;
            if (error != nullptr)
                error->clear();
            staged = StageEditGeneration(store, connection, updated, copy, error);
        }
    }
    if (!staged)
        return false;
    record = updated;
    return true;
}

bool KADCreateEditOnlyAsset(KADAssetStore& store, KADStoreConnection& connection, const KUID& id,
                            const std::string& displayName, KADAssetRecord& record, std::string* error)
{
    KADAssetRecord created;
    created.id = id;
    created.name = displayName;
    created.authorId = id.user;
    created.modifiedTime = static_cast<std::int64_t>(std::time(nullptr));
    if (!SeedEditOnlyFolder(store, connection, created, displayName, error))
        return false;
    record = created;
    return true;
}

// Committing an asset's edit copy: the next committed revision, after its texture sources are converted.
#include "daemon/asset_commit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <mutex>

#include "daemon/asset_folders.h"
#include "daemon/asset_skipped_files.h"
#include "daemon/asset_store.h"
#include "daemon/asset_store_journal.h"
#include "daemon/asset_store_metadata.h"
#include "daemon/asset_store_replies.h"
#include "daemon/asset_store_rows.h"
#include "daemon/commit_texture_conversion.h"
#include "daemon/disk_space.h"
#include "daemon/folder_moves.h"
#include "daemon/folder_trees.h"
#include "daemon/request_context.h"
#include "daemon/store_connection.h"
#include "daemon/trash_backlog.h"
#include "daemon/write_failure.h"
#include "soup/soup_handle.h"
#include "platform/folders.h"

namespace {

// Commit flag: the caller verified the asset's signature, so the result is
// not "locally modified".
constexpr std::int32_t CommitSignatureVerified = 4;
// Commit flag: commit the textures as they are, without converting them.
constexpr std::int32_t CommitSkipTextureConversion = 8;

// The edit config must name the asset. One that names no asset at all is
// refused like one that names another: text that reads as no config (or
// one whose "kuid" the user removed) would otherwise be committed with the
// id put in, and the asset would lose its kind, category and name.
bool CheckEditConfig(KADRequestContext& context, const std::string& editFolder, const KUID& id, SoupHandle& config)
{
    std::string error;
    std::string warning;
    if (!KADLoadFolderConfig(editFolder, config, error, &warning)) {
        KADSendAssetLine(context, LineError, id, "Unable to commit asset: " + error);
        return false;
    }
    if (!warning.empty())
        KADSendAssetLine(context, LineWarning, id, warning);
    KUID named = config.GetNamedTagAsKUID(Zel::PString("kuid"), NullKUID);
    if (named == id)
        return true;
    if (named.IsNull()) {
        KADSendAssetLine(context, LineError, id,
                         "Unable to commit asset: its config cannot be read or names no asset id (\"kuid\").");
        return false;
    }
    KADSendAssetLine(context, LineError, id,
                     "Unable to commit asset: its config names another asset id " + KADAssetText(named) + ".");
    return false;
}

// The room a commit needs besides the index: when the edit folder lies on
// another file system than the committed revisions, its copy beside its
// revision (a rename writes nothing). Its second copy, into the trash as
// it leaves, is not asked for: that one may wait for room in the trash's
// backlog, while asking room for both would have the trash give nothing
// where it could give room for the revision.
std::uint64_t CopiedBytes(const std::string& userDataRoot, const std::string& editFolder)
{
    if (KADOnOneDisk(editFolder, userDataRoot + "/local"))
        return 0;
    return KADCopiedTreeBytes(editFolder, userDataRoot + "/local");
}

// What a user put in the edit copy's generation folder beside the asset
// folder (a "backup" or "textures" folder) is no part of the asset: a
// revision holding it would be a folder of two assets. It is not committed
// and stays where it is; the user is told, since it is not in the store.
void TellWhatLiesBeside(KADRequestContext& context, const KUID& id, const std::string& editFolder)
{
    const std::string generation = Platform::ParentFolder(editFolder);
    const std::string leaf = editFolder.substr(generation.size() + 1);
    for (const std::string& name : KADFolderEntries(generation)) {
        if (name != leaf)
            KADSendAssetLine(context, LineWarning, id,
                             generation + "/" + name +
                                 " lies beside the asset folder and is no part of the asset: it was not "
                                 "committed and is left where it is.");
    }
}

// After a commit only the asset folder left its generation folder: the
// generation folder goes when nothing else is in it. A revision folder made
// for a commit that failed goes too (rmdir takes only empty folders).
void RemoveEmptyCommitFolders(const std::string& root, const KUID& id, const KADAssetChange& change)
{
    rmdir(Platform::ParentFolder(change.source).c_str());
    rmdir(Platform::ParentFolder(change.destination).c_str());
    KADRemoveEmptyAssetFolders(root, id);
}

}  // namespace

bool KADCommitEditCopy(KADRequestContext& context, const KUID& id, std::int32_t flags, bool& replaced)
{
    KADAssetStore& store = KADAssetStore::Get(context);
    bool committed = false;
    replaced = false;
    // Texture sources are converted by a command host first, outside the
    // change lock: a conversion may take minutes. A failed one fails the
    // commit and the asset stays open for edit.
    bool texturesConverted = true;
    std::int32_t convertedGeneration = -1;
    KADAssetRecord edited;
    if (KADCanChangeStore(context) && (flags & CommitSkipTextureConversion) == 0 && store.Find(id, edited) &&
        edited.Has(AssetOpenForEdit)) {
        std::string editFolder = KADEditFolder(store.UserDataRoot(), edited);
        if (KADHasTextureSources(editFolder)) {
            texturesConverted = KADConvertEditTextures(context, edited.id, store.UserDataRoot(), editFolder);
            convertedGeneration = edited.editGeneration;
        }
    }
    if (KADCanChangeStore(context) && texturesConverted) {
        std::unique_lock<std::mutex> hold = store.LockForChange();
        KADAssetRecord record;
        SoupHandle config;
        const std::string& root = store.UserDataRoot();
        if (!store.Find(id, record) || !record.Has(AssetOpenForEdit)) {
            KADSendAssetLine(context, LineError, id, "Unable to commit asset: it is not open for edit.");
        } else if (convertedGeneration >= 0 && record.editGeneration != convertedGeneration) {
            KADSendAssetLine(context, LineError, id,
                             "Unable to commit asset: its edit copy changed while its textures were converted.");
        } else if (CheckEditConfig(context, KADEditFolder(root, record), record.id, config)) {
            // The edit copy becomes the revision by a rename: what an
            // install from a folder would not copy must not come in this way.
            KADSendSkippedLines(context, record.id, KADRemoveIrregularEntries(KADEditFolder(root, record)),
                                KADSkipContext::FolderInstall);
            // The store keeps names that differ only in letter case; an
            // archive made of the asset cannot carry both.
            KADSendSkippedLines(context, record.id, KADFindCaseTwins(KADEditFolder(root, record)),
                                KADSkipContext::FolderInstall);
            KADStoreConnection& connection = *context.store;
            KADAssetRecord updated = record;
            updated.revision = KADNextRevision(root, record.id, record.revision);
            // Only the asset folder moves into the new revision.
            TellWhatLiesBeside(context, record.id, KADEditFolder(root, record));
            KADAssetChange change;
            change.kind = "commit";
            change.id = record.id;
            change.source = KADEditFolder(root, record);
            // The revision folder may not be there yet: room is made on the disk of the folder that holds it.
            const std::string revisionFolder = KADRevisionFolder(root, record.id, updated.revision);
            change.destination = revisionFolder + "/" + record.leaf;
            replaced = record.Has(AssetInstalled) && record.revision > 0;
            std::vector<std::string> leavingWith;
            if (replaced) {
                change.old.push_back(KADRevisionFolder(root, record.id, record.revision));
                leavingWith = KADLeavesWithRevisionLines(change.old.back(), record.leaf);
            }
            updated.flags |= AssetInstalled;
            // The committed edit copy's config was just read; an unreadable
            // earlier revision no longer makes the asset faulty.
            updated.flags &= ~(AssetOpenForEdit | AssetEditOnly | AssetModified | AssetUnreadable);
            if ((flags & CommitSignatureVerified) == 0)
                updated.flags |= AssetModified;
            KADDeriveAssetMetadata(config, updated);
            std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
            updated.modifiedTime = now;
            if (updated.installedTime == 0)
                updated.installedTime = now;
            auto save = [&] { return KADSaveAssetRow(connection, updated); };
            // Room may have appeared for folders earlier changes left waiting.
            KADTrashBacklog::Instance().Retry(&connection, false);
            KADChangeResult result = store.CommitChange(connection, 0, change, save);
            // A commit the disk had no room for: the trash gives way, once.
            // Only a change that left the asset as it was is tried again.
            if (!result.done && result.noRoom && KADRowIsAsBefore(store, record.id, record) &&
                KADMakeRoomToRetry(store, record.id, Platform::ParentFolder(revisionFolder),
                                   CopiedBytes(root, change.source)) > 0)
                result = store.CommitChange(connection, 0, change, save);
            KADSendChangeLines(context, record.id, result, "Unable to commit asset: ");
            committed = result.done;
            // Said only of a revision that is in the trash.
            if (committed && replaced &&
                std::find(result.notInTrash.begin(), result.notInTrash.end(), change.old.back()) ==
                    result.notInTrash.end())
                for (const std::string& line : leavingWith)
                    KADSendAssetLine(context, LineWarning, record.id, line);
            if (!committed)
                replaced = false;
            RemoveEmptyCommitFolders(root, record.id, change);
        }
    }
    return committed;
}

// Moving the store's folders: renames that may cross file systems, the trash, and removing asset folders left empty.
#include "daemon/folder_moves.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "daemon/asset_folders.h"
#include "daemon/folder_trees.h"
#include "daemon/store_test_points.h"
#include "daemon/trash_keeper.h"
#include "daemon/write_failure.h"
#include "platform/folders.h"

namespace {

// A name in the trash that nothing holds yet.
std::string FreeTrashName(const std::string& trash, const KUID& id)
{
    std::string base = trash + "/" + KADAssetKey(id) + "-" + KADNewOperationTag();
    std::string target = base;
    struct stat info {};
    for (int n = 1; lstat(target.c_str(), &info) == 0; ++n)
        target = base + "-" + std::to_string(n);
    return target;
}

// Every entry of the trash holds the asset folder, as a revision or an edit
// copy's generation folder does; a folder that is the asset folder itself
// (<store>/<asset>/<revision or generation>/<folder>: an edit copy set aside
// by a commit, a commit's staged copy) goes into one of its own, named after
// the asset folder it was (the asset's key where its name does not say).
// Empty for a folder that holds the asset folder.
std::string AssetFolderName(const std::string& userDataRoot, const KUID& id, const std::string& path)
{
    if (path.size() <= userDataRoot.size() + 1 || path.compare(0, userDataRoot.size() + 1, userDataRoot + "/") != 0)
        return std::string();
    const std::string below = path.substr(userDataRoot.size() + 1);
    if (std::count(below.begin(), below.end(), '/') != 3)
        return std::string();
    const std::string name = KADStagedFolderName(Platform::LeafName(path));
    return name.empty() ? KADAssetKey(id) : name;
}

// The folder lies on another file system than the trash: a whole, flushed
// copy goes in first, under a hidden name that becomes the entry's name
// only once it is complete; then the folder leaves its place. With
// `inner`, the copy goes into a folder of that name in the entry.
bool CopyIntoTrash(const KUID& id, const std::string& path, const std::string& trash, const std::string& target,
                   const std::string& inner, std::string* error, bool makeRoom, KADTrashMiss& miss)
{
    std::string partial = trash + "/.partial-" + Platform::LeafName(target);
    const std::string copy = inner.empty() ? partial : partial + "/" + inner;
    std::string reason;
    auto copyWhole = [&] {
        if (!KADCopyTree(path, copy, &reason))
            return false;
        if (inner.empty() || Platform::SyncFolder(partial))
            return true;
        reason = KADSystemError("Unable to write " + partial, errno);
        return false;
    };
    bool copied = copyWhole();
    int code = copied ? 0 : errno;
    if (!copied) {
        // What the copy wrote fills the disk until it is taken back.
        if (KADKeeperPassPoint("trash", "copy-failed"))
            KADTrashKeeper::Instance().AwaitPass();
        KADRemoveTree(partial);
        // The folder's second copy (an edit copy on a disk of its own
        // leaving after its commit) may find the room its first took: the
        // oldest entries give way, once, as for any write of the store.
        if (makeRoom && KADIsNoRoomError(code) &&
            KADTrashKeeper::Instance().MakeRoom(trash, KADCopiedTreeBytes(path, trash), id) > 0) {
            copied = copyWhole();
            code = copied ? 0 : errno;
            if (!copied)
                KADRemoveTree(partial);
        }
    }
    if (!copied) {
        miss.noRoom = KADIsNoRoomError(code);
        if (error != nullptr)
            *error = reason;
        return false;
    }
    // Test builds: the copy is whole and still partial, its room taken.
    KADAssetHoldPoint("trash", "copy-in-flight");
    if (!KADRenameFolder(partial, target, reason)) {
        miss.noRoom = KADIsNoRoomError(errno);
        KADRemoveTree(partial);
        if (error != nullptr)
            *error = reason;
        return false;
    }
    KADAssetCrashPoint("trash", "copied");
    // From here on the copy is the folder's entry: a later try only removes
    // the folder, never copies it again.
    miss.copy = target;
    return KADRemoveCopiedFolder(path, target, error);
}

// Flushes the folders a rename changed; false with the first one that
// failed (errno set).
bool FlushParents(const std::string& from, const std::string& to, std::string& failed)
{
    std::string source = Platform::ParentFolder(from);
    std::string target = Platform::ParentFolder(to);
    if (KADAssetFaultPoint("folder", "flush")) {
        failed = source;
        errno = EIO;
        return false;
    }
    if (!Platform::SyncFolder(source)) {
        failed = source;
        return false;
    }
    // A rename inside one folder: that folder once.
    if (target != source && !Platform::SyncFolder(target)) {
        failed = target;
        return false;
    }
    return true;
}

}  // namespace

bool KADRenameFolder(const std::string& from, const std::string& to, std::string& error, KADFlush flush)
{
    if (rename(from.c_str(), to.c_str()) != 0) {
        int code = errno;
        error = KADSystemError("Unable to move " + from + " to " + to, code);
        errno = code;
        return false;
    }
    if (flush == KADFlush::Later)
        return true;
    std::string unflushed;
    if (!FlushParents(from, to, unflushed)) {
        // The caller records what it does on the strength of this move, so
        // a move that may not survive a power loss is no move: it goes back
        // and the caller fails as it would had the rename failed. Should it
        // not go back, the folder is in its new place and the caller's
        // records must say so: the move stands, as it did before the check.
        const int code = errno;
        if (rename(to.c_str(), from.c_str()) != 0)
            return true;
        std::string ignored;
        FlushParents(to, from, ignored);
        error = KADSystemError("Unable to flush " + unflushed + " after moving " + from + " to " + to, code);
        errno = code;
        return false;
    }
    return true;
}

namespace {

// A trash made just now is in the user-data folder for good before anything
// moves into it: a power loss would otherwise take the trash, and what was
// moved into it, away. When that cannot be made sure of, the trash goes
// again, so the next move makes it, and flushes it, afresh.
bool FlushNewTrash(const std::string& userDataRoot, const std::string& trash, std::string* error)
{
    int code = EIO;
    if (!KADAssetFaultPoint("trash", "flush")) {
        if (Platform::SyncFolder(userDataRoot))
            return true;
        code = errno;
    }
    rmdir(trash.c_str());
    if (error != nullptr)
        *error = KADSystemError("Unable to flush " + userDataRoot + " after creating " + trash, code);
    errno = code;
    return false;
}

// The entry's own folder, for a folder that goes in as its asset folder:
// made, and flushed into the trash, before the folder moves in.
bool MakeEntryFolder(const std::string& trash, const std::string& target, std::string& reason)
{
    if (mkdir(target.c_str(), 0755) != 0) {
        reason = KADSystemError("Unable to create " + target, errno);
        return false;
    }
    if (Platform::SyncFolder(trash))
        return true;
    const int code = errno;
    rmdir(target.c_str());
    reason = KADSystemError("Unable to flush " + trash + " after creating " + target, code);
    errno = code;
    return false;
}

// `spare`: the folder was the user's, and the request moving it never
// removes it to make room; only what a failed write staged is not.
bool MoveToTrash(const std::string& userDataRoot, const KUID& id, const std::string& path, std::string* error,
                 bool makeRoom, KADTrashMiss& miss, bool spare)
{
    struct stat info {};
    if (path.empty() || lstat(path.c_str(), &info) != 0)
        return true;
    std::string trash = userDataRoot + "/trash";
    struct stat trashInfo {};
    const bool trashIsNew = lstat(trash.c_str(), &trashInfo) != 0;
    if (!KADMakeFolders(trash)) {
        miss.noRoom = KADIsNoRoomError(errno);
        if (error != nullptr)
            *error = KADSystemError("Unable to create " + trash, errno);
        return false;
    }
    if (trashIsNew && !FlushNewTrash(userDataRoot, trash, error))
        return false;
    std::string target = FreeTrashName(trash, id);
    const std::string inner = AssetFolderName(userDataRoot, id, path);
    std::string reason;
    if (!inner.empty() && !MakeEntryFolder(trash, target, reason)) {
        miss.noRoom = KADIsNoRoomError(errno);
        if (error != nullptr)
            *error = reason;
        return false;
    }
    // Test builds: the entry is there, still empty, when the keeper looks.
    if (!inner.empty() && KADKeeperPassPoint("trash", "entry-made"))
        KADTrashKeeper::Instance().AwaitPass();
    if (KADRenameFolder(path, inner.empty() ? target : target + "/" + inner, reason)) {
        KADTrashKeeper::Instance().Grew(Platform::LeafName(target), spare);
        if (KADKeeperPassPoint("trash", "moved"))
            KADTrashKeeper::Instance().AwaitPass();
        return true;
    }
    const int code = errno;
    if (!inner.empty())
        rmdir(target.c_str());
    if (code == EXDEV) {
        bool moved = false;
        {
            KADTrashKeeper::CopyInFlight copying;
            moved = CopyIntoTrash(id, path, trash, target, inner, error, makeRoom, miss);
        }
        // A copy that failed after it was whole is in the trash all the same.
        if (moved || !miss.copy.empty())
            KADTrashKeeper::Instance().Grew(Platform::LeafName(target), spare);
        return moved;
    }
    miss.noRoom = KADIsNoRoomError(code);
    if (error != nullptr)
        *error = reason;
    return false;
}

}  // namespace

bool KADMoveToTrash(const std::string& userDataRoot, const KUID& id, const std::string& path, std::string* error,
                    bool makeRoom, KADTrashMiss* missed)
{
    KADTrashMiss miss;
    miss.folder = path;
    const bool moved = MoveToTrash(userDataRoot, id, path, error, makeRoom, miss, true);
    if (missed != nullptr)
        *missed = moved ? KADTrashMiss() : miss;
    return moved;
}

bool KADRemoveCopiedFolder(const std::string& path, const std::string& copy, std::string* error)
{
    std::string failed;
    if (KADRemoveTree(path, &failed)) {
        Platform::SyncFolder(Platform::ParentFolder(path));
        return true;
    }
    if (error != nullptr)
        *error = KADSystemError("Unable to remove " + failed + " after copying " + path + " to " + copy, errno);
    return false;
}

bool KADFinishMoveToTrash(const std::string& userDataRoot, const KUID& id, KADTrashMiss& miss, bool makeRoom,
                          std::string* error, bool* earlierCopyGone)
{
    struct stat info {};
    if (earlierCopyGone != nullptr)
        *earlierCopyGone = false;
    if (lstat(miss.folder.c_str(), &info) != 0)
        return true;
    if (!miss.copy.empty()) {
        if (lstat(miss.copy.c_str(), &info) == 0)
            return KADRemoveCopiedFolder(miss.folder, miss.copy, error);
        // Removing the folder now would lose it for good.
        if (earlierCopyGone != nullptr)
            *earlierCopyGone = true;
    }
    const std::string folder = miss.folder;
    return KADMoveToTrash(userDataRoot, id, folder, error, makeRoom, &miss);
}

bool KADDiscardStagedContent(const std::string& userDataRoot, const KUID& id, const std::string& path)
{
    struct stat info {};
    if (path.empty() || lstat(path.c_str(), &info) != 0)
        return true;
    const bool staged = KADIsStagingFolder(path);
    if (staged && KADRemoveTree(path)) {
        Platform::SyncFolder(Platform::ParentFolder(path));
        return true;
    }
    KADTrashMiss miss;
    miss.folder = path;
    return MoveToTrash(userDataRoot, id, path, nullptr, true, miss, !staged);
}

namespace {

void RemoveIfEmpty(const std::string& folder)
{
    if (rmdir(folder.c_str()) == 0)
        Platform::SyncFolder(Platform::ParentFolder(folder));
}

}  // namespace

void KADRemoveEmptyAssetFolders(const std::string& userDataRoot, const KUID& id)
{
    RemoveIfEmpty(userDataRoot + "/local/" + KADAssetKey(id));
    KADRemoveEmptyEditingFolder(userDataRoot, id);
}

void KADRemoveEmptyEditingFolder(const std::string& userDataRoot, const KUID& id)
{
    // A generation folder whose edit copy left (committed, or set aside and
    // then moved into the trash by a later try) is no edit copy.
    const std::string folder = userDataRoot + "/editing/" + KADAssetKey(id);
    std::int32_t generation = 0;
    for (const std::string& name : KADFolderEntries(folder))
        if (KADParseNumberedFolder(name, 'e', generation))
            RemoveIfEmpty(folder + "/" + name);
    RemoveIfEmpty(folder);
}

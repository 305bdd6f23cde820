// Moving the store's folders: renames that may cross file systems, the trash, and removing asset folders left empty.
#pragma once

#include <string>

#include "daemon/asset_folders.h"
#include "daemon/trash_miss.h"
#include "kuid/kuid.h"

// Renames a folder and flushes both parents. False with the reason when it
// did not move (errno is kept for the caller: EXDEV means "another file
// system"); a move whose parents cannot be flushed is moved back and fails
// too. With KADFlush::Later the caller flushes the parents (a batch
// flushes all its renames at once).
bool KADRenameFolder(const std::string& from, const std::string& to, std::string& error,
                     KADFlush flush = KADFlush::EachFile);
// Moves the folder into <root>/trash/<kk>-<unixtime>-<tag>[-n]; nothing is
// ever deleted outright. A folder on another file system than the trash is
// copied in (under a hidden name until the copy is whole and flushed) and
// only then removed from its place; a copy the trash's disk has no room for
// takes it from the oldest entries and is tried once more, like any write
// of the store (unless `makeRoom` is false: it then waits for room). True
// when the folder is gone from its place (or was not there); false with
// the reason otherwise, and in `miss` (when given) what is left to do.
bool KADMoveToTrash(const std::string& userDataRoot, const KUID& id, const std::string& path,
                    std::string* error = nullptr, bool makeRoom = true, KADTrashMiss* miss = nullptr);
// The folder leaves its place after its whole copy (`copy`) went into the
// trash. A folder that cannot go (a file in it that may not be removed) is
// told by the file and its own error; the copy stays the folder's entry.
bool KADRemoveCopiedFolder(const std::string& path, const std::string& copy, std::string* error);
// Tries again what a move into the trash left to do: a folder whose whole
// copy is still in the trash is only removed from its place; one whose copy
// is gone from it (trimmed, or removed by hand) is the only copy left, and
// moves as KADMoveToTrash does, as a new entry. True when the folder is gone
// from its place; `miss` is updated, `error` (when given) says why not, and
// `earlierCopyGone` (when given) whether the copy it had was gone.
bool KADFinishMoveToTrash(const std::string& userDataRoot, const KUID& id, KADTrashMiss& miss, bool makeRoom,
                          std::string* error = nullptr, bool* earlierCopyGone = nullptr);
// Removes for good a folder a write that failed staged, which holds only
// what that write made (extracted or copied content, never the only copy of
// the user's): in the trash it would take the room of the user's entries
// and count against its limit. One that cannot be removed whole goes into
// the trash as any other folder, and so does a folder not named as staged
// (KADIsStagingFolder): what is removed for good is never guessed from the
// folders above it. True when it is gone from its place.
bool KADDiscardStagedContent(const std::string& userDataRoot, const KUID& id, const std::string& path);
// Removes the asset's folders under local/ and editing/ when they are empty,
// as the last change of the asset leaves them, and its empty edit
// generation folders.
void KADRemoveEmptyAssetFolders(const std::string& userDataRoot, const KUID& id);
// The same under editing/ alone: after an install, the asset's folder under
// local/ holds the new revision.
void KADRemoveEmptyEditingFolder(const std::string& userDataRoot, const KUID& id);

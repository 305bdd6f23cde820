// Installing assets as new committed revisions: from a folder (39) or archive entries (40), one batch at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "daemon/asset_store.h"
#include "soup/soup_handle.h"

class FreeSpaceAllowance;
class KADStoreConnection;
struct KADRequestContext;
struct KADTrashAccount;

// What the installs of one batch may write on the disk they are staged on,
// measured once for the batch: the bytes kept free there for the index, and
// the allowance every install's files draw on (one look at the disk's free
// space serves many small assets).
struct KADInstallRoom {
    std::uint64_t keepFree = 0;
    FreeSpaceAllowance* allowance = nullptr;  // null when nothing is kept free
};

// The bytes an install leaves free on the disk its new revisions are staged
// on: the index's spare room when the index shares that disk, else none.
std::uint64_t KADInstallKeptFreeBytes(const KADAssetStore& store);
// The folder new revisions are staged below, or the nearest one above it
// that is there.
std::string KADInstallStagingTarget(const KADAssetStore& store);

struct KADInstallRequest {
    KUID id;
    SoupHandle config;  // the config the new revision holds
    // Besides "installed"; read once `fill` has run, which may settle them
    // (what an archive's signature decides is known only then).
    std::uint32_t setFlags = 0;
    std::uint32_t clearFlags = 0;
    // Writes the asset's files into the (fresh) folder without flushing
    // them (KADFlush::Later): the batch makes them durable together with
    // the other assets' files. They leave `room.keepFree` free, drawing on
    // the batch's allowance. False with a reason, and errno ENOSPC or
    // EDQUOT when it stopped for want of room (the one failure the batch
    // makes room for and tries again).
    std::function<bool(const std::string& leafFolder, const KADInstallRoom& room, std::string& error)> fill;
    // Asked only after a write found no room, before any room is made for
    // one more try: about the bytes `fill` writes, or false with why the
    // content cannot be installed whatever the room (a damaged payload a
    // full disk kept `fill` from reaching).
    std::function<bool(std::uint64_t& bytes, std::string& error)> measure;
    // The request the install is for (KADTrashRequest::Current): what its
    // install moves into the trash is that request's, whichever request's
    // thread runs the batch. Null: the thread's own.
    KADTrashAccount* trash = nullptr;
};

// What became of one install of a batch.
struct KADInstallOutcome {
    bool installed = false;
    bool replaced = false;  // an installed revision was replaced
    std::string error;      // why it was not installed (a sentence)
    // Lines for the user about an installed asset, in order (an open edit
    // copy moved to the trash, a replaced folder left for later).
    std::vector<std::string> warnings;
    // Trash entries removed to make room while its batch ran.
    int trashRemoved = 0;
};

// Installs the requests as one batch (several, where one asset comes more
// than once: the later install then replaces the earlier). Each asset is
// staged beside its destination; one flush covers the files of all (a few
// assets flush their own files, more flush the file systems they lie on);
// one index transaction records every intent and row; then each folder is
// renamed into place and replaced folders go to the trash. Installs that
// stopped for want of room go once more after the trash made room for
// them (KADMakeRoomToRetry). An outcome says
// installed only once the asset survives a crash: its files are flushed
// and its intent recorded, so the next start redoes a rename a crash lost
// (the journal row stays until a later batch's flush covers the rename).
// Outcomes are in the order of the requests.
std::vector<KADInstallOutcome> KADInstallAssets(KADAssetStore& store, KADStoreConnection& connection,
                                                const std::vector<const KADInstallRequest*>& requests);

// One install (39): joins the requests of other connections that arrive
// meanwhile in one batch, sends its warning lines and returns once it is
// durable. False with a reason when nothing was installed; nothing then
// changed.
bool KADInstallAsset(KADAssetStore& store, KADStoreConnection& connection, KADRequestContext& context,
                     const KADInstallRequest& request, bool& replaced, std::string& error);

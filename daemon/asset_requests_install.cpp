// Installing from a folder (39) or an archive (40), and exporting an asset as an archive entry (48).

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "foundation/streams/t_buffer.h"
#include "daemon/asset_export.h"
#include "daemon/asset_folders.h"
#include "daemon/asset_install.h"
#include "daemon/asset_skipped_files.h"
#include "daemon/asset_store.h"
#include "daemon/asset_store_edit.h"
#include "daemon/asset_store_metadata.h"
#include "daemon/asset_store_replies.h"
#include "daemon/disk_space.h"
#include "daemon/folder_trees.h"
#include "daemon/request_context.h"
#include "daemon/request_table.h"
#include "daemon/store_connection.h"
#include "daemon/store_test_points.h"
#include "daemon/trash_keeper.h"
#include "platform/disk_blocks.h"
#include "platform/folders.h"
#include "soup/archive_builder.h"
#include "soup/archive_extract.h"
#include "soup/archive_reader.h"
#include "soup/asset_config_file.h"
#include "soup/binary_soup.h"
#include "soup/content_signature.h"
#include "soup/text_soup.h"

namespace {

constexpr int LineSuccess = 4;
// Mode of an install from the online content service.
constexpr std::int32_t InstallFromService = 6;
void SendInstalledLine(KADRequestContext& context, const KUID& id)
{
    KADSendAssetLine(context, LineSuccess, id, "Installed asset " + KADAssetText(id) + ".");
}

void SendFailedLine(KADRequestContext& context, const KUID& id, const std::string& reason)
{
    std::string text = "Failed to install asset " + KADAssetText(id) + ".";
    if (!reason.empty())
        text += " " + reason;
    KADSendAssetLine(context, LineError, id, text);
}

}  // namespace

// Payload: Str folder; int32 option (ignored). Reply: KUID (null on
// failure); bool replaced an installed revision.
void KADHandleInstallFolder(KADRequestContext& context)
{
    KADAssetStore& store = KADAssetStore::Get(context);
    std::string folder = context.request.ReadString().c_str();
    context.request.ReadInt32(0);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    KUID installed = NullKUID;
    bool replaced = false;
    SoupHandle config;
    std::string error;
    std::string warning;
    KUID id = NullKUID;
    // The folder the user named may be a link to one (the utility's walk
    // takes it so); below it, links are never followed.
    if (!KADCanChangeStore(context) || context.request.HasError() || !Platform::FolderExists(folder)) {
        error = "The folder does not exist.";
    } else if (KADLoadFolderConfig(folder, config, error, &warning)) {
        id = config.GetNamedTagAsKUID(Zel::PString("kuid"), NullKUID);
        if (id.IsNull() || !id.IsValid())
            error = "The config has no valid \"kuid\".";
    }
    if (!warning.empty())
        KADSendAssetLine(context, LineWarning, id, warning);
    if (error.empty()) {
        KADInstallRequest request;
        request.id = id;
        request.config = config;
        request.setFlags = AssetModified;
        // Kept free as an archive's install keeps it: the copy stops short
        // of it as of a full disk, and room made for a retry counts it.
        request.fill = [&](const std::string& leafFolder, const KADInstallRoom& room, std::string& reason) {
            // The reason names the file and the system's message (a full disk).
            return KADCopyTree(folder, leafFolder, &reason, KADFlush::Later, room.allowance);
        };
        request.measure = [&](std::uint64_t& bytes, std::string&) {
            bytes = KADCopiedTreeBytes(folder, store.UserDataRoot() + "/local");
            return true;
        };
        if (KADInstallAsset(store, *context.store, context, request, replaced, error))
            installed = id;
    }
    if (installed.IsNull() && id.IsNull()) {
        // No id to name: the folder tells the user which one failed.
        KADSendAssetLine(context, LineError, id, "Failed to install the asset in " + folder + ". " + error);
    } else if (installed.IsNull()) {
        SendFailedLine(context, id, error);
    } else {
        KADSendSkippedLines(context, installed, KADFindFilesArchivesSkip(folder), KADSkipContext::FolderInstall);
        SendInstalledLine(context, installed);
    }
    context.reply.WriteKUID(installed);
    context.reply.WriteBool(replaced);
}

namespace {

std::string ByteCountText(std::uint64_t bytes)
{
    if (bytes < (1u << 20))
        return std::to_string(bytes) + " bytes";
    char text[48];
    snprintf(text, sizeof(text), "%.1f MiB", static_cast<double>(bytes) / double(1u << 20));
    return text;
}

// The bytes the archive's entries state for the files an install writes
// (compressed streams state nothing: their size shows only as they decode).
std::uint64_t StatedArchiveBytes(const SoupHandle& archive)
{
    std::uint64_t total = 0;
    std::int32_t count = CountArchiveAssets(archive);
    for (std::int32_t index = 0; index < count; ++index) {
        CDPAssetEntry entry = GetArchiveAsset(archive, index);
        total += StatedContentBytes(entry.GetFilesSoup(), entry.GetCompression());
    }
    return total;
}

// Checked before anything is written, against the file system the new
// revisions are staged on; extraction keeps checking as it writes, for what
// the archive does not state, and stops at the same limit. The trash gives
// way to what is installed, but only once an entry that passed its own
// checks finds no room (KADInstallAssets): here its entries count as room.
bool EnoughSpace(KADRequestContext& context, const KADAssetStore& store, std::uint64_t need)
{
    std::string target = KADInstallStagingTarget(store);
    std::uint64_t available = 0;
    if (!KADFreeBytes(target, available))
        return true;
    std::uint64_t reserve = KADInstallKeptFreeBytes(store);
    std::uint64_t removable = 0;
    auto fits = [&] {
        const std::uint64_t room = available + removable;
        return room >= need && room - need >= reserve;
    };
    if (!fits())
        removable = KADTrashKeeper::Instance().RemovableBytes(target);
    if (fits())
        return true;
    std::string text = "Not enough free disk space to install the archive: its files need " + ByteCountText(need);
    if (reserve > 0)
        text += " (and " + ByteCountText(reserve) + " kept free for the asset database)";
    text += ", and " + ByteCountText(available) + " are free";
    if (removable > 0)
        text += " (and " + ByteCountText(removable) + " in the trash)";
    text += ".";
    KADSendAssetLine(context, LineError, NullKUID, text);
    return false;
}

// Entries installed per batch: one flush and one index transaction each.
constexpr std::int32_t EntriesPerBatch = 128;

// One archive entry: checked and prepared, then installed with its batch;
// its lines go out in entry order once the batch is durable.
struct EntryInstall {
    KUID id;
    std::string failure;       // refused before installing
    bool signatureOk = false;  // known once its files are written
    SoupHandle entry;
    SoupHandle config;
    SoupHandle files;
    Zel::PString compression;
    std::vector<SkippedContentEntry> skipped;
    KADInstallRequest request;
    std::string archivePath;
};

// `blockBytes`: of the disk the entry's files are written on.
void PrepareEntry(EntryInstall& install, CDPAssetEntry entry, std::int32_t mode, std::uint64_t blockBytes)
{
    install.id = entry.GetKUID();
    const KUID& id = install.id;
    if (id.IsNull() || !id.IsValid()) {
        install.failure = "The entry has no valid \"kuid\".";
        return;
    }
    install.entry = entry.soup;
    install.config = NormaliseAssetConfig(entry);
    if (!CheckAssetConfigLimits(install.config, "The config", install.failure))
        return;
    install.files = entry.GetFilesSoup();
    install.compression = entry.GetCompression();
    KADInstallRequest& request = install.request;
    request.id = id;
    request.config = install.config;
    const std::uint32_t serviceFlags = mode == InstallFromService ? AssetFromService | AssetServiceItem : 0u;
    // Decoded once more, writing nothing: a damaged payload that a full
    // disk kept the extraction from reaching fails the install as damage,
    // and costs the trash nothing; a coded stream counts its true size.
    // Measured as the disk takes them: many small files take whole blocks.
    request.measure = [&install, blockBytes](std::uint64_t& bytes, std::string& error) {
        Zel::PString fault;
        std::string config;
        AppendTextSoup(install.config, config);
        bytes = DecodedContentBytes(fault, install.files, install.compression, kTextConfigName, blockBytes) +
                Platform::BytesInBlocks(config.size(), blockBytes);
        error = fault.c_str();
        return fault.IsEmpty();
    };
    request.fill = [&install, serviceFlags](const std::string& leafFolder, const KADInstallRoom& room,
                                            std::string& reason) {
        Zel::PString extractError;
        install.skipped.clear();
        // The signature is checked while the files decode: it reads the
        // entry as they are written, and the flags it decides are read
        // only once they are.
        ExtractArchiveFiles(extractError, install.files, Zel::PString(), leafFolder.c_str(), install.compression,
                            &install.skipped, room.keepFree, [&] {
                                install.signatureOk = VerifyAssetDsid(install.entry);
                                KADFileChangePoint("install", "verified", install.archivePath.c_str());
                            });
        install.request.setFlags = (install.signatureOk ? 0u : AssetModified) | serviceFlags;
        install.request.clearFlags = install.signatureOk ? AssetModified : 0u;
        if (!extractError.IsEmpty()) {
            reason = extractError.c_str();
            // A full disk is told by the system's own words for it.
            errno = reason.find(std::strerror(ENOSPC)) != std::string::npos ||
                            reason.find(std::strerror(EDQUOT)) != std::string::npos
                        ? ENOSPC
                        : EIO;
            return false;
        }
        if (KADWriteConfigText(leafFolder + "/config.txt", install.config, KADFlush::Later))
            return true;
        reason = "Unable to write the config.";
        return false;
    };
}

// Installs the entries [first, end); the number installed.
std::uint32_t InstallEntries(KADRequestContext& context, KADAssetStore& store, const SoupHandle& archive,
                             const std::string& path, std::int32_t first, std::int32_t end, std::int32_t mode)
{
    std::vector<EntryInstall> installs(static_cast<std::size_t>(end - first));
    std::vector<const KADInstallRequest*> requests;
    const std::uint64_t blockBytes = Platform::DiskBlockBytes(KADInstallStagingTarget(store));
    for (std::int32_t index = first; index < end; ++index) {
        EntryInstall& install = installs[static_cast<std::size_t>(index - first)];
        install.archivePath = path;
        PrepareEntry(install, GetArchiveAsset(archive, index), mode, blockBytes);
        if (install.failure.empty())
            requests.push_back(&install.request);
    }
    std::vector<KADInstallOutcome> outcomes = KADInstallAssets(store, *context.store, requests);
    std::uint32_t installed = 0;
    std::size_t next = 0;
    for (EntryInstall& install : installs) {
        if (!install.failure.empty()) {
            SendFailedLine(context, install.id, install.failure);
            continue;
        }
        const KADInstallOutcome& outcome = outcomes[next++];
        if (!outcome.installed) {
            SendFailedLine(context, install.id, outcome.error);
            continue;
        }
        for (const std::string& warning : outcome.warnings)
            KADSendAssetLine(context, LineWarning, install.id, warning);
        if (!install.signatureOk)
            KADSendAssetLine(context, LineWarning, install.id,
                             "The asset's content signature does not match its files.");
        KADSendSkippedLines(context, install.id, install.skipped, KADSkipContext::ArchiveInstall);
        SendInstalledLine(context, install.id);
        ++installed;
    }
    return installed;
}

}  // namespace

// Payload: Str archive path; int32 mode. Reply: uint32 assets installed;
// bool an entry was skipped. No prompts: modes 2 and 6 never ask.
void KADHandleInstallArchive(KADRequestContext& context)
{
    KADAssetStore& store = KADAssetStore::Get(context);
    std::string path = context.request.ReadString().c_str();
    std::int32_t mode = context.request.ReadInt32(0);
    std::uint32_t installed = 0;
    bool skipped = false;
    SoupHandle archive;
    if (!KADCanChangeStore(context) || context.request.HasError()) {
        KADSendAssetLine(context, LineError, NullKUID, "Unable to install the archive.");
    } else {
        Zel::PString error = OpenArchive(archive, Zel::PString(), path.c_str());
        if (!error.IsEmpty()) {
            KADSendAssetLine(context, LineError, NullKUID, std::string("Unable to read the archive: ") + error.c_str());
        } else if (!EnoughSpace(context, store, StatedArchiveBytes(archive))) {
            skipped = CountArchiveAssets(archive) > 0;
        } else {
            std::int32_t count = CountArchiveAssets(archive);
            // Nothing installed is a failure: the user hears why.
            if (count == 0)
                KADSendAssetLine(context, LineError, NullKUID, "The archive holds no assets.");
            for (std::int32_t first = 0; first < count; first += EntriesPerBatch) {
                std::int32_t end = std::min(count, first + EntriesPerBatch);
                installed += InstallEntries(context, store, archive, path, first, end, mode);
            }
            skipped = installed < static_cast<std::uint32_t>(count);
        }
    }
    context.reply.WriteUInt32(installed);
    context.reply.WriteBool(skipped);
}

// Payload: KUID; int32 option (ignored). Reply: the entry soup; "no soup"
// and an error line for an asset without files to export. The entry goes
// out from its spool in pieces, so a large file never sits in memory.
void KADHandleExportAssetChunk(KADRequestContext& context)
{
    KADAssetStore& store = KADAssetStore::Get(context);
    KUID id = context.request.ReadKUID();
    context.request.ReadInt32(0);
    KADAssetRecord record;
    auto exported = std::make_shared<KADAssetExport>();
    bool ready = false;
    std::string error = "Unknown asset.";
    if (store.Find(id, record)) {
        std::string folder = KADCommittedFolder(store.UserDataRoot(), record);
        if (folder.empty())
            folder = KADEditFolder(store.UserDataRoot(), record);
        SoupHandle config;
        std::string warning;
        ready = !folder.empty() && KADLoadFolderConfig(folder, config, error, &warning);
        if (!warning.empty())
            KADSendAssetLine(context, LineWarning, id, warning);
        ready = ready && exported->Prepare(folder, config, id, store.UserDataRoot() + "/cache", error);
        if (ready)
            KADSendSkippedLines(context, id, KADFindFilesArchivesSkip(folder), KADSkipContext::Export);
        // A daemon that ends before its reply, for the client's tests.
        if (ready)
            KADAssetCrashPoint("export", "prepared");
    }
    if (!ready) {
        KADSendAssetLine(context, LineError, id, "Unable to export asset " + KADAssetText(id) + ": " + error);
        WriteBinarySoup(context.reply, SoupHandle());
        return;
    }
    context.piecesSize = exported->Size();
    context.replyPieces = [exported](const KADConnection::Pieces& send) {
        // Test builds: a reply of more than one piece is held after its
        // first, mid-reply, so a test sees whether the client stops taking
        // an export it no longer wants.
        bool first = true;
        const KADConnection::Pieces held = [&send, &first, &exported](const std::uint8_t* bytes, std::size_t count) {
            const bool sent = send(bytes, count);
            if (first && sent && count < exported->Size())
                KADAssetHoldPoint("export", "piece");
            first = false;
            return sent;
        };
        return exported->Write(held);
    };
}

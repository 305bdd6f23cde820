// Reply pieces shared by the asset requests: the info record, folders, handles and result lines.
#include "daemon/asset_store_replies.h"

#include "results/results_log.h"
#include "foundation/streams/t_buffer.h"
#include "daemon/asset_folders.h"
#include "daemon/asset_store_journal.h"
#include "daemon/asset_store_metadata.h"
#include "daemon/request_context.h"
#include "daemon/store_connection.h"

namespace {

// A run of bools, one byte each on the wire, the first the lowest bit.
void WriteBits(TBuffer& reply, std::uint32_t bits, int count)
{
    // Bit i goes out as the i-th bool. For example, bits 5 with count 3 writes true, false, true.
    for (int bit = 0; bit < count; ++bit)
        reply.WriteBool((bits >> bit) & 1u);
}

Zel::String Text(const std::string& text)
{
    return Zel::String(text.c_str());
}

}  // namespace

bool KADHasNewerInstalledVersion(const KADAssetStore& store, const KUID& id)
{
    // Compares this version with the highest version the store reports for the same user and
    // content numbers, asked with the flag true.
    return store.HighestVersion(id.user, id.content, true) > id.version;
}

void KADWriteAssetInfo(TBuffer& reply, const KADAssetStore& store, const KUID& asked, const KADAssetRecord* record)
{
    // Writes the same field order as a found record, with placeholders: download size -1, rating
    // 255, null times and id, and a final false that marks the asset as not found.
    if (record == nullptr) {
        KADAssetRecord unknown;
        unknown.id = asked;
        reply.WriteKUID(asked);
        reply.WriteString(Text(""));
        reply.WriteString(Text(""));
        reply.WriteString(Text(""));
        WriteBits(reply, 1u, 8);
        WriteBits(reply, 0u, 8);
        WriteBits(reply, 0u, 2);
        reply.WriteInt32(0);
        reply.WritePString(Zel::PString());
        reply.WriteString(Text(""));
        reply.WriteInt32(-1);
        reply.WritePString(Zel::PString());
        reply.WriteString(Text(""));
        WriteBits(reply, 0u, 3);
        reply.WriteInt32(255);
        reply.WriteFloat(0.0f);
        reply.WriteInt64(0);
        reply.WriteInt64(0);
        reply.WriteKUID(NullKUID);
        reply.WriteBool(false);
        return;
    }
    const KADAssetRecord& r = *record;
    // Bit 0 is always set and bit 1 is never set. For example, a modified, installed asset gives 1
    // | 4 | 8 = 13.
    std::uint32_t status0 = 1u;
    status0 |= r.Has(AssetModified) ? 1u << 2 : 0u;
    status0 |= r.Has(AssetInstalled) ? 1u << 3 : 0u;
    status0 |= r.Has(AssetBuiltin) ? 1u << 4 : 0u;
    status0 |= r.Has(AssetServiceItem) ? 1u << 5 : 0u;
    status0 |= r.Has(AssetFromService) ? 1u << 6 : 0u;
    status0 |= r.Has(AssetArchived) ? 1u << 7 : 0u;
    // Only bits 0, 1 and 3 are used; bit 2 stays clear.
    std::uint32_t status1 = 0u;
    status1 |= r.Has(AssetOpenForEdit) ? 1u : 0u;
    status1 |= r.IsFaulty() ? 1u << 1 : 0u;
    status1 |= r.Has(AssetMissingDependencies) ? 1u << 3 : 0u;
    bool obsolete = KADHasNewerInstalledVersion(store, r.id);
    // Up to date when the highest version reported with the flag false is not above this one.
    bool upToDate = store.HighestVersion(r.id.user, r.id.content, false) <= r.id.version;
    std::string storeName;
    std::string folder;
    // The result is not checked. An asset with neither an edit copy nor a committed folder writes
    // an empty store name.
    KADReadableFolder(store, r, storeName, folder);

    reply.WriteKUID(r.id);
    reply.WriteString(Text(r.name));
    reply.WriteString(Text(r.region));
    reply.WriteString(Text(KADCategoryWithTags(r)));
    WriteBits(reply, status0, 8);
    WriteBits(reply, status1, 8);
    // Two bits: bit 0 is script, bit 1 is warnings.
    WriteBits(reply, (r.hasScript ? 1u : 0u) | (r.Has(AssetWarnings) ? 2u : 0u), 2);
    reply.WriteInt32(r.authorId);
    reply.WritePString(Zel::PString(r.authorName.c_str()));
    reply.WriteString(Text(r.era));
    reply.WriteInt32(r.downloadSize);
    reply.WritePString(Zel::PString(storeName.c_str()));
    reply.WriteString(Text(r.category));
    // Three bits: bit 0 is obsolete, bit 1 is up to date, bit 2 is installed.
    WriteBits(reply, (obsolete ? 1u : 0u) | (upToDate ? 2u : 0u) | (r.Has(AssetInstalled) ? 4u : 0u), 3);
    reply.WriteInt32(r.rating);
    reply.WriteFloat(r.build);
    reply.WriteInt64(r.installedTime);
    reply.WriteInt64(r.modifiedTime);
    reply.WriteKUID(NullKUID);
    reply.WriteBool(true);
}

bool KADReadableFolder(const KADAssetStore& store, const KADAssetRecord& record, std::string& storeName,
                       std::string& folder)
{
    // An existing edit copy takes precedence over the committed revision and reports the store
    // name "editing".
    folder = KADEditFolder(store.UserDataRoot(), record);
    if (!folder.empty()) {
        storeName = "editing";
        return true;
    }
    folder = KADCommittedFolder(store.UserDataRoot(), record);
    // The committed folder carries the record's own store name; when there is none, both outputs
    // end up empty.
    storeName = folder.empty() ? std::string() : record.store;
    return !folder.empty();
}

void KADWriteFolderReply(TBuffer& reply, const std::string& storeName, const std::string& folder)
{
    reply.WritePString(Zel::PString(storeName.c_str()));
    reply.WriteString(Text(folder));
}

void KADSendAssetLine(KADRequestContext& context, int kind, const KUID& id, const std::string& text)
{
    ResultsLog lines;
    // `kind` is cast straight to the results log's message kind, so LineWarning (2) and LineError
    // (3) must match its numbering.
    lines.AddAssetMessage(static_cast<ResultsLog::MessageKind>(kind), id, text.c_str());
    context.SendResultLines(lines);
}

void KADSendChangeLines(KADRequestContext& context, const KUID& id, const KADChangeResult& result, const char* failed)
{
    // The error line is `failed` followed by the reason, or "Unknown error." when none was given.
    // A change that was made without a warning sends no line.
    if (!result.done)
        KADSendAssetLine(context, LineError, id, failed + (result.error.empty() ? "Unknown error." : result.error));
    else if (!result.warning.empty())
        KADSendAssetLine(context, LineWarning, id, result.warning);
}

std::string KADAssetText(const KUID& id)
{
    return std::string(id.ToTagString().c_str());
}

bool KADCanChangeStore(KADRequestContext& context)
{
    // All three must hold: a connection, an open index and an existing store instance.
    return context.store != nullptr && context.store->IsOpen() && KADAssetStore::Instance() != nullptr;
}

// One asset exported by the daemon and added to an archive being built, with a single reason when it cannot be.
#include "assetdb/archive_asset_export.h"

#include "assetdb/kad_asset_info.h"
#include "assetdb/kad_client.h"
#include "foundation/streams/t_buffer.h"
#include "foundation/streams/t_file.h"
#include "soup/archive_builder.h"
#include "soup/content_signature.h"

KADArchiveFetch::KADArchiveFetch(ArchiveBuilder& builder, const KUID& id, bool checkLocal)
    : id(id),
      checkLocal(checkLocal),
      besideArchive(builder.HasPath()),
      spool([&builder](TFile& file) { return builder.OpenEntrySpool(file); })
{}

void KADArchiveFetch::Fetch()
{
    Ask();
    std::lock_guard<std::mutex> hold(doneLock);
    done = true;
}

void KADArchiveFetch::Ask()
{
    const uint64_t lostBefore = KADClient::LostRequestCount();
    if (checkLocal) {
        KADAssetInfo info;
        KADClient::GetAssetInfo(id, -1, info);
        // A daemon lost while asked answers nothing: the asset is not known
        // to be missing, and the caller says that the daemon stopped.
        if (KADClient::LostRequestCount() != lostBefore) {
            lost = true;
            return;
        }
        local = (info.statusByte0 & KADAssetInfo::StatusInstalled) != 0;
        if (!local)
            return;
    }
    entry =
        besideArchive ? KADClient::ExportAssetChunk(id, 3, &lines, spool) : KADClient::ExportAssetChunk(id, 3, &lines);
    // A request lost with the daemon leaves what the entry held before the
    // reply (its "compression" alone); the command's caller says why.
    lost = KADClient::LostRequestCount() != lostBefore;
}

void KADArchiveFetch::Abandon()
{
    std::lock_guard<std::mutex> hold(doneLock);
    if (done)
        return;
    spool.Abandon();
    KADClient::AbandonLink();
}

KADArchiveExport KADArchiveFetch::AddTo(ArchiveBuilder& builder, ResultsLog& log, bool signAgain)
{
    KADArchiveExport result;
    // The daemon's lines about the asset (its warnings) are the log's
    // whatever becomes of the entry.
    TBuffer wire;
    lines.WriteTo(wire, 0);
    wire.Rewind();
    log.ReadFrom(wire);
    if (spool.SpoolFailed()) {
        result.reason = builder.EntrySpoolFailed();
        return result;
    }
    const bool daemonRefused = entry.IsEmpty() && lines.ErrorCount() != 0;
    if (lost || daemonRefused)
        return result;
    if (signAgain)
        StoreAssetDsid(entry);
    result.reason = builder.Add(entry);
    result.added = result.reason.IsEmpty();
    // The entry's bytes are in the archive: its spool goes now, not with the
    // next asset.
    entry = SoupHandle();
    spool.Reset();
    return result;
}

KADArchiveExport ExportAssetIntoArchive(ArchiveBuilder& builder, const KUID& id, ResultsLog& log, bool signAgain)
{
    KADArchiveFetch fetch(builder, id, false);
    fetch.Fetch();
    return fetch.AddTo(builder, log, signAgain);
}

// One asset exported by the daemon and added to an archive being built, with a single reason when it cannot be.
#include "assetdb/archive_asset_export.h"

#include "assetdb/kad_client.h"
#include "foundation/streams/t_file.h"
#include "results/results_log.h"
#include "soup/archive_builder.h"
#include "soup/content_signature.h"
#include "soup/soup_handle.h"

KADArchiveExport ExportAssetIntoArchive(ArchiveBuilder& builder, const KUID& id, ResultsLog& log, bool signAgain)
{
    KADArchiveExport result;
    const int32_t errorsBefore = log.ErrorCount();
    const uint64_t lostBefore = KADClient::LostRequestCount();
    // The entry comes in beside the archive; a builder without a path takes
    // it through the temporary folder.
    TFile spool;
    SoupHandle entry;
    if (builder.OpenEntrySpool(spool)) {
        entry = KADClient::ExportAssetChunk(id, 3, &log, spool);
        if (spool.HasError()) {
            result.reason = builder.EntrySpoolFailed();
            return result;
        }
    } else if (!builder.FileError().IsEmpty()) {
        result.reason = builder.FileError();
        return result;
    } else {
        entry = KADClient::ExportAssetChunk(id, 3, &log);
    }
    // A request lost with the daemon leaves what the entry held before the
    // reply (its "compression" alone); the command's caller says why.
    const bool lost = KADClient::LostRequestCount() != lostBefore;
    const bool daemonRefused = entry.IsEmpty() && log.ErrorCount() != errorsBefore;
    if (lost || daemonRefused)
        return result;
    if (signAgain)
        StoreAssetDsid(entry);
    result.reason = builder.Add(entry);
    result.added = result.reason.IsEmpty();
    return result;
}

// createcdp: exports local assets from the daemon into a new content archive file.
#include <cstdio>

#include "app/commands.h"
#include "results/results_log.h"
#include "assetdb/archive_asset_export.h"
#include "assetdb/kad_asset_info.h"
#include "assetdb/kad_client.h"
#include "soup/archive_builder.h"
#include "kuid/kuid.h"

namespace {

// Scripts read the text on the error stream; the user reads the log,
// which must not close with a clean count.
int ArchiveFileFailure(ResultsLog& log, const Zel::PString& error)
{
    std::fprintf(stderr, "%s\n", error.c_str());
    log.AddMessage(ResultsLog::MessageKind::Error, error.c_str());
    return -1;
}

}  // namespace

// Each asset is written beside the output file as it comes; the first
// failing id stops the command, so a half archive never replaces an
// existing file.
int CommandCreateCDP(ResultsLog& log, const char* outputPath, int idCount, char** idTexts)
{
    ArchiveBuilder builder(outputPath);
    for (int i = 0; i < idCount; ++i) {
        KUID id = KUID::Parse(idTexts[i], false);
        if (id.IsNull()) {
            log.AddMessage(ResultsLog::MessageKind::Error, "Invalid AssetID.");
            return -1;
        }
        KADAssetInfo info;
        KADClient::GetAssetInfo(id, -1, info);
        if ((info.statusByte0 & KADAssetInfo::StatusInstalled) == 0) {
            log.AddAssetMessage(ResultsLog::MessageKind::Error, id, "Asset is not local.");
            return -1;
        }
        KADArchiveExport exported = ExportAssetIntoArchive(builder, id, log, false);
        if (!exported.added) {
            if (!builder.FileError().IsEmpty())
                return ArchiveFileFailure(log, builder.FileError());
            if (!exported.reason.IsEmpty())
                log.AddAssetMessage(ResultsLog::MessageKind::Error, id, exported.reason.c_str());
            return -1;
        }
    }
    Zel::PString error = builder.Save();
    if (error.IsEmpty())
        return 0;
    return ArchiveFileFailure(log, error);
}

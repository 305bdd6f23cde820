// The requests that change the asset store as a whole: delete, validate, install a folder or an archive, export.
#include "assetdb/kad_client.h"

#include <cstdlib>
#include <string>

#include "assetdb/kad_reply_spool.h"
#include "assetdb/kad_request_buffers.h"
#include "foundation/base/staging_file.h"
#include "foundation/streams/t_file.h"
#include "results/results_log.h"
#include "soup/binary_soup.h"
#include "soup/soup_handle.h"

namespace {

std::string SpoolFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// An unnamed file in the temporary folder, open for writing and reading.
bool OpenReplySpool(TFile& spool)
{
    return OpenUnnamedFileBeside(SpoolFolder() + "/korvel-reply", spool);
}

}  // namespace

bool KADClient::DeleteAsset(const KUID& id, bool ignoredFlag, ResultsLog* log)
{
    KADRequestBuffers buffers;
    buffers.request.WriteKUID(id);
    buffers.request.WriteBool(ignoredFlag);
    if (!buffers.Send(KADRequestCode::DeleteAsset, nullptr, log))
        return false;
    return buffers.reply.ReadBool(false);
}

bool KADClient::ValidateAssetFolder(const Zel::PString& name, const Zel::File::Path& folder, ResultsLog* log)
{
    KADRequestBuffers buffers;
    buffers.request.WritePString(name);
    buffers.request.WriteString(Zel::String(folder.Str()));
    if (!buffers.Send(KADRequestCode::ValidateAssetFolder, nullptr, log))
        return false;
    return buffers.reply.ReadBool(false);
}

KUID KADClient::InstallFolder(const Zel::File::Path& folder, int32_t ignoredOption, ResultsLog* log, bool* replacedOut,
                              KADPromptHandler* promptHandler)
{
    KADRequestBuffers buffers;
    buffers.request.WriteString(Zel::String(folder.Str()));
    buffers.request.WriteInt32(ignoredOption);
    if (!buffers.Send(KADRequestCode::InstallFolder, promptHandler, log))
        return NullKUID;
    KUID installed = buffers.reply.ReadKUID();
    bool replaced = buffers.reply.ReadBool(false);
    if (replacedOut != nullptr)
        *replacedOut = replaced;
    return installed;
}

uint32_t KADClient::InstallArchive(const Zel::File::Path& archivePath, KADPromptHandler* promptHandler, int32_t mode,
                                   bool* skippedOut, ResultsLog* log)
{
    if (skippedOut != nullptr)
        *skippedOut = false;
    KADRequestBuffers buffers;
    buffers.request.WriteString(Zel::String(archivePath.Str()));
    buffers.request.WriteInt32(mode);
    if (!buffers.Send(KADRequestCode::InstallArchive, promptHandler, log))
        return 0;
    uint32_t result = buffers.reply.ReadUInt32(0);
    bool skipped = buffers.reply.ReadBool(false);
    if (skippedOut != nullptr)
        *skippedOut = skipped;
    return result;
}

SoupHandle KADClient::ExportAssetChunk(const KUID& id, int32_t option, ResultsLog* log)
{
    KADReplySpool spool(OpenReplySpool);
    SoupHandle soup = ExportAssetChunk(id, option, log, spool);
    // A reply the temporary folder had no room for is no entry: the asset
    // is named as not exported for that, not for what is left of it.
    if (spool.SpoolFailed() && log != nullptr)
        log->AddAssetMessage(ResultsLog::MessageKind::Error, id,
                             ("Unable to receive the asset's files into a temporary file in " + SpoolFolder() +
                              ": the folder may be full.")
                                 .c_str());
    return soup;
}

SoupHandle KADClient::ExportAssetChunk(const KUID& id, int32_t option, ResultsLog* log, KADReplySpool& spool)
{
    SoupHandle soup;
    soup.SetNamedTag(Zel::PString("compression"), "LZSS");
    KADRequestBuffers buffers;
    buffers.request.WriteKUID(id);
    buffers.request.WriteInt32(option);
    buffers.request.Rewind();
    // An entry holds an asset's files (up to a GiB): a large one is received
    // into a file and read from there, mapped, instead of into memory, so
    // the client holds a few pieces of it at a time whatever its size.
    const bool answered =
        KADClient::Request(KADRequestNumber(KADRequestCode::ExportAssetChunk), buffers.request, spool, nullptr, log);
    if (spool.SpoolFailed())
        return SoupHandle();
    if (answered)
        spool.ReadSoup(soup);
    return soup;
}

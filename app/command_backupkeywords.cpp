// backupkeywords: saves every asset's keyword list to a soup file.
#include <string>
#include <unordered_set>

#include "app/commands.h"
#include "app/path_argument.h"
#include "results/results_log.h"
#include "assetdb/kad_client.h"
#include "assetdb/kad_filter_element.h"
#include "soup/soup_handle.h"

bool BackupKeywords(const char* baseFolder, const char* fileName, const char* format)
{
    // An empty group passes every asset the daemon knows.
    KADFilterElementGroup everything;
    ChunkedList<KUID, 128> assets;
    KADClient::SearchAssets(&everything, assets);
    SoupHandle backup;
    backup.EnsureContainer();
    // Distinct ids have distinct tag forms: a new id's tag is appended, not
    // looked for first, which was a pass over the backup per asset.
    std::unordered_set<KUID> seen;
    for (const KUID& id : assets) {
        const Zel::String keywords = KADClient::GetAssetKeywords(id);
        if (seen.insert(id).second)
            backup.AddNamedTag(id.ToTagString(), keywords.c_str());
        else
            backup.SetNamedTag(id.ToTagString(), keywords.c_str());
    }
    return backup.SaveToFile(Zel::PString(baseFolder), fileName, format);
}

int CommandBackupKeywords(ResultsLog& log, const char* fileName)
{
    if (BackupKeywords("", fileName, "txt"))
        return 0;
    TellUnwritableOutputPath(fileName);
    log.AddMessage(ResultsLog::MessageKind::Error,
                   (std::string("Unable to write the keyword file ") + fileName + ".").c_str());
    return -1;
}

// Commit's texture conversion through a command host (question 1), and the search for texture sources.
#include "daemon/commit_texture_conversion.h"

#include "results/results_log.h"
#include "assetdb/kad_command_host_question.h"
#include "daemon/asset_folders.h"
#include "daemon/asset_store_replies.h"
#include "daemon/command_host_manager.h"
#include "foundation/base/file_utilities.h"

namespace {

// The store edit copies live in, opened by the host as a resource database.
constexpr char EditStore[] = "editing";
// The host's result when every texture source was converted.
constexpr std::int32_t AllConverted = 2;

}  // namespace

// Searches the folder and its subfolders depth-first and returns true at the first file that
// IsTextureSourceName accepts; an empty folder, or one with no such file at any depth, gives
// false.
bool KADHasTextureSources(const std::string& folder)
{
    for (const KADFolderEntry& entry : KADTypedFolderEntries(folder)) {
        if (entry.type == KADFolderEntry::Type::File && IsTextureSourceName(entry.name.c_str()))
            return true;
        // A texture source at any depth counts, and the search stops at the first one found.
        if (entry.type == KADFolderEntry::Type::Folder && KADHasTextureSources(folder + "/" + entry.name))
            return true;
    }
    return false;
}

// Asks a command host to convert the textures of an edit copy, passes the host's lines on to the
// requester under this asset's id, and succeeds only when the host reports AllConverted.
bool KADConvertEditTextures(KADRequestContext& context, const KUID& id, const std::string& userDataRoot,
                            const std::string& editFolder)
{
    const std::string storeRoot = userDataRoot + "/" + EditStore + "/";
    // The host is given the folder relative to the store root, so the edit folder must start with
    // it: with userDataRoot "/u", the folder "/u/editing/a/b" becomes "a/b".
    if (editFolder.compare(0, storeRoot.size(), storeRoot) != 0) {
        KADSendAssetLine(context, LineError, id, "Unable to commit asset: its edit folder is outside the edit store.");
        return false;
    }
    KADCommandHostQuestion question;
    question.commandId = static_cast<std::int32_t>(KADCommandHostCommand::TextureConvert);
    question.assetName = Zel::PString(EditStore);
    question.folder = Zel::String(editFolder.substr(storeRoot.size()).c_str());
    TBuffer answer;
    std::string error;
    ResultsLog lines;
    std::int32_t result = 0;
    std::vector<KUID> unused;
    if (!KADCommandHostManager::Instance().Ask(question, answer, error)) {
        KADSendAssetLine(context, LineError, id, "Unable to commit asset: " + error);
        return false;
    }
    // Lines read before the failure are still sent, so the requester sees what the host said.
    if (!ReadCommandHostAnswer(answer, question.commandId, lines, result, unused)) {
        KADSendLinesAboutAsset(context, lines, id);
        KADSendAssetLine(context, LineError, id,
                         "Unable to commit asset: the command host gave no answer to the texture conversion.");
        return false;
    }
    KADSendLinesAboutAsset(context, lines, id);
    // Any other result fails the commit, even when the answer was read in full.
    if (result != AllConverted) {
        KADSendAssetLine(context, LineError, id, "Unable to commit asset: its textures could not be converted.");
        return false;
    }
    return true;
}

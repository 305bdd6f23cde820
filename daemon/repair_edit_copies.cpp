// Finding an asset's edit copy on disk, for a repair that builds the asset's row afresh.
#include "daemon/repair_edit_copies.h"

#include <cerrno>
#include <limits>
#include <vector>

#include "daemon/asset_folders.h"
#include "daemon/repair_asset_folder.h"

bool KADFindEditCopy(const std::string& userDataRoot, const KUID& id, const std::string& leaf, KADFoundEditCopy& found,
                     std::vector<KADEditCopyTrouble>* troubles)
{
    const std::string keyFolder = userDataRoot + "/editing/" + KADAssetKey(id);
    found = KADFoundEditCopy();
    std::vector<std::pair<std::int32_t, KADEditCopyTrouble>> unchosen;
    int unlisted = 0;
    // A missing key folder (ENOENT, ENOTDIR) just means no edit copy. Any other listing error is
    // filed under the largest generation number, so it is always reported.
    const std::vector<KADFolderEntry> entries = KADTypedFolderEntries(keyFolder, &unlisted);
    // Which generations it holds is unknown, not none: the user is told.
    if (unlisted != 0 && unlisted != ENOENT && unlisted != ENOTDIR)
        unchosen.emplace_back(std::numeric_limits<std::int32_t>::max(),
                              KADEditCopyTrouble{keyFolder, KADSystemError("the folder cannot be read", unlisted)});
    for (const KADFolderEntry& entry : entries) {
        std::int32_t generation = 0;
        // Entries come in no order, so only a generation above the one found so far is looked at,
        // and the highest chosen one wins.
        if (entry.type != KADFolderEntry::Type::Folder || !KADParseNumberedFolder(entry.name, 'e', generation) ||
            generation <= found.generation)
            continue;
        KADAssetFolderChoice choice = KADChooseAssetFolder(keyFolder + "/" + entry.name, id, leaf, true);
        if (choice.leaf.empty()) {
            // A generation of empty folders is what earlier daemons left.
            if (choice.candidates > 0)
                unchosen.emplace_back(generation, KADEditCopyTrouble{choice.where, choice.why});
            continue;
        }
        found.generation = generation;
        found.leaf = std::move(choice.leaf);
        // A copy chosen only by its expected name, because it cannot be read, is still found;
        // where and why are kept here.
        found.unread = choice.why.empty() ? std::string() : choice.where + ": " + choice.why;
    }
    if (troubles != nullptr) {
        troubles->clear();
        // Only troubles of generations above the found one are reported. With e3 found, e2's
        // trouble is dropped and e5's is kept.
        for (auto& [generation, trouble] : unchosen)
            if (generation > found.generation)
                troubles->push_back(std::move(trouble));
    }
    return found.generation > 0;
}

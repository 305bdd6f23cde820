// Finding an asset's edit copy on disk, for a repair that builds the asset's row afresh.
#include "daemon/repair_edit_copies.h"

#include <limits>
#include <vector>

#include "daemon/asset_folders.h"

bool KADParseNumberedFolder(const std::string& name, char letter, std::int32_t& number)
{
    if (name.size() < 2 || name[0] != letter)
        return false;
    std::int64_t value = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        value = value * 10 + (name[i] - '0');
        if (value > std::numeric_limits<std::int32_t>::max())
            return false;
    }
    number = static_cast<std::int32_t>(value);
    return number > 0;
}

bool KADFindEditCopy(const std::string& userDataRoot, const KUID& id, KADFoundEditCopy& found)
{
    const std::string keyFolder = userDataRoot + "/editing/" + KADAssetKey(id);
    found = KADFoundEditCopy();
    for (const KADFolderEntry& entry : KADTypedFolderEntries(keyFolder)) {
        std::int32_t generation = 0;
        if (entry.type != KADFolderEntry::Type::Folder || !KADParseNumberedFolder(entry.name, 'e', generation) ||
            generation <= found.generation)
            continue;
        const std::string generationFolder = keyFolder + "/" + entry.name;
        std::vector<KADFolderEntry> leaves = KADTypedFolderEntries(generationFolder);
        if (leaves.size() != 1 || leaves[0].type != KADFolderEntry::Type::Folder ||
            KADTypedFolderEntries(generationFolder + "/" + leaves[0].name).empty())
            continue;
        found.generation = generation;
        found.leaf = leaves[0].name;
    }
    return found.generation > 0;
}

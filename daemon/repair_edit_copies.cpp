// Finding an asset's edit copy on disk, for a repair that builds the asset's row afresh.
#include "daemon/repair_edit_copies.h"

#include <limits>
#include <vector>

#include "daemon/asset_folders.h"
#include "daemon/asset_store_metadata.h"
#include "soup/soup_handle.h"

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

namespace {

// The asset folder of one generation folder: the one named `leaf` (the
// committed folder's name, or the key of an asset made for edit, whatever
// its config says: an edit may not read yet), else the only one whose
// config names the asset. What a user put beside it does not hide it.
// Empty when none, or when that cannot be told.
std::string EditLeafOf(const std::string& generationFolder, const KUID& id, const std::string& leaf)
{
    const std::vector<KADFolderEntry> entries = KADTypedFolderEntries(generationFolder);
    auto holdsFiles = [&](const KADFolderEntry& entry) {
        return entry.type == KADFolderEntry::Type::Folder &&
               !KADTypedFolderEntries(generationFolder + "/" + entry.name).empty();
    };
    std::string naming;
    std::size_t namingCount = 0;
    for (const KADFolderEntry& entry : entries) {
        if (!holdsFiles(entry))
            continue;
        if (entry.name == leaf)
            return leaf;
        SoupHandle config;
        std::string error;
        if (KADLoadFolderConfig(generationFolder + "/" + entry.name, config, error) &&
            config.GetNamedTagAsKUID(Zel::PString("kuid"), KUID()) == id) {
            naming = entry.name;
            ++namingCount;
        }
    }
    return namingCount == 1 ? naming : std::string();
}

}  // namespace

bool KADFindEditCopy(const std::string& userDataRoot, const KUID& id, const std::string& leaf, KADFoundEditCopy& found)
{
    const std::string keyFolder = userDataRoot + "/editing/" + KADAssetKey(id);
    found = KADFoundEditCopy();
    for (const KADFolderEntry& entry : KADTypedFolderEntries(keyFolder)) {
        std::int32_t generation = 0;
        if (entry.type != KADFolderEntry::Type::Folder || !KADParseNumberedFolder(entry.name, 'e', generation) ||
            generation <= found.generation)
            continue;
        std::string assetLeaf = EditLeafOf(keyFolder + "/" + entry.name, id, leaf);
        if (assetLeaf.empty())
            continue;
        found.generation = generation;
        found.leaf = std::move(assetLeaf);
    }
    return found.generation > 0;
}

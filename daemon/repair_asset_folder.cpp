// Which folder of a revision or an edit generation is the asset's, when a repair cannot take the index's word for it.
#include "daemon/repair_asset_folder.h"

#include "daemon/asset_folders.h"
#include "daemon/asset_journal_rows.h"
#include "daemon/asset_store_metadata.h"

namespace {

struct Candidate {
    std::string leaf;
    SoupHandle config;
    std::string warning;
};

// Of the folders that name the asset, the one that is its folder;
// named.size() when that cannot be told.
std::size_t Choose(const std::vector<Candidate>& named, const KUID& id, const std::string& expected)
{
    if (named.size() == 1)
        return 0;
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (named[i].leaf == expected)
            return i;
    }
    std::size_t chosen = named.size();
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (named[i].leaf != KADAssetLeafName(named[i].config, id))
            continue;
        if (chosen != named.size())
            return named.size();
        chosen = i;
    }
    return chosen;
}

}  // namespace

KADAssetFolderChoice KADChooseAssetFolder(const std::string& parent, const KUID& id, const std::string& expected,
                                          bool expectedUnread)
{
    KADAssetFolderChoice choice;
    std::vector<std::string> folders;
    int unlisted = 0;
    for (KADFolderEntry& entry : KADTypedFolderEntries(parent, &unlisted)) {
        if (entry.type == KADFolderEntry::Type::Folder && !KADIsStagingFolder(parent + "/" + entry.name))
            folders.push_back(std::move(entry.name));
    }
    // A folder that cannot be listed is no empty one: what it holds is
    // unknown, and the user is told so.
    if (unlisted != 0) {
        choice.candidates = 1;
        choice.where = parent;
        choice.why = KADSystemError("the folder cannot be read", unlisted);
        // An edit generation is made with its asset folder under the
        // expected name: the user's edit is kept open there.
        if (expectedUnread && !expected.empty())
            choice.leaf = expected;
        return choice;
    }
    std::vector<Candidate> named;
    std::string why;
    std::string whyWhere = parent;
    for (const std::string& leaf : folders) {
        const std::string folder = parent + "/" + leaf;
        // An edit generation keeps empty folders that earlier daemons left.
        if (expectedUnread) {
            const std::vector<KADFolderEntry> inside = KADTypedFolderEntries(folder, &unlisted);
            if (unlisted != 0) {
                ++choice.candidates;
                why = KADSystemError("the folder cannot be read", unlisted);
                whyWhere = folder;
                // Its name makes it the asset's: the user's edit, to be kept
                // open rather than stranded because it cannot be read now.
                if (leaf == expected) {
                    choice.leaf = leaf;
                    choice.where = whyWhere;
                    choice.why = why;
                    break;
                }
                continue;
            }
            if (inside.empty())
                continue;
        }
        ++choice.candidates;
        if (expectedUnread && leaf == expected) {
            choice.leaf = leaf;
            std::string error;
            choice.configRead = KADLoadFolderConfig(folder, choice.config, error, &choice.warning);
            break;
        }
        Candidate candidate;
        candidate.leaf = leaf;
        std::string error;
        if (!KADLoadFolderConfig(folder, candidate.config, error, &candidate.warning)) {
            why = error.empty() ? "the config cannot be read" : error;
            whyWhere = folder;
            continue;
        }
        const KUID namedId = candidate.config.GetNamedTagAsKUID(Zel::PString("kuid"), KUID());
        if (namedId.IsNull() || namedId != id) {
            why = "the config does not name the asset of its folder";
            whyWhere = folder;
            continue;
        }
        named.push_back(std::move(candidate));
    }
    if (choice.leaf.empty() && !named.empty()) {
        const std::size_t chosen = Choose(named, id, expected);
        if (chosen < named.size()) {
            choice.leaf = named[chosen].leaf;
            choice.config = named[chosen].config;
            choice.configRead = true;
            choice.warning = named[chosen].warning;
        } else {
            why = "the folder holds more than one copy of the asset";
            whyWhere = parent;
        }
    } else if (choice.leaf.empty() && folders.empty()) {
        why = "the folder holds no asset";
        whyWhere = parent;
    } else if (choice.leaf.empty() && named.empty() && folders.size() > 1) {
        why = "none of its folders holds a config that names the asset";
        whyWhere = parent;
    }
    if (choice.leaf.empty()) {
        choice.where = whyWhere;
        choice.why = why;
        return choice;
    }
    if (!choice.why.empty())
        return choice;
    for (const std::string& leaf : folders) {
        if (leaf != choice.leaf)
            choice.beside.push_back(leaf);
    }
    return choice;
}

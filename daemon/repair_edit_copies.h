// Finding an asset's edit copy on disk, for a repair that builds the asset's row afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kuid/kuid.h"

struct KADFoundEditCopy {
    std::int32_t generation = 0;
    std::string leaf;  // the asset folder's name in the generation folder
    // Chosen by its name though it cannot be read now: why; else empty.
    std::string unread;
};

// A generation folder newer than the edit copy found in which no folder
// could be chosen as the asset's: where, and why.
struct KADEditCopyTrouble {
    std::string where;
    std::string why;
};

// The newest generation folder <root>/editing/<kk>/e<n> that holds an
// asset folder with something in it: the user's edit, which an index
// rebuilt from the folders must open again rather than leave stranded. The
// asset folder is chosen by KADChooseAssetFolder: the one named `leaf`
// (the committed folder's name, or the key of an asset made for edit),
// else the one whose config names the asset. `troubles`, when given, gets
// each newer generation where no folder could be chosen, so that the user
// hears of work the repair could not take.
bool KADFindEditCopy(const std::string& userDataRoot, const KUID& id, const std::string& leaf, KADFoundEditCopy& found,
                     std::vector<KADEditCopyTrouble>* troubles = nullptr);

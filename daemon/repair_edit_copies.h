// Finding an asset's edit copy on disk, for a repair that builds the asset's row afresh.
#pragma once

#include <cstdint>
#include <string>

#include "kuid/kuid.h"

// "<letter><n>" with n a positive decimal number (r3, e12); false for
// anything else, "r0" and numbers that do not fit included.
bool KADParseNumberedFolder(const std::string& name, char letter, std::int32_t& number);

struct KADFoundEditCopy {
    std::int32_t generation = 0;
    std::string leaf;  // the asset folder's name in the generation folder
};

// The newest generation folder <root>/editing/<kk>/e<n> that holds an
// asset folder with something in it: the user's edit, which an index
// rebuilt from the folders must open again rather than leave stranded. The
// asset folder is the one named `leaf` (the committed folder's name, or the
// key of an asset made for edit), else the only one whose config names the
// asset; other folders a user put beside it do not count.
bool KADFindEditCopy(const std::string& userDataRoot, const KUID& id, const std::string& leaf, KADFoundEditCopy& found);

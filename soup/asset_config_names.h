// Which files of an asset folder hold its config: the one rule install, commit, repair, export, validation and spec lookup follow.
#pragma once

#include <string>
#include <vector>

// The files an asset folder's config may be read from, named as on disk.
// The binary "config.chump" is the config when there is one, else the text
// "config.txt". A folder made where names ignore letter case may hold
// "CONFIG.CHUMP" or "Config.txt": each counts in any letter case, so that
// every reader takes the same file whatever the case. Of twins that differ
// in letter case only, the exact spelling counts, else the first in byte
// order (as a path is matched); the other twin is a file of the asset like
// any other.
struct AssetConfigFiles {
    std::string binary;
    std::string text;
    // The file the config is read from; empty when the folder holds none.
    const std::string& Chosen() const { return binary.empty() ? text : binary; }
    bool Holds(const std::string& name) const { return !name.empty() && (name == binary || name == text); }
};

// From the names of a folder's files (its sub-folders left out).
AssetConfigFiles PickAssetConfigFiles(const std::vector<std::string>& fileNames);
// The config files of a folder listed through the file layer (the folder's
// path matched in any letter case as every look-up matches it).
AssetConfigFiles FindAssetConfigFiles(const std::string& folder);
// Whether FindAssetConfigFiles would find a config in the folder: a file
// of the exact name answers it without listing the folder.
bool HoldsAssetConfig(const std::string& folder);

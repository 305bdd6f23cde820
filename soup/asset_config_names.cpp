// Which files of an asset folder hold its config: the one rule install, commit, repair, export, validation and spec lookup follow.
#include "soup/asset_config_names.h"

#include <sys/stat.h>

#include "zel/ascii.h"
#include "zel/file.h"

namespace {

constexpr const char* BinaryName = "config.chump";
constexpr const char* TextName = "config.txt";

// Exact spelling first, then the smallest in byte order.
void Consider(const std::string& name, const char* wanted, std::string& taken)
{
    if (!Zel::AsciiEqualIgnoreCase(name, wanted) || taken == wanted)
        return;
    if (taken.empty() || name == wanted || name < taken)
        taken = name;
}

}  // namespace

AssetConfigFiles PickAssetConfigFiles(const std::vector<std::string>& fileNames)
{
    AssetConfigFiles found;
    for (const std::string& name : fileNames) {
        Consider(name, BinaryName, found.binary);
        Consider(name, TextName, found.text);
    }
    return found;
}

AssetConfigFiles FindAssetConfigFiles(const std::string& folder)
{
    std::vector<Zel::File::ListedEntry> entries;
    std::vector<std::string> files;
    if (Zel::File::ListFolder(folder.c_str(), entries))
        for (Zel::File::ListedEntry& entry : entries)
            if (!entry.folder)
                files.push_back(std::move(entry.name));
    return PickAssetConfigFiles(files);
}

bool HoldsAssetConfig(const std::string& folder)
{
    // Only a regular file: a link or a folder of that name is for the
    // listing to judge.
    for (const char* name : {TextName, BinaryName}) {
        struct stat info {};
        if (lstat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return true;
    }
    return !FindAssetConfigFiles(folder).Chosen().empty();
}

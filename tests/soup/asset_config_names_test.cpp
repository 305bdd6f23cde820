// Whether a folder holds an asset config: the quick answer from an exact name agrees with the listing's rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "soup/asset_config_names.h"
#include "support/temp_folder.h"

namespace {

TEST(AssetConfigNames, HoldsAConfigWhenTheListingFindsOneWhateverItsLetterCase)
{
    namespace fs = std::filesystem;
    KorvelTest::TempFolder scratch;
    ASSERT_FALSE(scratch.Root().empty());
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::string link;  // a link of this name to a file elsewhere
        bool holds;
    } cases[] = {
        {{"config.txt"}, {}, "", true},
        {{"config.chump"}, {}, "", true},
        {{"CONFIG.TXT"}, {}, "", true},
        {{"Config.Chump", "mesh.im"}, {}, "", true},
        {{"mesh.im"}, {}, "", false},
        {{}, {"config.txt", "config.chump"}, "", false},
        {{}, {}, "config.txt", false},  // the listing decides; checked against it alone
        {{}, {}, "", false},
    };
    std::ofstream(scratch.Root() + "/elsewhere.txt") << "kuid <kuid:1:1>\n";
    int index = 0;
    for (const Case& c : cases) {
        const std::string folder = scratch.Root() + "/case" + std::to_string(index++);
        fs::create_directories(folder);
        for (const std::string& name : c.files)
            std::ofstream(folder + "/" + name) << "kuid <kuid:1:1>\n";
        for (const std::string& name : c.folders)
            fs::create_directories(folder + "/" + name);
        if (!c.link.empty())
            fs::create_symlink(scratch.Root() + "/elsewhere.txt", folder + "/" + c.link);
        const bool listed = !FindAssetConfigFiles(folder).Chosen().empty();
        EXPECT_EQ(HoldsAssetConfig(folder), listed) << folder;
        if (c.link.empty()) {
            EXPECT_EQ(HoldsAssetConfig(folder), c.holds) << folder;
        }
    }
}

}  // namespace

// A damaged index at the daemon's start: set aside under a dated name and rebuilt from the asset folders.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_protocol.h"

namespace {

namespace fs = std::filesystem;

// Enough rows that the index spans many pages.
constexpr int AssetCount = 300;

std::string FolderConfig(int content)
{
    return "kuid <kuid:424242:" + std::to_string(content) + ">\nkind \"scenery\"\nusername \"Rebuilt asset " +
           std::to_string(content) + " with a name long enough to fill the index's pages\"\n";
}

struct Damage {
    const char* name;
    std::function<void(const std::string& index)> apply;
};

void CutInHalf(const std::string& index)
{
    fs::resize_file(index, fs::file_size(index) / 2);
}

void OverwriteTheStart(const std::string& index)
{
    std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
    std::string junk(3000, '\0');
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>(i * 37 + 11);
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

void ReplaceByAFolder(const std::string& index)
{
    fs::remove(index);
    fs::create_directories(index + "/inside");
}

class DamagedIndexTest : public AssetStoreTest, public ::testing::WithParamInterface<Damage> {
protected:
    std::string Index() const { return UserData() + "/assets.tdx/index.sqlite"; }

    std::vector<std::pair<std::int32_t, std::string>> Repair() { return RepairLines(KADRepairModeNormal); }

    std::vector<std::string> SetAside() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(UserData() + "/assets.tdx")) {
            std::string name = entry.path().filename().string();
            if (name.rfind("index.sqlite.damaged-", 0) == 0)
                names.push_back(name);
        }
        return names;
    }
};

TEST_P(DamagedIndexTest, IsKeptAsideAndTheIndexIsBuiltAgainFromTheFolders)
{
    for (int content = 1; content <= AssetCount; ++content)
        WriteAssetFolder(UserData() + "/local/kuid_424242_" + std::to_string(content) + "_0/r1/asset",
                         FolderConfig(content), {{"mesh.bin", std::string(100, 'm')}});
    Start();
    Repair();
    ASSERT_EQ(Search(Int32Payload({0})).size(), static_cast<std::size_t>(AssetCount));
    Stop();

    GetParam().apply(Index());
    Start();
    EXPECT_EQ(Search(Int32Payload({0})).size(), static_cast<std::size_t>(AssetCount));
    EXPECT_TRUE(Info(KUID(424242, 150, 0)).found);
    std::vector<std::string> aside = SetAside();
    ASSERT_EQ(aside.size(), 1u);

    // One line, on the first request that shows lines, naming the kept file.
    std::vector<std::pair<std::int32_t, std::string>> lines = Repair();
    int told = 0;
    for (const auto& line : lines)
        told += line.second.find(aside[0]) != std::string::npos ? 1 : 0;
    EXPECT_EQ(told, 1);
    for (const auto& line : Repair())
        EXPECT_EQ(line.second.find("damaged"), std::string::npos) << line.second;

    // The next start finds a sound index and keeps it.
    Stop();
    Start();
    EXPECT_EQ(Search(Int32Payload({0})).size(), static_cast<std::size_t>(AssetCount));
    EXPECT_EQ(SetAside().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedIndexTest,
                         ::testing::Values(Damage{"CutInHalf", CutInHalf},
                                           Damage{"OverwrittenAtItsStart", OverwriteTheStart},
                                           Damage{"ReplacedByAFolder", ReplaceByAFolder}),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace

// The validation task's template phases: what one asset's checks leave behind, names in texture findings, the log copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kuid/kuid.h"
#include "results/results_log.h"
#include "support/test_images.h"
#include "template_test_support.h"
#include "templates/dod_messages.h"
#include "templates/validate_asset_task.h"

namespace TemplateTests {
namespace {

using DODLib::FindingText;

class ValidateAssetTaskTest : public TemplateTest {};

// Configs that set a flag of the data manager while they are read, and
// configs whose findings depend on those flags: each of the latter is
// judged the same after any of the former as in a fresh host.
TEST_F(ValidateAssetTaskTest, AnAssetIsJudgedAloneWhateverWasCheckedBeforeIt)
{
    const std::string table = "mesh-table{default{mesh \"gone.im\";auto-create 1}}";
    const struct {
        const char* name;
        std::string config;
    } before[] = {
        {"alias", "kind \"scenery\"\nalias <kuid:424242:1>\n" + SoupText(table)},
        {"meshasset", "kind \"scenery\"\nmesh-asset <kuid:424242:1>\n" + SoupText(table)},
        {"progressive", "kind \"scenery\"\n" + SoupText("mesh-table{default{mesh \"old.pm\";auto-create 1}}")},
        {"missing", "kind \"scenery\"\n" + SoupText(table)},
    };
    const struct {
        const char* name;
        std::string config;
        const char* finding;  // one the flags would hide
    } after[] = {
        {"post", "kind \"scenery\"\n" + SoupText(table), "Unable to load the mesh 'gone.im'."},
        {"waving", "kind \"scenery\"\n" + SoupText("mesh-table{default{anim \"wave.kin\";auto-create 1}}"), "wave.kin"},
    };
    for (const auto& asset : before)
        MakeAsset(asset.name, "kuid <kuid:424242:1>\nkorvel-build 3.3\nusername \"x\"\n" + asset.config);
    for (const auto& asset : after)
        MakeAsset(asset.name, "kuid <kuid:424242:1>\nkorvel-build 3.3\nusername \"x\"\n" + asset.config);
    for (const auto& victim : after) {
        const std::vector<Finding> alone = CheckAsset(victim.name);
        bool named = false;
        for (const Finding& finding : alone)
            named = named || finding.text.find(victim.finding) != std::string::npos;
        ASSERT_TRUE(named) << victim.name << ": " << ::testing::PrintToString(alone);
        for (const auto& first : before) {
            CheckAsset(first.name);
            EXPECT_EQ(CheckAsset(victim.name), alone) << first.name << " then " << victim.name;
        }
    }
}

// Texture findings name the file inside the asset's folder, wherever the
// folder lies below its root.
TEST_F(ValidateAssetTaskTest, TextureFindingsNameFilesInsideTheAssetFolder)
{
    const std::string folder =
        MakeAsset("store/r1/deep", "kuid <kuid:424242:1>\nkind \"scenery\"\nkorvel-build 3.3\nusername \"x\"\n");
    WriteFile(folder + "/wood.texture", "MMTF");
    WriteFile(folder + "/odd.bmp", TestImages::Bmp24(200, 128));
    WriteFile(folder + "/odd.texture.txt", "Primary=odd.bmp\r\n");
    WriteFile(folder + "/odd.texture", "MMTF");
    std::vector<Finding> found = CheckAsset("store/r1/deep");
    std::sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) { return a.text < b.text; });
    EXPECT_EQ(found, (std::vector<Finding>{{3, FindingText("$dod_duplicatetexture", "wood.texture").c_str()},
                                           {3, FindingText("$dod_texture_notpower2", "odd.bmp").c_str()}}));
}

// An error that a writer reports without failing its tag still fails the
// phase, so it reaches the log.
TEST_F(ValidateAssetTaskTest, AnErrorOfTheSecondPhaseAlwaysReachesTheLog)
{
    MakeAsset("blank", "kuid <kuid:424242:1>\nkind \"scenery\"\nkorvel-build 3.3\nusername \"x\"\n"
                       "category-class \"\"\n");
    EXPECT_EQ(
        CheckAsset("blank"),
        (std::vector<Finding>{{3, FindingText("$dod_container_emptycombobox", "category-class", "scenery").c_str()}}));
}

TEST_F(ValidateAssetTaskTest, OnlyWarningsAndErrorsAreCopiedIntoTheLog)
{
    DODLib::ErrorHandler* collector = DODLib::ErrorHandler::Instance();
    collector->AddMessage(Zel::PString("a message"));
    collector->AddWarning(Zel::PString("a warning"));
    collector->AddNote(Zel::PString("a note"));
    collector->AddError(Zel::PString("an error"));
    ResultsLog log;
    ValidateAssetTask::CopyFindings(log, KUID());
    std::vector<Finding> lines;
    for (const ResultsLogEntry& line : log.Lines())
        lines.push_back(Finding{line.kind, line.text.c_str()});
    EXPECT_EQ(lines, (std::vector<Finding>{{2, "a warning"}, {3, "an error"}}));
}

}  // namespace
}  // namespace TemplateTests

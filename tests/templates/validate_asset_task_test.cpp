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

// A compulsory tag the config lacks is warned about as missing when the
// config is read, and its empty value is then an error of its writer, which
// fails the asset; an old build's sound container and a smoke drawn from a
// file need no such tag.
TEST_F(ValidateAssetTaskTest, AMissingCompulsoryTagIsWarnedAboutAndItsEmptyValueFailsTheAsset)
{
    UseTemplateFiles({
        {"inheritance.txt", SoupText(R"(base{subpossibilities{
            kuid{kind "value";type "kuid"};kind{kind "value";type "string"}
            username{kind "value";type "string"};korvel-build{kind "value";type "float"}}})")},
        {"kind.txt", SoupText(R"(
            titled{top-level 1;inherit{base 1};subpossibilities{title{kind "value";type "string";compulsory 1}}}
            meshed{top-level 1;inherit{base 1};subpossibilities{
              mesh{kind "value";type "filepath";datatype "meshes";compulsory 1}}}
            coloured{top-level 1;inherit{base 1};subpossibilities{
              colour{kind "value";type "combobox";source "colours.txt";compulsory 1}}}
            noisy{top-level 1;inherit{base 1};subpossibilities{sound{kind "element";element-type "sound"}}}
            smoky{top-level 1;inherit{base 1}})")},
        {"container.txt", SoupText(R"(
            sound{subpossibilities{wave{kind "value";type "string";compulsory 1}}}
            smoke{kind "smoke";icon "smoke";subpossibilities{
              rate{kind "value";type "string";compulsory 1};file{kind "value";type "string"}}})")},
        {"colours.txt", "red Red\r\n"},
    });
    auto missing = [](const char* tag) { return Finding{2, FindingText("$dod_container_missingtag", tag).c_str()}; };
    auto error = [](const char* key, const char* tag, const char* container) {
        return Finding{3, FindingText(key, tag, container).c_str()};
    };
    const struct {
        const char* name;
        const char* kind;
        const char* build;
        std::string rest;
        std::vector<Finding> expected;
    } cases[] = {
        {"present", "titled", "3.3", "title \"t\"\n", {}},
        {"title", "titled", "3.3", "", {missing("title"), error("$dod_container_emptystringerr", "title", "titled")}},
        {"mesh",
         "meshed",
         "3.3",
         "",
         {missing("mesh"), error("$dod_container_emptystringwarn", "mesh", "meshed"),
          error("$dod_container_nomeshext", "mesh", "meshed")}},
        {"colour",
         "coloured",
         "3.3",
         "",
         {missing("colour"), error("$dod_container_emptycombobox", "colour", "coloured")}},
        {"sound30", "noisy", "3.0", SoupText("sound{}"), {missing("wave")}},
        {"sound31",
         "noisy",
         "3.1",
         SoupText("sound{}"),
         {missing("wave"), error("$dod_container_emptystringerr", "wave", "sound")}},
        {"smokefile", "smoky", "3.3", SoupText("smoke0{file \"puff.txt\"}"), {}},
        {"smoke",
         "smoky",
         "3.3",
         SoupText("smoke0{}"),
         {missing("rate"), error("$dod_container_emptystringerr", "rate", "smoke0")}},
    };
    for (const auto& test : cases) {
        MakeAsset(test.name, std::string("kuid <kuid:424242:1>\nkind \"") + test.kind + "\"\nkorvel-build " +
                                 test.build + "\nusername \"x\"\n" + test.rest);
        EXPECT_EQ(CheckAsset(test.name), test.expected) << test.name;
    }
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

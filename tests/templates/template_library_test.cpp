// The shipped template library: its lint through the real loader, and one minimal asset per kind that checks cleanly.
#include <gtest/gtest.h>

#include <string>

#include "template_test_support.h"
#include "templates/dod_messages.h"
#include "templates/dod_template_lint.h"

namespace TemplateTests {
namespace {

// Each test gets a fresh installation root and a fresh copy of the shipped data folder from SetUp,
// since this fixture adds nothing to TemplateTest.
class TemplateLibraryTest : public TemplateTest {};

// Builds the four lines every asset needs and appends extra after the last newline, so extra must
// end its own lines. For example, MinimalConfig("bridge", "height 0\n") gives five lines, the last
// being height 0.
std::string MinimalConfig(const std::string& kind, const std::string& extra = "")
{
    // The concatenation works because the first literal meets a std::string (kind) before any
    // other literal is added.
    return "kuid <kuid:523:1001>\n"
           "kind \"" +
           kind +
           "\"\n"
           "username \"A minimal " +
           kind +
           "\"\n"
           "korvel-build 3.3\n" +
           extra;
}

TEST_F(TemplateLibraryTest, LintFindsNothingInTheShippedLibrary)
{
    // The lint runs over the library the data manager loaded from SetUp's copy of the shipped
    // DODData.
    const std::vector<std::string> problems = DODLib::LintTemplateLibrary(*DODLib::DataManager::Instance());
    // Each problem becomes its own failure, so the report names every one instead of only a count.
    for (const std::string& problem : problems)
        ADD_FAILURE() << problem;
    EXPECT_TRUE(problems.empty());
}

TEST_F(TemplateLibraryTest, LintReportsEveryKindOfBrokenReference)
{
    // The data folder now holds kind.txt alone, so every base, list, validator and element type
    // that kind.txt refers to is missing.
    UseTemplateFiles({
        {"kind.txt",
         "scenery\n{\n  top-level 1\n  inherit\n  {\n    no-such-base 1\n  }\n"
         "  subpossibilities\n  {\n"
         "    size\n    {\n      kind \"value\"\n      type \"huge\"\n    }\n"
         "    colour\n    {\n      kind \"value\"\n      type \"combobox\"\n      source \"colours.txt\"\n    }\n"
         "    depth\n    {\n      kind \"value\"\n      type \"float\"\n"
         "      validation\n      {\n        isdeep\n        {\n        }\n      }\n    }\n"
         "    parts\n    {\n      kind \"element\"\n      element-type \"part-list\"\n    }\n"
         "  }\n}\n"},
    });
    const std::vector<std::string> problems = DODLib::LintTemplateLibrary(*DODLib::DataManager::Instance());
    // A substring match keeps the test independent of whatever each problem line adds around the
    // key phrase.
    auto mentions = [&problems](const std::string& text) {
        for (const std::string& problem : problems) {
            if (problem.find(text) != std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(mentions("parent 'no-such-base' is not defined"));
    EXPECT_TRUE(mentions("type 'huge' is not a field type"));
    EXPECT_TRUE(mentions("list 'colours.txt' does not exist"));
    EXPECT_TRUE(mentions("unknown tag validator 'isdeep'"));
    EXPECT_TRUE(mentions("element type 'part-list' is not defined"));
    // Only scenery is defined here, with top-level 1, so traincar is expected to lack its
    // top-level definition while scenery must not be reported.
    EXPECT_TRUE(mentions("kind 'traincar' has no top-level definition"));
    EXPECT_FALSE(mentions("kind 'scenery' has no"));
}

TEST_F(TemplateLibraryTest, EveryKindHasAMinimalAssetThatChecksCleanly)
{
    int checked = 0;
    for (const std::string& kind : DODLib::TemplateKindNames()) {
        // The mapped names are reached through their config kinds below.
        if (kind == "double-track" || kind == "tunnel" || kind == "chunky-track" || kind == "mesh-reducing-track" ||
            kind == "obsolete-track" || kind == "scenery-trackside")
            continue;
        // Each kind gets its own folder, minimal-<kind>, so assets from earlier iterations stay
        // separate from this one.
        MakeAsset("minimal-" + kind, MinimalConfig(kind));
        const std::vector<Finding> findings = CheckAsset("minimal-" + kind);
        EXPECT_TRUE(findings.empty()) << kind << ": " << ::testing::PrintToString(findings);
        ++checked;
    }
    // The count makes an empty or shortened kind list fail, instead of passing with nothing
    // checked.
    EXPECT_GE(checked, 46);
}

TEST_F(TemplateLibraryTest, MappedTemplatesHaveMinimalAssetsThatCheckCleanly)
{
    struct Case {
        const char* name;
        std::string config;
    };
    // The track cases set korvel-build 2.8 themselves and differ only in which mesh tag, if any,
    // they carry.
    const Case cases[] = {
        {"bridge-low", MinimalConfig("bridge", "height -0.5\n")},
        {"bridge-level", MinimalConfig("bridge", "height 0\n")},
        {"bridge-tunnel", MinimalConfig("bridge", "height 2\n")},
        {"track-chunky", "kuid <kuid:523:1002>\nkind \"track\"\nusername \"old\"\nkorvel-build 2.8\n"
                         "chunky_mesh \"chunk.lm\"\n"},
        {"track-unit", "kuid <kuid:523:1003>\nkind \"track\"\nusername \"old\"\nkorvel-build 2.8\n"
                       "unit_mesh \"unit.im\"\n"},
        {"track-old", "kuid <kuid:523:1004>\nkind \"track\"\nusername \"old\"\nkorvel-build 2.8\n"},
        {"scenery-beside-track", MinimalConfig("scenery", "trackside 2.5\n")},
    };
    for (const Case& test : cases) {
        const std::string folder = MakeAsset(test.name, test.config);
        // Both mesh files are written into every case's folder, so a config that names chunk.lm or
        // unit.im finds a real file. LodMesh(2) gives two levels of two faces each.
        WriteFile(folder + "/chunk.lm", LodMesh(2));
        WriteFile(folder + "/unit.im", QuadMesh());
        const std::vector<Finding> findings = CheckAsset(test.name);
        EXPECT_TRUE(findings.empty()) << test.name << ": " << ::testing::PrintToString(findings);
    }
}

// What a user meets for the usual mistakes: each is said once, in words
// that name what is wrong.
TEST_F(TemplateLibraryTest, CommonMistakesAreEachReportedOnceForWhatTheyAre)
{
    using DODLib::FindingText;
    // Turns the formatted message into a std::string so it compares with Finding::text.
    auto text = [](const Zel::PString& finding) { return std::string(finding.c_str()); };
    // expected is the complete list in order, so any extra, repeated or missing line fails the
    // case; this is what "each reported once" means.
    const struct {
        const char* name;
        std::string config;
        std::vector<Finding> expected;
    } cases[] = {
        {"length-word",
         MinimalConfig("bridge", "height 0\nbridge-length \"long\"\n"),
         {{3, text(FindingText("$dod_val_notzero", "bridge-length"))}}},
        {"length-zero",
         MinimalConfig("bridge", "height 0\nbridge-length 0\n"),
         {{3, text(FindingText("$dod_val_notzero", "bridge-length"))}}},
        {"no-username",
         "kuid <kuid:523:1001>\nkind \"scenery\"\nkorvel-build 3.3\n",
         {{2, text(FindingText("$dod_container_missingtag", "username"))},
          {3, text(FindingText("$dod_container_emptystringerr", "username", "scenery"))}}},
        {"class",
         MinimalConfig("scenery", "category-class \"ZZ\"\n"),
         {{3, text(FindingText("$dod_container_notinlist", "category-class", "ZZ", "scenery"))}}},
        {"region",
         MinimalConfig("scenery", "category-region \"XX\"\n"),
         {{3, text(FindingText("$dod_container_notinlist", "category-region", "XX", "scenery"))}}},
        {"era",
         MinimalConfig("scenery", "category-era \"1750s\"\n"),
         {{3, text(FindingText("$dod_container_notinlist", "category-era", "1750s", "scenery"))}}},
        {"listed",
         MinimalConfig("scenery", "category-class \"AA\"\ncategory-region \"AU;XX\"\n"
                                  "category-era \"1850s;1860s\"\n"),
         {}},
    };
    // Each case has its own asset folder, so no config from an earlier case is read again.
    for (const auto& test : cases) {
        MakeAsset(test.name, test.config);
        EXPECT_EQ(CheckAsset(test.name), test.expected) << test.name;
    }
}

// The checks only read: the asset's folder is the same afterwards, file for file.
TEST_F(TemplateLibraryTest, CheckingAnAssetChangesNoFileOfIt)
{
    const std::string folder =
        MakeAsset("untouched", MinimalConfig("scenery", "mesh-table\n{\n  default\n  {\n"
                                                        "    mesh \"body.im\"\n    auto-create 1\n  }\n}\n"
                                                        "old-tag \"x\"\n"));
    WriteFile(folder + "/body.im", QuadMesh());
    // The texture's content only needs to exist so that the snapshot has a second file to compare
    // byte for byte.
    WriteFile(folder + "/wood.texture", "MMTF");
    // Joins each entry's name and full contents as Find lists them. Two equal snapshots mean no
    // file was added, removed or rewritten.
    auto snapshot = [&folder]() {
        std::string all;
        Zel::File::Find find;
        EXPECT_TRUE(find.Open((folder + "/*").c_str()));
        while (find.Next())
            all += find.Name() + "=" + ReadFile(folder + "/" + find.Name()) + ";";
        return all;
    };
    const std::string before = snapshot();
    EXPECT_FALSE(CheckAsset("untouched").empty());
    EXPECT_EQ(snapshot(), before);
}

TEST_F(TemplateLibraryTest, ATypicalTraincarWithMeshesThumbnailAndStringTableChecksCleanly)
{
    const std::string folder = MakeAsset(
        "wagon",
        MinimalConfig("traincar",
                      "description \"An open wagon\"\n"
                      "category-class \"ZX\"\n"
                      "category-region \"AU;US\"\n"
                      "category-era \"1950s;1960s\"\n"
                      "mass 12000\n"
                      "mesh-table\n{\n  default\n  {\n    mesh \"body/body.im\"\n    auto-create 1\n  }\n"
                      "  shadow\n  {\n    mesh \"shadow/shadow.im\"\n  }\n}\n"
                      "thumbnails\n{\n  0\n  {\n    image \"thumb.jpg\"\n    width 240\n    height 180\n  }\n}\n"
                      "string-table\n{\n  greeting \"Hello\"\n}\n"
                      "string-table-de\n{\n  greeting \"Hallo\"\n}\n"
                      "kuid-table\n{\n}\n"));
    WriteFile(folder + "/body/body.im", QuadMesh());
    // The mesh-table names files in body and shadow subfolders, and WriteFile does not create
    // folders, so both must exist before the writes below.
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "/body' '" + folder + "/shadow'").c_str()), 0);
    WriteFile(folder + "/body/body.im", QuadMesh());
    WriteFile(folder + "/shadow/shadow.im", QuadMesh());
    const std::vector<Finding> findings = CheckAsset("wagon");
    EXPECT_TRUE(findings.empty()) << ::testing::PrintToString(findings);
}

}  // namespace
}  // namespace TemplateTests

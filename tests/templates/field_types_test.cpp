// Field types and named validators: what each type does to a new tag, what its writer checks and reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include "template_test_support.h"
#include "templates/dod_messages.h"
#include "templates/dod_tag.h"

namespace TemplateTests {
namespace {

using DODLib::FindingText;

// Tags each probe kind needs, shared through inherit{base 1}; kind is the only compulsory one.
const char* const ProbeInheritance = R"(
base{subpossibilities{
  kuid{kind "value";type "kuid"}
  kind{kind "value";type "string";compulsory 1}
  username{kind "value";type "string"}
  korvel-build{kind "value";type "float"}
  category-era{kind "value";type "string"}
  category-class{kind "value";type "string"}
  category-region{kind "value";type "string"}
}}
)";

// probe declares one tag per field type or named validator the tests use; meshy and tex carry
// container-level validators, which only RunContainerValidators reports.
const char* const ProbeKinds = R"(
probe{top-level 1;inherit{base 1};subpossibilities{
  b{kind "value";type "bool"}
  s{kind "value";type "string"}
  vec{kind "value";type "vector3"}
  fl{kind "value";type "floatlist"}
  lb{kind "value";type "listbox";source "colours.txt"}
  cb{kind "value";type "combobox";source "colours.txt"}
  icb{kind "value";type "intcombobox";source "numbers.txt"}
  id{kind "value";type "kuid"}
  meshpath{kind "value";type "filepath";datatype "meshes"}
  meshedit{kind "value";type "filepathedit";datatype "meshes"}
  pic{kind "value";type "filepath";datatype "image"}
  anim{kind "value";type "filepath";datatype "animation"}
  ds{kind "value";type "doublestring"}
  author{kind "value";type "string"}
  license{kind "value";type "string"}
  contact-website{kind "value";type "string"}
  kb{kind "value";type "kuidbrowser";category "TR"}
  r{kind "value";type "floatlist";validation{range{min "1";max "5"}}}
  rz{kind "value";type "floatlist";validation{range{max "5"}}}
  pos{kind "value";type "floatlist";validation{ispositive{}}}
  nz{kind "value";type "floatlist";validation{isnotzero{}}}
  sz{kind "value";type "string";validation{arraysize{size "3"}}}
  both{kind "value";type "floatlist";validation{ispositive{};unknowncheck{};isnotzero{}}}
  tt{kind "value";type "string";validation{istracksidetype{}}}
  type{kind "value";type "string"}
  cm{kind "value";type "string";validation{needcollatemeshes{}}}
  sc{kind "value";type "string";validation{scriptfileexists{}}}
  pair-a{kind "value";type "string";validation{mustbepaired{0 "pair-a";1 "pair-b"}}}
  pair-b{kind "value";type "string"}
  initial-count{kind "value";type "int";validation{mustbepaired{0 "pair-c";1 "pair-d"}}}
  pair-c{kind "value";type "string"}
  pair-d{kind "value";type "string"}
  sound{kind "element";element-type "sound"}
  mesh-table{kind "element";element-type "mesh-table"}
  group{kind "element";element-type "group"}
}}
meshy{top-level 1;inherit{base 1};subpossibilities{mesh-table{kind "element";element-type "mesh-table"}}
  validation{meshtablehasshadow{};meshtablehasvisiblemesh{}}}
tex{top-level 1;inherit{base 1};subpossibilities{texture{kind "value";type "string"}}
  validation{hasvalidtexturefile{}}}
)";

// Element types probe names: group's items must have unique names; mesh-element's att-parent takes
// its choices from the mesh-table's own entries, and effect-corona checks att against the parent
// mesh and light against a lights container.
const char* const ProbeContainers = R"(
sound{tagarray{kind "value";type "string"}}
group{array-element{container-type0 "item"};validation{uniquenames{}}}
item{subpossibilities{x{kind "value";type "int"}}}
mesh-table{array-element{container-type0 "mesh-element"}}
mesh-element{subpossibilities{
  mesh{kind "value";type "filepath";datatype "meshes"}
  auto-create{kind "value";type "bool"}
  att{kind "value";type "combobox";source "attachment"}
  att-parent{kind "value";type "combobox";source "mesh-table";validation{notownparent{}}}
  effects{kind "element";element-type "effects"}
  lights{kind "element";element-type "lights"}
}}
effects{array-element{container-type0 "effect-corona"}}
effect-corona{subpossibilities{
  kind{kind "value";type "string"}
  att{kind "value";type "combobox";source "attachment";validation{mustbeownparent{}}}
  light{kind "value";type "string";validation{mustbeinlightcontainer{}}}
}}
lights{array-element{container-type0 "light"}}
light{subpossibilities{radius{kind "value";type "float"}}}
)";

class FieldTypeTest : public TemplateTest {
protected:
    void SetUp() override
    {
        TemplateTest::SetUp();
        // colours.txt and numbers.txt are the choice lists of lb, cb and icb; personalDetails.txt
        // supplies the values that placeholder tags take.
        UseTemplateFiles(
            {{"inheritance.txt", SoupText(ProbeInheritance)},
             {"kind.txt", SoupText(ProbeKinds)},
             {"container.txt", SoupText(ProbeContainers)},
             {"colours.txt", "red Red\r\ngreen Green\r\nBlue Blue\r\n"},
             {"numbers.txt", "1 one\r\n2 two\r\n"},
             {"personalDetails.txt", "author \"Ann\"\r\nlicense \"Free to use\"\r\nwebsite \"ann.example\"\r\n"}});
    }

    // Phase one on the config, then only the export's findings.
    std::vector<Finding> ExportFindings(const std::string& rest, const char* build = "3.0", const char* kind = "probe")
    {
        // kind and korvel-build are prepended, so each test states only the tags it probes and
        // picks the build by argument.
        EXPECT_TRUE(ReadConfig(std::string("kind \"") + kind + "\"\nkorvel-build " + build + "\n" + rest));
        // Clearing drops the findings of phase one, so the returned list holds the export's alone.
        DODLib::ErrorHandler::Instance()->Clear();
        // A fresh soup, so a tag written by an earlier call cannot show up in Out().
        exported_ = SoupHandle();
        exportResult_ = container_->Export(exported_);
        return Findings();
    }

    DODLib::Tag* TagNamed(const char* name) { return container_->FindTag(Zel::PString(name)); }
    std::string Out(const char* name) { return exported_.GetNamedTag(Zel::PString(name)).c_str(); }

    // The finding the tests call an error, level 3, with the key formatted from the tag and, by
    // default, the kind probe.
    static Finding Error(const char* key, const char* a, const char* b = "probe")
    {
        return Finding{3, FindingText(key, a, b).c_str()};
    }

    SoupHandle exported_;
    bool exportResult_ = false;
};

TEST_F(FieldTypeTest, ABoolThatIsNotZeroOrOneWarnsAndIsWrittenAsZero)
{
    // "true" is neither 0 nor 1: phase one warns at level 2.
    ASSERT_TRUE(ReadConfig("kind \"probe\"\nb \"true\"\n"));
    EXPECT_EQ(Findings(), (std::vector<Finding>{{2, FindingText("$dod_container_notboolean", "b", "probe").c_str()}}));
    // The export stays silent and writes 0; the default -1 would only come back if b were missing.
    EXPECT_TRUE(ExportFindings("b \"true\"\n").empty());
    EXPECT_EQ(exported_.GetNamedTagAsInt(Zel::PString("b"), -1), 0);
}

TEST_F(FieldTypeTest, AnEmptyStringInASoundContainerIsSilentBefore31)
{
    // Inside sound an empty string is silent at 3.0 and an error from 3.1, named with the
    // container sound instead of the kind.
    EXPECT_TRUE(ExportFindings("sound\n{\nwave \"\"\n}\n", "3.0").empty());
    EXPECT_EQ(ExportFindings("sound\n{\nwave \"\"\n}\n", "3.1"),
              (std::vector<Finding>{Error("$dod_container_emptystringerr", "wave", "sound")}));
    // At the top level an empty string is an error already at 3.0, and it fails the export.
    EXPECT_EQ(ExportFindings("s \"\"\n", "3.0"), (std::vector<Finding>{Error("$dod_container_emptystringerr", "s")}));
    EXPECT_FALSE(exportResult_);
}

TEST_F(FieldTypeTest, FilePathsAreCheckedByTheirDataTypeAndLoseAFinalTxt)
{
    struct Case {
        const char* tag;
        const char* value;
        const char* key;  // null: no finding
        const char* written;
    };
    // A final ".txt" is dropped before the check: meshedit takes "body" bare while meshpath
    // refuses it for lacking a mesh extension; "/" is written as "\", and the picture check takes
    // ".TGA" in capitals.
    const Case cases[] = {
        {"meshedit", "body.lm.txt", nullptr, "body.lm"},
        {"meshedit", "body.txt", nullptr, "body"},
        {"meshpath", "body.lm.txt", nullptr, "body.lm"},
        {"meshpath", "body.txt", "$dod_container_nomeshext", "body"},
        {"meshpath", "sub/body.im", nullptr, "sub\\body.im"},
        {"pic", "wood.TGA", nullptr, "wood.TGA"},
        {"pic", "wood.png", "$dod_container_nopictureext", "wood.png"},
        {"anim", "walk.kin", nullptr, "walk.kin"},
        {"anim", "walk.anim", "$dod_container_noanimationext", "walk.anim"},
    };
    for (const Case& test : cases) {
        // A fresh asset per case; body.lm exists only for the cases that name it, so "body.lm.txt"
        // finds a file once its ".txt" is gone.
        const std::string folder = MakeAsset("paths", "kind \"probe\"\n");
        std::string name = test.value;
        if (name.find(".lm") != std::string::npos)
            WriteFile(folder + "/body.lm", "lod");
        // The editing asset now points at that folder, so relative file paths resolve inside it.
        DODLib::DataManager::Instance()->SetAsset(Zel::PString("editing"), Zel::File::Path("paths/"));
        const std::vector<Finding> found = ExportFindings(std::string(test.tag) + " \"" + test.value + "\"\n");
        if (test.key)
            EXPECT_EQ(found, (std::vector<Finding>{Error(test.key, test.tag)})) << test.value;
        else
            EXPECT_TRUE(found.empty()) << test.value << ::testing::PrintToString(found);
        // The written value is checked even when a finding is expected: the path is still written.
        EXPECT_EQ(Out(test.tag), test.written) << test.value;
    }
}

TEST_F(FieldTypeTest, AnEmptyMeshPathIsBothEmptyAndOfTheWrongKind)
{
    // An empty mesh path gives two findings, the empty-string warning first and the missing mesh
    // extension second, and the export fails.
    EXPECT_EQ(ExportFindings("meshpath \"\"\n"), (std::vector<Finding>{
                                                     Error("$dod_container_emptystringwarn", "meshpath"),
                                                     Error("$dod_container_nomeshext", "meshpath"),
                                                 }));
    EXPECT_FALSE(exportResult_);
}

TEST_F(FieldTypeTest, FloatListsAndVectorsSplitAtBlanksAndCommas)
{
    // An empty float list is written as "0".
    EXPECT_TRUE(ExportFindings("fl \"\"\n").empty());
    EXPECT_EQ(exported_.GetNamedTag(Zel::PString("fl")), Zel::PString("0"));
    // A trailing comma leaves an empty last piece, read as 0.
    EXPECT_EQ(DODLib::Tag::ParseFloatList("1,2,"), (std::vector<float>{1, 2, 0}));
    // Comma then blank are two separators with an empty piece between them, so 1, 0, 2.
    EXPECT_EQ(DODLib::Tag::ParseFloatList("1, 2"), (std::vector<float>{1, 0, 2}));
    // Each piece reads as atof reads it alone, the forms it stops early on too.
    for (const char* piece : {"12.5", "-0.25", "+3", "1e3", "1e999", "-1e-999", "7abc", "abc", ".5", "5.", "\t4", "1e",
                              "2e+", "1.00000001", "340282356779733661637539395458142568448"}) {
        // atof gives a double, narrowed to float for the comparison; "1e999" becomes an infinity,
        // "7abc" stops at 7 and "abc" is 0.
        EXPECT_EQ(DODLib::Tag::ParseFloatList(piece)[0], float(std::atof(piece))) << piece;
    }
    // Hexadecimal numbers and infinities are numbers, read as far as they go.
    const float infinity = std::numeric_limits<float>::infinity();
    // Hex with 0x or 0X, hex exponents with p, and reading stops at the first letter that does not
    // fit: "0x10g" is 16, "info" is an infinity, and "1e39" passes the float range, so narrowing
    // makes it an infinity.
    const struct {
        const char* piece;
        float number;
    } read[] = {{"0x1A", 26},
                {"0X10", 16},
                {"0x1p3", 8},
                {"-0x.8", -0.5f},
                {"0x10g", 16},
                {"inf", infinity},
                {"-Infinity", -infinity},
                {"info", infinity},
                {"1e39", infinity}};
    for (const auto& test : read)
        EXPECT_EQ(DODLib::Tag::ParseFloatList(test.piece), (std::vector<float>{test.number})) << test.piece;
    // A NaN never equals itself, so isnan replaces EXPECT_EQ.
    for (const char* piece : {"nan", "NAN(1)", "-nan"})
        EXPECT_TRUE(std::isnan(DODLib::Tag::ParseFloatList(piece)[0])) << piece;
    // "1, 2" is three pieces: 1, an empty piece read as 0, and 2.
    EXPECT_EQ(ExportFindings("vec \"1, 2\"\n"), (std::vector<Finding>{}));
    // vec is a vector3: "1 2" has only two pieces, and the finding names the wanted size 3 and the
    // given size 2.
    EXPECT_EQ(ExportFindings("vec \"1 2\"\n"),
              (std::vector<Finding>{{3, FindingText("$dod_val_arraywrongsize", "vec", 3, 2).c_str()}}));
}

// A value its list does not offer is emptied, and the writer names that
// value; a value that was empty in the config is reported empty.
TEST_F(FieldTypeTest, ChoiceValuesOutsideTheirListAreEmptiedAndReportedByTheirValue)
{
    // GREEN passes though the list spells it green or Green, and lb keeps "yellow;BLUE" exactly as
    // written.
    EXPECT_TRUE(ExportFindings("lb \"yellow;BLUE\"\ncb \"GREEN\"\nicb \"2\"\n").empty());
    EXPECT_EQ(Out("lb"), "yellow;BLUE");
    auto refused = [](const char* tag, const char* value) {
        return Finding{3, FindingText("$dod_container_notinlist", tag, value, "probe").c_str()};
    };
    // Each value the list does not offer gives one finding naming the tag, the value and the kind,
    // in config order.
    EXPECT_EQ(ExportFindings("lb \"yellow\"\ncb \"purple\"\nicb \"7\"\n"),
              (std::vector<Finding>{refused("lb", "yellow"), refused("cb", "purple"), refused("icb", "7")}));
    // The refused value is emptied in the output.
    EXPECT_EQ(Out("cb"), "");
    // An empty listbox and an empty combobox each have a key of their own; the intcombobox is
    // reported with the combobox key.
    EXPECT_EQ(ExportFindings("lb \"\"\ncb \"\"\nicb \"\"\n"), (std::vector<Finding>{
                                                                  Error("$dod_container_emptylistbox", "lb"),
                                                                  Error("$dod_container_emptycombobox", "cb"),
                                                                  Error("$dod_container_emptycombobox", "icb"),
                                                              }));
}

TEST_F(FieldTypeTest, CommentTagsAreSilentBefore25AndUndefinedFrom25)
{
    // "!" (unlike "rem" and ";") survives the upgrade of configs before 2.9.
    ASSERT_TRUE(ReadConfig("kind \"probe\"\nkorvel-build 2.4\n! \"note\"\n"));
    // At 2.4 the comment tag passes without a finding.
    EXPECT_TRUE(Findings().empty()) << ::testing::PrintToString(Findings());
    ASSERT_TRUE(ReadConfig("kind \"probe\"\nkorvel-build 2.5\n! \"note\"\n"));
    // From 2.5 the same tag has no definition in probe.
    EXPECT_EQ(Findings(), (std::vector<Finding>{Error("$dod_container_nodefinition", "!")}));
}

TEST_F(FieldTypeTest, OldNumberedCategoryTagsWarnBefore29AndFailFrom29)
{
    ASSERT_TRUE(ReadConfig("kind \"probe\"\nkorvel-build 2.8\ncategory-era-3 \"1950s\"\n"));
    // Before 2.9 an old numbered category tag gives a level-2 finding.
    EXPECT_EQ(Findings(), (std::vector<Finding>{
                              {2, FindingText("$dod_container_obsoletetag", "category-era-3", "probe").c_str()}}));
    ASSERT_TRUE(ReadConfig("kind \"probe\"\nkorvel-build 2.9\ncategory-region-1 \"AU\"\n"));
    // From 2.9 the same key comes back at level 3.
    EXPECT_EQ(Findings(), (std::vector<Finding>{Error("$dod_container_obsoletetag", "category-region-1")}));
}

TEST_F(FieldTypeTest, AnEmptyKuidIsWrittenAsTheNullId)
{
    // An empty kuid passes and is written as "<NULL>".
    EXPECT_TRUE(ExportFindings("id \"\"\n").empty());
    EXPECT_EQ(Out("id"), "<NULL>");
}

TEST_F(FieldTypeTest, PlaceholdersTakeThePersonalDetails)
{
    // Only author is set in the config; license and contact-website must come from
    // personalDetails.txt, whose "website" line fills contact-website.
    ASSERT_TRUE(ReadConfig("kind \"probe\"\nauthor \"Someone else\"\n"));
    std::map<std::string, std::string> values;
    for (const DODLib::Tag* tag : container_->GetOptionalTags())
        values[tag->name.c_str()] = tag->value.c_str();
    EXPECT_EQ(values["license"], "Free to use");
    EXPECT_EQ(values["contact-website"], "ann.example");
    // A tag the config sets is not among the optional tags, and it keeps the config's value.
    EXPECT_EQ(values.count("author"), 0u);
    EXPECT_STREQ(TagNamed("author")->value.c_str(), "Someone else");
}

TEST_F(FieldTypeTest, AUserNamedStringKeepsItsValueAndWarnsWhenEmpty)
{
    // The empty doublestring gives a level-2 finding, yet the export still fails.
    EXPECT_EQ(ExportFindings("ds \"\"\n"),
              (std::vector<Finding>{{2, FindingText("$dod_container_emptystringwarn", "ds", "probe").c_str()}}));
    EXPECT_FALSE(exportResult_);
}

TEST_F(FieldTypeTest, AKuidBrowserFieldNamingNoAssetWarnsAndPasses)
{
    // An empty kuidbrowser warns at level 2, the export still passes, and the value is written as
    // "<NULL>".
    EXPECT_EQ(ExportFindings("kb \"\"\n"),
              (std::vector<Finding>{{2, FindingText("$dod_val_nullkuidwarn", "kb").c_str()}}));
    EXPECT_TRUE(exportResult_);
    EXPECT_EQ(Out("kb"), "<NULL>");
    // Without the daemon the asset is not in the database: a warning.
    EXPECT_EQ(ExportFindings("kb <kuid:44:55>\n"),
              (std::vector<Finding>{{2, FindingText("$dod_val_kuidnotindatabase", "<kuid:44:55>").c_str()}}));
    EXPECT_TRUE(exportResult_);
}

TEST_F(FieldTypeTest, RangesAreInclusiveAndReportOnce)
{
    // Both bounds are inside the range.
    EXPECT_TRUE(ExportFindings("r \"1,5\"\n").empty());
    // Three pieces out of range give one finding, which names the bounds 1 and 5.
    EXPECT_EQ(ExportFindings("r \"0,6,9\"\n"),
              (std::vector<Finding>{{3, FindingText("$dod_val_notwithinrange", "r", 1.0, 5.0).c_str()}}));
}

TEST_F(FieldTypeTest, ZerosArePositiveButNotNonZero)
{
    // Zero is positive here, so only nz refuses the pair of zeros.
    EXPECT_TRUE(ExportFindings("pos \"0,0\"\n").empty());
    EXPECT_EQ(ExportFindings("nz \"0,0\"\n"),
              (std::vector<Finding>{{3, FindingText("$dod_val_notzero", "nz").c_str()}}));
    EXPECT_EQ(ExportFindings("pos \"-1\"\n"),
              (std::vector<Finding>{{3, FindingText("$dod_val_notpositive", "pos").c_str()}}));
}

// Each piece of a value is the number it starts with, as atof reads it: a
// unit after the number is not read, a word is 0, "0x10" is 16 and "inf"
// an infinity. The checks judge those numbers, a word's 0 with the check's
// own message; a NaN, which every check refuses, lies outside every range,
// and the sign checks name it as not a number.
TEST_F(FieldTypeTest, SignAndRangeChecksJudgeTheNumbersAtofReads)
{
    auto notANumber = [](const char* tag, const char* word) {
        return Finding{3, FindingText("$dod_val_notanumber", tag, word).c_str()};
    };
    auto keyed = [](const char* key, const char* tag) { return Finding{3, FindingText(key, tag).c_str()}; };
    // rz gives only a max, so its finding names 0 as the lower bound.
    const Finding outOfRange{3, FindingText("$dod_val_notwithinrange", "r", 1.0, 5.0).c_str()};
    const Finding outOfRangeFromZero{3, FindingText("$dod_val_notwithinrange", "rz", 0.0, 5.0).c_str()};
    const std::vector<Finding> passes;
    // Equal to passes as a list of findings; the difference lies in the export result, judged
    // below.
    const std::vector<Finding> silentFailure;  // an empty value fails without a word
    const struct {
        const char* value;
        std::vector<Finding> positive, notZero, range, rangeFromZero;
    } cases[] = {
        {"long", passes, {keyed("$dod_val_notzero", "nz")}, {outOfRange}, passes},
        {"1.5f", passes, passes, passes, passes},
        {"2.5m", passes, passes, passes, passes},
        {"0", passes, {keyed("$dod_val_notzero", "nz")}, {outOfRange}, passes},
        {"-1", {keyed("$dod_val_notpositive", "pos")}, passes, {outOfRange}, {outOfRangeFromZero}},
        {"", silentFailure, silentFailure, silentFailure, silentFailure},
        {"1,abc", passes, {keyed("$dod_val_notzero", "nz")}, {outOfRange}, passes},
        {"abc", passes, {keyed("$dod_val_notzero", "nz")}, {outOfRange}, passes},
        {"9m", passes, passes, {outOfRange}, {outOfRangeFromZero}},
        {"0x4", passes, passes, passes, passes},
        {"0x10", passes, passes, {outOfRange}, {outOfRangeFromZero}},
        {"0x0,1", passes, {keyed("$dod_val_notzero", "nz")}, {outOfRange}, passes},
        {"inf", passes, passes, {outOfRange}, {outOfRangeFromZero}},
        {"-inf", {keyed("$dod_val_notpositive", "pos")}, passes, {outOfRange}, {outOfRangeFromZero}},
        {"nan", {notANumber("pos", "nan")}, {notANumber("nz", "nan")}, {outOfRange}, {outOfRangeFromZero}},
        {"1,NaN(7)", {notANumber("pos", "NaN(7)")}, {notANumber("nz", "NaN(7)")}, {outOfRange}, {outOfRangeFromZero}},
        {"-nan", {notANumber("pos", "-nan")}, {notANumber("nz", "-nan")}, {outOfRange}, {outOfRangeFromZero}},
    };
    for (const auto& test : cases) {
        const struct {
            const char* tag;
            const std::vector<Finding>& expected;
        } columns[] = {{"pos", test.positive}, {"nz", test.notZero}, {"r", test.range}, {"rz", test.rangeFromZero}};
        for (const auto& column : columns) {
            const std::vector<Finding>& expected = column.expected;
            const std::string config = std::string(column.tag) + " \"" + test.value + "\"\n";
            EXPECT_EQ(ExportFindings(config), expected) << column.tag << " \"" << test.value << "\"";
            // The export must pass exactly when no finding is expected and the value is not empty,
            // so an empty value must fail without a word.
            const bool passed = expected.empty() && *test.value != '\0';
            EXPECT_EQ(exportResult_, passed) << column.tag << " \"" << test.value << "\"";
        }
    }
}

TEST_F(FieldTypeTest, EveryBoundValidatorRunsAndAnUnknownNameIsIgnored)
{
    ASSERT_TRUE(ReadConfig("kind \"probe\"\nboth \"-1,0\"\n"));
    // unknowncheck matches no validator, so only the other two are bound.
    EXPECT_EQ(TagNamed("both")->ValidatorCount(), 2u);
    // Both checks report, in the order declared: the first failure does not stop the second.
    EXPECT_EQ(ExportFindings("both \"-1,0\"\n"), (std::vector<Finding>{
                                                     {3, FindingText("$dod_val_notpositive", "both").c_str()},
                                                     {3, FindingText("$dod_val_notzero", "both").c_str()},
                                                 }));
}

TEST_F(FieldTypeTest, ArraySizesAreNotCheckedBefore289)
{
    // The array size goes unchecked at 2.8 and at 2.88.
    EXPECT_TRUE(ExportFindings("sz \"1 2\"\n", "2.8").empty());
    EXPECT_TRUE(ExportFindings("sz \"1 2\"\n", "2.88").empty());
    // From 2.89 "1 2" is two pieces where three are wanted.
    EXPECT_EQ(ExportFindings("sz \"1 2\"\n", "2.89"),
              (std::vector<Finding>{{3, FindingText("$dod_val_arraywrongsize", "sz", 3, 2).c_str()}}));
    EXPECT_TRUE(ExportFindings("sz \"1 2 3\"\n", "2.9").empty());
}

TEST_F(FieldTypeTest, TracksideTypeCollateMeshesScriptsAndPairs)
{
    // istracksidetype needs a tag named type: a missing one gives notype, and one of another value
    // gives wrongtype.
    EXPECT_EQ(ExportFindings("tt \"x\"\n"),
              (std::vector<Finding>{{3, FindingText("$dod_val_notype", "tt", "type", "trackside").c_str()}}));
    EXPECT_EQ(ExportFindings("tt \"x\"\ntype \"signal\"\n"),
              (std::vector<Finding>{{3, FindingText("$dod_val_wrongtype", "type", "trackside", "tt").c_str()}}));
    EXPECT_TRUE(ExportFindings("tt \"x\"\ntype \"trackside\"\n").empty());
    // No collate-meshes tag in the config, so needcollatemeshes reports.
    EXPECT_EQ(ExportFindings("cm \"x\"\n"),
              (std::vector<Finding>{{3, FindingText("$dod_val_nocollatemeshes", "cm", "collate-meshes").c_str()}}));
    // pair-a is present and its partner pair-b is missing.
    EXPECT_EQ(ExportFindings("pair-a \"x\"\n"),
              (std::vector<Finding>{{3, FindingText("$dod_val_mustbepaired", "pair-a", "pair-b").c_str()}}));
    EXPECT_TRUE(ExportFindings("pair-a \"x\"\npair-b \"y\"\n").empty());

    // A script folder holding main.gs; both "main" and "main.gse" are accepted for it, and "other"
    // names no file.
    const std::string folder = MakeAsset("scripted", "kind \"probe\"\n");
    WriteFile(folder + "/main.gs", "class X {};");
    DODLib::DataManager::Instance()->SetAsset(Zel::PString("editing"), Zel::File::Path("scripted/"));
    EXPECT_TRUE(ExportFindings("sc \"main\"\n").empty());
    EXPECT_TRUE(ExportFindings("sc \"main.gse\"\n").empty());
    EXPECT_EQ(ExportFindings("sc \"other\"\n"),
              (std::vector<Finding>{{3, FindingText("$dod_val_scriptfiledne", "other").c_str()}}));
}

// A pair named by a third tag: each tag of the pair that is missing is
// named with the other, and an initial count of 0 needs neither.
TEST_F(FieldTypeTest, APairNamedByAnotherTagNamesEachMissingHalf)
{
    // In each finding the tag that is missing comes second.
    const Finding noC = Error("$dod_val_mustbepaired", "pair-d", "pair-c");
    const Finding noD = Error("$dod_val_mustbepaired", "pair-c", "pair-d");
    const struct {
        const char* config;
        std::vector<Finding> said;
    } cases[] = {
        {"initial-count 0\n", {}},
        {"initial-count 2\n", {noC, noD}},
        {"initial-count 2\npair-c \"x\"\n", {noD}},
        {"initial-count 2\npair-c \"x\"\npair-d \"y\"\n", {}},
    };
    // A count of 0 needs neither half; a count of 2 names each missing half, pair-c's finding
    // first.
    for (const auto& c : cases)
        EXPECT_EQ(ExportFindings(c.config), c.said) << c.config;
}

TEST_F(FieldTypeTest, ThreeChildrenOfOneNameGiveTwoDuplicateFindings)
{
    // The config text holds one child named same; the two calls below add it twice more, so group
    // ends with three children of one name.
    SoupHandle config = ParseSoup("kind \"probe\"\nkorvel-build 3.0\ngroup\n{\nsame\n{\nx 1\n}\n}\n");
    SoupHandle group = config.GetNamedSoup(Zel::PString("group"));
    ChunkRef item = group.Root()->GetNamedTag(Zel::PString("same"));
    group.GetContainer()->AddNamedTag(Zel::PString("same"), item);
    group.GetContainer()->AddNamedTag(Zel::PString("same"), item);
    // The soup is built by hand, so the templates are loaded and a new container validates it
    // directly instead of through ReadConfig.
    DODLib::DataManager::Instance()->LoadTemplates();
    container_ = std::make_unique<DODLib::Container>();
    ASSERT_TRUE(container_->Validate(config));
    DODLib::ErrorHandler::Instance()->Clear();
    SoupHandle out;
    EXPECT_FALSE(container_->Export(out));
    const Finding duplicate{3, FindingText("$dod_val_duplicatecontainername", "same", "group").c_str()};
    // uniquenames reports each repeat after the first, so three children give two findings.
    EXPECT_EQ(Findings(), (std::vector<Finding>{duplicate, duplicate}));
}

TEST_F(FieldTypeTest, MeshTablesNeedAShadowAndAVisibleMesh)
{
    const std::string folder = MakeAsset("meshy", "kind \"meshy\"\n");
    WriteFile(folder + "/a.im", "a");
    DODLib::DataManager::Instance()->SetAsset(Zel::PString("editing"), Zel::File::Path("meshy/"));
    // One mesh with auto-create 0: the export passes, and only the container validators see the
    // table as lacking.
    ASSERT_TRUE(ReadConfig("kind \"meshy\"\nmesh-table\n{\ndefault\n{\nmesh \"a.im\"\nauto-create 0\n}\n}\n"));
    DODLib::ErrorHandler::Instance()->Clear();
    SoupHandle out;
    ASSERT_TRUE(container_->Export(out));
    // The container validators fail with two level-2 findings, the shadow first and the visible
    // mesh second.
    EXPECT_FALSE(container_->RunContainerValidators());
    EXPECT_EQ(Findings(),
              (std::vector<Finding>{{2, Text("$dod_val_shadow_missing")}, {2, Text("$dod_val_no_visible_mesh")}}));
}

TEST_F(FieldTypeTest, ATextureTagMustNameATextureFile)
{
    const std::string folder = MakeAsset("tex", "kind \"tex\"\n");
    // The texture file is wood.texture.txt, so "wood.texture" names it and "oak" names nothing.
    WriteFile(folder + "/wood.texture.txt", "Primary=wood.bmp\r\n");
    DODLib::DataManager::Instance()->SetAsset(Zel::PString("editing"), Zel::File::Path("tex/"));
    for (const auto& [config, expected] :
         {std::pair{std::string("texture \"wood.texture\"\n"), std::vector<Finding>{}},
          std::pair{std::string("texture \"oak\"\n"),
                    std::vector<Finding>{{3, FindingText("$dod_val_texturefiledne", "oak").c_str()}}},
          std::pair{std::string(""), std::vector<Finding>{{3, Text("$dod_val_texturefilenotspecified")}}}}) {
        ASSERT_TRUE(ReadConfig("kind \"tex\"\n" + config));
        DODLib::ErrorHandler::Instance()->Clear();
        SoupHandle out;
        // Clearing comes before the export, so the expected list covers the export and the
        // validators together.
        container_->Export(out);
        // The validators pass exactly when no finding is expected; a config without texture tag
        // still fails.
        EXPECT_EQ(container_->RunContainerValidators(), expected.empty());
        EXPECT_EQ(Findings(), expected) << config;
    }
}

class AttachmentTest : public FieldTypeTest {
protected:
    void SetUp() override
    {
        FieldTypeTest::SetUp();
        const std::string folder = MakeAsset("att", "kind \"probe\"\n");
        WriteFile(folder + "/body.im", "mesh");
        WriteFile(folder + "/lamp.im", "mesh");
        DODLib::DataManager* manager = DODLib::DataManager::Instance();
        manager->SetAsset(Zel::PString("editing"), Zel::File::Path("att/"));
        // Meshes whose attachment points are known.
        manager->SetMeshLoader([](const Zel::PString& file, bool, DODLib::Container*) {
            auto mesh = std::make_unique<DODLib::MeshData>();
            mesh->SetInspected(true);
            mesh->AddAttachmentPoint(
                Zel::PString(file.View().find("body") != std::string_view::npos ? "a.roof" : "a.bulb"));
            return mesh;
        });
    }
};

TEST_F(AttachmentTest, AnAttachmentMustBeOfferedByTheParentMesh)
{
    // lamp attaches to a.roof, which body.im, the mesh of its parent default, offers.
    EXPECT_TRUE(ExportFindings("mesh-table\n{\ndefault\n{\nmesh \"body.im\"\n}\n"
                               "lamp\n{\nmesh \"lamp.im\"\natt \"a.roof\"\natt-parent \"default\"\n}\n}\n")
                    .empty());
    // The finding names the point, the entry and the parent's mesh file.
    EXPECT_EQ(ExportFindings("mesh-table\n{\ndefault\n{\nmesh \"body.im\"\n}\n"
                             "lamp\n{\nmesh \"lamp.im\"\natt \"a.nowhere\"\natt-parent \"default\"\n}\n}\n"),
              (std::vector<Finding>{
                  {3, FindingText("$dod_container_notavalidpossibility", "a.nowhere", "lamp", "body.im").c_str()}}));
    // An att with no att-parent is refused for lack of a parent.
    EXPECT_EQ(ExportFindings("mesh-table\n{\nlamp\n{\nmesh \"lamp.im\"\natt \"a.nowhere\"\n}\n}\n"),
              (std::vector<Finding>{{3, FindingText("$dod_container_noattparent", "lamp").c_str()}}));
}

// A mesh the manager holds is one whose load ran; a point it does not
// offer is an error whether or not its contents were read.
TEST_F(AttachmentTest, APointTheHeldMeshDoesNotOfferIsAnErrorEvenUnread)
{
    // Here the mesh is empty and never marked read, yet the point is still refused.
    DODLib::DataManager::Instance()->SetMeshLoader(
        [](const Zel::PString&, bool, DODLib::Container*) { return std::make_unique<DODLib::MeshData>(); });
    const std::vector<Finding> findings =
        ExportFindings("mesh-table\n{\ndefault\n{\nmesh \"body.im\"\n"
                       "effects\n{\nglow\n{\nkind \"corona\"\natt \"a.sky\"\n}\n}\n}\n}\n");
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0], (Finding{3, FindingText("$dod_val_mustbeownparent", "a.sky", "body.im").c_str()}));
}

TEST_F(AttachmentTest, AParentMustBeAnotherMeshOfTheTable)
{
    // The parent must be an entry of the same table; the finding names the path
    // mesh-table\default.
    EXPECT_EQ(ExportFindings("mesh-table\n{\ndefault\n{\nmesh \"body.im\"\natt-parent \"missing\"\n}\n}\n"),
              (std::vector<Finding>{{3, FindingText("$dod_container_notavalidpossibility2", "att-parent", "missing",
                                                    "mesh-table\\default")
                                            .c_str()}}));
    // An entry may not be its own parent.
    EXPECT_EQ(ExportFindings("mesh-table\n{\ndefault\n{\nmesh \"body.im\"\natt-parent \"default\"\n}\n}\n"),
              (std::vector<Finding>{{3, Text("$dod_val_notownparent")}}));
}

TEST_F(AttachmentTest, EffectsNameTheirMeshsPointsAndLights)
{
    EXPECT_TRUE(ExportFindings("mesh-table\n{\ndefault\n{\nmesh \"body.im\"\n"
                               "effects\n{\nglow\n{\nkind \"corona\"\natt \"a.roof\"\nlight \"1\"\n}\n}\n"
                               "lights\n{\n1\n{\nradius 2\n}\n}\n}\n}\n")
                    .empty());
    // A failed attachment stops the string tags after it: the light is not checked.
    EXPECT_EQ(ExportFindings("mesh-table\n{\ndefault\n{\nmesh \"body.im\"\n"
                             "effects\n{\nglow\n{\nkind \"corona\"\natt \"a.sky\"\nlight \"1, 2\"\n}\n}\n"
                             "lights\n{\n1\n{\nradius 2\n}\n}\n}\n}\n"),
              (std::vector<Finding>{
                  {3, FindingText("$dod_val_mustbeownparent", "a.sky", "body.im").c_str()},
                  {3, FindingText("$dod_container_notavalidpossibility", "a.sky", "glow", "body.im").c_str()},
              }));
    // "1, 2" names the lights 1, 0 and 2.
    EXPECT_EQ(ExportFindings("mesh-table\n{\ndefault\n{\nmesh \"body.im\"\n"
                             "effects\n{\nglow\n{\nkind \"corona\"\natt \"a.roof\"\nlight \"1, 2\"\n}\n}\n"
                             "lights\n{\n1\n{\nradius 2\n}\n}\n}\n}\n"),
              (std::vector<Finding>{
                  {3, FindingText("$dod_val_mustbeinlightcontainer", 0).c_str()},
                  {3, FindingText("$dod_val_mustbeinlightcontainer", 2).c_str()},
              }));
    // A light named in an effect needs a lights container in the same mesh entry.
    EXPECT_EQ(ExportFindings("mesh-table\n{\ndefault\n{\nmesh \"body.im\"\n"
                             "effects\n{\nglow\n{\nkind \"corona\"\nlight \"1\"\n}\n}\n}\n}\n"),
              (std::vector<Finding>{{3, Text("$dod_val_musthavealightcontainer")}}));
}

}  // namespace
}  // namespace TemplateTests

// Hostile template data and interface texts: malformed soups, inheritance loops, formats that do not match their arguments.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "interfacetext/interface_text_db.h"
#include "template_test_support.h"
#include "templates/dod_messages.h"
#include "templates/dod_template_lint.h"

namespace TemplateTests {
namespace {

class BadInputTest : public TemplateTest {};

// Each file breaks the soup grammar in its own way; inheritance.txt is built with an explicit
// length of 19 so the zero byte inside it stays in the string rather than ending a C literal.
TEST_F(BadInputTest, MalformedTemplateFilesGiveFindingsNotACrash)
{
    UseTemplateFiles({
        {"kind.txt", "scenery\r\n{\r\n  top-level 1\r\n  subpossibilities\r\n  {\r\n    title\r\n    {\r\n"
                     "      kind \"value\"\r\n      type \"string\"\r\n  }\r\n}\r\n}\r\n}\r\n{{{ "
                     "\"unclosed\r\n\x01\x02\xff junk\r\n"},
        {"container.txt", "\xEF\xBB\xBF}}}\r\n"},
        {"inheritance.txt", std::string("base\0with zero\r\n{\r\n", 19)},
    });
    // Reading still succeeds, and the damage comes back as findings; the lint pass afterwards only
    // has to return.
    EXPECT_TRUE(ReadConfig("kind \"scenery\"\ntitle \"t\"\nother 1\n"));
    EXPECT_FALSE(Findings().empty());
    DODLib::LintTemplateLibrary(*DODLib::DataManager::Instance());
}

TEST_F(BadInputTest, AnInheritanceLoopEnds)
{
    // a inherits b and b inherits a, and loop inherits both, so following inheritance meets each
    // name again.
    UseTemplateFiles({
        {"inheritance.txt", SoupText(R"(
a{inherit{b 1};subpossibilities{x{kind "value";type "int"}};validation{uniquenames{}}}
b{inherit{a 1};subpossibilities{y{kind "value";type "int"}};validation{meshtablehasshadow{}}}
)")},
        {"kind.txt", SoupText(R"(loop{top-level 1;inherit{a 1;b 1};subpossibilities{kind{kind "value";type "string"}
  korvel-build{kind "value";type "float"}
  category-era{kind "value";type "string"}
  category-class{kind "value";type "string"}
  category-region{kind "value";type "string"}
}})")},
    });
    // x comes from a and y from b, so the loop must still gather both; an unknown tag would give a
    // finding.
    ASSERT_TRUE(ReadConfig("kind \"loop\"\nx 1\ny 2\n"));
    EXPECT_TRUE(Findings().empty()) << ::testing::PrintToString(Findings());
    SoupHandle out;
    // Export and the container validators, uniquenames and meshtablehasshadow among the inherited
    // ones, are expected to finish and pass on the looped templates.
    EXPECT_TRUE(container_->Export(out));
    EXPECT_TRUE(container_->RunContainerValidators());
}

TEST_F(BadInputTest, TypesAndValidatorsNoTableKnowsAreHarmless)
{
    UseTemplateFiles({{"kind.txt", SoupText(R"(
odd{top-level 1;subpossibilities{
  kind{kind "value";type "string"}
  size{kind "value";type "huge";validation{isdeep{};range}}
  part{kind "element";element-type "nowhere"}
  blob{kind "strange"}
}}
)")}});
    // The type "huge", the kind "strange" and the element-type "nowhere" each give one finding and
    // make reading fail; the validators isdeep and range under size add none.
    ASSERT_FALSE(ReadConfig("kind \"odd\"\nsize 3\nblob\n{\n}\npart\n{\n}\n"));
    // The findings come in the order the tags appear in the config: size, blob, part.
    EXPECT_EQ(Findings(), (std::vector<Finding>{
                              {3, DODLib::FindingText("$dod_container_nodefinition", "size", "odd").c_str()},
                              {3, DODLib::FindingText("$dod_container_errorintemplate", "strange").c_str()},
                              {3, DODLib::FindingText("$dod_container_nocontainerdefinition", "nowhere").c_str()},
                          }));
}

// Interface texts are data: a translation whose format asks for more, or
// other, arguments than the finding has only misprints.
TEST_F(BadInputTest, ABadFormatInAnInterfaceTextOnlyMisprints)
{
    // A private texts folder under base_, so the translation read below is only the one written
    // here.
    const std::string texts = base_ + "/texts";
    ASSERT_EQ(mkdir(texts.c_str(), 0700), 0);
    WriteFile(texts + "/interfacetext.txt",
              "$dod_container_nodefinition \"%s%s%s%s%n%99999999999d%1$s%ls %p %.2147483647f\"\r\n"
              "$dod_eh_error \"%s%n\"\r\n");
    // MarkNotLoaded makes the next lookup read the texts again from the folder just set.
    InterfaceTextDB::SetDataFolder(texts.c_str());
    InterfaceTextDB::MarkNotLoaded();
    // Only the last tag is undefined, so exactly one finding is expected.
    ASSERT_TRUE(ReadConfig("kind \"scenery\"\nkuid <kuid:1:2>\nusername \"u\"\nkorvel-build 3.0\nnothing-like-it 1\n"));
    ASSERT_EQ(Findings().size(), 1u);
    // rfind with position 0 tests for a prefix: the first two arguments, the tag and then the
    // kind, must print side by side at the very start of the text, however the rest of the format
    // misprints.
    EXPECT_EQ(Findings()[0].text.rfind("nothing-like-itscenery", 0), 0u) << Findings()[0].text;
    // Put back the source data folder and force a reload, so later tests in this binary read the
    // real texts.
    InterfaceTextDB::SetDataFolder(KORVEL_SOURCE_DIR "/data");
    InterfaceTextDB::MarkNotLoaded();
}

TEST_F(BadInputTest, LintReportsACompulsorySubContainerWithoutElement)
{
    // box is a compulsory sub-container of kind "element" that names no "element", the case the
    // lint pass must report.
    UseTemplateFiles({{"kind.txt", SoupText(R"(
boxy{top-level 1;subpossibilities{box{kind "element";element-type "box";compulsory 1}}}
box{subpossibilities{x{kind "value";type "int"}}}
)")}});
    const std::vector<std::string> problems = DODLib::LintTemplateLibrary(*DODLib::DataManager::Instance());
    bool found = false;
    for (const std::string& problem : problems)
        found = found || problem.find("boxy/box: a compulsory sub-container needs \"element\"") != std::string::npos;
    EXPECT_TRUE(found) << ::testing::PrintToString(problems);
}

}  // namespace
}  // namespace TemplateTests

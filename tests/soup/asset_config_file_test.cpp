// Asset configs read within one depth and size limit: what loads, what is refused and the reason given.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "soup/acs_raw_data.h"
#include "soup/asset_config_file.h"
#include "soup/text_soup.h"
#include "soup_test_support.h"
#include "support/nested_soups.h"
#include "support/temp_folder.h"

namespace {

// Each test gets a fresh scratch folder. SetUp fails the test when none could be made, before any
// file is written.
class AssetConfigFile : public ::testing::Test {
protected:
    KorvelTest::TempFolder scratch;
    void SetUp() override
    {
        ASSERT_FALSE(scratch.Root().empty());
        folder = scratch.Root();
    }

    // Binary mode keeps the "\r\n" endings byte for byte. The stream is a temporary, so the file
    // is closed before the path is returned.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string folder;
};

// The kuid line plus the nesting's top container make two top-level tags when it loads.
std::string NestedConfigText(int levels)
{
    return "kuid <kuid:1:2>\r\n" + TestSupport::NestedSoupText(levels);
}

// The nesting below a root that holds other tags too.
SoupHandle NestedSoup(int levels)
{
    SoupHandle root;
    root.SetNamedTag(Zel::PString("kind"), "scenery");
    SoupHandle nested = TestSupport::NestedSoup(levels);
    root.SetNamedSoup(Zel::PString("level"), nested);
    return root;
}

TEST_F(AssetConfigFile, TextConfigsLoadAsTheLenientReaderTakesThemWithinTheLimits)
{
    struct Case {
        const char* label;
        std::string text;
        const char* error;    // empty: loads
        const char* warning;  // what loading says about the text
        int tags;             // top-level tags read, when it loads
    };
    const Case cases[] = {
        {"plain",
         "kuid <kuid:1:2>\r\nkind scenery\r\nmesh-table\r\n{\r\n  default\r\n  {\r\n    mesh a.im\r\n  }\r\n}\r\n", "",
         "", 3},
        {"trailing blank lines", "kind scenery\r\n\r\n  \r\n", "", "", 1},
        {"at the depth limit", NestedConfigText(kAssetConfigMaxDepth), "", "", 2},
        {"one level deeper", NestedConfigText(kAssetConfigMaxDepth + 1),
         "config.txt nests containers deeper than 100 levels.", "", 0},
        {"2,000 levels", NestedConfigText(2000), "config.txt nests containers deeper than 100 levels.", "", 0},
        {"unclosed brace",
         "kuid <kuid:1:2>\r\nmesh-table\r\n{\r\n  default\r\n  {\r\n    mesh a.im\r\n  }\r\nkind scenery\r\n", "",
         "config.txt has a \"{\" on line 3 that is never closed; it was closed at the end of the file.", 2},
        {"unclosed quote", "kuid <kuid:1:2>\r\ndescription \"runs on\r\nkind scenery\r\n", "",
         "config.txt has a double quote on line 2 that is never closed; its value runs to the end of the file.", 2},
        {"brace closing nothing", "kind scenery\r\n}\r\nusername lost\r\n\r\nregion x\r\n\r\n", "",
         "config.txt has a \"}\" on line 2 that closes nothing; it and what follows it, to line 5, were ignored.", 1},
        {"UTF-8 without the mark", "kind scenery\r\nusername \"Caf\xC3\xA9\"\r\n", "",
         "config.txt holds UTF-8 text but no byte-order mark, so it was read as Windows-1252; save it as UTF-8 "
         "with the byte-order mark.",
         2},
        {"UTF-8 with the mark", "\xEF\xBB\xBFkind scenery\r\nusername \"Caf\xC3\xA9\"\r\n", "", "", 2},
        {"Windows-1252", "kind scenery\r\nusername \"Caf\xE9\"\r\n", "", "", 2},
        {"a last brace too many", "kuid <kuid:1:2>\r\nkind scenery\r\n}\r\n\r\n", "",
         "config.txt has a \"}\" on line 3 that closes nothing; it was ignored.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = Write("config.txt", c.text);
        SoupHandle config;
        std::string error;
        // Preset so that a case expecting no warning proves loading clears it.
        std::string warning = "stale";
        // Loading succeeds exactly when the case expects no error.
        EXPECT_EQ(LoadAssetConfigFile(config, path.c_str(), "txt", error, &warning), c.error[0] == '\0');
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(warning, c.warning);
        EXPECT_EQ(config.CountTags(), c.tags);
    }
}

TEST_F(AssetConfigFile, BinaryConfigsObeyTheSameDepth)
{
    const std::string within = folder + "/within.chump";
    // These are written as binary files, so the same depth limit holds for the binary form.
    ASSERT_TRUE(NestedSoup(kAssetConfigMaxDepth).SaveToFile(Zel::PString(), within.c_str()));
    const std::string deeper = folder + "/deeper.chump";
    ASSERT_TRUE(NestedSoup(kAssetConfigMaxDepth + 50).SaveToFile(Zel::PString(), deeper.c_str()));
    // Deeper than any soup reader takes: the file does not read at all.
    const std::string hostile = folder + "/config.chump";
    ASSERT_TRUE(NestedSoup(2000).SaveToFile(Zel::PString(), hostile.c_str()));

    SoupHandle config;
    std::string error;
    EXPECT_TRUE(LoadAssetConfigFile(config, within.c_str(), nullptr, error)) << error;
    EXPECT_FALSE(LoadAssetConfigFile(config, deeper.c_str(), nullptr, error));
    EXPECT_EQ(error, "deeper.chump nests containers deeper than 100 levels.");
    EXPECT_FALSE(LoadAssetConfigFile(config, hostile.c_str(), "chump", error));
    // The failed load leaves the config with no tags, with nothing from the earlier good load
    // remaining.
    EXPECT_EQ(error, "config.chump cannot be read: it is damaged or nested too deep.");
    EXPECT_EQ(config.CountTags(), 0);
}

TEST_F(AssetConfigFile, ALargeFileIsRefusedBeforeItIsRead)
{
    const std::string prefix = "kind scenery\r\ndescription \"";
    // The prefix, the run of 'd' and the three closing bytes add up to exactly the limit, which
    // loads. One more byte is refused; the message gives 16777217, one past 16 MiB.
    std::string text = prefix + std::string(kAssetConfigMaxBytes - prefix.size() - 3, 'd') + "\"\r\n";
    ASSERT_EQ(text.size(), kAssetConfigMaxBytes);
    SoupHandle config;
    std::string error;
    EXPECT_TRUE(LoadAssetConfigFile(config, Write("config.txt", text).c_str(), nullptr, error)) << error;
    text.insert(0, " ");
    EXPECT_FALSE(LoadAssetConfigFile(config, Write("config.txt", text).c_str(), nullptr, error));
    EXPECT_EQ(error, "config.txt is too large: 16777217 bytes, and a config may hold at most 16 MiB.");
}

TEST_F(AssetConfigFile, FilesThatAreNoConfigSayWhy)
{
    SoupHandle config;
    std::string error;
    // Errors name only the file, never its folder. A missing file cannot be opened; another
    // extension is not a config at all.
    EXPECT_FALSE(LoadAssetConfigFile(config, (folder + "/config.txt").c_str(), nullptr, error));
    EXPECT_EQ(error, "config.txt cannot be opened.");
    EXPECT_FALSE(LoadAssetConfigFile(config, Write("notes.doc", "kind x\r\n").c_str(), nullptr, error));
    EXPECT_EQ(error, "notes.doc is not a config file.");
}

TEST(AssetConfigLimits, ConfigsInMemoryObeyTheSameLimits)
{
    std::string error;
    EXPECT_TRUE(CheckAssetConfigLimits(NestedSoup(kAssetConfigMaxDepth), "The config", error));
    // A null handle holds nothing and passes.
    EXPECT_TRUE(CheckAssetConfigLimits(SoupHandle(), "The config", error));
    EXPECT_FALSE(CheckAssetConfigLimits(NestedSoup(kAssetConfigMaxDepth + 1), "The config", error));
    EXPECT_EQ(error, "The config nests containers deeper than 100 levels.");

    SoupHandle large;
    const std::string value(kAssetConfigMaxBytes, 'v');
    large.SetNamedTagBlock(Zel::PString("blob"), SoupTypeRaw,
                           ACSRawDataCore::Copy(value.data(), int32_t(value.size())));
    EXPECT_FALSE(CheckAssetConfigLimits(large, "The config", error));
    // The reported size is 5 bytes more than the blob's value, so the count covers more than the
    // payload bytes alone.
    EXPECT_EQ(error, "The config is too large: 16777221 bytes, and a config may hold at most 16 MiB.");
}

TEST(TextSoupFaults, AreNotedWithoutChangingWhatIsRead)
{
    struct Case {
        std::string text;
        size_t unclosedBrace;
        size_t unclosedQuote;
    };
    const size_t none = std::string::npos;
    const Case cases[] = {
        {"a\r\n{\r\n  b 1\r\n}\r\n", none, none},
        {"a\r\n{\r\n  b\r\n  {\r\n    c 1\r\n", 13, none},
        {"a \"open\r\nb 2\r\n", none, 2},
        {"a {\r\n  b \"x\r\n", 2, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SoupHandle plain;
        SoupHandle noted;
        TextSoupFaults faults;
        // Reading with fault notes must return the same result and build the same soup as reading
        // without them.
        EXPECT_EQ(ReadTextSoup(plain, c.text.data(), c.text.size(), true),
                  ReadTextSoup(noted, c.text.data(), c.text.size(), true, faults));
        EXPECT_EQ(SoupTest::WriteText(plain), SoupTest::WriteText(noted));
        // Faults are byte offsets. In the second case the outer "{" is at 3 and the inner one at
        // 13, and 13 is noted. In the last, the quote is at 9 after "a {\r\n  b ". With no fault
        // the offset is npos.
        EXPECT_EQ(faults.unclosedBrace, c.unclosedBrace);
        EXPECT_EQ(faults.unclosedQuote, c.unclosedQuote);
    }
}

}  // namespace

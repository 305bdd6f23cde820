// The interface-text database: language choice, loading with the ".txt" fallback, lookups and their log lines.
#include "interfacetext/interface_text_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/global_data_lock.h"
#include "foundation/base/install_paths.h"
#include "foundation/base/process_values.h"
#include "soup/soup_handle.h"
#include "support/temp_folder.h"
#include "zel/log.h"
#include "zel/pstring.h"
#include "zel/string.h"

namespace {

// A temporary data folder with the log captured in a file.
class InterfaceTextTest : public ::testing::Test {
protected:
    // Sets up each test from the same start: the database's folder, language and loaded flag are
    // shared through static calls and the single instance, so they are reset here. Marking it not
    // loaded makes the next lookup read this test's folder instead of keeping texts an earlier
    // test loaded. Zeroing the missing-tag count lets tests compare it with exact numbers.
    void SetUp() override
    {
        SetMainThreadId();
        // An empty root would turn the paths built as folder + "/" + name into names at the
        // filesystem root.
        ASSERT_FALSE(folder.empty());
        InterfaceTextDB::SetDataFolder(folder.c_str());
        InterfaceTextDB::ChooseLanguage("EN");
        InterfaceTextDB::MarkNotLoaded();
        InterfaceTextDB::ResetMissingTagCount();
        // std::tmpfile opens the file for both update and reading, so LogLines can rewind and read
        // back what the log wrote into it.
        logFile = std::tmpfile();
        Zel::Log::SetOutput(logFile);
    }

    void TearDown() override
    {
        // The log is pointed away before the file is closed, so no line can be written into a
        // closed FILE.
        Zel::Log::SetOutput(nullptr);
        std::fclose(logFile);
        // A null folder removes the override, as the installation-root test relies on. Marking the
        // database not loaded stops the next test from seeing this test's texts.
        InterfaceTextDB::SetDataFolder(nullptr);
        InterfaceTextDB::MarkNotLoaded();
    }

    void WriteFile(const std::string& name, const std::string& text)
    {
        // Binary mode writes the text byte for byte, with no newline translation.
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out << text;
    }

    // Saves a soup with one named tag as a compiled file. ASSERT_TRUE inside a void helper returns
    // only from the helper, and the calling test carries on.
    void WriteCompiled(const std::string& name, const char* tag, const char* text)
    {
        SoupHandle soup;
        soup.SetNamedTag(Zel::PString(tag), text);
        ASSERT_TRUE(soup.SaveToFile(Zel::PString(), (folder + "/" + name).c_str()));
    }

    // The log lines written since SetUp.
    std::vector<std::string> LogLines()
    {
        // The flush pushes buffered log output into the file before it is read. The rewind means
        // each call returns every line since SetUp, not just the new ones, which is why the
        // case-by-case test counts lines before each run.
        std::fflush(logFile);
        std::rewind(logFile);
        std::vector<std::string> lines;
        char buffer[1024];
        // fgets stops at 1023 characters, so a longer log line would come back as two entries.
        while (std::fgets(buffer, sizeof buffer, logFile) != nullptr) {
            std::string line(buffer);
            // Both kinds of line ending are stripped, so the expected strings carry neither.
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    // With warnings on, a missing tag comes back as the tag itself and is counted and logged. With
    // warnings off it comes back empty and is neither counted nor logged. The result is copied
    // into a std::string so that EXPECT_EQ compares text.
    static std::string Text(const char* tag, bool warnings = true)
    {
        return InterfaceTextDB::Instance().GetString(Zel::PString(tag), warnings).c_str();
    }

    // Members are initialised in declaration order. place must come before folder, which is a
    // reference to its root, so that the reference binds to a folder that already exists.
    KorvelTest::TempFolder place{"interfacetext"};
    const std::string& folder = place.Root();
    FILE* logFile = nullptr;
};

struct LanguageCase {
    const char* code;
    const char* file;
};

TEST_F(InterfaceTextTest, LanguageCodeChoosesItsFileAndUnknownCodesKeepTheChoice)
{
    // The order of these cases matters. Codes are matched without regard to case ("fr", "Ru"). An
    // unknown code ("SE", "CH", "xx") keeps the previous choice, so each of those expects French
    // only because "fr" came first. Null and the English codes "us", "uk", "AU" and "en" all pick
    // interfacetext.chump.
    const LanguageCase cases[] = {
        {"fr", "interfaceFrench.chump"},  {"SE", "interfaceFrench.chump"},    {"CH", "interfaceFrench.chump"},
        {"xx", "interfaceFrench.chump"},  {"us", "interfacetext.chump"},      {"DE", "interfaceGerman.chump"},
        {"uk", "interfacetext.chump"},    {"it", "interfaceItalian.chump"},   {"Ru", "interfaceRussian.chump"},
        {"AU", "interfacetext.chump"},    {"cz", "interfaceCzech.chump"},     {"pl", "interfacePolish.chump"},
        {"es", "interfaceSpanish.chump"}, {"cn", "interfaceChinese.chump"},   {"nl", "interfaceDutch.chump"},
        {"kr", "interfaceKorean.chump"},  {"hu", "interfaceHungarian.chump"}, {nullptr, "interfacetext.chump"},
        {"en", "interfacetext.chump"},
    };
    for (const LanguageCase& c : cases) {
        InterfaceTextDB::ChooseLanguage(c.code);
        EXPECT_STREQ(InterfaceTextDB::GetFileName().c_str(), c.file) << (c.code ? c.code : "(null)");
    }
    EXPECT_FALSE(InterfaceTextDB::IsLoaded());  // choosing never loads
}

TEST_F(InterfaceTextTest, MissingCompiledFileFallsBackToTheTextFormAfterOneLogLine)
{
    // Only the text form exists, so the load logs one failure line for the compiled file and then
    // reads the ".txt" file. The chosen file name follows it.
    WriteFile("interfaceFrench.txt", "$kad_installed \"Installe\"\n");
    InterfaceTextDB::ChooseLanguage("FR");
    EXPECT_EQ(Text("$kad_installed"), "Installe");
    EXPECT_TRUE(InterfaceTextDB::IsLoaded());
    EXPECT_STREQ(InterfaceTextDB::GetFileName().c_str(), "interfaceFrench.txt");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"InterfaceTextDB> failed to load compiled interfacetext file"}));
}

TEST_F(InterfaceTextTest, CompiledFileIsPreferredOverTheTextForm)
{
    // With both forms present, the compiled one wins and the text form is never tried, so nothing
    // is logged.
    WriteCompiled("interfaceGerman.chump", "$kad_installed", "compiled");
    WriteFile("interfaceGerman.txt", "$kad_installed \"text\"\n");
    InterfaceTextDB::ChooseLanguage("DE");
    EXPECT_EQ(Text("$kad_installed"), "compiled");
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(InterfaceTextTest, NoFileAtAllLeavesAnEmptyDatabaseAndLogsBothFailures)
{
    // Neither form exists. The load logs two failures. The first lookup, with warnings on, adds
    // the miss line and returns the tag. The second, with warnings off, returns empty and logs
    // nothing, which leaves exactly three lines.
    InterfaceTextDB::ChooseLanguage("NL");
    EXPECT_EQ(Text("$kad_installed"), "$kad_installed");
    EXPECT_EQ(Text("$kad_installed", false), "");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "InterfaceTextDB> failed to load compiled interfacetext file",
                              "InterfaceTextDB> Unable to read interface file 'interfaceDutch.txt'",
                              "InterfaceTextDB::GetString> Tag '$kad_installed' not found in 'interfaceDutch.txt'",
                          }));
}

TEST_F(InterfaceTextTest, OnlyTheFirstTenMissingTagsAreLoggedAndEachComesBackAsItself)
{
    WriteFile("interfacetext.txt", "$present \"here\"\n");
    // Twelve misses raise the count to 12. Only the first ten are logged: lines[0] is the fallback
    // line, and lines[1] to lines[10] are the misses $missing_0 to $missing_9.
    for (int i = 0; i < 12; ++i) {
        const std::string tag = "$missing_" + std::to_string(i);
        EXPECT_EQ(Text(tag.c_str()), tag);
    }
    EXPECT_EQ(InterfaceTextDB::GetMissingTagCount(), 12);
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 11u);  // the fallback line and ten misses
    EXPECT_EQ(lines[1], "InterfaceTextDB::GetString> Tag '$missing_0' not found in 'interfacetext.txt'");
    EXPECT_EQ(lines[10], "InterfaceTextDB::GetString> Tag '$missing_9' not found in 'interfacetext.txt'");
    // With warnings off a miss is neither counted nor logged.
    EXPECT_EQ(Text("$missing_x", false), "");
    EXPECT_EQ(InterfaceTextDB::GetMissingTagCount(), 12);
}

TEST_F(InterfaceTextTest, NullAndEmptyTagsComeBackUnchanged)
{
    WriteFile("interfacetext.txt", "$present \"here\"\n");
    InterfaceTextDB& database = InterfaceTextDB::Instance();
    // A null tag comes back null and an empty tag comes back empty, without either being counted
    // as missing.
    EXPECT_TRUE(database.GetString(Zel::PString(), true).IsNull());
    EXPECT_STREQ(database.GetString(Zel::PString(""), true).c_str(), "");
    EXPECT_TRUE(database.GetScenarioString(Zel::PString()).IsNull());
    EXPECT_EQ(InterfaceTextDB::GetMissingTagCount(), 0);
}

TEST_F(InterfaceTextTest, ScenarioTextsComeFromTheirSubSoupAndAMissOnlyGivesEmptyText)
{
    WriteFile("interfacetext.txt", "$top \"top level\"\n"
                                   "scenario_text\n{\n  $intro \"Welcome aboard\"\n}\n");
    InterfaceTextDB& database = InterfaceTextDB::Instance();
    // Scenario lookups search only the scenario_text block: "$top" lives at the top level, so it
    // gives empty text and is not counted as missing.
    EXPECT_STREQ(database.GetScenarioString(Zel::PString("$intro")).c_str(), "Welcome aboard");
    EXPECT_STREQ(database.GetScenarioString(Zel::PString("$top")).c_str(), "");
    EXPECT_EQ(InterfaceTextDB::GetMissingTagCount(), 0);
}

// Start-up loads, then marks the database not loaded; the first lookup of
// the command loads the file again.
TEST_F(InterfaceTextTest, MarkNotLoadedMakesTheNextLookupReadTheFileAgain)
{
    WriteFile("interfacetext.txt", "$word \"first\"\n");
    // Instance() on its own loads the file. After MarkNotLoaded, the next GetInterfaceText reads
    // it again and sees "second".
    InterfaceTextDB::Instance();
    InterfaceTextDB::MarkNotLoaded();
    WriteFile("interfacetext.txt", "$word \"second\"\n");
    EXPECT_STREQ(GetInterfaceText("$word").c_str(), "second");

    WriteFile("interfacetext.txt", "$word \"third\"\n");
    EXPECT_STREQ(GetInterfaceText("$word").c_str(), "second");  // loaded: not read again
}

// Start-up prepares the load; reading waits for the first lookup, and the
// log says what a load at start-up said.
TEST_F(InterfaceTextTest, PreparedLoadChoosesTheTextFormAtOnceAndReadsItAtTheFirstLookup)
{
    WriteFile("interfacetext.txt", "$word \"at start-up\"\n");
    // Preparing picks the text form and logs the compiled-file failure at once, but leaves the
    // reading for later. The rewrite below is therefore what the first lookup reads, and that
    // lookup adds no second log line.
    InterfaceTextDB::PrepareFirstLoad();
    EXPECT_FALSE(InterfaceTextDB::IsLoaded());
    EXPECT_STREQ(InterfaceTextDB::GetFileName().c_str(), "interfacetext.txt");
    const std::vector<std::string> fallback = {"InterfaceTextDB> failed to load compiled interfacetext file"};
    EXPECT_EQ(LogLines(), fallback);

    WriteFile("interfacetext.txt", "$word \"at the lookup\"\n");
    EXPECT_EQ(Text("$word"), "at the lookup");
    EXPECT_EQ(LogLines(), fallback);
}

TEST_F(InterfaceTextTest, PreparedLoadWithTheCompiledFormThereLogsNothing)
{
    // With the compiled form present, preparing picks it without logging, and the lookup reads it.
    WriteCompiled("interfacetext.chump", "$word", "compiled");
    InterfaceTextDB::PrepareFirstLoad();
    EXPECT_FALSE(InterfaceTextDB::IsLoaded());
    EXPECT_STREQ(InterfaceTextDB::GetFileName().c_str(), "interfacetext.chump");
    EXPECT_EQ(Text("$word"), "compiled");
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(InterfaceTextTest, PreparedLoadWithNeitherFormThereLoadsTheEmptyDatabaseAtOnce)
{
    InterfaceTextDB::ChooseLanguage("NL");
    // With neither form present there is nothing to read later, so preparing marks the empty
    // database loaded straight away. A later lookup with warnings off adds no log line.
    InterfaceTextDB::PrepareFirstLoad();
    EXPECT_TRUE(InterfaceTextDB::IsLoaded());
    const std::vector<std::string> failures = {
        "InterfaceTextDB> failed to load compiled interfacetext file",
        "InterfaceTextDB> Unable to read interface file 'interfaceDutch.txt'",
    };
    EXPECT_EQ(LogLines(), failures);
    EXPECT_EQ(Text("$word", false), "");
    EXPECT_EQ(LogLines(), failures);
}

// The prepared load looks for the files as shipped, spelt as the language
// table spells them; whatever the letter case of the files, it loads the one
// the plain load picks, the compiled form in any case before the text form.
TEST_F(InterfaceTextTest, PreparedLoadLooksForTheFilesAsShippedAndFallsBackToAnyCase)
{
    // what labels the case. chosen is the file name the database reports, spelt in lower case as
    // the language table spells it, whatever the case of the name on disk.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // text-form files written
        const char* compiled;                                    // a compiled file's name, or null
        const char* chosen;
        const char* text;
        bool compiledMissingLogged;
    } cases[] = {
        {"as shipped", {{"interfacetext.txt", "$word \"shipped\"\n"}}, nullptr, "interfacetext.txt", "shipped", true},
        {"compiled as shipped",
         {{"interfacetext.txt", "$word \"text\"\n"}},
         "interfacetext.chump",
         "interfacetext.chump",
         "compiled",
         false},
        {"compiled spelt otherwise beside the text form",
         {{"interfacetext.txt", "$word \"text\"\n"}},
         "InterfaceText.CHUMP",
         "interfacetext.chump",
         "compiled",
         false},
        {"only the text form, spelt otherwise",
         {{"InterfaceText.TXT", "$word \"other case\"\n"}},
         nullptr,
         "interfacetext.txt",
         "other case",
         true},
        {"only the compiled form, spelt otherwise",
         {},
         "INTERFACETEXT.chump",
         "interfacetext.chump",
         "compiled",
         false},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so files written for an earlier case cannot be found.
        KorvelTest::TempFolder data{"interfacecase"};
        InterfaceTextDB::SetDataFolder(data.Root().c_str());
        for (const auto& [name, text] : c.files)
            data.MakeFile(name, text);
        if (c.compiled) {
            SoupHandle soup;
            soup.SetNamedTag(Zel::PString("$word"), "compiled");
            ASSERT_TRUE(soup.SaveToFile(Zel::PString(), (data / c.compiled).c_str())) << c.what;
        }
        InterfaceTextDB::ChooseLanguage("EN");
        InterfaceTextDB::MarkNotLoaded();
        std::fflush(logFile);
        // LogLines returns everything since SetUp, so only the lines after this count belong to
        // this case.
        const size_t linesBefore = LogLines().size();
        InterfaceTextDB::PrepareFirstLoad();
        EXPECT_EQ(Text("$word"), c.text) << c.what;
        EXPECT_STREQ(InterfaceTextDB::GetFileName().c_str(), c.chosen) << c.what;
        const std::vector<std::string> lines = LogLines();
        // Exactly one compiled-file failure line counts as logged; none, or a repeat, does not.
        const bool logged = std::count(lines.begin() + linesBefore, lines.end(),
                                       "InterfaceTextDB> failed to load compiled interfacetext file") == 1;
        EXPECT_EQ(logged, c.compiledMissingLogged) << c.what;
        // The plain load, without preparing, must land on the same text for every spelling.
        InterfaceTextDB::ChooseLanguage("EN");
        InterfaceTextDB::MarkNotLoaded();
        EXPECT_EQ(Text("$word"), c.text) << c.what << ", plain load";
    }
    // Each case's folder is removed when its iteration ends, so the fixture's folder is set back.
    InterfaceTextDB::SetDataFolder(folder.c_str());
}

TEST_F(InterfaceTextTest, LookupsLeaveTheDataLockFree)
{
    WriteFile("interfacetext.txt", "$word \"text\"\n");
    // A hit, a miss and a scenario lookup each leave the global data lock with no holds.
    GetInterfaceText("$word");
    GetInterfaceText("$absent");
    InterfaceTextDB::Instance().GetScenarioString(Zel::PString("$x"));
    EXPECT_EQ(GlobalDataLock::Instance().GetHoldCount(), 0);
}

// Readers on several threads never see the half-loaded soup of a reload.
TEST_F(InterfaceTextTest, LookupsDuringReloadsAlwaysSeeTheWholeFile)
{
    WriteFile("interfacetext.txt", "$word \"text\"\n");
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    // Four readers make 200 lookups each while this thread unloads and reloads the file 50 times.
    // Any lookup that does not return the whole text counts as wrong. The counter is atomic
    // because several threads may raise it.
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (std::string(GetInterfaceText("$word").c_str()) != "text")
                    wrong.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        InterfaceTextDB::MarkNotLoaded();
        GetInterfaceText("$word");
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(GlobalDataLock::Instance().GetHoldCount(), 0);
}

// The installation layout: the files lie in the top-level folder "data" under
// the installation root, beside bin/ and UserData/.
TEST_F(InterfaceTextTest, WithoutAFolderOverrideTheFilesAreReadFromDataUnderTheInstallationRoot)
{
    // "data" is created directly under the folder that InitInstallPaths below takes as the
    // installation root.
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "/data'").c_str()), 0);
    WriteFile("data/interfacetext.txt", "$word \"installed text\"\n");
    // Without an override, the lookup finds the folder through the installation paths.
    InterfaceTextDB::SetDataFolder(nullptr);
    ASSERT_TRUE(InitInstallPaths(Zel::File::Path(folder.c_str())));
    EXPECT_STREQ(GetInterfaceText("$word").c_str(), "installed text");
}

#ifdef KORVEL_SOURCE_DIR
// The English file we ship: the keys the code looks up, with the
// placeholders their callers fill.
TEST_F(InterfaceTextTest, ShippedEnglishTextDefinesTheKeysTheCodeUses)
{
    InterfaceTextDB::SetDataFolder(KORVEL_SOURCE_DIR "/data");
    struct KeyCase {
        const char* key;
        const char* mustContain;
    };
    // An empty mustContain is found at position 0 in any text, so those rows check only that the
    // key is defined with non-empty text.
    const KeyCase cases[] = {
        {"$main_language", "english"},
        {"$cm_general_untitled", "Untitled"},
        {"$kad_installed", "$(ASSET_KUID)"},
        {"$kad_write_error", "$(ASSET_KUID)"},
        {"$kad_overwrite_error", "$(ASSET_KUID)"},
        {"$kad_failed_install", "$(ASSET_KUID)"},
        {"$kad_archive_version", "$(VERSION)"},
        {"$kad_unreadable_cdp", "$(FILE_PATH)"},
        {"$kad_unable_read_config_at", "$(FILE_PATH)"},
        {"$kad_archive_unreadable", ""},
        {"$kad_prompt_alreadyinstalled_log", ""},
        {"$kadtask_repair_err_duplicate", ""},
        {"$kadtexture_open_error", "$(FILE_NAME)"},
        {"$kadtexture_invalid_subst", "$(ARCHIVE)"},
        {"$kad_texture_compress_err", ""},
        {"$dod_val_notwithinrange", "%g and %g"},
        {"$dod_val_arraywrongsize", "%d"},
        {"$dod_mesh_load_texture", "%s"},
    };
    for (const KeyCase& c : cases) {
        // Warnings are off so that a missing key comes back empty and fails the check, instead of
        // returning the key itself.
        const std::string text = Text(c.key, false);
        EXPECT_FALSE(text.empty()) << c.key;
        EXPECT_NE(text.find(c.mustContain), std::string::npos) << c.key << ": " << text;
    }
    EXPECT_EQ(InterfaceTextDB::GetMissingTagCount(), 0);
}
#endif

}  // namespace

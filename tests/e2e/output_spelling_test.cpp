// Files that commands write keep the name given: none replaces a file whose name differs only in letter case.
#include "e2e/harness/e2e_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lists only the entries directly inside folder, not below it. The set sorts them, so the final
// check can compare the whole folder in one step.
std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(OutputSpelling, AFileOfAnotherSpellingIsNeverReplaced)
{
    E2E::Installation installation;
    // Installs two assets, <kuid:4244:1> and <kuid:4244:2>, from src/asset1 and src/asset2, so
    // createcdp has content to pack; their config lines end in CRLF.
    for (const char* content : {"1", "2"}) {
        const std::string folder = std::string("src/asset") + content;
        installation.WriteFile(folder + "/config.txt", std::string("kuid <kuid:4244:") + content +
                                                           ">\r\nkind scenery\r\nusername \"Spelling " + content +
                                                           "\"\r\n");
        ASSERT_EQ(installation.Run({"installfrompath", installation.PathOf(folder)}).exitStatus, 0);
    }
    fs::create_directories(installation.PathOf("Out"));

    struct Case {
        const char* label;
        std::vector<std::string> first;   // writes the lower-case file
        std::vector<std::string> second;  // the same name in other letters
        const char* lower;
        const char* mixed;
    };
    // The second createcdp names the folder out in lower case. The test ends by expecting no out
    // folder and the file inside Out, so the command is expected to use the folder already there
    // under its own spelling.
    const std::string out = installation.PathOf("Out") + "/";
    const Case cases[] = {
        {"createcdp",
         {"createcdp", out + "two assets.cdp", "<kuid:4244:1>", "<kuid:4244:2>"},
         {"createcdp", installation.PathOf("out") + "/Two Assets.CDP", "<kuid:4244:1>"},
         "two assets.cdp",
         "Two Assets.CDP"},
        {"backupkeywords",
         {"backupkeywords", out + "keys.dat"},
         {"backupkeywords", out + "KEYS.dat"},
         "keys.dat",
         "KEYS.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        E2E::RunResult first = installation.Run(c.first);
        ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
        // The lower-case file's bytes are kept so the check after the second run can show they are
        // unchanged while the other spelling is written beside them.
        const std::string before = installation.ReadFile(std::string("Out/") + c.lower);
        E2E::RunResult second = installation.Run(c.second);
        ASSERT_EQ(second.exitStatus, 0) << second.out << second.err;
        EXPECT_EQ(installation.ReadFile(std::string("Out/") + c.lower), before);
        EXPECT_TRUE(installation.Exists(std::string("Out/") + c.mixed));
    }
    // Both spellings of each file stand side by side, and nothing else was written to Out.
    EXPECT_EQ(Names(installation.PathOf("Out")),
              (std::set<std::string>{"two assets.cdp", "Two Assets.CDP", "keys.dat", "KEYS.dat"}));
    EXPECT_FALSE(fs::exists(installation.PathOf("out")));
}

}  // namespace

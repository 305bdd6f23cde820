// Configs with a "}" that closes nothing or a "{" never closed install, commit, export and repair with one warning.
#include "e2e/harness/e2e_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kuid/kuid.h"

namespace fs = std::filesystem;

namespace {

const KUID Asset{4243, 7, 0};

std::string LenientTag()
{
    // The tag goes through c_str() so the std::string is built from a character pointer, ending at
    // the first NUL.
    return Asset.ToTagString().c_str();
}

std::vector<std::string> LinesStarting(const std::string& out, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 only matches at the start, so this keeps lines that begin with the
        // prefix; warnings are the lines starting with "! ".
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

TEST(LenientConfig, ConfigsTheReaderReadsPastAreTakenAtEveryStepWithAWarning)
{
    const std::string head = "kuid " + LenientTag() + "\r\nkind scenery\r\nusername \"Lenient\"\r\n";
    struct Case {
        const char* label;
        std::string config;
        std::string warning;
    };
    const Case cases[] = {
        {"a brace closing nothing", head + "}\r\ndescription \"lost\"\r\nregion x\r\n",
         "config.txt has a \"}\" on line 4 that closes nothing; it and what follows it, to line 6, were ignored."},
        {"a container left open", head + "mesh-table\r\n{\r\n  default\r\n  {\r\n    mesh a.im\r\n  }\r\n",
         "config.txt has a \"{\" on line 5 that is never closed; it was closed at the end of the file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own installation, so the other case's asset and warning never show up
        // here.
        E2E::Installation installation;
        const std::string expected = "! " + LenientTag() + " : " + c.warning;
        installation.WriteFile("src/asset/config.txt", c.config);
        E2E::RunResult install = installation.Run({"installfrompath", installation.PathOf("src/asset")});
        EXPECT_EQ(install.exitStatus, 0) << install.out;
        // Exactly one warning line is expected, and it must match word for word, with no second or
        // differently numbered warning.
        EXPECT_EQ(LinesStarting(install.out, "! "), std::vector<std::string>{expected}) << install.out;
        EXPECT_NE(install.out.find("OK (0 Errors, 1 Warnings)\n"), std::string::npos) << install.out;
        E2E::RunResult shown = installation.Run({"printconfig", LenientTag()});
        EXPECT_NE(shown.out.find("\"Lenient\""), std::string::npos) << shown.out;
        // "lost" appears only in the ignored description line, so the printed config must not
        // contain it.
        EXPECT_EQ(shown.out.find("lost"), std::string::npos) << shown.out;

        E2E::RunResult exported = installation.Run({"createcdp", installation.PathOf("out.cdp"), LenientTag()});
        EXPECT_EQ(exported.exitStatus, 0) << exported.out;
        EXPECT_EQ(LinesStarting(exported.out, "! "), std::vector<std::string>{expected}) << exported.out;
        EXPECT_TRUE(fs::exists(installation.PathOf("out.cdp")));

        // The edit copy keeps the file as written: committing it warns again.
        E2E::RunResult edit = installation.Run({"edit", LenientTag()});
        ASSERT_EQ(edit.exitStatus, 0) << edit.out;
        const std::string prefix = "+ " + LenientTag() + " : ";
        const size_t at = edit.out.find(prefix);
        ASSERT_NE(at, std::string::npos) << edit.out;
        // The edit folder path is the text after the prefix, up to the end of that output line.
        const std::string folder = edit.out.substr(at + prefix.size(), edit.out.find('\n', at) - at - prefix.size());
        // Binary mode writes the CRLF text unchanged, so line numbers match and the same warning
        // is expected on commit.
        std::ofstream(folder + "/config.txt", std::ios::binary) << c.config;
        E2E::RunResult commit = installation.Run({"commit", LenientTag()});
        EXPECT_EQ(commit.exitStatus, 0) << commit.out;
        EXPECT_EQ(LinesStarting(commit.out, "! "), std::vector<std::string>{expected}) << commit.out;

        // The committed folder as a user may leave it: repair reads it too.
        E2E::RunResult repair = installation.Run({"repairdatabase"});
        EXPECT_EQ(repair.exitStatus, 0) << repair.out;
        // Repair reads the committed folder again and must give the identical single warning.
        EXPECT_EQ(LinesStarting(repair.out, "! "), std::vector<std::string>{expected}) << repair.out;
        // The asset is still known after the repair.
        EXPECT_EQ(installation.Run({"status", LenientTag()}).exitStatus, 0);
    }
}

}  // namespace

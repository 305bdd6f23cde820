// The template data folder beside the program: read at start-up, personal details written back at shutdown.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/harness/e2e_harness.h"

namespace {

// The form written when no details existed: a UTF-8 byte order mark and an empty CRLF line, then
// one key per line, padded with spaces to a fixed column and ending in CRLF. Only isinputboxon has
// a value, 1.
const char* const DefaultDetails = "\xEF\xBB\xBF\r\n"
                                   "author                                  \r\n"
                                   "organisation                            \r\n"
                                   "email                                   \r\n"
                                   "website                                 \r\n"
                                   "license                                 \r\n"
                                   "isinputboxon                            1\r\n";

TEST(TemplateData, TheLibraryIsInstalledBesideTheProgram)
{
    E2E::Installation installation;
    // Each library file must lie in bin/DODData, beside the program, and none under data/DODData.
    for (const char* file : {"inheritance.txt", "kind.txt", "container.txt", "newFormTemplate.txt", "regions.txt"})
        EXPECT_TRUE(installation.Exists(std::string("bin/DODData/") + file)) << file;
    EXPECT_FALSE(installation.Exists("data/DODData"));
}

TEST(TemplateData, ShutdownWritesThePersonalDetailsEvenWhenThereWereNone)
{
    E2E::Installation installation;
    // No details file exists before the run, yet a plain "version" run must leave one that matches
    // DefaultDetails byte for byte.
    ASSERT_FALSE(installation.Exists("bin/DODData/personalDetails.txt"));
    const E2E::RunResult run = installation.Run({"version"});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(installation.ReadFile("bin/DODData/personalDetails.txt"), DefaultDetails);
}

TEST(TemplateData, StartUpReadsThePersonalDetailsThatShutdownWritesBack)
{
    E2E::Installation installation;
    // The input uses LF ends and single spaces. The file is written back in the padded CRLF form
    // with the quoted values kept, so what start-up read is what shutdown writes.
    installation.WriteFile("bin/DODData/personalDetails.txt",
                           "author \"Ann Example\"\nlicense \"Free\"\nisinputboxon 0\n");
    const E2E::RunResult run = installation.Run({"version"});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const std::string written = installation.ReadFile("bin/DODData/personalDetails.txt");
    EXPECT_NE(written.find("author                                  \"Ann Example\"\r\n"), std::string::npos)
        << written;
    EXPECT_NE(written.find("license                                 \"Free\"\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("isinputboxon                            0\r\n"), std::string::npos) << written;
}

// Details kept elsewhere through a link, on a drive not mounted now: the run
// cannot read them, and its shutdown leaves the link to them as it was.
TEST(TemplateData, ShutdownLeavesPersonalDetailsItCouldNotRead)
{
    E2E::Installation installation;
    const std::string link = installation.PathOf("bin/DODData/personalDetails.txt");
    const std::string target = installation.PathOf("unmounted/personalDetails.txt");
    // The link's target lies in a folder that does not exist. With the error_code overload,
    // read_symlink returns an empty path on failure, so the check also fails if the link was
    // removed. The target's folder must not be created either.
    std::filesystem::create_symlink(target, link);
    const E2E::RunResult run = installation.Run({"version"});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink(link, error).string(), target);
    EXPECT_FALSE(installation.Exists("unmounted"));
}

}  // namespace

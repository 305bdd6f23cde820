// Every failing command says why: a non-zero exit always comes with a line naming the cause.
#include "e2e/harness/e2e_harness.h"
#include "support/test_hooks_needed.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;  // "$ROOT" is replaced by the installation root
    int exitStatus;
    const char* line;  // a fragment of the line that says why
};

// SetUp installs one good asset and leaves beside it a plain file and a folder without a config,
// which the install cases rely on; the ASSERT in SetUp ends any test whose install fails.
class FailureLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The kuid here is the one the revert and createcdp cases name; tags differing only in the
        // last number, such as 77, are unknown.
        installation.WriteFile(
            "Incoming/good/config.txt",
            "kuid <kuid:424242:1>\nkind \"scenery\"\nusername \"Failure lines\"\nkorvel-build 3.5\n");
        installation.WriteFile("Incoming/good/mesh.im", "mesh bytes");
        installation.WriteFile("Incoming/plain.txt", "not an asset");
        installation.WriteFile("Incoming/empty/readme.txt", "a folder without a config");
        E2E::RunResult installed = installation.Run({"installfrompath", installation.PathOf("Incoming/good")});
        ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
    }

    // Only the first "$ROOT" of each argument is replaced (5 is its length);
    // "$ROOT/Incoming/plain.txt" becomes the root followed by "/Incoming/plain.txt". The argument
    // is taken by value, so the copy is edited and the table stays unchanged.
    std::vector<std::string> Expand(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> expanded;
        for (std::string argument : arguments) {
            if (std::string::size_type at = argument.find("$ROOT"); at != std::string::npos)
                argument.replace(at, 5, installation.Root());
            expanded.push_back(argument);
        }
        return expanded;
    }

    E2E::Installation installation;
};

TEST_F(FailureLines, EachFailingCommandPrintsWhy)
{
    // Every case expects 255 and a fragment of the reason, so a non-zero exit that comes without a
    // cause fails here.
    const std::vector<FailureCase> cases = {
        {"installfrompath of a plain file",
         {"installfrompath", "$ROOT/Incoming/plain.txt"},
         255,
         "No asset was installed"},
        {"installfrompath of a folder without a config",
         {"installfrompath", "$ROOT/Incoming/empty"},
         255,
         "No asset was installed"},
        {"installfrompath of a missing path", {"installfrompath", "$ROOT/Incoming/none"}, 255, "Invalid input path."},
        {"revert of an asset not open for edit", {"revert", "<kuid:424242:1>"}, 255, "it is not open for edit"},
        {"revert of an unknown asset", {"revert", "<kuid:424242:77>"}, 255, "Unknown AssetID."},
        {"backupkeywords into a missing folder",
         {"backupkeywords", "$ROOT/no/such/folder/keywords.dat"},
         255,
         "Unable to write the keyword file"},
        {"createcdp into a missing folder",
         {"createcdp", "$ROOT/No/Such/Out.cdp", "<kuid:424242:1>"},
         255,
         "/No/Such/Out.cdp\": the folder \""},
        {"validate of an unknown asset", {"validate", "<kuid:424242:77>"}, 255, "Unknown AssetID."},
        {"commit of an unknown asset", {"commit", "<kuid:424242:77>"}, 255, "Unknown AssetID."},
        {"importkeywords without a keyword file", {"importkeywords"}, 255, "Unable to read the keyword file"},
    };
    for (const FailureCase& item : cases) {
        // SCOPED_TRACE labels each failure with the case's name, since all cases share one test.
        SCOPED_TRACE(item.name);
        E2E::RunResult result = installation.Run(Expand(item.arguments));
        EXPECT_EQ(result.exitStatus, item.exitStatus) << result.out << result.err;
        // The fragment is searched in standard output and standard error joined together, so the
        // reason may appear on either stream.
        EXPECT_NE((result.out + result.err).find(item.line), std::string::npos) << result.out << result.err;
    }
}

// The root is held lower-cased inside; the line names the file under the
// folders' own spelling, which the temporary root's capitals show.
TEST_F(FailureLines, AMissingKeywordFileIsNamedAsOnDisk)
{
    // Without capitals in the root, lowering it would change nothing and the test could not tell
    // the two spellings apart; the ASSERT guards that precondition.
    std::string lowered = installation.Root();
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(installation.Root(), lowered);
    E2E::RunResult result = installation.Run({"importkeywords"});
    EXPECT_EQ(result.exitStatus, 255);
    // The expected line joins the root as spelled on disk with the file name and ends with a
    // period.
    EXPECT_NE(result.out.find("Unable to read the keyword file " + installation.Root() + "/KeywordsDump.dat."),
              std::string::npos)
        << result.out << result.err;
}

// The patch step of repairdatabase runs in the daemon: a step that failed
// there must not leave the command exiting as if it had run.
TEST_F(FailureLines, APatchStepThatFailsInTheDaemonFailsTheCommand)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    // A first run without fault injection shows that the patch step succeeds normally, so the 255
    // later on comes from the injected failure alone.
    EXPECT_EQ(installation.Run({"repairdatabase", "patcher"}).exitStatus, 0);
    // The daemons are stopped so that the next run starts a daemon of its own under the failing
    // environment, where the patch step runs.
    installation.StopDaemons();
    E2E::RunOptions failing;
    failing.environment = {"KAD_TEST_FAIL_AT=patch.migrate"};
    E2E::RunResult patched = installation.Run({"repairdatabase", "patcher"}, failing);
    EXPECT_EQ(patched.exitStatus, 255) << patched.out << patched.err;
    // Besides the exit status, the command must print an error line stating that the patch failed.
    EXPECT_NE(patched.out.find("- <NULL> : The asset database could not be patched: "), std::string::npos)
        << patched.out << patched.err;
}

}  // namespace

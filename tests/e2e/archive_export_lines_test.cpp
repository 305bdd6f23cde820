// createcdp's lines: each asset's daemon lines in asset order, nothing of an asset after the one that stopped the export.
#include "e2e/harness/e2e_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness/archived_ids.h"
#include "support/hold_gate.h"
#include "support/lzss_test_support.h"
#include "support/test_hooks_needed.h"

namespace {

std::string Tag(const std::string& number)
{
    return "<kuid:424242:" + number + ">";
}

// An asset whose config has a "}" that closes nothing: the daemon exports
// it with one warning line about it, which shows where its turn came.
void InstallWarnedAsset(const E2E::Installation& installation, const std::string& number, const std::string& content)
{
    const std::string folder = "Incoming/" + number;
    installation.WriteFile(folder + "/config.txt", "kuid " + Tag(number) + "\nkind \"scenery\"\nusername \"Crate " +
                                                       number + "\"\nkorvel-build 3.3\n}\n");
    installation.WriteFile(folder + "/crate.im", content);
    E2E::RunResult install = installation.Run({"installfrompath", installation.PathOf(folder)});
    ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;
}

// The warning and error lines of a command's output, in order.
std::vector<std::string> FlaggedLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("! ", 0) == 0 || line.rfind("- ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

struct Expected {
    const char* kind;  // "!" or "-"
    const char* asset;
    const char* textStart;
};

}  // namespace

// Each run starts its own daemon, with exports limited below the size of
// 7304's file (so the daemon refuses it); where a row says so, the daemon
// is held after the first piece of a reply of more than one piece (7303's
// is 5 MB) until the test lets it go. A run that stops at an asset shows nothing of the
// next one, which it had already asked for: it gives that export up and
// ends at once, where waiting for the held reply would end in a daemon said
// to have stopped answering.
TEST(ArchiveExportLines, EachAssetsLinesComeInItsTurnAndNoneAfterAFailure)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    E2E::Installation installation;
    InstallWarnedAsset(installation, "7301", "small one");
    InstallWarnedAsset(installation, "7302", "small two");
    InstallWarnedAsset(installation, "7303", LZSSTest::NoiseString(5000000, 3));
    InstallWarnedAsset(installation, "7304", std::string(6000000, 'z'));
    const char* configWarning = "config.txt has a \"}\"";
    const char* refused = "Unable to export asset <kuid:424242:7304>: The asset's files hold ";
    struct Case {
        const char* label;
        std::vector<std::string> ids;
        std::vector<Expected> lines;
        int exitStatus;
        std::vector<std::string> archived;
        bool held = false;
    };
    const Case cases[] = {
        {"every asset in turn",
         {"7301", "7303", "7302"},
         {{"!", "7301", configWarning}, {"!", "7303", configWarning}, {"!", "7302", configWarning}},
         0,
         {Tag("7301"), Tag("7303"), Tag("7302")}},
        {"an asset named twice is archived once",
         {"7302", "7301", "7302"},
         {{"!", "7302", configWarning},
          {"!", "7301", configWarning},
          {"!", "7302", "The asset is named more than once; the archive holds it once."}},
         0,
         {Tag("7302"), Tag("7301")}},
        {"the daemon refuses an asset while the next is on its way",
         {"7301", "7304", "7303", "7302"},
         {{"!", "7301", configWarning}, {"!", "7304", configWarning}, {"-", "7304", refused}},
         255,
         {},
         true},
        {"an asset that is not local",
         {"7301", "7399", "7303"},
         {{"!", "7301", configWarning}, {"-", "7399", "Asset is not local."}},
         255,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        installation.StopDaemons();
        const std::string archive = installation.PathOf("out.cdp");
        installation.Remove("out.cdp");
        std::vector<std::string> arguments = {"createcdp", archive};
        for (const std::string& id : c.ids)
            arguments.push_back(Tag(id));
        E2E::RunOptions limited;
        limited.environment = {"KAD_TEST_EXPORT_LIMIT=5500000"};
        std::optional<KorvelTest::HoldGate> gate;
        if (c.held) {
            gate.emplace(installation.PathOf("piece-gate"));
            for (const std::string& entry : gate->Environment("export.piece"))
                limited.environment.push_back(entry);
        }
        E2E::RunResult run = installation.Run(arguments, limited);
        // A daemon held at the gate goes on (and fails to send to a link
        // that is gone); one that never got there passes it later.
        gate.reset();
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out << run.err;
        const std::vector<std::string> lines = FlaggedLines(run.out);
        EXPECT_EQ(lines.size(), c.lines.size()) << run.out << run.err;
        for (size_t i = 0; i < std::min(lines.size(), c.lines.size()); ++i) {
            const std::string start =
                std::string(c.lines[i].kind) + " " + Tag(c.lines[i].asset) + " : " + c.lines[i].textStart;
            EXPECT_EQ(lines[i].rfind(start, 0), 0u) << "line " << i << ", expected to start: " << start << "\n"
                                                    << run.out;
        }
        EXPECT_EQ(E2E::ArchivedIds(archive), c.archived);
    }
    installation.StopDaemons();
}

// The keeper's removal of a trash entry: named in the log before it starts, finished and named at the next start when the daemon was killed meanwhile, never begun on an entry that cannot go whole.
#include <signal.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "asset_test_support.h"
#include "support/eventually.h"
#include "support/hold_gate.h"
#include "support/test_hooks_needed.h"
#include "trash_test_support.h"

namespace {

namespace fs = std::filesystem;

class TrashRemovalTest : public AssetStoreTest {
protected:
    std::string Trash() const { return UserData() + "/trash"; }
    std::string Log() const { return ReadFileText(UserData() + "/assets.tdx/kaddaemon.log"); }

    // An entry of the trash holding an asset folder with 700 KiB of noise,
    // `daysAgo` old by its name and its own time; its name.
    std::string WriteEntry(int daysAgo, unsigned seed)
    {
        const std::time_t then = std::time(nullptr) - daysAgo * 86400;
        const std::string name = "kuid_424242_81_0-" + std::to_string(then) + "-" + std::to_string(seed);
        WriteAssetFolder(Folder(name), "kuid <kuid:424242:81>\nkind \"scenery\"\n",
                         {{"noise.bin", TrashTest::Noise(700 << 10, seed)}});
        fs::last_write_time(Trash() + "/" + name, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo));
        return name;
    }
    // The asset folder in the entry.
    std::string Folder(const std::string& entry) const { return Trash() + "/" + entry + "/kuid_424242_81_0"; }
};

// Two entries of 700 KiB and a limit of 1 MiB: the keeper's first pass
// removes the older one. The daemon killed once it has named the entry,
// before anything of it went: the line is in the log, and the next start
// names the entry again as found half removed, and finishes it.
TEST_F(TrashRemovalTest, AnEntryTheDaemonWasKilledRemovingIsNamedAndFinishedAtTheNextStart)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    const std::string older = WriteEntry(10, 1);
    const std::string newer = WriteEntry(5, 2);
    KorvelTest::HoldGate gate(installation.Root() + "/gate");
    {
        const auto held = gate.HeldAt("trash.removing");
        Start("trash-limit-mb 1\n");
    }
    ASSERT_TRUE(gate.WaitForArrival()) << Log();
    EXPECT_NE(Log().find("trash: removing " + older + " ("), std::string::npos) << Log();
    ASSERT_EQ(kill(daemon, SIGKILL), 0);
    installation.WaitForExit(daemon);
    gate.Open();
    client.Close();

    Start("trash-limit-mb 1\n");
    EXPECT_TRUE(KorvelTest::Eventually(
        [&] { return Log().find("trash: removed " + older + " (the rest of it)") != std::string::npos; },
        std::chrono::seconds(60)))
        << Log();
    EXPECT_NE(Log().find("trash: " + older + " was found half removed"), std::string::npos) << Log();
    EXPECT_EQ(TrashTest::TrashEntries(Trash()), std::vector<std::string>{newer});
}

// The older entry holds a file that may not be removed: the keeper's pass
// leaves it whole (it is no room) and removes the newer one instead.
TEST_F(TrashRemovalTest, TheKeeperLeavesAnEntryThatCannotGoWhole)
{
    const std::string pinned = WriteEntry(10, 1);
    const std::string newer = WriteEntry(5, 2);
    struct Unpin {
        std::string trash;
        ~Unpin() { TrashTest::UnpinAll(trash); }
    } unpin{Trash()};
    if (TrashTest::Pin(Folder(pinned)).path.empty())
        GTEST_SKIP() << "a file that cannot be removed cannot be made here";
    Start("trash-limit-mb 1\n");
    ASSERT_TRUE(KorvelTest::Eventually([&] { return !fs::exists(Trash() + "/" + newer); }, std::chrono::seconds(60)))
        << Log();
    EXPECT_TRUE(ReadFileText(Folder(pinned) + "/noise.bin") == TrashTest::Noise(700 << 10, 1)) << "partly removed";
    EXPECT_TRUE(fs::exists(Folder(pinned) + "/config.txt")) << "partly removed";
    EXPECT_EQ(Log().find("removing " + pinned), std::string::npos) << Log();
}

}  // namespace

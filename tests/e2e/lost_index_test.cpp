// An index file removed while the asset folders stay: the next start rebuilds it, and the newest work is what the asset serves.
#include "e2e/harness/e2e_harness.h"
#include "e2e/harness/held_run.h"
#include "support/file_text.h"
#include "support/hold_gate.h"
#include "support/index_damage.h"
#include "support/test_hooks_needed.h"
#include "support/unlisted_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace lost_index {

namespace fs = std::filesystem;

const char* const Tag = "<kuid:12345:95>";

std::string Config(const std::string& name, const std::string& tag = Tag)
{
    return "kuid " + tag + "\r\nkind \"scenery\"\r\nusername \"" + name + "\"\r\n";
}

const char* const Missing = "! <NULL> : The asset index was missing; a new index was built from the asset folders";

// Removes the index and its write-ahead files, with the daemon stopped.
void LoseIndex(const E2E::Installation& installation)
{
    for (const auto& entry : fs::directory_iterator(installation.PathOf("UserData/assets.tdx")))
        if (entry.path().filename().string().starts_with("index.sqlite"))
            fs::remove(entry.path());
}

// Installs one asset per tag, named after its number, and stops the daemon.
void InstallAssets(const E2E::Installation& installation, const std::vector<std::string>& tags)
{
    for (const std::string& tag : tags) {
        const std::string source = "src/" + tag.substr(tag.rfind(':') + 1, 2);
        installation.WriteFile(source + "/config.txt", Config("Asset " + tag, tag));
        installation.WriteFile(source + "/body.txt", tag);
        ASSERT_EQ(installation.Run({"installfrompath", installation.PathOf(source)}).exitStatus, 0) << tag;
    }
    ASSERT_EQ(installation.Run({"closekaddaemon"}).exitStatus, 0);
}

// A command whose daemon holds at `point` while the gate is there.
struct HeldStart {
    HeldStart(const E2E::Installation& installation, const std::string& point,
              const std::vector<std::string>& arguments)
        : gate(installation.PathOf("start-gate"))
    {
        E2E::RunOptions options;
        options.environment = gate.Environment(point);
        run = std::async(std::launch::async,
                         [&installation, arguments, options] { return installation.Run(arguments, options); });
    }
    ~HeldStart()
    {
        gate.Open();
        if (run.valid())
            run.wait();
    }
    // True once the daemon stands at the point; else the command's end says why.
    ::testing::AssertionResult Arrived()
    {
        E2E::RunResult ended;
        if (E2E::ArrivesAtGate(gate, run, ended))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not held: " << ended.out << ended.err;
    }

    KorvelTest::HoldGate gate;
    std::future<E2E::RunResult> run;
};

// Kills the daemon a command started once it stands at `point`, and the
// command with it.
void KillStartAt(const E2E::Installation& installation, const std::string& point,
                 const std::vector<std::string>& arguments)
{
    HeldStart held(installation, point, arguments);
    ASSERT_TRUE(held.Arrived()) << installation.ReadFile("UserData/assets.tdx/kaddaemon.log");
    const std::vector<int> daemons = installation.ProcessesOf("bin/kaddaemon.exe");
    ASSERT_EQ(daemons.size(), 1u);
    ASSERT_TRUE(E2E::KillAndWaitForEnd(daemons[0]));
    // What the command makes of it is no matter here: it need not be waited for.
    for (int utility : installation.ProcessesOf("bin/KorvelUtil"))
        E2E::KillAndWaitForEnd(utility);
}

std::string EditFolder(const E2E::Installation& installation)
{
    E2E::RunResult edit = installation.Run({"edit", Tag});
    EXPECT_EQ(edit.exitStatus, 0) << edit.out;
    return E2E::PrintedAssetFolder(edit, Tag);
}

// v1 installed, v2 committed over it; the index files are removed with the
// daemon stopped; v3 installed; a repair. The first command after the loss
// tells the user, the asset is still known, and v3 is served after the
// repair with nothing of it in the trash.
TEST(LostIndex, TheNewestInstallIsServedAfterTheRepair)
{
    E2E::Installation installation;
    installation.WriteFile("src/v1/config.txt", Config("V1"));
    installation.WriteFile("src/v1/body.txt", "v1");
    ASSERT_EQ(installation.Run({"installfrompath", installation.PathOf("src/v1")}).exitStatus, 0);
    const std::string edit = EditFolder(installation);
    ASSERT_FALSE(edit.empty());
    KorvelTest::WriteFileText(edit + "/config.txt", Config("V2"));
    KorvelTest::WriteFileText(edit + "/body.txt", "v2");
    ASSERT_EQ(installation.Run({"commit", Tag}).exitStatus, 0);
    ASSERT_EQ(installation.Run({"closekaddaemon"}).exitStatus, 0);

    LoseIndex(installation);

    E2E::RunResult status = installation.Run({"status", Tag});
    EXPECT_EQ(status.exitStatus, 0) << status.out;
    EXPECT_NE(status.out.find("! <NULL> : The asset index was missing; a new index was built from the asset folders "
                              "(1 asset)."),
              std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find(" : V2\n"), std::string::npos) << status.out;

    installation.WriteFile("src/v3/config.txt", Config("V3"));
    installation.WriteFile("src/v3/body.txt", "v3");
    E2E::RunResult install = installation.Run({"installfrompath", installation.PathOf("src/v3")});
    EXPECT_EQ(install.exitStatus, 0) << install.out;

    E2E::RunResult repair = installation.Run({"repairdatabase"});
    EXPECT_EQ(repair.exitStatus, 0) << repair.out;
    EXPECT_NE(repair.out.find("OK (0 Errors, 0 Warnings)\n"), std::string::npos) << repair.out;
    EXPECT_NE(installation.Run({"status", Tag}).out.find(" : V3\n"), std::string::npos);
    EXPECT_EQ(KorvelTest::ReadFileText(EditFolder(installation) + "/body.txt"), "v3");
}

// A daemon killed while it rebuilds a lost index, or after the rebuild and
// before any command heard of it: the next start knows every asset and
// the first command is told, once.
TEST(LostIndex, ADaemonKilledDuringOrAfterTheRebuildLeavesEveryAssetKnownAndTheNoticeToCome)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    const char* const Points[] = {"index.rebuild", "index.rebuilt"};
    const std::vector<std::string> tags = {"<kuid:12345:95>", "<kuid:12345:96>"};
    for (const char* point : Points) {
        SCOPED_TRACE(point);
        E2E::Installation installation;
        InstallAssets(installation, tags);
        LoseIndex(installation);
        ASSERT_NO_FATAL_FAILURE(KillStartAt(installation, point, {"status", tags[0]}));
        E2E::RunResult first = installation.Run({"status", tags[0]});
        EXPECT_EQ(first.exitStatus, 0) << first.out;
        EXPECT_NE(first.out.find(std::string(Missing) + " (2 assets)."), std::string::npos) << first.out;
        EXPECT_NE(first.out.find(" : Asset " + tags[0] + "\n"), std::string::npos) << first.out;
        E2E::RunResult second = installation.Run({"status", tags[1]});
        EXPECT_NE(second.out.find(" : Asset " + tags[1] + "\n"), std::string::npos) << second.out;
        EXPECT_EQ(second.out.find("index was"), std::string::npos) << second.out;
        // Told once: a later start does not tell it again.
        ASSERT_EQ(installation.Run({"closekaddaemon"}).exitStatus, 0);
        E2E::RunResult later = installation.Run({"status", tags[1]});
        EXPECT_EQ(later.out.find("index was"), std::string::npos) << later.out;
        for (const auto& entry : fs::directory_iterator(installation.PathOf("UserData/assets.tdx")))
            EXPECT_EQ(entry.path().filename().string().find(".building"), std::string::npos) << entry.path();
    }
}

// A damaged index stays where it is until the new one is whole: a daemon
// killed while it rebuilds leaves it to be found damaged again, so the next
// start tells that it was damaged and where it is kept, not that it was
// missing.
TEST(LostIndex, ADaemonKilledWhileItRebuildsADamagedIndexTellsWhereTheDamagedOneIsKept)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    const std::vector<std::string> tags = {"<kuid:12345:95>", "<kuid:12345:96>"};
    E2E::Installation installation;
    InstallAssets(installation, tags);
    KorvelTest::OverwriteIndexStart(installation.PathOf("UserData/assets.tdx/index.sqlite"), 4096);
    ASSERT_NO_FATAL_FAILURE(KillStartAt(installation, "index.rebuild", {"status", tags[0]}));
    E2E::RunResult first = installation.Run({"status", tags[0]});
    EXPECT_EQ(first.exitStatus, 0) << first.out;
    const std::string damaged = "! <NULL> : The asset index was damaged and is kept as ";
    const std::size_t told = first.out.find(damaged);
    ASSERT_NE(told, std::string::npos) << first.out;
    const std::size_t nameAt = told + damaged.size();
    const std::string kept = first.out.substr(nameAt, first.out.find(';', nameAt) - nameAt);
    EXPECT_TRUE(fs::is_regular_file(installation.PathOf("UserData/assets.tdx/" + kept))) << kept;
    EXPECT_NE(first.out.find("a new index was built from the asset folders (2 assets)."), std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find(" : Asset " + tags[0] + "\n"), std::string::npos) << first.out;
    EXPECT_NE(installation.Run({"status", tags[1]}).out.find(" : Asset " + tags[1] + "\n"), std::string::npos);
}

// A daemon that ended without closing leaves its write-ahead log beside
// the index; with the index file alone removed (and an asset's folder with
// it), that log belongs to no index any more: kept aside, it never brings
// the old rows back into the new index.
TEST(LostIndex, AWriteAheadLogLeftWithoutItsIndexIsKeptAsideAndNotReplayed)
{
    const std::vector<std::string> tags = {"<kuid:12345:95>", "<kuid:12345:96>"};
    E2E::Installation installation;
    InstallAssets(installation, {tags[0]});
    installation.WriteFile("src/96/config.txt", Config("Asset " + tags[1], tags[1]));
    ASSERT_EQ(installation.Run({"installfrompath", installation.PathOf("src/96")}).exitStatus, 0);
    const std::vector<int> daemons = installation.ProcessesOf("bin/kaddaemon.exe");
    ASSERT_EQ(daemons.size(), 1u);
    ASSERT_TRUE(E2E::KillAndWaitForEnd(daemons[0]));
    ASSERT_GT(fs::file_size(installation.PathOf("UserData/assets.tdx/index.sqlite-wal")), 0u);
    installation.Remove("UserData/assets.tdx/index.sqlite");
    fs::remove_all(installation.PathOf("UserData/local/kuid_12345_96_0"));

    E2E::RunResult first = installation.Run({"status", tags[0]});
    EXPECT_EQ(first.exitStatus, 0) << first.out;
    EXPECT_NE(first.out.find(std::string(Missing) + " (1 asset)."), std::string::npos) << first.out;
    EXPECT_NE(first.out.find(" : Asset " + tags[0] + "\n"), std::string::npos) << first.out;
    EXPECT_EQ(installation.Run({"status", tags[1]}).out.find(" : Asset "), std::string::npos);
    bool keptAside = false;
    for (const auto& entry : fs::directory_iterator(installation.PathOf("UserData/assets.tdx")))
        keptAside = keptAside || entry.path().filename().string().starts_with("index.sqlite.lost-");
    EXPECT_TRUE(keptAside);
    E2E::RunResult repair = installation.Run({"repairdatabase"});
    EXPECT_NE(repair.out.find("OK (0 Errors, 0 Warnings)\n"), std::string::npos) << repair.out;
}

// A rebuild that takes longer than a starting command waits for a daemon
// to publish its port: the command is answered once the index is whole.
TEST(LostIndex, ACommandWaitsForARebuildLongerThanTheStartAttempts)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    E2E::Installation installation;
    InstallAssets(installation, {Tag});
    LoseIndex(installation);
    HeldStart held(installation, "index.rebuild", {"status", Tag});
    ASSERT_TRUE(held.Arrived()) << installation.ReadFile("UserData/assets.tdx/kaddaemon.log");
    // Held past the eleven attempts a second apart that a start makes.
    if (held.run.wait_for(std::chrono::seconds(12)) == std::future_status::ready) {
        E2E::RunResult early = held.run.get();
        FAIL() << "ended while the index was rebuilt: " << early.out << early.err;
    }
    held.gate.Open();
    E2E::RunResult status = held.run.get();
    EXPECT_EQ(status.exitStatus, 0) << status.out << status.err;
    EXPECT_NE(status.out.find(std::string(Missing) + " (1 asset)."), std::string::npos) << status.out;
    EXPECT_NE(status.out.find(std::string(" : Asset ") + Tag + "\n"), std::string::npos) << status.out;
}

// An asset folder the rebuild cannot read is named at the first command,
// with why, whether the index was lost or damaged.
TEST(LostIndex, TheFoldersARebuildCannotTakeAreNamedWithTheNotice)
{
    const struct {
        const char* name;
        std::function<void(const E2E::Installation&)> loss;
        const char* notice;
    } losses[] = {
        {"Lost", LoseIndex, Missing},
        {"Damaged",
         [](const E2E::Installation& installation) {
             KorvelTest::OverwriteIndexStart(installation.PathOf("UserData/assets.tdx/index.sqlite"), 4096);
         },
         "! <NULL> : The asset index was damaged"},
    };
    const std::string readable = "<kuid:12345:95>", unreadable = "<kuid:12345:96>";
    for (const auto& loss : losses) {
        SCOPED_TRACE(loss.name);
        E2E::Installation installation;
        InstallAssets(installation, {readable, unreadable});
        for (const auto& file : fs::recursive_directory_iterator(installation.PathOf("UserData/local")))
            if (file.path().filename() == "config.txt" &&
                file.path().string().find("kuid_12345_96_0") != std::string::npos)
                fs::remove(file.path());
        loss.loss(installation);

        E2E::RunResult status = installation.Run({"status", unreadable});
        EXPECT_NE(status.out.find(loss.notice), std::string::npos) << status.out;
        EXPECT_NE(status.out.find("- " + unreadable + " : Cannot repair " + installation.PathOf("UserData/local/") +
                                  "kuid_12345_96_0/r1"),
                  std::string::npos)
            << status.out;
    }
}

// An asset folder that cannot be listed is no missing folder: a repair
// names it with why and keeps its entry, and a rebuild names it beside the
// notice, instead of silently knowing one asset fewer.
TEST(LostIndex, AnAssetFolderThatCannotBeListedIsNamedAndItsEntryKept)
{
    const std::string readable = "<kuid:12345:95>", unlisted = "<kuid:12345:96>";
    E2E::Installation installation;
    InstallAssets(installation, {readable, unlisted});
    const std::string key = installation.PathOf("UserData/local/kuid_12345_96_0");
    const KorvelTest::UnlistedFolder unlistable(key);
    if (!unlistable.WhyListed().empty())
        GTEST_SKIP() << unlistable.WhyListed();
    const std::string line = "- " + unlisted + " : Cannot repair " + key + ": the folder cannot be read: ";

    E2E::RunResult repair = installation.Run({"repairdatabase"});
    EXPECT_NE(repair.out.find(line), std::string::npos) << repair.out;
    EXPECT_EQ(repair.out.find("missing"), std::string::npos) << repair.out;
    EXPECT_NE(installation.Run({"status", unlisted}).out.find(" : Asset " + unlisted + "\n"), std::string::npos);

    ASSERT_EQ(installation.Run({"closekaddaemon"}).exitStatus, 0);
    LoseIndex(installation);
    E2E::RunResult status = installation.Run({"status", readable});
    EXPECT_NE(status.out.find(std::string(Missing) + " (1 asset)."), std::string::npos) << status.out;
    EXPECT_NE(status.out.find(line), std::string::npos) << status.out;

    // The only asset folder there is cannot be listed: the index is still
    // lost, not never made.
    ASSERT_EQ(installation.Run({"closekaddaemon"}).exitStatus, 0);
    fs::remove_all(installation.PathOf("UserData/local/kuid_12345_95_0"));
    LoseIndex(installation);
    E2E::RunResult alone = installation.Run({"status", readable});
    EXPECT_NE(alone.out.find(std::string(Missing) + " (0 assets)."), std::string::npos) << alone.out;
    EXPECT_NE(alone.out.find(line), std::string::npos) << alone.out;
}

// A store folder holding nothing but what an interrupted change staged
// holds no asset: its index was never made, not lost.
TEST(LostIndex, AStoreHoldingOnlyALeftoverStagingFolderIsNoLostIndex)
{
    E2E::Installation installation;
    installation.WriteFile("UserData/local/kuid_12345_95_0/r1/.staging-1/asset/config.txt", Config("Staged"));
    E2E::RunResult status = installation.Run({"status", Tag});
    EXPECT_EQ(status.out.find("index was"), std::string::npos) << status.out;
}

}  // namespace lost_index

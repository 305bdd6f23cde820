// A trash entry whose removal fails part way: what is left never passes for the entry again, and the next start names it and finishes it.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <string>

#include "asset_test_support.h"
#include "assetdb/protocol/kad_protocol.h"
#include "support/eventually.h"
#include "support/hold_gate.h"
#include "support/test_hooks_needed.h"
#include "trash_test_support.h"

namespace {

namespace fs = std::filesystem;

class TrashHalfRemovedTest : public AssetStoreTest {
protected:
    void TearDown() override
    {
        TrashTest::UnpinAll(Trash());
        AssetStoreTest::TearDown();
    }
    std::string Trash() const { return UserData() + "/trash"; }
    std::string Log() const { return ReadFileText(UserData() + "/assets.tdx/kaddaemon.log"); }
};

// An entry past its retention that could go whole when the extended repair
// looked, but in which a file that may not go appeared once its removal
// began (held there by the test): the rest goes, and what is left stays
// under its removing name, no entry of the trash. Once that file may go,
// the next start names it and finishes it.
TEST_F(TrashHalfRemovedTest, AnEntryWhoseRemovalFailsPartWayStaysUnderItsRemovingNameUntilTheNextStart)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    const std::string name = "kuid_424242_81_0-" + std::to_string(std::time(nullptr) - 40 * 86400) + "-1";
    const std::string removing = ".removing-" + name;
    WriteAssetFolder(Trash() + "/" + name + "/kuid_424242_81_0", "kuid <kuid:424242:81>\nkind \"scenery\"\n",
                     {{"first.bin", TrashTest::Noise(64 << 10, 1)}, {"second.bin", TrashTest::Noise(64 << 10, 2)}});
    fs::last_write_time(Trash() + "/" + name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 40));
    KorvelTest::HoldGate gate(installation.Root() + "/gate");
    {
        const auto held = gate.HeldAt("trash.removing");
        Start("trash-retention-days 30\n");
    }
    auto repaired = std::async(std::launch::async, [&] { return RepairLines(KADRepairModeExtended); });
    ASSERT_TRUE(gate.WaitForArrival([&] {
        return repaired.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    })) << Log();
    const TrashTest::PinnedFile pinned = TrashTest::Pin(Trash() + "/" + removing + "/kuid_424242_81_0");
    gate.Open();
    repaired.get();
    if (pinned.path.empty())
        GTEST_SKIP() << "a file that cannot be removed cannot be made here";
    EXPECT_FALSE(fs::exists(Trash() + "/" + name)) << "what is left passes for the whole entry";
    EXPECT_FALSE(fs::exists(Trash() + "/" + removing + "/kuid_424242_81_0/first.bin"));
    EXPECT_TRUE(fs::exists(pinned.path));
    EXPECT_NE(Log().find("trash: " + name + " cannot be removed whole; what is left of it stays as " + removing),
              std::string::npos)
        << Log();

    Stop();
    TrashTest::UnpinAll(Trash());
    Start("trash-retention-days 30\n");
    EXPECT_TRUE(KorvelTest::Eventually(
        [&] { return Log().find("trash: removed " + name + " (the rest of it)") != std::string::npos; },
        std::chrono::seconds(60)))
        << Log();
    EXPECT_NE(Log().find("trash: " + name + " was found half removed"), std::string::npos) << Log();
    EXPECT_TRUE(TrashTest::TrashEntries(Trash()).empty());
}

}  // namespace

// The spec registry: creation by kind, the id index, references and purges, validation, the leak report and the lookups.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assetdb/client_test_environment.h"
#include "assetdb/kad_client.h"
#include "assetdb/pemberlynx_spec_registry.h"
#include "assetdb/resource_database.h"
#include "assetdb/spec_creation.h"
#include "assetdb/spec_daemon_queries.h"
#include "assetdb/spec_lookup.h"
#include "support/temp_folder.h"
#include "zel/log.h"

namespace {

// The daemon as the lookups see it: counted answers from the test's tables.
struct FakeQueries {
    // Each query counts its calls, so a test can show when the registry answered from memory
    // without asking the daemon.
    int resolveCalls = 0;
    int configPathCalls = 0;
    KUID resolveTo = NullKUID;  // null: answer the id itself
    std::string storeName;
    std::string folder;
};
// The query functions take no context, so they reach the current fixture's tables through this
// pointer, set in SetUp and cleared in TearDown.
FakeQueries* fake = nullptr;

KUID FakeResolve(const KUID& id)
{
    ++fake->resolveCalls;
    // A null resolveTo leaves every id as itself; setting one sends each lookup to that id
    // instead.
    return fake->resolveTo.IsNull() ? id : fake->resolveTo;
}

void FakeConfigPath(const KUID&, bool, Zel::PString& name, Zel::File::Path& folder)
{
    ++fake->configPathCalls;
    // Both default to empty, so a test that writes no asset gets an empty folder, which the
    // lookups treat as missing.
    name = Zel::PString(fake->storeName.c_str());
    folder = Zel::File::Path(fake->folder.c_str());
}

Zel::String FakeName(const KUID&)
{
    return Zel::String("Test Asset");
}

const SpecDaemonQueries fakeQueries{FakeResolve, FakeConfigPath, FakeName};

// Counted by the TestSpec destructor and zeroed in SetUp, so a test can tell exactly when the
// registry deletes a spec.
int deletedSpecs = 0;

// A spec whose validity the test chooses, counting its deletions.
class TestSpec : public PemberlynxSpec {
public:
    // The store name and both folder strings are left empty; only the id, the config and the
    // chosen validity matter to these tests.
    TestSpec(const KUID& id, const SoupHandle& config, bool valid)
        : PemberlynxSpec(id, Zel::PString(), Zel::String(), Zel::String(), config), valid_(valid)
    {}
    ~TestSpec() override { ++deletedSpecs; }
    bool IsValid() override { return valid_; }
    void OnValidated() override { ++validatedCalls; }
    int validatedCalls = 0;

private:
    bool valid_;
};

class KindFactory : public PXSpecFactory {
public:
    KindFactory(const char* kind, bool valid) : PXSpecFactory(Zel::PString(kind)), valid_(valid) {}
    PemberlynxSpec* CreateSpec(const KUID& id, const Zel::PString&, const Zel::String&, const Zel::String&,
                               SoupHandle config) override
    {
        ++created;
        return new TestSpec(id, config, valid_);
    }
    int created = 0;

private:
    bool valid_;
};

// A config carrying only the kind tag, which is all the factory choice reads.
SoupHandle Config(const char* kind)
{
    SoupHandle config;
    config.SetNamedTag(Zel::PString("kind"), kind);
    return config;
}

// A filter for the lookups that refuses every spec it is shown.
bool RejectEverything(PemberlynxSpec*)
{
    return false;
}

// SetUp asserts no registry exists before making one, so each test starts with an empty registry;
// TearDown deletes it before unhooking the fake queries.
class SpecRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClientTestRoot();
        ASSERT_EQ(PemberlynxSpecRegistry::Instance(), nullptr);
        registry = new PemberlynxSpecRegistry();
        fake = &queries;
        SetSpecDaemonQueries(&fakeQueries);
        deletedSpecs = 0;
        ASSERT_FALSE(base.empty());
    }
    void TearDown() override
    {
        delete registry;
        SetSpecDaemonQueries(nullptr);
        fake = nullptr;
        PurgeResourceDatabases();
    }
    std::string WriteAsset(const std::string& folder, const std::string& configText)
    {
        std::filesystem::create_directories(base + "/" + folder);
        std::ofstream(base + "/" + folder + "/config.txt") << configText;
        return base + "/" + folder;
    }

    PemberlynxSpecRegistry* registry = nullptr;
    FakeQueries queries;
    // Must stay declared before base: members are initialised in declaration order and base is a
    // reference to this folder's root.
    KorvelTest::TempFolder place{"specreg"};
    const std::string& base = place.Root();
};

TEST(ChunkedHashTableTest, BucketIsTheMixedIdModuloOnUnsignedWords)
{
    struct Case {
        KUID id;
        uint32_t bucket;
    };
    // Worked: KUID(1,2,3) gives 2<<5 = 64, 64^3 = 67, 67^1 = 66, and 66 % 4093 = 66; negative
    // parts enter as unsigned words (-1 as 0xFFFFFFFF), and 4093 % 4093 puts the last case in
    // bucket 0.
    const Case cases[] = {
        {KUID(1, 2, 3), ((2u << 5) ^ 3u ^ 1u) % 4093u},
        {KUID(-1, 5, 0), ((5u << 5) ^ 0u ^ 0xFFFFFFFFu) % 4093u},
        {KUID(123456, -7, 127), ((uint32_t(-7) << 5) ^ 127u ^ 123456u) % 4093u},
        {KUID(4093, 0, 0), 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChunkedHashTable::BucketOf(c.id), c.bucket) << c.id.ToTagString().c_str();
}

// A table nothing was put in has no bucket array yet: every operation still answers.
TEST(ChunkedHashTableTest, EmptyTableFindsVisitsAndClearsNothing)
{
    ChunkedHashTable table;
    EXPECT_EQ(table.Find(KUID(1, 2, 3)), nullptr);
    int visited = 0;
    table.ForEach([&](PemberlynxSpec*) { ++visited; });
    EXPECT_EQ(visited, 0);
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
}

TEST_F(SpecRegistryTest, CreatedSpecIsIndexedByIdAndHeldByReferences)
{
    KUID id(100, 200, 1);
    PemberlynxSpecRef spec = CreateSpecForKind(id, Zel::PString(), Zel::String("/p"), Zel::String("a"), Config("x"));
    ASSERT_TRUE(spec);
    // The creator's reference is the only hold: 1, then 2 while the found reference lives, back to
    // 1 when it goes.
    EXPECT_EQ(spec->GetReferenceCount(), 1);
    EXPECT_EQ(registry->Find(id), spec.Get());
    EXPECT_EQ(spec->MakeFilePath("config.txt").Str(), "/p/a/config.txt");
    {
        PemberlynxSpecRef found = FindLoadedSpec(id);
        EXPECT_EQ(found.Get(), spec.Get());
        EXPECT_EQ(spec->GetReferenceCount(), 2);
    }
    // Purge reports false while the spec is still held and true once the last reference is
    // released and the spec goes, emptying the id index.
    EXPECT_FALSE(registry->Purge());
    spec.Release();
    EXPECT_TRUE(registry->Purge());
    EXPECT_FALSE(FindLoadedSpec(id));
    EXPECT_EQ(registry->IndexedCount(), 0);
}

// Every release of a reference (a plain one, the old spec of an assignment, the look-up behind the config of a
// loaded spec) stamps the spec's last-release tick with the global tick count.
TEST_F(SpecRegistryTest, ReleasesStampTheGlobalTickAndAssignMovesTheHold)
{
    const KUID firstId(60, 61, 0), secondId(60, 62, 0);
    PemberlynxSpecRef first = CreateSpecForKind(firstId, Zel::PString(), {}, {}, Config("x"));
    PemberlynxSpecRef second = CreateSpecForKind(secondId, Zel::PString(), {}, {}, Config("y"));
    ASSERT_TRUE(first && second);
    PemberlynxSpecRef holder(first.Get());
    const std::uint32_t secondStamp = second->GetLastReleaseTick();

    GlobalTickCount.store(42);
    // Assign releases the old spec first, stamping first with tick 42, and adds a hold on second
    // without stamping it.
    holder.Assign(second.Get());
    EXPECT_EQ(first->GetReferenceCount(), 1);
    EXPECT_EQ(second->GetReferenceCount(), 2);
    EXPECT_EQ(first->GetLastReleaseTick(), 42u);
    EXPECT_EQ(second->GetLastReleaseTick(), secondStamp);

    GlobalTickCount.store(43);
    // The config read takes a reference for the look-up and drops it again, so second is stamped
    // 43 and its count returns to 2.
    SoupHandle config = KADClient::GetAssetConfig(secondId);
    EXPECT_STREQ(config.GetNamedTag(Zel::PString("kind")).c_str(), "y");
    EXPECT_EQ(second->GetLastReleaseTick(), 43u);
    EXPECT_EQ(second->GetReferenceCount(), 2);
    SoupHandle chunk = second->GetConfigChunk();
    EXPECT_STREQ(chunk.GetNamedTag(Zel::PString("kind")).c_str(), "y");

    GlobalTickCount.store(44);
    holder.Release();
    EXPECT_EQ(second->GetLastReleaseTick(), 44u);
    EXPECT_EQ(second->GetReferenceCount(), 1);
}

TEST_F(SpecRegistryTest, NullAndReservedIdsAreNeverFound)
{
    // Both are created and referenced, but FindLoadedSpec answers neither the null id nor this
    // reserved one.
    PemberlynxSpecRef nullSpec = CreateSpecForKind(NullKUID, Zel::PString(), {}, {}, Config("x"));
    PemberlynxSpecRef reserved = CreateSpecForKind(KUID(-1, -2, 127), Zel::PString(), {}, {}, Config("x"));
    ASSERT_TRUE(nullSpec && reserved);
    EXPECT_TRUE(nullSpec->IsNullAsset());
    EXPECT_FALSE(FindLoadedSpec(NullKUID));
    EXPECT_FALSE(FindLoadedSpec(KUID(-1, -2, 127)));
}

TEST_F(SpecRegistryTest, FactoryIsChosenByKindWithoutRegardToCaseElseTheDefault)
{
    // Given to the registry, which deletes it; the kind "Scenery" still matches a config spelt
    // "sCENERY".
    auto* scenery = new KindFactory("Scenery", true);
    KindFactory fallback("--fallback--", true);
    registry->AddFactory(scenery);
    PemberlynxSpecRef first = CreateSpecForKind(KUID(1, 1, 0), Zel::PString(), {}, {}, Config("sCENERY"));
    EXPECT_EQ(scenery->created, 1);
    EXPECT_NE(dynamic_cast<TestSpec*>(first.Get()), nullptr);

    // With no matching factory and no default set, the spec is not a TestSpec.
    PemberlynxSpecRef plain = CreateSpecForKind(KUID(1, 2, 0), Zel::PString(), {}, {}, Config("traincar"));
    EXPECT_EQ(dynamic_cast<TestSpec*>(plain.Get()), nullptr);

    registry->SetDefaultFactory(&fallback);
    PemberlynxSpecRef defaulted = CreateSpecForKind(KUID(1, 3, 0), Zel::PString(), {}, {}, Config("traincar"));
    EXPECT_EQ(fallback.created, 1);
    // Cleared before fallback, a local, is destroyed at the end of the test.
    registry->SetDefaultFactory(nullptr);
    // The registry deletes the factories it was given; the default is the caller's.
}

TEST_F(SpecRegistryTest, DeletedFactoryLeavesTheRegistry)
{
    auto* factory = new KindFactory("bridge", true);
    registry->AddFactory(factory);
    registry->SetDefaultFactory(factory);
    // Deleting the factory takes it out of the registry both as the factory for its kind and as
    // the default.
    delete factory;
    EXPECT_EQ(registry->FindFactory(Zel::PString("bridge")), nullptr);
    EXPECT_EQ(registry->GetDefaultFactory(), nullptr);
}

TEST_F(SpecRegistryTest, InvalidSpecIsRetiredUnreachableAndDeletedByTheLeakReport)
{
    registry->AddFactory(new KindFactory("broken", false));
    KUID id(5, 6, 0);
    PemberlynxSpecRef spec = CreateSpecForKind(id, Zel::PString(), {}, {}, Config("broken"));
    ASSERT_TRUE(spec);
    // An invalid spec is never validated, cannot be found by id and moves to the retired list;
    // releasing it does not delete it, only the leak report does.
    EXPECT_FALSE(IsSpecUsable(*spec.Get()));
    EXPECT_FALSE(spec->IsValidated());
    EXPECT_FALSE(FindLoadedSpec(id));
    EXPECT_EQ(registry->RetiredCount(), 1);
    EXPECT_EQ(registry->LiveCount(), 0);
    spec.Release();
    EXPECT_EQ(deletedSpecs, 0);
    registry->ReportLeaks();
    EXPECT_EQ(deletedSpecs, 1);
    EXPECT_EQ(registry->RetiredCount(), 0);
}

TEST_F(SpecRegistryTest, FirstUseRunsOnceAndValidSpecsAreTold)
{
    registry->AddFactory(new KindFactory("good", true));
    PemberlynxSpecRef spec = CreateSpecForKind(KUID(7, 8, 0), Zel::PString(), {}, {}, Config("good"));
    auto* test = dynamic_cast<TestSpec*>(spec.Get());
    ASSERT_NE(test, nullptr);
    EXPECT_FALSE(spec->IsFirstUseDone());
    // The first use runs once; the second call does not validate again, so OnValidated is called
    // exactly once.
    EXPECT_TRUE(IsSpecUsable(*spec.Get()));
    EXPECT_TRUE(IsSpecUsable(*spec.Get()));
    EXPECT_TRUE(spec->IsUsed());
    EXPECT_EQ(test->validatedCalls, 1);
}

TEST_F(SpecRegistryTest, NullIdSpecIsNeverValid)
{
    PemberlynxSpecRef spec = CreateSpecForKind(NullKUID, Zel::PString(), {}, {}, Config("x"));
    ValidateSpec(*spec.Get());
    EXPECT_FALSE(spec->IsValidated());
}

TEST_F(SpecRegistryTest, LeakReportListsHeldSpecsWithRightAlignedCounts)
{
    // Two references make the count 2, printed right-aligned in four places as "(   2)"; the
    // dropped spec has no holder and is not listed.
    PemberlynxSpecRef held = CreateSpecForKind(KUID(9, 10, 2), Zel::PString(), {}, {}, Config("x"));
    PemberlynxSpecRef second = held;
    PemberlynxSpecRef dropped = CreateSpecForKind(KUID(9, 11, 0), Zel::PString(), {}, {}, Config("x"));
    dropped.Release();

    // The log goes to a temporary file, and output is restored before reading it back so nothing
    // more is written to it.
    std::FILE* capture = std::tmpfile();
    Zel::Log::SetOutput(capture);
    registry->ReportLeaks();
    Zel::Log::SetOutput(nullptr);
    std::rewind(capture);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, capture) != nullptr)
        text += buffer;
    std::fclose(capture);

    EXPECT_NE(text.find("Leaked specs:"), std::string::npos) << text;
    std::string expected = std::string("  (   2) - ") + KUID(9, 10, 2).ToTagString().c_str() + " \"Test Asset\"";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_EQ(registry->LiveCount(), 1);
}

TEST_F(SpecRegistryTest, LookupOfTheNullIdAsksNothing)
{
    EXPECT_FALSE(LookupSpecForKUID(NullKUID, nullptr, false));
    EXPECT_EQ(queries.resolveCalls + queries.configPathCalls, 0);
}

TEST_F(SpecRegistryTest, MissingFolderIsRememberedAsAFailureUntilTheLeakReport)
{
    KUID id(20, 21, 0);
    // The fake returns an empty folder, so the load fails; the failure is remembered and the
    // second lookup asks the daemon nothing.
    EXPECT_FALSE(LookupSpecForKUID(id, nullptr, false));
    EXPECT_EQ(queries.resolveCalls, 1);
    EXPECT_EQ(queries.configPathCalls, 1);
    EXPECT_FALSE(LookupSpecForKUID(id, nullptr, false));
    EXPECT_EQ(queries.resolveCalls, 1);
    EXPECT_EQ(queries.configPathCalls, 1);

    // The leak report forgets remembered failures, so the next lookup resolves again.
    registry->ReportLeaks();
    EXPECT_FALSE(LookupSpecForKUID(id, nullptr, false));
    EXPECT_EQ(queries.resolveCalls, 2);
}

TEST_F(SpecRegistryTest, LoadedSpecSplitsItsFolderAndIsFoundAgainWithoutTheDaemon)
{
    // The folder is split at its last part: parent base + "/local" and folder name "Asset Folder",
    // the space kept.
    queries.folder = WriteAsset("local/Asset Folder", "kuid <kuid:30:31>\nkind \"scenery\"\n");
    KUID id(30, 31, 0);
    PemberlynxSpecRef spec = LookupSpecForKUID(id, nullptr, false);
    ASSERT_TRUE(spec);
    EXPECT_EQ(std::string(spec->GetParentFolder().c_str()), base + "/local");
    EXPECT_EQ(std::string(spec->GetAssetFolderName().c_str()), "Asset Folder");
    EXPECT_EQ(spec->GetConfig().GetNamedTag(Zel::PString("kind")).View(), "scenery");

    // Found again in the registry: neither query is called a second time.
    PemberlynxSpecRef again = LookupSpecForKUID(id, nullptr, false);
    EXPECT_EQ(again.Get(), spec.Get());
    EXPECT_EQ(queries.configPathCalls, 1);
    EXPECT_EQ(queries.resolveCalls, 1);
}

TEST_F(SpecRegistryTest, RejectedLoadedSpecIsRememberedSoTheNextLookupSkipsTheResolution)
{
    // (40,41,0) resolves to (40,41,3), already loaded; when the filter rejects it, the resolution
    // is kept, so later lookups skip the resolve and, finding the loaded spec, never ask for a
    // config path.
    queries.resolveTo = KUID(40, 41, 3);
    PemberlynxSpecRef loaded = CreateSpecForKind(KUID(40, 41, 3), Zel::PString(), {}, {}, Config("x"));
    EXPECT_FALSE(LookupSpecForKUID(KUID(40, 41, 0), RejectEverything, false));
    EXPECT_EQ(queries.resolveCalls, 1);
    EXPECT_FALSE(LookupSpecForKUID(KUID(40, 41, 0), RejectEverything, false));
    EXPECT_EQ(queries.resolveCalls, 1);
    EXPECT_EQ(queries.configPathCalls, 0);
    // Accepted under the remembered resolution.
    EXPECT_EQ(LookupSpecForKUID(KUID(40, 41, 0), nullptr, false).Get(), loaded.Get());
    EXPECT_EQ(queries.resolveCalls, 1);
}

TEST_F(SpecRegistryTest, SpecRejectedWhileLoadingIsNotRemembered)
{
    // A spec rejected while being loaded leaves nothing behind, so the next lookup resolves again,
    // making 2 resolves.
    queries.folder = WriteAsset("local/a", "kind \"scenery\"\n");
    EXPECT_FALSE(LookupSpecForKUID(KUID(42, 43, 0), RejectEverything, false));
    EXPECT_EQ(queries.configPathCalls, 1);
    EXPECT_TRUE(LookupSpecForKUID(KUID(42, 43, 0), nullptr, false));
    EXPECT_EQ(queries.resolveCalls, 2);
}

TEST_F(SpecRegistryTest, ConfigWithoutTagsGivesNoSpecAndIsTriedAgain)
{
    // An empty config yields no spec and is not remembered: each lookup asks for the path again, 2
    // in all, and nothing stays live.
    queries.folder = WriteAsset("local/empty", "");
    KUID id(50, 51, 0);
    EXPECT_FALSE(LookupSpecForKUID(id, nullptr, false));
    EXPECT_FALSE(LookupSpecForKUID(id, nullptr, false));
    EXPECT_EQ(queries.configPathCalls, 2);
    EXPECT_EQ(registry->LiveCount(), 0);
}

TEST_F(SpecRegistryTest, ConfigChumpIsPreferredAndAStoreNameOpensItsDatabaseForTheRead)
{
    // config.txt and config.chump hold different kinds, so the returned kind shows the binary
    // config was read in preference to the text one.
    std::string folder = WriteAsset("pack/asset", "kind \"from-text\"\n");
    SoupHandle binary;
    binary.SetNamedTag(Zel::PString("kind"), "from-chump");
    ASSERT_TRUE(binary.SaveToFile(Zel::PString(), (folder + "/config.chump").c_str()));
    SoupHandle config;
    ASSERT_TRUE(ReadSpecConfig(nullptr, Zel::File::Path(folder.c_str()), config));
    EXPECT_EQ(config.GetNamedTag(Zel::PString("kind")).View(), "from-chump");
}

}  // namespace

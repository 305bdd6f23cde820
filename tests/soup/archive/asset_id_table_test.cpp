// Asset-id sets and tables: reading, writing, merging, and an asset's dependencies and obsoletes.
#include <gtest/gtest.h>

#include "archive_test_support.h"
#include "soup/asset_id_table.h"
#include "soup/cdp_asset_entry.h"

using namespace ArchiveTest;

namespace {

// Copies the set into a vector in iteration order, so the tests can check order as well as
// contents with one EXPECT_EQ.
std::vector<KUID> Ids(const KUIDSet& set)
{
    std::vector<KUID> ids;
    for (const KUID& id : set)
        ids.push_back(id);
    return ids;
}

}  // namespace

TEST(KUIDSet, KeepsInsertionOrderAndRemovesBothWays)
{
    KUIDSet set;
    EXPECT_TRUE(set.Add(KUID(1, 1, 0)));
    // A null id is refused: Add returns false and the set stays as it was.
    EXPECT_FALSE(set.Add(NullKUID));
    EXPECT_TRUE(set.Add(KUID(2, 2, 0)));
    EXPECT_TRUE(set.Add(KUID(3, 3, 0)));
    EXPECT_TRUE(set.Add(KUID(4, 4, 0)));
    // A duplicate is refused the same way, and its first position is kept.
    EXPECT_FALSE(set.Add(KUID(2, 2, 0)));
    set.RemoveOrdered(KUID(2, 2, 0));
    EXPECT_EQ(Ids(set), (std::vector<KUID>{{1, 1, 0}, {3, 3, 0}, {4, 4, 0}}));
    // RemoveFast fills the gap with the last id. From 1:1, 3:3, 4:4, removing 1:1 moves 4:4 to the
    // front, giving 4:4, 3:3, unlike RemoveOrdered above.
    set.RemoveFast(KUID(1, 1, 0));
    EXPECT_EQ(Ids(set), (std::vector<KUID>{{4, 4, 0}, {3, 3, 0}}));
    EXPECT_FALSE(set.Contains(KUID(1, 1, 0)));
    EXPECT_EQ(set.Count(), 2);
}

// The reader takes every tag, whatever its name. It parses "<kuid:...>" text, takes KUID tags as
// they are, and reads the int 7 as the id the expectation lists.
TEST(AssetIdTable, ReadTableValuesLeniently)
{
    SoupHandle table;
    table.SetNamedTag(Name("0"), "<kuid:1:2>");
    table.SetNamedTagKUID(Name("1"), KUID(3, 4, 0));
    table.SetNamedTagInt(Name("x"), 7);
    // Tag "3" repeats 1:2. The set keeps only the first, so three ids come out of four tags.
    table.SetNamedTag(Name("3"), "<kuid:1:2>");
    KUIDSet set;
    ReadKUIDSetSoup(table, set);
    EXPECT_EQ(Ids(set), (std::vector<KUID>{{1, 2, 0}, {3, 4, 0}, {-1, 7, 127}}));
}

// The writer names the tags "0", "1", ... in set order and stores each as a KUID tag. The null id
// was never added, so only two tags appear.
TEST(AssetIdTable, WriteNumbersTheIds)
{
    KUIDSet set;
    set.Add(KUID(1, 2, 0));
    set.Add(NullKUID);
    set.Add(KUID(3, 4, 0));
    const SoupHandle table = WriteKUIDSetSoup(set);
    EXPECT_EQ(TagNames(table), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(table.GetNamedTagType(Name("1")), SoupTypeKUID);
    EXPECT_EQ(TableIds(table), (std::vector<KUID>{{1, 2, 0}, {3, 4, 0}}));
    // An empty set gives a handle with no root at all, not an empty container.
    EXPECT_TRUE(WriteKUIDSetSoup(KUIDSet()).Root().Get() == nullptr);
}

// Only the strict "<kuid:...>" text form and KUID tags count, at any depth. "12", "5:6" and plain
// words are not ids, and the null KUID is skipped. The order follows the tags: 5:6 from inside "a"
// comes before 7:8:1 in "b".
TEST(AssetIdTable, CollectsStrictIdsAnywhereInTheTree)
{
    SoupHandle config;
    config.SetNamedTag(Name("name"), "letters only");
    config.SetNamedTag(Name("number"), "12");
    config.SetNamedTag(Name("loose"), "5:6");
    SoupHandle inner;
    SoupHandle deeper;
    deeper.SetNamedTag(Name("mesh"), "<kuid:5:6>");
    inner.SetNamedSoup(Name("a"), deeper);
    inner.SetNamedTagKUID(Name("b"), KUID(7, 8, 1));
    inner.SetNamedTagKUID(Name("none"), NullKUID);
    config.SetNamedSoup(Name("mesh-table"), inner);
    KUIDSet set;
    CollectSoupKUIDs(config, set);
    EXPECT_EQ(Ids(set), (std::vector<KUID>{{5, 6, 0}, {7, 8, 1}}));
}

// Dependencies come from kuid-table and from any id-valued tag in the config. The asset's own id
// and the ids in obsolete-table are left out, so of 10:1, 10:2 and 10:3 only 10:2 remains.
TEST(AssetIdTable, DependenciesLeaveOutTheAssetAndWhatItReplaces)
{
    const KUID self(10, 1, 0);
    SoupHandle config = Entry(self);
    KUIDSet table;
    table.Add(self);
    table.Add(KUID(10, 2, 0));
    table.Add(KUID(10, 3, 0));
    SoupHandle kuidTable = WriteKUIDSetSoup(table);
    config.SetNamedSoup(Name("kuid-table"), kuidTable);
    KUIDSet obsolete;
    obsolete.Add(KUID(10, 3, 0));
    SoupHandle obsoleteTable = WriteKUIDSetSoup(obsolete);
    config.SetNamedSoup(Name("obsolete-table"), obsoleteTable);
    config.SetNamedTagKUID(Name("bogey"), KUID(11, 1, 0));
    config.SetNamedTag(Name("alias"), "<kuid:11:2>");

    KUIDSet dependencies;
    CollectAssetDependencies(self, config, dependencies);
    EXPECT_EQ(Ids(dependencies), (std::vector<KUID>{{10, 2, 0}, {11, 1, 0}, {11, 2, 0}}));

    KUIDSet obsoletes;
    // The obsoletes-kuid tag is set only after the dependencies were collected. The obsoletes then
    // join it to obsolete-table, and the asset's own id is absent.
    config.SetNamedTagKUID(Name("obsoletes-kuid"), KUID(12, 1, 0));
    CollectAssetObsoletes(self, config, obsoletes);
    EXPECT_EQ(Ids(obsoletes), (std::vector<KUID>{{10, 3, 0}, {12, 1, 0}}));
}

// A "TrainCar" with an engine tag and no interior depends only on the expected cab id. Once an
// interior is set, that interior replaces it. The "traincar" entry differs in both letter case and
// the missing engine tag, and it gets nothing.
TEST(AssetIdTable, LocomotiveWithoutInteriorUsesTheDefaultCab)
{
    const KUID self(20, 1, 0);
    SoupHandle loco = Entry(self, "TrainCar");
    loco.SetNamedTagInt(Name("engine"), 1);
    KUIDSet dependencies;
    CollectAssetDependencies(self, loco, dependencies);
    EXPECT_EQ(Ids(dependencies), (std::vector<KUID>{{-10, 172, 127}}));

    loco.SetNamedTagKUID(Name("interior"), KUID(20, 5, 0));
    KUIDSet withInterior;
    CollectAssetDependencies(self, loco, withInterior);
    EXPECT_EQ(Ids(withInterior), (std::vector<KUID>{{20, 5, 0}}));

    SoupHandle wagon = Entry(self, "traincar");
    KUIDSet none;
    CollectAssetDependencies(self, wagon, none);
    EXPECT_TRUE(none.IsEmpty());
}

// Ids already in the table, like 2:2, are skipped. New ones are numbered after the highest numeric
// name, 5, so they become "6" and "7". The name "extra" plays no part in the numbering.
TEST(AssetIdTable, MergeAppendsAfterTheHighestNumber)
{
    SoupHandle config = Entry(KUID(1, 1, 0));
    SoupHandle table;
    table.SetNamedTagKUID(Name("0"), KUID(2, 1, 0));
    table.SetNamedTagKUID(Name("1"), KUID(2, 2, 0));
    table.SetNamedTagKUID(Name("5"), KUID(2, 5, 0));
    table.SetNamedTagKUID(Name("extra"), KUID(2, 6, 0));
    config.SetNamedSoup(Name("kuid-table"), table);
    config.SetNamedTag(Name("after"), "x");

    KUIDSet set;
    set.Add(KUID(2, 2, 0));
    set.Add(KUID(3, 1, 0));
    set.Add(KUID(3, 2, 0));
    CDPAssetEntry entry;
    MergeKUIDTable(entry, config, set);
    EXPECT_TRUE(entry.modified);
    const SoupHandle merged = config.GetNamedSoup(Name("kuid-table"));
    EXPECT_EQ(TagNames(merged), (std::vector<std::string>{"0", "1", "5", "extra", "6", "7"}));
    EXPECT_EQ(merged.GetNamedTagAsKUID(Name("7"), NullKUID), KUID(3, 2, 0));
    // The merged table is written back as the config's last tag, after "after".
    EXPECT_EQ(TagNames(config).back(), "kuid-table");

    // A second merge of the same set finds every id present, so the entry is not marked modified.
    CDPAssetEntry again;
    MergeKUIDTable(again, config, set);
    EXPECT_FALSE(again.modified);
}

// Merging nothing into a config without a table leaves an empty container tag and no modified
// mark. A later merge then fills that container from "0".
TEST(AssetIdTable, MergeIntoAnEmptyTableReplacesIt)
{
    SoupHandle config = Entry(KUID(1, 1, 0));
    CDPAssetEntry untouched;
    MergeKUIDTable(untouched, config, KUIDSet());
    EXPECT_FALSE(untouched.modified);
    EXPECT_EQ(config.GetNamedTagType(Name("kuid-table")), SoupTypeContainer);
    EXPECT_EQ(config.GetNamedSoup(Name("kuid-table")).CountTags(), 0);

    KUIDSet set;
    set.Add(KUID(4, 4, 0));
    CDPAssetEntry entry;
    MergeKUIDTable(entry, config, set);
    EXPECT_TRUE(entry.modified);
    EXPECT_EQ(TableIds(config.GetNamedSoup(Name("kuid-table"))), (std::vector<KUID>{{4, 4, 0}}));
}

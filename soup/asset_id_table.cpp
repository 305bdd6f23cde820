// Asset-id sets, reading and writing numbered id tables, and gathering an asset's dependencies and obsoletes.
#include "soup/asset_id_table.h"

#include <cstdio>
#include <cstring>

#include "soup/archive_names.h"
#include "soup/cdp_asset_entry.h"
#include "kuid/decimal_scan.h"

namespace {

// The single-id tags of a config that name other assets, in the order they
// join the dependencies.
const Zel::PString* DependencyTagNames(size_t& count)
{
    static const Zel::PString names[] = {
        Zel::PString("alias"),       Zel::PString("bridgetrack"),
        Zel::PString("bogey"),       Zel::PString("preview-mesh-kuid"),
        Zel::PString("map-kuid"),    Zel::PString("product-category"),
        Zel::PString("bogey-1"),     Zel::PString("bogey-1-r"),
        Zel::PString("interior"),    Zel::PString("enginespec"),
        Zel::PString("enginesound"),
    };
    // The count comes from the array itself, so adding a name to the list needs no other change.
    count = sizeof(names) / sizeof(names[0]);
    return names;
}

// A locomotive without an interior of its own uses this default cab.
constexpr KUID kDefaultInterior{-10, 172, 127};

Zel::PString TableIndexName(int32_t number)
{
    // Sixteen bytes hold any int32_t in decimal: up to eleven characters with the sign, plus the
    // terminator.
    char text[16];
    snprintf(text, sizeof(text), "%d", number);
    return Zel::PString(text);
}

// A table name read with "%d"; a name that is no number counts as -1.
int32_t TableNameNumber(const Zel::PString& name)
{
    const char* cursor = name.c_str();
    int32_t value = 0;
    // A name that fails to scan gives -1, so in MergeKUIDTable it can never raise the highest
    // number above its starting value.
    return ScanDecimalInt32(cursor, value) ? value : -1;
}

bool IsTrainCar(const SoupHandle& config)
{
    return config.GetNamedTag(ArchiveNames().kind).ToLower() == "traincar";
}

}  // namespace

bool KUIDSet::Add(const KUID& id)
{
    // The index_ lookup rejects duplicates, and list_ keeps insertion order for iteration. A null
    // id is never stored, and true means the id was newly added.
    if (id.IsNull() || !index_.insert(id).second)
        return false;
    list_.PushBack(id);
    return true;
}

void KUIDSet::RemoveOrdered(const KUID& id)
{
    // The index is checked first, so an id that is not in the set leaves list_ untouched;
    // EraseOrdered keeps the order of the remaining ids.
    if (index_.erase(id) == 0)
        return;
    list_.EraseOrdered(list_.Find(id));
}

void KUIDSet::RemoveFast(const KUID& id)
{
    if (index_.erase(id) == 0)
        return;
    list_.Erase(list_.Find(id));
}

void KUIDSet::Clear()
{
    list_.Clear();
    index_.clear();
}

void ReadKUIDSetSoup(const SoupHandle& table, KUIDSet& set)
{
    const int32_t count = table.CountTags();
    // Tags are read by position whatever their names. A value that yields NullKUID, or one already
    // in the set, is dropped by Add.
    for (int32_t index = 0; index < count; ++index)
        set.Add(table.GetNamedTagAsKUID(table.GetIndexedTagName(index), NullKUID));
}

SoupHandle WriteKUIDSetSoup(const KUIDSet& set)
{
    SoupHandle table;
    // Numbers start at 0 and rise without gaps, and a null id skips without using a number. For
    // example, the set {A, B} gives "0"=A and "1"=B.
    int32_t number = 0;
    for (const KUID& id : set) {
        if (!id.IsNull())
            table.AddNamedTagKUID(TableIndexName(number++), id);
    }
    return table;
}

void CollectSoupKUIDs(const SoupHandle& soup, KUIDSet& set)
{
    const int32_t count = soup.CountTags();
    for (int32_t index = 0; index < count; ++index) {
        const Zel::PString name = soup.GetIndexedTagName(index);
        // Text and KUID values are both offered to the set, and containers are walked recursively,
        // so ids nested at any depth count; every other type is ignored.
        switch (soup.GetNamedTagType(name)) {
        case SoupTypeText:
            set.Add(KUID::Parse(soup.GetNamedTag(name).c_str(), true));
            break;
        case SoupTypeKUID:
            set.Add(soup.GetNamedTagAsKUID(name, NullKUID));
            break;
        case SoupTypeContainer:
            CollectSoupKUIDs(soup.GetNamedSoup(name), set);
            break;
        default:
            break;
        }
    }
}

void CollectAssetDependencies(const KUID& assetId, const SoupHandle& config, KUIDSet& out)
{
    const ArchiveTagNames& names = ArchiveNames();
    KUIDSet dependencies;
    CollectSoupKUIDs(config, dependencies);
    ReadKUIDSetSoup(config.GetNamedSoup(names.kuidTable), dependencies);

    // The obsolete table plus the asset's own id are removed at the end, so neither can come out
    // as a dependency, even when the config's kuid-table lists them.
    KUIDSet excluded;
    ReadKUIDSetSoup(config.GetNamedSoup(names.obsoleteTable), excluded);
    excluded.Add(assetId);

    size_t tagCount = 0;
    const Zel::PString* tags = DependencyTagNames(tagCount);
    for (size_t i = 0; i < tagCount; ++i)
        dependencies.Add(config.GetNamedTagAsKUID(tags[i], NullKUID));

    // Only a traincar whose engine tag reads exactly 1 and whose interior is null gets the default
    // cab; a missing engine tag reads as -1 and adds nothing.
    if (IsTrainCar(config) && config.GetNamedTagAsInt(names.engine, -1) == 1 &&
        config.GetNamedTagAsKUID(names.interior, NullKUID).IsNull())
        dependencies.Add(kDefaultInterior);

    for (const KUID& id : excluded)
        dependencies.RemoveOrdered(id);
    // Ids already in out are skipped by Add, so out keeps its earlier order and gains only new
    // ids.
    for (const KUID& id : dependencies)
        out.Add(id);
}

void CollectAssetObsoletes(const KUID& assetId, const SoupHandle& config, KUIDSet& out)
{
    const ArchiveTagNames& names = ArchiveNames();
    ReadKUIDSetSoup(config.GetNamedSoup(names.obsoleteTable), out);
    out.Add(config.GetNamedTagAsKUID(names.obsoletesKuid, NullKUID));
    // The asset's own id is removed from out even if an earlier call put it there.
    out.RemoveFast(assetId);
}

void MergeKUIDTable(CDPAssetEntry& entry, SoupHandle& target, const KUIDSet& set)
{
    const Zel::PString& tableName = ArchiveNames().kuidTable;
    SoupHandle table = target.GetNamedSoup(tableName);
    const int32_t count = table.CountTags();
    // With no existing entries, or with an empty set, a freshly numbered table replaces the old
    // one. An empty set therefore writes an empty table, and the entry is not marked modified.
    if (count < 1 || set.IsEmpty()) {
        SoupHandle replacement = WriteKUIDSetSoup(set);
        target.SetNamedSoup(tableName, replacement);
        if (!set.IsEmpty())
            entry.modified = true;
        return;
    }
    // New ids are numbered on from the highest existing number so that none clashes. For example,
    // names "0", "1" and "5" lead new ids to "6" and "7".
    int32_t highest = -1;
    for (int32_t index = 0; index < count; ++index) {
        const int32_t number = TableNameNumber(table.GetIndexedTagName(index));
        if (number > highest)
            highest = number;
    }
    KUIDSet present;
    ReadKUIDSetSoup(table, present);
    for (const KUID& id : set) {
        if (present.Contains(id))
            continue;
        // For example, a highest number of 2147483647 is followed by -2147483648.
        highest = int32_t(uint32_t(highest) + 1u);  // "%d" names wrap as a 32-bit runtime's do
        table.SetNamedTagKUID(TableIndexName(highest), id);
        entry.modified = true;
    }
    target.SetNamedSoup(tableName, table);
}

// Benchmark: WorldList full-stream save and load of 100k and 200k items against memcpy of the same bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bench/best_of.h"
#include "foundation/streams/t_buffer.h"
#include "scripthost/world_item_factory.h"
#include "scripthost/world_item_run.h"
#include "scripthost/world_list.h"

namespace {

constexpr uint32_t ItemType = 0x6b636f6c;  // "lock"

// A small item: a position and an id, the typical payload of a world object.
struct Payload {
    float x, z, height;
    int32_t id;
};

class PlacedItem : public WorldListItem {
public:
    explicit PlacedItem(const Payload& payload, const KUID& kuid) : payload_(payload), kuid_(kuid) {}
    ~PlacedItem() override = default;
    uint32_t GetTypeId() const override { return ItemType; }
    KUID GetKUID() override { return kuid_; }
    void Save(TStream& stream) override
    {
        stream.WriteFloat(payload_.x);
        stream.WriteFloat(payload_.z);
        stream.WriteFloat(payload_.height);
        stream.WriteInt32(payload_.id);
    }
    void Load(TStream& stream) override
    {
        payload_.x = stream.ReadFloat();
        payload_.z = stream.ReadFloat();
        payload_.height = stream.ReadFloat();
        payload_.id = stream.ReadInt32();
    }
    Payload payload_;
    KUID kuid_;
};

// The same item drawn from a free list of its own, as a host making many
// small items of one kind would allocate them: the list still creates every
// item through its factory and deletes it through the virtual destructor.
class PooledItem final : public PlacedItem {
public:
    using PlacedItem::PlacedItem;
    static void* operator new(size_t size)
    {
        if (size != sizeof(PooledItem) || freeList == nullptr)
            return ::operator new(size);
        Free* taken = freeList;
        freeList = taken->next;
        return taken;
    }
    static void operator delete(void* memory, size_t size)
    {
        if (size != sizeof(PooledItem)) {
            ::operator delete(memory);
            return;
        }
        freeList = new (memory) Free{freeList};
    }

private:
    struct Free {
        Free* next;
    };
    static inline Free* freeList = nullptr;
};

// How a factory makes its items: a run of records at once, as a host making
// many items of one kind would, or each through Create, as any other does.
enum class Making { InRuns, OneByOne };

template <class Item, Making making = Making::InRuns>
class PlacedFactory : public WorldItemFactory {
public:
    PlacedFactory() : WorldItemFactory(ItemType, Zel::PString("placed")) {}
    WorldFactoryItem* Create(void*, TStream& stream) override { return Make(stream); }
    void CreateRun(void* context, WorldItemRun& run) override
    {
        if constexpr (making == Making::InRuns)
            run.Each([](TStream& record) { return Make(record); });
        else
            WorldItemFactory::CreateRun(context, run);
    }

private:
    static Item* Make(TStream& stream)
    {
        auto* item = new Item(Payload{}, CurrentWorldItemKUID());
        item->Load(stream);
        return item;
    }
};

// The record as the stream holds it, copied field by field by the peer.
struct Record {
    int32_t index;
    uint32_t type;
    uint32_t kuid[2];
    uint32_t length;
    Payload payload;
};

struct Ratios {
    double ours;
    double peer;
};

// Rounds of one timed run of each side in turn.
constexpr int Rounds = 15;

template <class Item, Making making = Making::InRuns>
Ratios Measure(int count)
{
    PlacedFactory<Item, making> factory;
    WorldList source;
    for (int i = 0; i < count; ++i)
        source.AddItem(new Item(Payload{float(i), float(i) * 0.5f, 3.0f, i}, KUID(400000 + i, 1, 0)));
    int64_t bytes = 0;
    {
        TBuffer sizing;
        source.Save(sizing, 0, 0);
        bytes = sizing.DataLength();
    }
    // Each side's buffer is made once, outside the clock, and reused by
    // every run: a large allocation inside the clock would pay the allocator
    // for the small blocks the other side freed (it merges them first), and
    // on some runs fault in pages it had handed back to the system. The
    // stream's buffer is presized: what is measured is the list, not the
    // buffer's growth.
    Zel::DynamicBuffer streamBuffer(size_t(bytes) + 4096);
    const auto peerBuffer = std::make_unique_for_overwrite<uint8_t[]>(size_t(bytes));
    // The loaded list is made and destroyed outside the clock, so a run
    // allocates its items from memory a former run used instead of faulting
    // in fresh pages.
    const auto ours = [&] {
        auto list = std::make_unique<WorldList>();
        const double seconds = bench::BestOf(
            [&] {
                streamBuffer.Clean();
                TBuffer stream(&streamBuffer, false);
                source.Save(stream, 0, 0);
                stream.Rewind();
                list->Load(stream, true, 0);
            },
            1);
        if (list->CountItems() != count)
            std::printf("world list load lost items: %d of %d\n", list->CountItems(), count);
        return seconds;
    };

    std::vector<Record> records(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        records[size_t(i)] = Record{2 * i, ItemType, {uint32_t(i), 0}, sizeof(Payload), Payload{float(i), 0, 0, i}};
    std::vector<Record> back(static_cast<size_t>(count));
    const auto peer = [&] {
        return bench::BestOf(
            [&] {
                uint8_t* at = peerBuffer.get();
                auto put = [&](const void* value, size_t size) {
                    std::memcpy(at, value, size);
                    at += size;
                };
                const int32_t header[2] = {5, -1};
                put(header, sizeof(header));
                for (const Record& record : records) {
                    put(&record.index, 4);
                    put(&record.type, 4);
                    put(record.kuid, 8);
                    put(&record.length, 4);
                    put(&record.payload, sizeof(Payload));
                }
                const uint8_t* from = peerBuffer.get() + sizeof(header);
                auto get = [&](void* value, size_t size) {
                    std::memcpy(value, from, size);
                    from += size;
                };
                for (Record& record : back) {
                    get(&record.index, 4);
                    get(&record.type, 4);
                    get(record.kuid, 8);
                    get(&record.length, 4);
                    get(&record.payload, sizeof(Payload));
                }
            },
            1);
    };

    // A first run of each side, untimed, faults in the pages that the later
    // runs reuse (the stream's buffer and the loaded items, the peer's
    // buffer): left in, the best of a few runs kept one fewer clean run on
    // each side. The sides then run in turn, so a busy spell of the shared
    // machine slows both instead of deciding the ratio.
    ours();
    peer();
    Ratios best{1e9, 1e9};
    for (int round = 0; round < Rounds; ++round) {
        best.ours = std::min(best.ours, ours());
        best.peer = std::min(best.peer, peer());
    }
    if (back[size_t(count) - 1].payload.id != count - 1)
        std::printf("peer copy is wrong\n");
    return best;
}

// One save and one load of count pooled items, untimed: the run a profiler
// counts (valgrind --tool=callgrind world_list_bench --once 100000, or
// --once-by-one 100000 for items made one by one through Create).
template <Making making>
void SaveAndLoadOnce(int count)
{
    PlacedFactory<PooledItem, making> factory;
    WorldList source;
    for (int i = 0; i < count; ++i)
        source.AddItem(new PooledItem(Payload{float(i), float(i) * 0.5f, 3.0f, i}, KUID(400000 + i, 1, 0)));
    // The pool holds an item for every record, as in a timed run.
    std::vector<std::unique_ptr<PooledItem>> pooled;
    for (int i = 0; i < count; ++i)
        pooled.emplace_back(new PooledItem(Payload{}, KUID()));
    pooled.clear();
    WorldList loaded;
    TBuffer stream;
    source.Save(stream, 0, 0);
    stream.Rewind();
    loaded.Load(stream, true, 0);
    if (loaded.CountItems() != count)
        std::printf("world list load lost items: %d of %d\n", loaded.CountItems(), count);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--once") == 0) {
        SaveAndLoadOnce<Making::InRuns>(std::atoi(argv[2]));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--once-by-one") == 0) {
        SaveAndLoadOnce<Making::OneByOne>(std::atoi(argv[2]));
        return 0;
    }
    const Ratios plain = Measure<PlacedItem>(100000);
    std::printf("WorldList save+load 100k items made with plain new: %.2f ms, memcpy: %.2f ms, ratio %.2f\n",
                plain.ours * 1e3, plain.peer * 1e3, plain.ours / plain.peer);
    const Ratios byOne = Measure<PooledItem, Making::OneByOne>(100000);
    std::printf("WorldList save+load 100k items made one by one through Create: %.2f ms, memcpy: %.2f ms, ratio %.2f\n",
                byOne.ours * 1e3, byOne.peer * 1e3, byOne.ours / byOne.peer);
    const Ratios small = Measure<PooledItem>(100000);
    const Ratios large = Measure<PooledItem>(200000);
    std::printf("WorldList save+load 100k items: %.2f ms, memcpy of the same bytes: %.2f ms, ratio %.2f (goal <= 5)\n",
                small.ours * 1e3, small.peer * 1e3, small.ours / small.peer);
    std::printf("WorldList save+load 200k items: %.2f ms, memcpy of the same bytes: %.2f ms, ratio %.2f (goal <= 5)\n",
                large.ours * 1e3, large.peer * 1e3, large.ours / large.peer);
    std::printf("doubling the items: ours x%.2f, memcpy x%.2f (linear = 2)\n", large.ours / small.ours,
                large.peer / small.peer);
    return 0;
}

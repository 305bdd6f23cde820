// WorldItemRun: the records of one type that a world-list load hands their factory at once.
#pragma once

#include <cstdint>
#include <type_traits>

#include "scripthost/world_item_factory.h"
#include "scripthost/world_list.h"
#include "scripthost/world_record_reader.h"

// The records of a full stream that follow one another with one type, each
// held whole by the stream at an index past the list's last slot, which a
// load hands to the type's factory as one run (WorldItemFactory::CreateRun),
// so that a host making many items of one kind makes them in a loop that
// inlines its own code, with no call per record but the ones its items make:
//
//     run.Each([](TStream& record) { return MakeItemFrom(record); });
class WorldItemRun {
public:
    // Calls make(record) for each record of the run with the record's window
    // and its KUID current, and takes what it returns as a load takes what
    // Create returns: null when nothing was made; else the item, which it
    // places at the record's index, or deletes when it is no list item or
    // cannot be placed there. make returns a WorldFactoryItem* or, made by a
    // host of list items, a WorldListItem*: the conversion that a factory
    // item asks of the item's AsWorldListItem is then the compiler's.
    template <class Make>
    void Each(Make make)
    {
        if (broken_)
            return;
        WorldRecordReader::Record record;
        while (Take(record)) {
            WorldListItem* loaded = nullptr;
            if (auto* made = make(static_cast<TStream&>(reader_.window))) {
                if constexpr (std::is_convertible_v<decltype(made), WorldListItem*>)
                    loaded = list_.AdoptListItem(record.index, made);
                else
                    loaded = list_.Adopt(record.index, made);
            }
            if (!reader_.Close(record)) {
                cut_ = loaded;
                broken_ = true;
                return;
            }
        }
    }

    WorldItemRun(const WorldItemRun&) = delete;
    WorldItemRun& operator=(const WorldItemRun&) = delete;

private:
    friend class WorldList;

    // The records of the given type from the one the reader peeked last.
    WorldItemRun(WorldList& list, const WorldRecordReader& reader, uint32_t typeId)
        : list_(list), reader_(reader), typeId_(typeId), changes_(WorldItemFactory::RegistryChanges())
    {}

    // Peeks and opens the next record of the run; false when the run ends.
    [[gnu::always_inline]] bool Take(WorldRecordReader::Record& record)
    {
        if (!reader_.Peek(record) || record.typeId != typeId_ || record.index < list_.slotCount_ ||
            WorldItemFactory::RegistryChanges() != changes_)
            return false;
        reader_.Open(record);
        return true;
    }

    WorldList& list_;
    WorldRecordReader reader_;
    const uint32_t typeId_;
    // The factory registry as the run began: a change ends it.
    const uint32_t changes_;
    // A record whose end could not be reached ended the load, leaving what
    // was made of it in cut_.
    bool broken_ = false;
    WorldListItem* cut_ = nullptr;
};

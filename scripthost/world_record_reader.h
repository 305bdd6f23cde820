// WorldRecordReader: the records of a world-list full stream read where the stream holds them, through one window.
#pragma once

#include <cstdint>

#include "foundation/streams/t_sub_file.h"
#include "kuid/kuid.h"
#include "scripthost/world_item_factory.h"
#include "scripthost/world_list.h"

// A load reads every record of a full stream (version 3 on: records of
// version 2 carry no length) that the stream holds whole through one reused
// window, without a call into the stream. A plain value: a load keeps it in
// registers, and a run of records handed to a factory works on a copy.
struct WorldRecordReader {
    // Index, type, the KUID's two words and the length.
    static constexpr int32_t HeadSize = 20;

    // A record the stream holds whole: where its head and its end lie, its
    // fields and the logical position of its end.
    struct Record {
        const uint8_t* head;
        const uint8_t* tail;
        int32_t index;
        uint32_t typeId;
        uint32_t length;
        int64_t end;
    };

    // A little-endian word of the stream, on any host.
    static uint32_t Word(const uint8_t* bytes)
    {
        return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
    }

    // Reads the head of the next record when the stream holds the record
    // whole and its index, length and end are sound; false otherwise (the
    // end, a bad record, one not held whole: the list then reads it field by
    // field). Each word is read where it lies: gathered first, they would be
    // stored and read back.
    [[gnu::always_inline]] bool Peek(Record& record)
    {
        record.head = !stream.HasError() ? stream.HeldUnread(HeadSize) : nullptr;
        if (record.head != nullptr) {
            record.index = int32_t(Word(record.head));
            record.length = Word(record.head + 16);
            if (record.index >= 0 && record.index <= WorldList::IndexCap && record.length <= WorldList::LengthCap &&
                stream.HeldUnread(HeadSize + int64_t(record.length)) != nullptr) {
                if (position < 0)
                    position = stream.Tell();
                record.end = position + HeadSize + int64_t(record.length);
                if (record.end <= streamEnd) {
                    record.typeId = Word(record.head + 4);
                    record.tail = record.head + HeadSize + record.length;
                    return true;
                }
            }
        }
        position = -1;
        return false;
    }
    // Aims the window at the record and makes its KUID current.
    [[gnu::always_inline]] void Open(const Record& record)
    {
        WorldItemCurrent::current.kuid = KUID::Unpack(Word(record.head + 12), Word(record.head + 8));
        window.ShareWhole(record.end - int64_t(record.length), record.end, record.head + HeadSize);
    }
    // Moves the stream past the open record. An item that sought or wrote
    // through its window moved the stream: it goes back to the record's end
    // as after a record read field by field. False when it cannot, which
    // ends the load. The record's bytes are counted from where they lie:
    // one value fewer is kept across the item's calls than with its length.
    [[gnu::always_inline]] bool Close(const Record& record)
    {
        const int64_t size = record.tail - record.head;
        if (stream.HeldUnread(size) == record.head) {
            stream.SkipHeld(int32_t(size));
        } else if (stream.MoveTo(record.end) != record.end && stream.Tell() != record.end) {
            return false;
        }
        position = record.end;
        return true;
    }

    TStream& stream;
    TSubFile& window;
    int64_t streamEnd;
    // The stream's logical position, when known (-1 otherwise).
    int64_t position = -1;
};

// The LZSS decoder's output: recent bytes kept for match copies, the rest handed to the sink in large writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "zel/ioslave.h"

namespace Zel {

// Every write reports false once the stream is found bad (a copy from before
// the start of the output) or the sink took fewer bytes than offered; the
// decoder then stops. A sink with memory of its own (a block being
// decompressed into) is written in place, as long as its room lasts: the
// output is not built in the window and copied over in drains. Near the end
// of that room the window takes over the last history and goes on as usual.
class LZSSOutputWindow {
public:
    // Longest distance a stream can express (window code 2, 14 bits).
    static constexpr size_t kHistory = 1u << 14;

    explicit LZSSOutputWindow(IOSlave& sink);

    // Room for count bytes at the end, to be filled and then committed;
    // null when the sink fell short or count exceeds what the buffer holds
    // beyond its history.
    uint8_t* Reserve(size_t count);
    void Commit(size_t count) { end_ += count; }
    // Where the level 7-9 decoder writes, held in its own locals: the
    // window's members lie in memory that any byte store may change as far
    // as the compiler knows, so a write through them reads them again. Taken
    // with Open and handed back with Close before the window is used else.
    struct Cursor {
        uint8_t* at;
        uint8_t* limit;  // where the room ends: the window drains first
    };
    Cursor Open() { return {base_ + end_, base_ + capacity_}; }
    void Close(Cursor cursor) { end_ = size_t(cursor.at - base_); }
    bool Literal(Cursor& cursor, uint8_t byte)
    {
        if (cursor.at == cursor.limit && !Drain(cursor))
            return false;
        *cursor.at++ = byte;
        return true;
    }
    bool Copy(Cursor& cursor, size_t distance, size_t length)
    {
        // Most matches: far enough back to move whole blocks, and room left.
        uint8_t* out = cursor.at;
        if (distance >= kCopyBlock && distance <= size_t(out - base_) && distance <= kHistory &&
            length <= size_t(cursor.limit - out)) [[likely]] {
            // Most matches are short: a fixed run of blocks costs less than
            // a loop whose end the processor keeps guessing wrong.
#pragma GCC unroll 4
            for (size_t done = 0; done < kShortCopy; done += kCopyBlock)
                memcpy(out + done, out + done - distance, kCopyBlock);
            for (size_t done = kShortCopy; done < length; done += kCopyBlock)
                memcpy(out + done, out + done - distance, kCopyBlock);
            cursor.at = out + length;
            return true;
        }
        Close(cursor);
        const bool copied = CopyChecked(distance, length);
        cursor = Open();
        return copied;
    }
    // The same without a cursor, for the decoders of the other levels.
    bool Literal(uint8_t byte)
    {
        Cursor cursor = Open();
        const bool written = Literal(cursor, byte);
        Close(cursor);
        return written;
    }
    bool Copy(size_t distance, size_t length)
    {
        Cursor cursor = Open();
        const bool copied = Copy(cursor, distance, length);
        Close(cursor);
        return copied;
    }
    // Hands everything to the sink; false when the sink fell short before.
    bool Finish();
    uint64_t Produced() const
    {
        return flushed_ + (end_ - kept_);
    }

private:
    bool Drain();
    // Takes what was written in place as written and goes on in the window.
    void LeaveSink();
    // The output is built in the window's own buffer from now on.
    void UseOwnBuffer();
    // What was written in place since the last time is the sink's.
    void CommitInPlace();
    bool Drain(Cursor& cursor)
    {
        Close(cursor);
        const bool drained = Drain();
        cursor = Open();
        return drained;
    }
    bool CopyChecked(size_t distance, size_t length);

    // Copies from at least a block back move whole blocks, and the last
    // one may run past the copy's end into bytes not yet output; a copy
    // always moves at least kShortCopy bytes. The buffer holds that much
    // more than it ever fills.
    static constexpr size_t kCopyBlock = 16;
    static constexpr size_t kShortCopy = 4 * kCopyBlock;
    // Output handed to the sink at a time, and the buffer: the history, a
    // drain's worth of output, and the block copies' overrun.
    static constexpr size_t kDrainBlock = 0x40000;
    static constexpr size_t kBufferSize = kHistory + kDrainBlock + kShortCopy;

    IOSlave& sink_;
    // Not cleared first: no byte of it is read before it was written.
    std::unique_ptr<uint8_t[]> buffer_;
    // Where the output is built: the window's buffer, or the sink's memory
    // while written in place.
    uint8_t* base_ = nullptr;
    bool inPlace_ = false;
    // What the output may fill: the room less a block.
    size_t capacity_ = 0;
    size_t kept_ = 0;  // bytes at the front already handed over (history)
    size_t end_ = 0;
    uint64_t flushed_ = 0;
    bool failed_ = false;
};

}  // namespace Zel

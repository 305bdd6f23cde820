// Byte sources and sinks for the compressors, and buffered read/write cursors over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zel {

class File;

// A byte source or sink with a position that can be moved back (the
// compressor falls back to the stored form by rewinding both sides).
class IOSlave {
public:
    virtual ~IOSlave() = default;
    // Bytes transferred; short at the end of a source or when a sink is full.
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual size_t Write(const void* data, size_t count) = 0;
    virtual int64_t Tell() const = 0;
    virtual bool Seek(int64_t position) = 0;
    // Where the next bytes written would land in the slave's own memory, with
    // `room` set to how many fit, for a writer that builds its output there
    // instead of handing it over in copies; null when it has no such memory.
    virtual uint8_t* WritableSpan(size_t& room)
    {
        room = 0;
        return nullptr;
    }
    // Takes `count` bytes placed at the span as written (at most its room).
    virtual void CommitSpan(size_t /*count*/) {}
};

// Over a fixed memory block: reads stop at its length, writes at its capacity.
class MemoryIOSlave : public IOSlave {
public:
    MemoryIOSlave(void* block, size_t capacity, size_t length);
    // Read-only view.
    MemoryIOSlave(const void* block, size_t length);
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* data, size_t count) override;
    int64_t Tell() const override { return static_cast<int64_t>(position_); }
    bool Seek(int64_t position) override;
    uint8_t* WritableSpan(size_t& room) override;
    void CommitSpan(size_t count) override;
    // Highest position written or given at construction.
    size_t Length() const { return length_; }

private:
    // What writes may still fill.
    size_t Room() const;

    uint8_t* block_;
    const uint8_t* readBlock_;
    size_t capacity_;
    size_t length_;
    size_t position_ = 0;
};

// Over an open Zel::File (not owned).
class FileIOSlave : public IOSlave {
public:
    explicit FileIOSlave(File* file) : file_(file) {}
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* data, size_t count) override;
    int64_t Tell() const override;
    bool Seek(int64_t position) override;

private:
    File* file_;
};

// Buffered reading from a slave, byte by byte. A Read of at least a buffer's
// worth, once the buffer is spent, goes from the slave straight into the
// caller's memory: a decoder pulling its input in large chunks would else
// have every byte copied twice, once into this buffer and once out of it.
class IOReadCursor {
public:
    IOReadCursor(IOSlave& slave, size_t limit, size_t bufferSize = 0x8000);
    // Next byte, or -1 when the limit or the source ran out.
    int Get()
    {
        if (pos_ < end_)
            return buffer_[pos_++];
        return Refill();
    }
    // Bytes copied (short at the end).
    size_t Read(void* destination, size_t count);
    size_t Consumed() const { return consumed_ - (end_ - pos_); }

private:
    bool Fill();
    int Refill();
    // Reads up to count bytes of what is left from the slave into destination.
    size_t ReadDirect(uint8_t* destination, size_t count);
    IOSlave& slave_;
    size_t left_;
    // Not cleared first: only bytes the slave wrote are read back.
    std::unique_ptr<uint8_t[]> buffer_;
    size_t size_;
    size_t pos_ = 0;
    size_t end_ = 0;
    size_t consumed_ = 0;
};

// Buffered writing to a slave; Flush (or the destructor) hands the bytes on.
// Once a write to the slave comes short, Failed() stays true.
class IOWriteCursor {
public:
    explicit IOWriteCursor(IOSlave& slave, size_t bufferSize = 0x8000);
    ~IOWriteCursor() { Flush(); }
    bool Put(uint8_t byte)
    {
        if (pos_ == buffer_.size() && !Flush())
            return false;
        buffer_[pos_++] = byte;
        return true;
    }
    bool Write(const void* data, size_t count);
    bool Flush();
    bool Failed() const { return failed_; }
    // Bytes accepted so far (written or buffered).
    size_t Written() const { return written_ + pos_; }

private:
    IOSlave& slave_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0;
    size_t written_ = 0;
    bool failed_ = false;
};

}  // namespace Zel

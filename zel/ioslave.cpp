// Memory and file byte slaves, and the buffered cursors over them.
#include "zel/ioslave.h"

#include <cstring>

#include "zel/byte_window.h"
#include "zel/file.h"

namespace Zel {

MemoryIOSlave::MemoryIOSlave(void* block, size_t capacity, size_t length)
    : block_(static_cast<uint8_t*>(block)),
      readBlock_(static_cast<const uint8_t*>(block)),
      capacity_(block ? capacity : 0),
      length_(length > capacity_ ? capacity_ : length)
{}

MemoryIOSlave::MemoryIOSlave(const void* block, size_t length)
    : block_(nullptr), readBlock_(static_cast<const uint8_t*>(block)), capacity_(0), length_(block ? length : 0)
{}

size_t MemoryIOSlave::Read(void* buffer, size_t count)
{
    return CopyFromWindow(buffer, readBlock_, length_, position_, count);
}

size_t MemoryIOSlave::Write(const void* data, size_t count)
{
    // Writes are clipped to the capacity: with capacity 10, position 8 and count 5, only 2 bytes
    // go.
    if (!block_ || !data || position_ >= capacity_)
        return 0;
    size_t room = capacity_ - position_;
    if (count > room)
        count = room;
    memcpy(block_ + position_, data, count);
    position_ += count;
    // The length is a high-water mark: rewriting after a backward Seek never shrinks it.
    if (position_ > length_)
        length_ = position_;
    return count;
}

size_t MemoryIOSlave::Room() const
{
    return block_ && position_ < capacity_ ? capacity_ - position_ : 0;
}

// With CommitSpan this lets a caller write in place: fill up to room bytes at the returned
// pointer, then commit the count, which is clamped to room.
uint8_t* MemoryIOSlave::WritableSpan(size_t& room)
{
    room = Room();
    return room ? block_ + position_ : nullptr;
}

void MemoryIOSlave::CommitSpan(size_t count)
{
    const size_t room = Room();
    position_ += count < room ? count : room;
    if (position_ > length_)
        length_ = position_;
}

bool MemoryIOSlave::Seek(int64_t position)
{
    // A writable slave may seek past its length up to the capacity; a read-only one only up to its
    // length.
    size_t limit = block_ ? capacity_ : length_;
    if (position < 0 || static_cast<uint64_t>(position) > limit)
        return false;
    position_ = static_cast<size_t>(position);
    return true;
}

size_t FileIOSlave::Read(void* buffer, size_t count)
{
    int64_t got = file_ ? file_->Read(buffer, static_cast<int64_t>(count)) : 0;
    // Negative File results become 0, which the cursors take as the end of the data.
    return got > 0 ? static_cast<size_t>(got) : 0;
}

size_t FileIOSlave::Write(const void* data, size_t count)
{
    int64_t put = file_ ? file_->Write(data, static_cast<int64_t>(count)) : 0;
    return put > 0 ? static_cast<size_t>(put) : 0;
}

int64_t FileIOSlave::Tell() const
{
    return file_ ? file_->Tell() : -1;
}

bool FileIOSlave::Seek(int64_t position)
{
    // Succeeds only when File::Seek reports exactly the position asked for.
    return file_ && position >= 0 && file_->Seek(position, File::SeekSet) == position;
}

IOReadCursor::IOReadCursor(IOSlave& slave, size_t limit, size_t bufferSize)
    : slave_(slave),
      left_(limit),
      buffer_(std::make_unique_for_overwrite<uint8_t[]>(bufferSize ? bufferSize : 1)),
      size_(bufferSize ? bufferSize : 1)
{}

size_t IOReadCursor::ReadDirect(uint8_t* destination, size_t count)
{
    if (left_ == 0)
        return 0;
    const size_t want = left_ < count ? left_ : count;
    const size_t got = slave_.Read(destination, want);
    // A zero read sets left_ to 0, so the cursor stays at its end and the slave is not asked
    // again.
    if (got == 0) {
        left_ = 0;
        return 0;
    }
    left_ -= got;
    consumed_ += got;
    return got;
}

bool IOReadCursor::Fill()
{
    const size_t got = ReadDirect(buffer_.get(), size_);
    if (got == 0)
        return false;
    pos_ = 0;
    end_ = got;
    return true;
}

int IOReadCursor::Refill()
{
    if (!Fill())
        return -1;
    // Returns the next byte as 0..255, or -1 at the end.
    return buffer_[pos_++];
}

size_t IOReadCursor::Read(void* destination, size_t count)
{
    if (!destination)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    size_t done = 0;
    while (done < count) {
        // When the buffer is empty and at least a buffer's worth is wanted, bytes go straight into
        // the destination: with size 4096, a 10000-byte read skips the buffer.
        if (pos_ == end_ && count - done >= size_) {
            const size_t got = ReadDirect(out + done, count - done);
            if (got == 0)
                break;
            done += got;
            continue;
        }
        if (pos_ == end_ && !Fill())
            break;
        size_t take = end_ - pos_;
        if (take > count - done)
            take = count - done;
        memcpy(out + done, buffer_.get() + pos_, take);
        pos_ += take;
        done += take;
    }
    return done;
}

IOWriteCursor::IOWriteCursor(IOSlave& slave, size_t bufferSize) : slave_(slave), buffer_(bufferSize ? bufferSize : 1) {}

bool IOWriteCursor::Flush()
{
    // With nothing buffered, this only reports whether an earlier write failed.
    if (pos_ == 0)
        return !failed_;
    // After a failure no more is written; pos_ is still reset, so the buffered bytes are
    // discarded. written_ counts only bytes the slave accepted.
    size_t put = failed_ ? 0 : slave_.Write(buffer_.data(), pos_);
    written_ += put;
    if (put != pos_)
        failed_ = true;
    pos_ = 0;
    return !failed_;
}

bool IOWriteCursor::Write(const void* data, size_t count)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < count;) {
        // The buffer is flushed only when it is full, so a short write stays in memory until
        // Flush.
        if (pos_ == buffer_.size() && !Flush())
            return false;
        size_t take = buffer_.size() - pos_;
        if (take > count - done)
            take = count - done;
        memcpy(buffer_.data() + pos_, in + done, take);
        pos_ += take;
        done += take;
    }
    return !failed_;
}

}  // namespace Zel

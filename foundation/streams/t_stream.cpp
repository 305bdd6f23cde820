// TStream: the read cache, positioning and the typed reads and writes that need more than a copy.
#include "foundation/streams/t_stream.h"

#include <algorithm>

namespace {

// Staged bytes are counted in 32 bits.
constexpr size_t WindowStageLimit = size_t(1) << 30;

}  // namespace

// The cache is consumed first; what remains either goes straight to the underlying object (4080
// bytes or more), is lent in place by it, or comes from a refill. A negative count from RawRead
// counts as nothing delivered.
int64_t TStream::Read(void* buffer, int64_t count)
{
    HandOverStaged();
    if (count <= 0)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int64_t fromCache = std::min<int64_t>(UnreadCount(), count);
    std::memcpy(out, readAt_, size_t(fromCache));
    readAt_ += fromCache;
    int64_t wanted = count - fromCache;
    if (wanted == 0)
        return count;

    if (wanted >= DirectReadSize) {
        EmptyCache();
        int64_t got = RawRead(out + fromCache, wanted);
        return fromCache + std::max<int64_t>(got, 0);
    }

    const uint8_t* lent = nullptr;
    int32_t behind = 0;
    int32_t lentCount = 0;
    // Lent bytes become the cache's input where they lie; behind of them are already read, so a
    // short step back still lands inside it.
    if (LendInput(lent, behind, lentCount)) {
        input_ = lent;
        readAt_ = lent + behind;
        readEnd_ = lent + lentCount;
        const int64_t delivered = std::min<int64_t>(UnreadCount(), wanted);
        std::memcpy(out + fromCache, readAt_, size_t(delivered));
        readAt_ += delivered;
        return fromCache + delivered;
    }
    int64_t got;
    // A cache consumed to its last byte keeps its final 16 bytes in front of the refill: bytes
    // 4080..4095 move to 0..15, and the refill reads 4080 bytes from 16 on.
    if (readAt_ - input_ == CacheSize) {
        // Shared input is kept in the cache of its own from here on.
        std::memmove(cache_, input_ + CacheSize - KeptBytes, KeptBytes);
        input_ = cache_;
        readAt_ = cache_ + KeptBytes;
        readEnd_ = readAt_;
        got = RawRead(cache_ + KeptBytes, CacheSize - KeptBytes);
    } else {
        // A cache that was not consumed to its end is dropped, and a full 4096 bytes is asked for.
        EmptyCache();
        got = RawRead(cache_, CacheSize);
    }
    readEnd_ = readAt_ + std::max<int64_t>(got, 0);
    int64_t delivered = std::min<int64_t>(UnreadCount(), wanted);
    std::memcpy(out + fromCache, readAt_, size_t(delivered));
    readAt_ += delivered;
    return fromCache + delivered;
}

void TStream::DropReadCache()
{
    // The count is taken before emptying, which zeroes it; Tell afterwards is the underlying
    // position, so 4096 with 100 unread seeks back to 3996.
    int32_t unread = UnreadCount();
    EmptyCache();
    if (unread > 0)
        DoSeek(Tell() - unread, FromStart);
}

void TStream::WriteStaged()
{
    const int32_t count = StagedCount();
    // Judged before the pointers are reset, since afterwards stageStart_ is cache_ either way;
    // bytes staged in cache_ stay in place for DoWrite.
    const bool inWindow = stageStart_ != cache_;
    stageStart_ = cache_;
    stageAt_ = cache_;
    stageStop_ = cache_;
    if (count == 0)
        return;
    if (inWindow)
        window_->TakeWritten(size_t(count));
    else
        DoWrite(cache_, count);
}

void TStream::StageFirst(const void* bytes, int32_t count)
{
    HandOverStaged();
    if (UnreadCount() > 0)
        DropReadCache();
    else
        EmptyCache();
    // With the cache empty and nothing staged, Tell is the underlying object's own position.
    stageBase_ = Tell();
    stageStart_ = cache_;
    size_t room = size_t(CacheSize);
    // With the cache empty the window's position is the logical one.
    if (window_ != nullptr && window_->GetPosition() <= window_->GetLength()) {
        const size_t windowRoom = window_->GetAllocatedSize() - window_->GetPosition();
        if (windowRoom >= size_t(CacheSize)) {
            stageStart_ = window_->GetData() + window_->GetPosition();
            room = std::min(windowRoom, WindowStageLimit);
        }
    }
    // A typed write of up to 8 bytes starting below the stop still fits: with 4096 bytes of room
    // the stop is at 4089, and a write at 4088 ends exactly at 4096.
    stageStop_ = stageStart_ + room - (LargestTyped - 1);
    std::memcpy(stageStart_, bytes, size_t(count));
    stageAt_ = stageStart_ + count;
}

int64_t TStream::Seek(int64_t offset, int origin)
{
    HandOverStaged();
    if (origin == FromCurrent) {
        // Converted before the cache is emptied, because Tell subtracts the unread count.
        offset += Tell();
        origin = FromStart;
    }
    EmptyCache();
    return DoSeek(offset, origin);
}

int64_t TStream::MoveToAnywhere(int64_t position)
{
    HandOverStaged();
    int64_t step = position - Tell();
    // The cache serves steps back to its first input byte and forward to its end: 20 bytes read
    // with 30 unread allows -20 through 30.
    if (step >= input_ - readAt_ && step <= readEnd_ - readAt_) {
        readAt_ += step;
        return position;
    }
    return Seek(position, FromStart);
}

int64_t TStream::Size()
{
    int64_t position = Tell();
    Seek(0, FromEnd);
    int64_t size = Tell();
    MoveTo(position);
    return size;
}

int64_t TStream::ReadBytes(void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    int64_t got = Read(buffer, count);
    // Read sets no error itself, so a short delivery is recorded here.
    if (got < count)
        SetError(ErrorShortRead);
    return got;
}

void TStream::ReadInt32Array(int32_t* values, int64_t count, int32_t fallback)
{
    // Each missing value takes the default; only the first ErrorShortRead is kept.
    for (int64_t i = 0; i < count; ++i)
        values[i] = ReadInt32(fallback);
}

void TStream::WriteInt32Array(const int32_t* values, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        WriteInt32(values[i]);
}

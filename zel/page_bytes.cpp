// A growable byte array in pages of its own, for large buffers that arrive piece by piece.
#include "zel/page_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace Zel {

namespace {

// For example, with 4096-byte pages 5000 rounds up to 8192 and 4096 stays 4096.
std::size_t PageRounded(std::size_t bytes)
{
    // The page size is asked of the system only once.
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

}  // namespace

bool PageBytes::Reserve(std::size_t bytes)
{
    // Capacity never shrinks, so a smaller request is always met.
    if (bytes <= capacity_)
        return true;
    if (mapped_ == 0 && bytes < PageThreshold) {
        // On failure realloc keeps the old block, so data_ still holds the bytes.
        void* grown = std::realloc(data_, bytes);
        if (grown == nullptr)
            return false;
        data_ = static_cast<std::uint8_t*>(grown);
        capacity_ = bytes;
        return true;
    }
    const std::size_t length = PageRounded(bytes);
    if (mapped_ != 0) {
        // A request that still fits the rounded range only raises capacity_. For example, with
        // 4096-byte pages a range of 69632 bytes covers a request of 69000; 70000 remaps it to
        // 73728.
        if (length > mapped_) {
            void* moved = mremap(data_, mapped_, length, MREMAP_MAYMOVE);
            if (moved == MAP_FAILED)
                return false;
            data_ = static_cast<std::uint8_t*>(moved);
            mapped_ = length;
        }
        capacity_ = bytes;
        return true;
    }
    void* range = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (range == MAP_FAILED)
        return false;
    // Only a block under the threshold is ever copied.
    if (size_ > 0)
        std::memcpy(range, data_, size_);
    // The small block is freed only after its bytes reach the new range; on the first Reserve
    // data_ is null and free does nothing.
    std::free(data_);
    data_ = static_cast<std::uint8_t*>(range);
    mapped_ = length;
    capacity_ = bytes;
    return true;
}

bool PageBytes::Append(const std::uint8_t* bytes, std::size_t count)
{
    // Subtracting instead of adding cannot overflow, because size_ never exceeds capacity_.
    if (count > capacity_ - size_)
        return false;
    if (count > 0)
        std::memcpy(data_ + size_, bytes, count);
    size_ += count;
    return true;
}

void PageBytes::Release()
{
    // A mapped range must go back through munmap, and only an ordinary block through free.
    if (mapped_ != 0)
        munmap(data_, mapped_);
    else
        std::free(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
    mapped_ = 0;
}

void PageBytes::Swap(PageBytes& other) noexcept
{
    // The move constructor relies on this: a default-built object swapped in leaves the source
    // empty.
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(mapped_, other.mapped_);
}

}  // namespace Zel

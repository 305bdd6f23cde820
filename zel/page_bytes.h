// A growable byte array in pages of its own, for large buffers that arrive piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zel {

// Growing moves the pages to a larger range instead of copying the bytes,
// so the old and the new block are never held at once; a page is taken
// only when a byte is written to it, and everything goes back to the
// system when the array is freed, not into the allocator's pools. Below
// PageThreshold the block is an ordinary allocation (a page range would
// cost two system calls per small request): such a block is copied once
// when it grows past the threshold.
class PageBytes {
public:
    static constexpr std::size_t PageThreshold = 64 * 1024;

    PageBytes() = default;
    ~PageBytes() { Release(); }
    PageBytes(PageBytes&& other) noexcept { Swap(other); }
    PageBytes& operator=(PageBytes&& other) noexcept
    {
        if (this != &other) {
            Release();
            Swap(other);
        }
        return *this;
    }
    PageBytes(const PageBytes&) = delete;
    PageBytes& operator=(const PageBytes&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    // What was reserved (the page range itself is rounded up to pages).
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size_; }

    // Room for `bytes` in all; false, keeping what is held, when the memory
    // is not there.
    bool Reserve(std::size_t bytes);
    // Appends within the reserved room; false (nothing appended) past it.
    bool Append(const std::uint8_t* bytes, std::size_t count);
    // Length 0; the room stays.
    void Clear() { size_ = 0; }
    // Gives everything back.
    void Release();
    void Swap(PageBytes& other) noexcept;

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    // The length of the page range; 0 while the block is an ordinary allocation.
    std::size_t mapped_ = 0;
};

}  // namespace Zel

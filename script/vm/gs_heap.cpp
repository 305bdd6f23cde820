// GSHeap: malloc with a size prefix, so each free knows what it returns.
#include "script/vm/gs_heap.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace GSRuntime {

namespace {

// Sizes that no script object can need; larger requests are refused rather
// than wrapped.
constexpr size_t kLargestBlock = size_t(1) << 40;

// Sanitizer builds give every block back at once, so that a use after
// free is found rather than served from a kept block.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepFreedBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepFreedBlocks = false;
#else
constexpr bool kKeepFreedBlocks = true;
#endif
#else
constexpr bool kKeepFreedBlocks = true;
#endif

}  // namespace

// Libraries are as large as their files: no budget of their own.
constinit GSHeap GSHeap::machine_("#GSMachine", INT64_MAX);
constinit GSHeap GSHeap::context_("#GSContext", kDefaultScriptMemoryBudget);

bool GSHeap::Fits(size_t bytes)
{
    if (bytes <= kLargestBlock && bytes_ + static_cast<int64_t>(bytes) <= budget_)
        return true;
    refused_ = true;
    return false;
}

// Small sizes are rounded up to their class, so that any block of a class
// serves any request of it.
size_t GSHeap::AllocationBytes(size_t size)
{
    return size <= kClasses * kClassBytes ? ClassOf(size) * kClassBytes + kClassBytes : size;
}

void* GSHeap::TryAlloc(size_t size)
{
    if (!Fits(size))
        return nullptr;
    char* raw = nullptr;
    const size_t bytes = AllocationBytes(size);
    if (kKeepFreedBlocks && size <= kClasses * kClassBytes && free_[ClassOf(size)] != nullptr) {
        const size_t c = ClassOf(size);
        raw = reinterpret_cast<char*>(free_[c]);
        free_[c] = free_[c]->next;
        --kept_[c];
    } else {
        raw = static_cast<char*>(std::malloc(bytes + kPrefixBytes));
    }
    if (raw == nullptr)
        return nullptr;
    *reinterpret_cast<size_t*>(raw) = size;
    bytes_ += static_cast<int64_t>(size);
    ++blocks_;
    return raw + kPrefixBytes;
}

void* GSHeap::Alloc(size_t size)
{
    void* block = TryAlloc(size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void* GSHeap::TryRealloc(void* block, size_t size)
{
    if (block == nullptr)
        return TryAlloc(size);
    char* raw = static_cast<char*>(block) - kPrefixBytes;
    const size_t old = *reinterpret_cast<size_t*>(raw);
    if (size > old && !Fits(size - old))
        return nullptr;
    if (size > kLargestBlock)
        return nullptr;
    char* moved = static_cast<char*>(std::realloc(raw, AllocationBytes(size) + kPrefixBytes));
    if (moved == nullptr)
        return nullptr;
    *reinterpret_cast<size_t*>(moved) = size;
    bytes_ += static_cast<int64_t>(size) - static_cast<int64_t>(old);
    return moved + kPrefixBytes;
}

void GSHeap::Free(void* block)
{
    if (block == nullptr)
        return;
    char* raw = static_cast<char*>(block) - kPrefixBytes;
    const size_t size = *reinterpret_cast<size_t*>(raw);
    bytes_ -= static_cast<int64_t>(size);
    --blocks_;
    if (kKeepFreedBlocks && size <= kClasses * kClassBytes && kept_[ClassOf(size)] < kKeptPerClass) {
        const size_t c = ClassOf(size);
        FreeBlock* kept = reinterpret_cast<FreeBlock*>(raw);
        kept->next = free_[c];
        free_[c] = kept;
        ++kept_[c];
        return;
    }
    std::free(raw);
}

}  // namespace GSRuntime

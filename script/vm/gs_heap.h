// The script runtime's two named heaps, "#GSMachine" and "#GSContext", with
// live byte and block counters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GSRuntime {

// What scripts may hold at once unless the host says otherwise: their
// instances, arrays and string texts. A command host runs one script world
// beside its own work, so a runaway script stops here rather than taking
// the machine's memory.
constexpr int64_t kDefaultScriptMemoryBudget = int64_t(1) << 30;

// Libraries and their tables come from "#GSMachine"; instances, values,
// native script objects and pool blocks from "#GSContext". The counters are
// how tests prove that a context's teardown gave everything back.
class GSHeap {
public:
    // Both live from before any constructor runs until the process ends:
    // nothing made or freed at start-up or exit can reach a heap that is not
    // there yet or any more.
    static GSHeap& Machine() { return machine_; }
    static GSHeap& Context() { return context_; }

    // Null when the memory cannot be had, `size` is absurd or the block would
    // take the heap past its budget; never throws.
    void* TryAlloc(size_t size);
    // Throws std::bad_alloc where TryAlloc gives null (operator new).
    void* Alloc(size_t size);
    // The block grown or shrunk to `size`, its bytes kept up to the smaller
    // size; a null block is a new one. Null (the block left as it was) where
    // TryAlloc would give null. Large blocks move without being copied.
    void* TryRealloc(void* block, size_t size);
    // Null is ignored. The block must come from this heap.
    void Free(void* block);

    // Memory that lives outside the heap's blocks but belongs to it (the
    // text of script strings): counted against the budget all the same.
    void Charge(size_t bytes) { bytes_ += static_cast<int64_t>(bytes); }
    void Uncharge(size_t bytes) { bytes_ -= static_cast<int64_t>(bytes); }
    // Whether `bytes` more fit in the budget; a no is remembered as a refusal.
    bool Fits(size_t bytes);

    // The size a block was asked for.
    static size_t BlockBytes(const void* block)
    {
        return *reinterpret_cast<const size_t*>(static_cast<const char*>(block) - kPrefixBytes);
    }
    // A block its owner keeps for reuse counts as freed until taken back
    // (taking it back does not check the budget: see Fits).
    void SetAside(const void* block)
    {
        bytes_ -= static_cast<int64_t>(BlockBytes(block));
        --blocks_;
    }
    void TakeBack(const void* block)
    {
        bytes_ += static_cast<int64_t>(BlockBytes(block));
        ++blocks_;
    }

    // The most live bytes the heap grants; beyond it TryAlloc refuses.
    int64_t Budget() const { return budget_; }
    void SetBudget(int64_t bytes) { budget_ = bytes; }
    // Records a refusal that the system made (std::bad_alloc) like one of
    // the budget's.
    void NoteRefusal() { refused_ = true; }
    // Whether the budget refused anything since the last call; clears it.
    bool TakeRefusal()
    {
        const bool refused = refused_;
        refused_ = false;
        return refused;
    }

    const char* Name() const { return name_; }
    int64_t LiveBytes() const { return bytes_; }
    int64_t LiveBlocks() const { return blocks_; }

private:
    constexpr GSHeap(const char* name, int64_t budget) : name_(name), budget_(budget) {}

    static GSHeap machine_;
    static GSHeap context_;

    // Small blocks (instances, strings, message objects) come and go by the
    // thousand a second: freed ones wait in a list per size class for the
    // next of their size instead of going back to malloc.
    // Each block's size stands in front of it; 16 bytes keep the caller's
    // block aligned like malloc's.
    static constexpr size_t kPrefixBytes = 16;
    static constexpr size_t kClassBytes = 16;
    static constexpr size_t kClasses = 24;  // blocks of up to 384 bytes
    static constexpr uint32_t kKeptPerClass = 512;
    struct FreeBlock {
        FreeBlock* next;
    };
    FreeBlock* free_[kClasses] = {};
    static size_t ClassOf(size_t size) { return size == 0 ? 0 : (size - 1) / kClassBytes; }
    static size_t AllocationBytes(size_t size);
    uint32_t kept_[kClasses] = {};

    const char* name_;
    int64_t budget_;
    bool refused_ = false;
    // Plain counters: the script runtime runs on one thread at a time (under
    // ScriptToolchainLock), and these sit on its hottest paths.
    int64_t bytes_ = 0;
    int64_t blocks_ = 0;
};

}  // namespace GSRuntime

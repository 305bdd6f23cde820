// OverlappedFinishSlots: the eight slots through which the background loader's requests are finished, one request per slot.
#pragma once

#include <cstddef>
#include <mutex>
#include <semaphore>

class OverlappedFinishSlots {
public:
    static constexpr int kSlots = 8;

    // Waits until the caller may finish the request: behind another thread
    // finishing the same request (the two take turns in its slot), or, for
    // a request no one finishes, for a free slot.
    void AcquireSlot(const void* request);
    // Hands the request's slot to the next finisher of the same request, or
    // frees it for another request.
    void ReleaseSlot(const void* request);

    // Slots held for a request, callers waiting for a free one, and the
    // finishers of one request (the one holding its slot and those behind).
    int InUse();
    int Waiting();
    int FinishersOf(const void* request);

private:
    struct Slot {
        const void* request = nullptr;
        int users = 0;  // the finisher holding the slot and those queued behind it
        std::mutex lock;
    };
    // Under table_.
    Slot* SlotOf(const void* request);

    std::mutex table_;
    Slot slots_[kSlots];
    // One count per slot no request holds.
    std::counting_semaphore<kSlots> free_{kSlots};
    int waiting_ = 0;
};

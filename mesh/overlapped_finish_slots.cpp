// OverlappedFinishSlots: taking a free slot or queuing behind the finisher of the same request, and giving the slot back.
#include "mesh/overlapped_finish_slots.h"

OverlappedFinishSlots::Slot* OverlappedFinishSlots::SlotOf(const void* request)
{
    for (Slot& slot : slots_) {
        if (slot.users > 0 && slot.request == request)
            return &slot;
    }
    return nullptr;
}

void OverlappedFinishSlots::AcquireSlot(const void* request)
{
    std::unique_lock<std::mutex> table(table_);
    Slot* slot = SlotOf(request);
    if (!slot) {
        // The table is not held while waiting: a finisher giving its slot
        // back needs it.
        ++waiting_;
        table.unlock();
        free_.acquire();
        table.lock();
        --waiting_;
        slot = SlotOf(request);
        if (slot) {
            // Another finisher of the request took a slot meanwhile: queue
            // behind it and leave the free count as it was.
            free_.release();
        } else {
            for (Slot& candidate : slots_) {
                if (candidate.users == 0) {
                    slot = &candidate;
                    break;
                }
            }
            slot->request = request;
        }
    }
    // Counted in the slot before it is waited for, so that the finisher
    // ahead hands the slot over instead of freeing it.
    ++slot->users;
    table.unlock();
    slot->lock.lock();
}

void OverlappedFinishSlots::ReleaseSlot(const void* request)
{
    std::lock_guard<std::mutex> table(table_);
    Slot* slot = SlotOf(request);
    if (!slot)
        return;
    slot->lock.unlock();
    if (--slot->users == 0) {
        slot->request = nullptr;
        free_.release();
    }
}

int OverlappedFinishSlots::InUse()
{
    std::lock_guard<std::mutex> table(table_);
    int used = 0;
    for (const Slot& slot : slots_)
        used += slot.users > 0 ? 1 : 0;
    return used;
}

int OverlappedFinishSlots::Waiting()
{
    std::lock_guard<std::mutex> table(table_);
    return waiting_;
}

int OverlappedFinishSlots::FinishersOf(const void* request)
{
    std::lock_guard<std::mutex> table(table_);
    const Slot* slot = SlotOf(request);
    return slot ? slot->users : 0;
}

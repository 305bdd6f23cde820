// WorldList slots: adding, placing and removing items, clearing, and the flag walks.
#include "scripthost/world_list.h"

#include <new>

WorldList::~WorldList()
{
    Clear();
}

// Counts filled slots one by one, so the cost follows the slot count and not the item count.
int32_t WorldList::CountItems() const
{
    int32_t count = 0;
    for (int32_t i = 0; i < slotCount_; ++i)
        count += GetItem(i) != nullptr ? 1 : 0;
    return count;
}

bool WorldList::GrowBlocks(size_t count)
{
    try {
        blocks_.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void WorldList::SetSlotInNewBlock(int32_t index, WorldListItem* item)
{
    // The block must not exist yet: for index 2050 it is block 2, slot 2.
    Block& block = blocks_[size_t(index) / BlockSize];
    // The trailing () zeroes the new block, so its other slots read as empty.
    block.reset(new WorldListItem*[BlockSize]());
    block[size_t(index) % BlockSize] = item;
}

WorldListItem** WorldList::SlotsPastEnd(int32_t index)
{
    const size_t b = size_t(index) / BlockSize;
    // Grows the block table only when the index lies past its last block.
    if (b >= blocks_.size() && !GrowBlocks(b + 1))
        return nullptr;
    Block& block = blocks_[b];
    if (!block)
        block.reset(new WorldListItem*[BlockSize]());
    return block.get();
}

int32_t WorldList::AddItem(WorldListItem* item)
{
    // An item already in any list, this one included, is refused.
    if (item->owner_ != nullptr)
        return -1;
    int32_t index = nextEven_;
    // Searches even slots only, skipping taken and reserved ones.
    while (index < slotCount_ && (GetItem(index) != nullptr || reserved_.count(index) != 0))
        index += 2;
    if (index >= slotCount_) {
        // Rounds an odd slot count up to the next even index; for example, 5 gives index 6, and
        // the slot count grows to 7.
        index = slotCount_ + (slotCount_ & 1);
        if (!GrowSlots(int64_t(slotCount_) + 2))
            return -1;
        // An odd slot count (after AddItemAt) leaves the even index one further.
        if (index >= slotCount_ && !GrowSlots(int64_t(index) + 1))
            return -1;
    }
    // The next search starts past the new item.
    nextEven_ = index + 2;
    Place(index, item);
    return index;
}

void WorldList::RemoveItem(WorldListItem* item)
{
    if (item->owner_ != this)
        return;
    // The item leaves the grid before it is told it was removed.
    if (grid_)
        grid_->Remove(item);
    item->OnRemoved();
    const int32_t index = item->index_;
    SetSlot(index, nullptr);
    item->owner_ = nullptr;
    item->index_ = -1;
    // A kept index is never handed out again by AddItem; otherwise the search start moves back so
    // the freed slot is found.
    if (WorldListItem::KeepsIndex(item))
        reserved_.insert(index);
    else if ((index & 1) == 0 && index < nextEven_)
        nextEven_ = index;
    else if ((index & 1) != 0 && index < nextOdd_)
        nextOdd_ = index;
}

void WorldList::Clear()
{
    if (grid_)
        grid_->Clear();
    // Each delete runs RemoveItem through the item's destructor, which empties the slot; the start
    // points and reserved set it touches are reset below.
    for (int32_t i = 0; i < slotCount_; ++i) {
        if (WorldListItem* item = GetItem(i))
            delete item;
    }
    blocks_.clear();
    slotCount_ = 0;
    nextEven_ = 0;
    nextOdd_ = 1;
    reserved_.clear();
}

void WorldList::Update()
{
    for (int32_t i = 0; i < slotCount_; ++i) {
        if (WorldListItem* item = GetItem(i))
            item->Update();
    }
}

void WorldList::NotifyMasked(int32_t value, uint32_t flags)
{
    // Bit 1 is always required: for flags 0x04, only items with 0x05 set are told, and they
    // receive 0x05.
    const uint32_t wanted = flags | 1;
    for (int32_t i = 0; i < slotCount_; ++i) {
        WorldListItem* item = GetItem(i);
        if (item != nullptr && (item->GetFlags() & wanted) == wanted)
            item->Notify(value, wanted);
    }
}

void WorldList::DeleteMasked(uint32_t mask, uint32_t value)
{
    // Mask 0 matches every item, so the whole grid can be emptied at once.
    if (mask == 0 && grid_)
        grid_->Clear();
    for (int32_t i = 0; i < slotCount_; ++i) {
        WorldListItem* item = GetItem(i);
        // The item's destructor empties its slot.
        if (item != nullptr && (item->GetFlags() & mask) == (value & mask))
            delete item;
    }
}

void WorldList::CreateGrid()
{
    // Made only once; later adds insert into it through Place.
    if (grid_)
        return;
    grid_ = std::make_unique<WorldGrid>();
    for (int32_t i = 0; i < slotCount_; ++i) {
        if (WorldListItem* item = GetItem(i))
            grid_->Insert(item);
    }
}

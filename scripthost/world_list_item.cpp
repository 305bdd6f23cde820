// The do-nothing bases of world items, and an item leaving its list when destroyed.
#include "scripthost/world_list_item.h"

#include "scripthost/world_list.h"

void WorldBaseItem::Load(TStream&) {}
void WorldBaseItem::Save(TStream&) {}
void WorldBaseItem::Update() {}
// Bit 1, which NotifyMasked always requires, so a base item is told only of notifications whose
// flags ask for nothing more.
uint32_t WorldBaseItem::GetFlags()
{
    return 1;
}
void WorldBaseItem::Notify(int32_t, uint32_t) {}
void WorldBaseItem::ReadState(TStream&) {}
void WorldBaseItem::WriteState(TStream&) {}
void WorldBaseItem::ReadData(TStream&) {}
void WorldBaseItem::WriteData(TStream&) {}

// RemoveItem empties the slot, which lets Clear and DeleteMasked delete items in the middle of
// their walks.
WorldListItem::~WorldListItem()
{
    if (owner_ != nullptr)
        owner_->RemoveItem(this);
}

KUID WorldListItem::GetKUID()
{
    return KUID();
}

void WorldListItem::OnRemoved() {}

WorldExtent WorldListItem::GetExtent()
{
    WorldExtent extent;
    InitWorldExtent(extent);
    return extent;
}

// RemoveItem reads this to reserve the index rather than free it.
void WorldListItem::KeepIndex(WorldListItem* item)
{
    item->keepsIndex_ = true;
}

bool WorldListItem::KeepsIndex(const WorldListItem* item)
{
    return item->keepsIndex_;
}

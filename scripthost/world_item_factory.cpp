// The world item factory registry and the current list id, KUID and factory context.
#include "scripthost/world_item_factory.h"

#include <algorithm>
#include <vector>

#include "scripthost/world_item_run.h"

namespace {

// Allocated with the first factory and freed with the last, so a process
// without factories holds nothing.
std::vector<WorldItemFactory*>* registry = nullptr;

}  // namespace

WorldItemFactory::WorldItemFactory(uint32_t typeId, const Zel::PString& name) : typeId_(typeId), name_(name)
{
    if (registry == nullptr)
        registry = new std::vector<WorldItemFactory*>();
    registry->push_back(this);
    ++registryChanges;
}

WorldItemFactory::~WorldItemFactory()
{
    ++registryChanges;
    if (registry == nullptr)
        return;
    registry->erase(std::remove(registry->begin(), registry->end(), this), registry->end());
    if (registry->empty()) {
        delete registry;
        registry = nullptr;
    }
}

void WorldItemFactory::CreateRun(void* factoryContext, WorldItemRun& run)
{
    run.Each([&](TStream& record) { return Create(factoryContext, record); });
}

WorldFactoryItem* WorldItemFactory::CreateByType(uint32_t typeId, void* factoryContext, TStream& stream)
{
    WorldItemFactory* factory = Find(typeId);
    return factory != nullptr ? factory->Create(factoryContext, stream) : nullptr;
}

WorldItemFactory* WorldItemFactory::Find(uint32_t typeId)
{
    if (registry == nullptr)
        return nullptr;
    for (WorldItemFactory* factory : *registry) {
        if (factory->typeId_ == typeId)
            return factory;
    }
    return nullptr;
}

CurrentWorldItem WorldItemCurrent::current;

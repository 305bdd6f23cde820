// The process-wide registry of world item factories and the values current while one item saves or loads.
#pragma once

#include <cstdint>

#include "kuid/kuid.h"
#include "zel/pstring.h"

class TStream;
class WorldFactoryItem;
class WorldItemRun;

// Registered on construction, in order; removed on destruction.
class WorldItemFactory {
public:
    WorldItemFactory(uint32_t typeId, const Zel::PString& name);
    WorldItemFactory(const WorldItemFactory&) = delete;
    WorldItemFactory& operator=(const WorldItemFactory&) = delete;
    virtual ~WorldItemFactory();

    // A new item read from the stream, or null.
    virtual WorldFactoryItem* Create(void* factoryContext, TStream& stream) = 0;
    // Makes the items of a run of records of this type that a load hands
    // over at once (see WorldItemRun); by default each through Create. A
    // host making many items of one kind makes them here without a call per
    // record. Records of the run it leaves the load makes through Create.
    virtual void CreateRun(void* factoryContext, WorldItemRun& run);

    uint32_t GetTypeId() const { return typeId_; }
    const Zel::PString& GetName() const { return name_; }

    // What the first registered factory of the type makes; null when none has it.
    static WorldFactoryItem* CreateByType(uint32_t typeId, void* factoryContext, TStream& stream);
    // The first registered factory of the type, or null.
    static WorldItemFactory* Find(uint32_t typeId);
    // Changes whenever a factory is registered or removed: a reader that
    // keeps what Find gave for many records asks again when it changed.
    static uint32_t RegistryChanges() { return registryChanges; }

private:
    static inline uint32_t registryChanges = 0;
    uint32_t typeId_;
    Zel::PString name_;
};

// The values a host reads while one item is saved or loaded.
struct CurrentWorldItem {
    int32_t listId = -1;
    KUID kuid;
    void* factoryContext = nullptr;
};

namespace WorldItemCurrent {
// Read and set inline: a list sets them around every record it saves or loads.
extern CurrentWorldItem current;
}  // namespace WorldItemCurrent

// Set only while one item is saved or loaded (null KUID, null and -1 otherwise).
inline int32_t CurrentWorldListId()
{
    return WorldItemCurrent::current.listId;
}
inline KUID CurrentWorldItemKUID()
{
    return WorldItemCurrent::current.kuid;
}
inline void* CurrentWorldFactoryContext()
{
    return WorldItemCurrent::current.factoryContext;
}

// Sets the current values for its lifetime and restores the previous ones.
class CurrentWorldItemScope {
public:
    CurrentWorldItemScope(int32_t listId, const KUID& kuid, void* factoryContext) : saved_(WorldItemCurrent::current)
    {
        WorldItemCurrent::current = CurrentWorldItem{listId, kuid, factoryContext};
    }
    CurrentWorldItemScope(const CurrentWorldItemScope&) = delete;
    CurrentWorldItemScope& operator=(const CurrentWorldItemScope&) = delete;
    ~CurrentWorldItemScope() { WorldItemCurrent::current = saved_; }

private:
    CurrentWorldItem saved_;
};

// Engine plug-in registry: types by family and name, with the built-in image types.
#include "zel/plugin.h"

#include "zel/ascii.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace Zel {
namespace {

struct Registry {
    std::mutex lock;
    std::vector<PluginType*> types;

    Registry()
    {
        // The engine's own image readers; start-up must find "bmp".
        UId images(kImagePluginFamily);
        for (const char* name : {"bmp", "tga", "jpg", "png"})
            types.push_back(new PluginType(images, name));
    }

    PluginType* FindLocked(const UId& family, const char* name)
    {
        for (PluginType* type : types) {
            if (type->GetFamily() == family && AsciiEqualIgnoreCase(type->GetName(), name))
                return type;
        }
        return nullptr;
    }
};

Registry& TheRegistry()
{
    // Never destroyed: types may be released after static destructors ran.
    static Registry* registry = new Registry();
    return *registry;
}

// The program's registration not run yet (DeferRegistration), and the lock
// that uses of the registry wait on while it runs.
std::atomic<void (*)()> g_deferred{nullptr};
std::mutex g_deferredLock;
// Set on the thread running it, whose own registrations go straight in.
thread_local bool g_registering = false;

// Runs the deferred registration, outside the registry's lock: it registers
// through the registry's own functions.
void RegisterDeferred()
{
    if (!g_deferred.load(std::memory_order_acquire) || g_registering)
        return;
    std::lock_guard<std::mutex> hold(g_deferredLock);
    void (*registerAll)() = g_deferred.load();
    if (!registerAll)
        return;
    // Done also when it throws (out of memory): it is not run again.
    struct Done {
        ~Done()
        {
            g_registering = false;
            g_deferred.store(nullptr, std::memory_order_release);
        }
    } done;
    g_registering = true;
    registerAll();
}

}  // namespace

PluginType::PluginType(const UId& family, const char* name, const UId& classId)
    : family_(family), name_(name ? name : ""), classId_(classId)
{}

PluginInstance::~PluginInstance()
{
    if (type_)
        type_->ReleaseReference();
}

void PluginInstance::Assign(PluginType* type)
{
    if (type)
        type->AddReference();
    if (type_)
        type_->ReleaseReference();
    type_ = type;
}

int PluginBase::LookupPluginType(const UId& family, const char* name, PluginType** out)
{
    if (out)
        *out = nullptr;
    if (!out || !name)
        return BadArgument;
    Registry& registry = TheRegistry();
    // The program's registration never replaces a type already there, so a
    // type found now is the answer with it too.
    for (bool registered = false;; registered = true) {
        {
            std::lock_guard<std::mutex> guard(registry.lock);
            PluginType* type = registry.FindLocked(family, name);
            if (type) {
                type->AddReference();
                *out = type;
                return Found;
            }
        }
        if (registered || !g_deferred.load(std::memory_order_acquire))
            return NotFound;
        RegisterDeferred();
    }
}

bool PluginBase::RegisterPluginType(PluginType* type)
{
    if (!type)
        return false;
    RegisterDeferred();
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (registry.FindLocked(type->GetFamily(), type->GetName().c_str()))
        return false;
    registry.types.push_back(type);
    return true;
}

bool PluginBase::UnregisterPluginType(const UId& family, const char* name)
{
    RegisterDeferred();
    Registry& registry = TheRegistry();
    PluginType* removed = nullptr;
    {
        std::lock_guard<std::mutex> guard(registry.lock);
        PluginType* type = registry.FindLocked(family, name ? name : "");
        if (!type)
            return false;
        std::erase(registry.types, type);
        removed = type;
    }
    removed->ReleaseReference();
    return true;
}

int PluginBase::CountPluginTypes()
{
    RegisterDeferred();
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return static_cast<int>(registry.types.size());
}

std::vector<PluginType*> PluginBase::GetPluginTypes(const UId& family)
{
    RegisterDeferred();
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    std::vector<PluginType*> found;
    for (PluginType* type : registry.types) {
        if (type->GetFamily() == family) {
            type->AddReference();
            found.push_back(type);
        }
    }
    return found;
}

void PluginBase::DeferRegistration(void (*registerAll)())
{
    g_deferred.store(registerAll, std::memory_order_release);
}

}  // namespace Zel

// GSContext: a script world: the pool of its instances, the static objects
// of its static classes per library, and its router.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "script/vm/id_hash_table.h"
#include "script/vm/script_instance.h"
#include "script/vm/slot.h"
#include "script/vm/tracked_pool.h"

namespace GSRuntime {

class GSClass;
class GSLibrary;
class GSObject;
class GSRouter;
class GSStack;
class GSString;
struct GSMessage;

class GSContext {
public:
    // One slot per class of a library: the class's static object once made.
    class GSLibraryContext {
    public:
        explicit GSLibraryContext(GSLibrary* library);
        virtual ~GSLibraryContext() = default;

        GSLibrary* Library() const { return library_; }
        uint32_t SlotCount() const { return static_cast<uint32_t>(slots_.size()); }
        GSObject*& StaticObject(uint32_t i) { return slots_[i]; }

    private:
        GSLibrary* library_;
        std::vector<GSObject*> slots_;
    };

    // An empty pool, an empty table of library contexts, the router (owned;
    // may be null) and the foreign-reference flag; the context joins the set
    // of live contexts.
    explicit GSContext(GSRouter* router = nullptr, bool acceptForeignReferences = false);
    // Deletes the library contexts, ends and deletes the router, leaves the
    // live set and tears the pool down (deleting every native owner it still
    // finds: objects of this context must not be deleted by their holders
    // afterwards).
    virtual ~GSContext();
    GSContext(const GSContext&) = delete;
    GSContext& operator=(const GSContext&) = delete;

    GSTrackedPool& Pool() { return pool_; }
    GSRouter* Router() const { return router_; }
    // Whether objects of other contexts may keep references to this
    // context's objects.
    bool AcceptsForeignReferences() const { return acceptForeignReferences_; }
    void SetAcceptsForeignReferences(bool accept) { acceptForeignReferences_ = accept; }

    // Made on first use, one empty slot per class of the library.
    GSLibraryContext* GetLibraryContext(GSLibrary* library);
    // The static object of a static class, made on first use; null for a
    // class that is not static or whose object cannot be made (logged).
    GSObject* GetStaticObject(GSClass* cls);
    // The script object of class "Message" for a routed message; its handle,
    // whose count the caller owns. Null without the class or a router.
    Slot* MakeMessageObject(const GSMessage& message);
    // Called by the last release of a message object of this context: keeps
    // it (true) for a later message, with its major and minor strings when
    // nothing else holds them; what it refers to is released either way
    // when kept. Kept objects count as freed in every counter and the
    // budget.
    bool KeepMessageObject(GSObject* object);
    // Frees the kept message objects (before their class may go).
    void DropSpareMessages();
    uint32_t SpareMessageCount() const { return spareMessageCount_; }

    // Called by the last release of a string of this context: keeps it
    // (true) for the next short string made here when its text lives inside
    // it. Kept strings count as freed in every counter and the budget.
    bool KeepString(GSString* string);
    // Whether a string of `text` would be a kept one taken back.
    bool HasSpareStringFor(std::string_view text) const
    {
        return spareStringCount_ > 0 && text.size() <= kShortSpareText;
    }
    // A kept string back in use with `text` and one reference (where
    // HasSpareStringFor); null when the budget has no room for it, a
    // refusal like that of a new string.
    GSString* TakeSpareString(std::string_view text);
    void DropSpareStrings();
    uint32_t SpareStringCount() const { return spareStringCount_; }

    // The live contexts in the order they were made.
    static const std::vector<GSContext*>& LiveContexts();

    // Context natives of the core class "Router" (router_natives.cpp).
    bool NativeGetGameObject(GSStack& stack);
    bool NativeGetForeignGameObject(GSStack& stack);
    bool NativeGetGameObjectByName(GSStack& stack);
    bool NativeRouterInfo(GSStack& stack);
    bool NativeRouterPostMessage(GSStack& stack);

private:
    GSTrackedPool pool_;
    IdHashTable libraryContexts_;
    GSRouter* router_;
    bool acceptForeignReferences_;
    // Message objects kept for reuse: a waiting thread takes one per message,
    // and a message object is three instances to make and free.
    static constexpr uint32_t kSpareMessages = 8;
    GSObject* spareMessages_[kSpareMessages] = {};
    uint32_t spareMessageCount_ = 0;
    // Set while the spares go and from the start of teardown: nothing is kept.
    bool keepNoMessages_ = false;

    // Strings kept for reuse: every literal a script passes on is a new
    // string, gone again when the call it was passed to returns.
    static constexpr uint32_t kSpareStrings = 8;
    // A text this short lives inside its string object, so a kept string
    // holds no memory beyond its block (the standard library keeps 15 bytes
    // inline).
    static constexpr size_t kShortSpareText = 15;
    GSString* spareStrings_[kSpareStrings] = {};
    uint32_t spareStringCount_ = 0;
    bool keepNoStrings_ = false;

    // The class whose message objects may be kept.
    GSClass* reusableClass_ = nullptr;
    // A class whose members are the four message words alone.
    GSClass* plainClass_ = nullptr;
    // Where the block of class viewAs_ lies in an instance of viewFrom_ (-1:
    // nowhere).
    GSClass* viewFrom_ = nullptr;
    GSClass* viewAs_ = nullptr;
    int64_t viewOffset_ = -1;

    // The node's script instance, viewed as a GameObject, with a count for
    // the caller; null for a node that is no game object or whose instance
    // is already going.
    Slot* GameObjectReference(int32_t id);
    // A kept message object back in use with one reference; false (still
    // kept) when the budget does not have room for it.
    bool TakeBackMessageObject(GSObject* object);
};

// Whether an instance of a context may hold `handle`: not when the handle's
// instance belongs to another context that refuses foreign references. A
// holder without context, or a handle without one, may.
// Inline: every reference stored into a member asks.
inline bool ReferenceAllowed(const GSContext* holderContext, const Slot* handle)
{
    if (holderContext == nullptr || handle == nullptr)
        return true;
    const GSContext* context = GSScriptInstance::FromHandle(handle)->Context();
    return context == nullptr || context == holderContext || context->AcceptsForeignReferences();
}

}  // namespace GSRuntime

// GSContext: construction and teardown, library contexts and static objects.
#include "script/vm/gs_context.h"

#include <algorithm>
#include <new>

#include "script/vm/gs_class.h"
#include "script/vm/gs_heap.h"
#include "script/vm/gs_library.h"
#include "script/vm/gs_object.h"
#include "script/vm/gs_router.h"
#include "script/vm/script_instance.h"
#include "script/vm/script_log.h"

namespace GSRuntime {

namespace {

// Bucket count of the table of library contexts, which is keyed by each library's (source CRC,
// file-name CRC) pair.
constexpr uint32_t kLibraryContextBuckets = 251;

// A function-local static is built on first use, whatever the order of static construction.
// Contexts join it when made and leave it in their destructor, so it lists the live ones oldest
// first.
std::vector<GSContext*>& Live()
{
    static std::vector<GSContext*> contexts;
    return contexts;
}

}  // namespace

// Each class of the library gets one null slot. A null library gets no slots, so GetStaticObject's
// index check refuses every class.
GSContext::GSLibraryContext::GSLibraryContext(GSLibrary* library)
    : library_(library), slots_(library != nullptr ? library->ClassCount() : 0, nullptr)
{}

GSContext::GSContext(GSRouter* router, bool acceptForeignReferences)
    : pool_(this), router_(router), acceptForeignReferences_(acceptForeignReferences)
{
    libraryContexts_.Make(kLibraryContextBuckets);
    Live().push_back(this);
}

GSContext::~GSContext()
{
    // Each drop comes before its flag is set. Releases made later in teardown, those of the pool
    // above all, then free their message objects and strings instead of keeping them again.
    DropSpareMessages();
    keepNoMessages_ = true;
    DropSpareStrings();
    keepNoStrings_ = true;
    libraryContexts_.ClearAndDelete<GSLibraryContext>();
    delete router_;
    router_ = nullptr;
    // Once out of the live set, this context is no longer asked by the machine's DeleteLoaded to
    // drop its spare messages.
    std::vector<GSContext*>& live = Live();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    libraryContexts_.Free();
    pool_.TearDown();
}

const std::vector<GSContext*>& GSContext::LiveContexts()
{
    return Live();
}

GSContext::GSLibraryContext* GSContext::GetLibraryContext(GSLibrary* library)
{
    if (library == nullptr)
        return nullptr;
    void* found = libraryContexts_.FindValue(library->SourceCrc(), library->FileNameCrc());
    if (found != nullptr)
        return static_cast<GSLibraryContext*>(found);
    GSLibraryContext* created = new GSLibraryContext(library);
    // When the insert fails, the new context is deleted and null is returned, so GetStaticObject
    // makes no object.
    if (!libraryContexts_.Insert(library->SourceCrc(), library->FileNameCrc(), created)) {
        delete created;
        return nullptr;
    }
    return created;
}

GSObject* GSContext::GetStaticObject(GSClass* cls)
{
    if (cls == nullptr || !cls->IsStatic())
        return nullptr;
    GSLibraryContext* libraryContext = GetLibraryContext(cls->Library());
    if (libraryContext == nullptr || cls->Index() >= libraryContext->SlotCount())
        return nullptr;
    // This is a reference to the slot, so the object made below is stored in place and returned on
    // later calls. After a failed attach the slot stays null, and the next call tries again.
    GSObject*& slot = libraryContext->StaticObject(cls->Index());
    if (slot != nullptr)
        return slot;
    // Past the script memory budget there is no static object, as there is
    // no new one.
    GSObject* object = nullptr;
    try {
        object = new GSObject;
    } catch (const std::bad_alloc&) {
        GSHeap::Context().NoteRefusal();
        return nullptr;
    }
    if (!object->AttachScriptInstance(cls, this)) {
        delete object;
        GSLog("Could not construct static class %s for context", cls->Name());
        return nullptr;
    }
    slot = object;
    return object;
}

}  // namespace GSRuntime

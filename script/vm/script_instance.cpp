// GSScriptInstance: counting, release, and the three teardown passes.
#include "script/vm/script_instance.h"

#include "script/vm/gs_array.h"
#include "script/vm/gs_class.h"
#include "script/vm/gs_context.h"
#include "script/vm/gs_game_object.h"
#include "script/vm/gs_object.h"
#include "script/vm/gs_string.h"
#include "script/vm/tracked_pool.h"

namespace GSRuntime {

void GSScriptInstance::Start(GSContext* context, GSObjectReference* instanceOwner, GSClass* instanceClass)
{
    slot = nullptr;
    references = 1;
    owner = instanceOwner;
    cls = instanceClass;
    if (context != nullptr)
        context->Pool().Acquire(this);
    ++live_;
}

void GSScriptInstance::Finish()
{
    GSTrackedPool::Release(this);
    --live_;
}

void GSScriptInstance::ReleaseLast(GSScriptInstance* header)
{
    GSObjectReference* owner = header->owner;
    if (owner != nullptr && owner->GetKind() == GSObjectReference::KindGameObject) {
        GSGameObject* gameObject = static_cast<GSGameObject*>(owner);
        if (gameObject->RouterOf() != nullptr) {
            // The router deletes it when it next gets to it.
            gameObject->RequestDelete();
            return;
        }
    }
    if (owner != nullptr) {
        // A short string may be kept by its context for the next one.
        if (owner->GetKind() == GSObjectReference::KindString) {
            GSContext* context = header->Context();
            if (context != nullptr && context->KeepString(static_cast<GSString*>(owner)))
                return;
        }
        // A message object may be kept by its context for the next message.
        if (owner->GetKind() == GSObjectReference::KindObject) {
            GSObject* object = static_cast<GSObject*>(owner);
            if (object->IsMessageObject() && object->GetContext() != nullptr &&
                object->GetContext()->KeepMessageObject(object)) {
                return;
            }
        }
        delete owner;
        return;
    }
    if (header->cls != nullptr)
        header->cls->DestroyInstance(header);
}

void GSScriptInstance::Pin()
{
    references += 2;
}

void GSScriptInstance::ReleaseReferences()
{
    if (owner != nullptr) {
        switch (owner->GetKind()) {
        case GSObjectReference::KindString:
            return;
        case GSObjectReference::KindArray:
            static_cast<GSArray*>(owner)->ReleaseAll();
            break;
        case GSObjectReference::KindGameObject: {
            // Its threads and handlers hold references too. The owner word
            // stays, so that pass 3 deletes the game object.
            GSGameObject* gameObject = static_cast<GSGameObject*>(owner);
            ++references;
            gameObject->ReleaseScriptResources();
            gameObject->ForgetInstance();
            --references;
            break;
        }
        default:
            break;
        }
    }
    if (cls != nullptr)
        cls->ReleaseMemberReferences(this);
}

void GSScriptInstance::Destroy()
{
    slot = nullptr;
    GSObjectReference* native = owner;
    if (native != nullptr) {
        const GSObjectReference::Kind kind = native->GetKind();
        if (kind == GSObjectReference::KindArray || kind == GSObjectReference::KindString) {
            delete native;
            return;
        }
        owner = nullptr;
        static_cast<GSObject*>(native)->ForgetInstance();
        delete native;
    }
    if (cls != nullptr)
        cls->DestroyInstance(this);
}

}  // namespace GSRuntime

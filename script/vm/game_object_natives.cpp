// The natives of the core class "GameObject": messages, handlers, sniffers,
// sleeping, the node's id and name, and script exceptions.
#include <cmath>
#include <new>
#include <string>

#include "script/vm/core_natives.h"
#include "script/vm/gs_class.h"
#include "script/vm/gs_context.h"
#include "script/vm/gs_game_object.h"
#include "script/vm/gs_machine.h"
#include "script/vm/gs_router.h"
#include "script/vm/gs_string.h"
#include "script/vm/gs_thread.h"
#include "script/vm/native_function.h"
#include "script/vm/runtime_state.h"
#include "script/vm/script_log.h"

namespace GSRuntime {

namespace {

// Callers treat a null result as an absent string: either TextOf turns it into "", or an explicit
// check logs or raises.
const GSString* StringParam(const GSStack& stack, int32_t n)
{
    return GSString::FromHandle(stack.CurrentFrame()->GetHandleParam(n));
}

// Null both when ObjectOfHandle yields no object and when the object's kind is not KindGameObject,
// so callers cannot tell those cases apart from this result alone.
GSGameObject* GameObjectParam(const GSStack& stack, int32_t n)
{
    GSObject* object = ObjectOfHandle(stack.CurrentFrame()->GetHandleParam(n));
    return object != nullptr && object->GetKind() == GSObjectReference::KindGameObject
               ? static_cast<GSGameObject*>(object)
               : nullptr;
}

// A handle argument of a handler native: null and wrong-type targets are
// logged with the native's name.
GSGameObject* TargetParam(const GSStack& stack, const char* native)
{
    // Parameter 1 is read raw first so that a null handle is logged differently from a non-null
    // handle that is not a game object.
    const Slot* handle = stack.CurrentFrame()->GetHandleParam(1);
    if (handle == nullptr) {
        GSLog("target object is null for GameObject::%s()", native);
        return nullptr;
    }
    GSGameObject* target = GameObjectParam(stack, 1);
    if (target == nullptr)
        GSLog("target object is wrong type for GameObject::%s()", native);
    return target;
}

// A missing string becomes "", so the router calls below receive an empty text in place of a null
// minor or filter.
const char* TextOf(const GSString* string)
{
    return string != nullptr ? string->Text().c_str() : "";
}

// Stops the thread that called the native.
void Raise(const char* text)
{
    // Without a current thread the text is dropped; NativeException passes true to ReportException
    // where this passes false.
    if (GSThread* thread = CurrentThread())
        thread->ReportException(text, false);
}

}  // namespace

// The target is optional: a missing or wrong-kind target gives id 0 to RequestMessage, while a
// missing major or minor raises illegalText on the calling thread and yields null with no message
// requested.
GSMessage* GSGameObject::MakeMessage(GSStack& stack, const char* illegalText, uint32_t delay)
{
    GSGameObject* target = GameObjectParam(stack, 1);
    const GSString* major = StringParam(stack, 2);
    const GSString* minor = StringParam(stack, 3);
    if (major == nullptr || minor == nullptr) {
        Raise(illegalText);
        return nullptr;
    }
    return RequestMessage(major->Text().c_str(), minor->Text().c_str(), target != nullptr ? target->Id() : 0, delay);
}

bool GSGameObject::NativeSendMessage(GSStack& stack)
{
    GSThread* thread = CurrentThread();
    // The native still returns true; stopping the thread is left to the reported exception.
    if (thread != nullptr && thread->IsStatic()) {
        Raise("Static Thread cannot call SendMessage");
        return true;
    }
    // Delay 0 and DeliverMessage hand the message to the router at once, where PostMessage queues
    // it.
    GSMessage* message = MakeMessage(stack, "GameObject::SendMessage() illegal major or minor string", 0);
    if (message != nullptr && RouterOf() != nullptr)
        RouterOf()->DeliverMessage(*message);
    return true;
}

bool GSGameObject::NativePostMessage(GSStack& stack)
{
    // A negative delay would wrap to about twelve days: it counts as none.
    const float seconds = stack.CurrentFrame()->GetFloatParam(4);
    // Example: 1.5 seconds gives 1500 ms; a NaN fails the > 0.0 test and gives 0; very large
    // delays are capped at 0x3FFFFFFF ms, about 12.4 days.
    const double milliseconds = std::trunc(double(seconds) * 1000.0);
    const uint32_t delay = milliseconds > 0.0 ? static_cast<uint32_t>(std::fmin(milliseconds, 0x3FFFFFFF)) : 0;
    GSMessage* message = MakeMessage(stack, "GameObject::PostMessage() illegal major or minor string", delay);
    // A message that cannot be kept ends the run like any refused memory.
    if (message != nullptr && RouterOf() != nullptr && !RouterOf()->QueueMessage(message))
        throw std::bad_alloc();
    return true;
}

bool GSGameObject::NativeClearMessages(GSStack& stack)
{
    // This object, not a parameter, is the receiver whose queue is cleared; a missing major or
    // minor is passed as "".
    if (RouterOf() != nullptr)
        RouterOf()->ClearQueuedMessages(this, TextOf(StringParam(stack, 1)), TextOf(StringParam(stack, 2)));
    return true;
}

// Registers on the target a script handler that is owned by this object's Id and calls a method of
// this object's script class taking a Message; a null or empty method name removes matching script
// handlers instead.
bool GSGameObject::NativeAddHandler(GSStack& stack)
{
    GSRouter* router = RouterOf();
    if (router == nullptr)
        return true;
    GSGameObject* target = TargetParam(stack, "AddHandler");
    if (target == nullptr)
        return true;
    const GSString* major = StringParam(stack, 2);
    if (major == nullptr) {
        GSLog("major type is null for GameObject::AddHandler()");
        return true;
    }
    // Names are interned to 16-bit ids; a missing minor interns "".
    const uint16_t majorId = router->InternName(major->Text().c_str());
    const uint16_t minorId = router->InternName(TextOf(StringParam(stack, 3)));
    const GSString* method = StringParam(stack, 4);
    if (method == nullptr || method->Text().IsEmpty()) {
        // One Unsubscribe per erased entry, matching the one Subscribe made per inserted entry.
        for (auto at = target->handlers_.begin(); at != target->handlers_.end();) {
            if (at->kind == GSHandler::kScript && at->major == majorId && at->minor == minorId && at->ownerId == Id()) {
                at = target->handlers_.erase(at);
                target->Unsubscribe(majorId);
            } else {
                ++at;
            }
        }
        return true;
    }
    GSClass* cls = GetScriptClass();
    if (cls == nullptr)
        return true;
    // Example: class Door and method OnOpen give "$void@Door::OnOpen(Message)".
    std::string signature = std::string("$void@") + cls->Name() + "::" + method->Text().c_str() + "(Message)";
    int32_t offset = 0;
    int32_t slot = -1;
    int32_t index = -1;
    GSClass* found = cls->FindFunctionInHierarchy(signature, &offset, &slot, &index);
    if (found == nullptr) {
        // The method may be declared by a base: the same name and arguments
        // under that base's own signature.
        GSFunction* base = nullptr;
        if (cls->FindOverridden(signature, &base, &offset) && base != nullptr) {
            signature = std::string(base->Signature());
            // The second search replaces the offset, slot and index written by FindOverridden.
            found = cls->FindFunctionInHierarchy(signature, &offset, &slot, &index);
        }
    }
    // The index is what matters here, because the handler stores the function taken from found's
    // own function list.
    if (found == nullptr || index < 0) {
        GSLog("Could not find handler %s for native GameObject::AddHandler()", signature.c_str());
        return true;
    }
    GSFunction* function = &found->Function(static_cast<uint32_t>(index));
    // A second registration with the same owner, names and function changes nothing, so repeated
    // AddHandler calls are harmless.
    for (const GSHandler& handler : target->handlers_) {
        if (handler.kind == GSHandler::kScript && handler.major == majorId && handler.minor == minorId &&
            handler.ownerId == Id() && handler.method == function) {
            return true;
        }
    }
    // Inserting at the front keeps handlers_ newest first.
    target->handlers_.insert(target->handlers_.begin(),
                             GSHandler{Id(), function, offset, majorId, minorId, GSHandler::kScript});
    target->Subscribe(majorId);
    return true;
}

bool GSGameObject::NativeSniff(GSStack& stack)
{
    GSRouter* router = RouterOf();
    if (router == nullptr)
        return true;
    GSGameObject* target = TargetParam(stack, "Sniff");
    if (target == nullptr)
        return true;
    const GSString* major = StringParam(stack, 2);
    if (major == nullptr) {
        GSLog("major type is null for GameObject::Sniff()");
        return true;
    }
    const uint16_t majorId = router->InternName(major->Text().c_str());
    const uint16_t minorId = router->InternName(TextOf(StringParam(stack, 3)));
    // The bool argument arrives as an int; any nonzero value enables.
    const bool enable = stack.CurrentFrame()->GetIntParam(4) != 0;
    auto same = [&](const GSHandler& handler) {
        return handler.kind == GSHandler::kSniffer && handler.major == majorId && handler.minor == minorId &&
               handler.ownerId == Id();
    };
    // Enabling twice adds nothing; disabling removes every matching sniffer, with one Unsubscribe
    // each.
    if (enable) {
        for (const GSHandler& handler : target->handlers_) {
            if (same(handler))
                return true;
        }
        target->handlers_.insert(target->handlers_.begin(),
                                 GSHandler{Id(), nullptr, 0, majorId, minorId, GSHandler::kSniffer});
        target->Subscribe(majorId);
        return true;
    }
    for (auto at = target->handlers_.begin(); at != target->handlers_.end();) {
        if (same(*at)) {
            at = target->handlers_.erase(at);
            target->Unsubscribe(majorId);
        } else {
            ++at;
        }
    }
    return true;
}

bool GSGameObject::NativeSleep(GSStack& stack)
{
    const float seconds = stack.CurrentFrame()->GetFloatParam(1);
    GSThread* thread = CurrentThread();
    // Requests of one microsecond or less, NaN, and calls from a static thread are ignored;
    // otherwise the thread is blocked with its sleep timer set.
    if (seconds > 1e-6f && thread != nullptr && !thread->IsStatic()) {
        thread->SetState(kThreadBlocked);
        thread->SetSleepTimer(seconds);
    }
    return true;
}

bool GSGameObject::NativeGetId(GSStack& stack)
{
    stack.PushInt(Id());
    return true;
}

bool GSGameObject::NativeGetName(GSStack& stack)
{
    // The returned string is created in this object's context.
    stack.PushNewString(GetName(), GetContext());
    return true;
}

bool GSGameObject::NativeException(GSStack& stack)
{
    // A null parameter reports "", and the true flag differs from Raise's false.
    if (GSThread* thread = CurrentThread())
        thread->ReportException(TextOf(StringParam(stack, 1)), true);
    return true;
}

void RegisterGameObjectNatives(GSMachine* machine)
{
    using Native = GSCPPNativeFunction<GSGameObject>;
    // Each signature has the form "$return@Class::Name(args)", the same form AddHandler builds
    // when it looks up a handler method.
    const struct {
        const char* signature;
        Native::Handler handler;
    } natives[] = {
        {"$void@GameObject::SendMessage(GameObject,string,string)", &GSGameObject::NativeSendMessage},
        {"$void@GameObject::PostMessage(GameObject,string,string,float)", &GSGameObject::NativePostMessage},
        {"$void@GameObject::ClearMessages(string,string)", &GSGameObject::NativeClearMessages},
        {"$void@GameObject::AddHandler(GameObject,string,string,string)", &GSGameObject::NativeAddHandler},
        {"$void@GameObject::Sniff(GameObject,string,string,bool)", &GSGameObject::NativeSniff},
        {"$void@GameObject::Sleep(float)", &GSGameObject::NativeSleep},
        {"$int@GameObject::GetId()", &GSGameObject::NativeGetId},
        {"$string@GameObject::GetName()", &GSGameObject::NativeGetName},
        {"$void@GameObject::Exception(string)", &GSGameObject::NativeException},
    };
    // One Native object is made per entry, each bound to class "GameObject".
    for (const auto& native : natives)
        machine->RegisterNative(new Native("GameObject", native.signature, native.handler));
}

}  // namespace GSRuntime

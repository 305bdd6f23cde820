// GSStack: frames inside the slot array, their removal with the release of
// their references, and the pushes natives use.
#include "script/vm/gs_stack.h"

#include "script/vm/gs_class.h"
#include "script/vm/gs_function.h"
#include "script/vm/gs_heap.h"
#include "script/vm/gs_object.h"
#include "script/vm/gs_string.h"
#include "script/vm/script_instance.h"
#include "script/vm/script_log.h"

namespace GSRuntime {

// Takes room for kCapacity slots plus kGuardSlots more from the context heap, and sets every slot,
// guards included, to integer 0.
GSStack::GSStack()
{
    base_ = static_cast<Slot*>(GSHeap::Context().Alloc(sizeof(Slot) * (kCapacity + kGuardSlots)));
    for (int32_t i = 0; i < kCapacity + kGuardSlots; ++i)
        base_[i] = Slot::FromInt(0);
}

// Unwind runs first, so the references of every frame still on the stack are released while the
// slots that hold them still exist.
GSStack::~GSStack()
{
    Unwind();
    GSHeap::Context().Free(base_);
}

// top_ is the index of the top slot, -1 when the stack is empty. The callee's locals start at top_
// + argumentBase, its receiver slot; for example, top_ 9 and argumentBase -2 put locals[0] at slot
// 7. Returns false, with nothing changed, when the frame would overflow or reach below the stack.
bool GSStack::PushFrame(GSFunction* function, int32_t returnOffset)
{
    const int32_t used = top_;
    const int64_t localsIndex = int64_t(top_) + function->argumentBase;
    // The check is done in 64 bits, so a large stackNeed cannot wrap. On overflow it logs the
    // chain of calls from the innermost frame outward.
    if (int64_t(function->stackNeed) > int64_t(kCapacity) - used) {
        GSLog("GSStack overflow...");
        for (GSStackFrame* frame = frame_; frame != nullptr; frame = frame->Previous())
            GSLog("function %s", frame->Function()->signature);
        return false;
    }
    // Arguments that are not on this stack: a frame that does not match its
    // caller can only come from a damaged library.
    if (localsIndex < 0)
        return false;
    // The new frame's slots start at 0, so releasing its reference locals before the code has
    // stored them only releases null handles.
    for (int32_t i = top_ + 1; i < top_ + function->stackNeed; ++i)
        base_[i] = Slot::FromInt(0);
    // The four-slot record lies frameOffset above the old top, inside the area just cleared. It
    // holds the callee, the return offset, the caller's frame and the locals pointer.
    GSStackFrame* record = reinterpret_cast<GSStackFrame*>(base_ + top_ + function->frameOffset);
    record->slots_[0] = Slot::FromPointer(function);
    record->slots_[1] = Slot::FromInt(returnOffset);
    record->slots_[2] = Slot::FromPointer(frame_);
    record->slots_[3] = Slot::FromPointer(base_ + localsIndex);
    frame_ = record;
    top_ += function->stackAdvance;
    return true;
}

// Reference locals are released in the reverse of their listed order, then the receiver in
// locals[0]. The slots keep their values.
void GSStack::ReleaseFrameReferences(GSStackFrame* frame)
{
    const GSFunction* function = frame->Function();
    Slot* locals = frame->Locals();
    for (uint32_t i = function->referenceLocals.size(); i-- > 0;)
        GSScriptInstance::Release(locals[function->referenceLocals[i]].AsHandle());
    GSScriptInstance::Release(locals[0].AsHandle());
}

// The references are released first. The return offset and the caller are then read from record
// slots that are not moved.
void GSStack::Leave(GSStackFrame* frame, int32_t newTop)
{
    ReleaseFrameReferences(frame);
    top_ = newTop;
    returnOffset_ = frame->ReturnOffset();
    frame_ = frame->Previous();
}

bool GSStack::PopFrame()
{
    GSStackFrame* frame = frame_;
    if (frame == nullptr)
        return false;
    // Only a balanced function can be popped: the top must be the record's last slot, with nothing
    // pushed above it. The new top lies just below the receiver, so the receiver and arguments go
    // too.
    if (base_ + top_ != &frame->slots_[3])
        return false;
    Leave(frame, IndexOf(frame->Locals()) - 1);
    return true;
}

// One slot above the record (distance 4 from its first slot) is the returned value. With
// noValueMeansZero, a frame with nothing above it (distance 3) returns 0. The value ends up in the
// receiver's slot, which becomes the new top.
bool GSStack::ReturnValue(bool noValueMeansZero)
{
    GSStackFrame* frame = frame_;
    if (frame == nullptr)
        return false;
    Slot value = base_[top_];
    const int64_t difference = (base_ + top_) - &frame->slots_[0];
    if (noValueMeansZero && difference == 3) {
        value = Slot::FromInt(0);
    } else if (difference != 4) {
        GSLog("GSStack::ReturnValue> diff=%d", static_cast<int>(difference));
        return false;
    }
    const int32_t receiver = IndexOf(frame->Locals());
    Leave(frame, receiver);
    // This is written after Leave because Leave releases whatever locals[0] holds, and that would
    // otherwise be the returned value.
    base_[receiver] = value;
    return true;
}

void GSStack::Unwind()
{
    // The frame pointer moves on before the release, so each record is read only once. Top -1 and
    // offset 0 then leave the stack empty.
    while (frame_ != nullptr) {
        GSStackFrame* frame = frame_;
        frame_ = frame->Previous();
        ReleaseFrameReferences(frame);
    }
    top_ = -1;
    returnOffset_ = 0;
}

void GSStack::Dump() const
{
    // The innermost frame is printed with line -1, since no record holds its current position.
    int32_t line = -1;
    for (const GSStackFrame* frame = frame_; frame != nullptr; frame = frame->Previous()) {
        GSLog("function %s, line %d", frame->Function()->signature, line);
        // The next older frame continues where this one will return to.
        const GSStackFrame* older = frame->Previous();
        if (older != nullptr)
            line = older->Function()->LineOf(static_cast<uint32_t>(frame->ReturnOffset()));
    }
}

GSContext* GSStack::GetContext() const
{
    // Searches from the innermost frame outward for the first receiver that belongs to an object
    // with a context; returns null when none has one.
    for (const GSStackFrame* frame = frame_; frame != nullptr; frame = frame->Previous()) {
        const GSObject* object = ObjectOfHandle(frame->Local(0).AsHandle());
        if (object != nullptr && object->GetContext() != nullptr)
            return object->GetContext();
    }
    return nullptr;
}

void GSStack::PushNewString(const Zel::PString& text, GSContext* context)
{
    // GSString::Make throws std::bad_alloc when the budget refuses the string, and nothing is
    // pushed then.
    GSString* string = GSString::Make(context, text.View());
    Push(Slot::FromPointer(string->GetScriptInstance()));
}

void GSStack::PushNewString(std::string_view text, GSContext* context)
{
    GSString* string = GSString::Make(context, text);
    Push(Slot::FromPointer(string->GetScriptInstance()));
}

void GSStack::PushReference(Slot* handle, GSClass* cls)
{
    // With a class, the pushed handle is that class's view of the instance from FindInstanceData,
    // which may be null. No reference is added here.
    if (handle != nullptr && cls != nullptr)
        handle = cls->FindInstanceData(GSScriptInstance::FromHandle(handle));
    Push(Slot::FromPointer(handle));
}

void GSStack::PushObjectNoAddRef(const GSObjectReference* object, GSClass* cls)
{
    PushReference(object != nullptr ? object->GetScriptInstance() : nullptr, cls);
}

void GSStack::PushObject(const GSObjectReference* object, GSClass* cls)
{
    PushObjectNoAddRef(object, cls);
    // The count is added to the slot actually pushed, which is the class's view when a class was
    // given.
    GSScriptInstance::AddReference(base_[top_].AsHandle());
}

}  // namespace GSRuntime

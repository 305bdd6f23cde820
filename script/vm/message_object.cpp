// GSContext::MakeMessageObject: the script object of class "Message" that a
// handler or a waiting thread receives for a routed message, and the few
// such objects a context keeps for the next messages.
#include <new>

#include "script/vm/gs_class.h"
#include "script/vm/gs_context.h"
#include "script/vm/gs_game_object.h"
#include "script/vm/gs_heap.h"
#include "script/vm/gs_machine.h"
#include "script/vm/gs_router.h"
#include "script/vm/gs_string.h"
#include "script/vm/script_instance.h"

namespace GSRuntime {

namespace {

// Member words of "Message" (no base, so its members start at word 2).
constexpr uint32_t kMajorWord = 2;
constexpr uint32_t kMinorWord = 3;
constexpr uint32_t kSourceWord = 4;
constexpr uint32_t kDestinationWord = 5;

// Whether a message object of this class can be kept and reused: it holds
// no references but the four member words, and a new one runs no code.
bool Reusable(const GSClass* cls)
{
    if (!cls->Bases().empty() || cls->Initializer().codeLength > 0)
        return false;
    const GSImage::WordView& words = cls->ReferenceSlots();
    if (words.size() != 4)
        return false;
    uint32_t seen = 0;
    for (uint32_t i = 0; i < words.size(); ++i) {
        if (words[i] < kMajorWord || words[i] > kDestinationWord)
            return false;
        seen |= 1u << words[i];
    }
    return seen == (1u << kMajorWord | 1u << kMinorWord | 1u << kSourceWord | 1u << kDestinationWord);
}

// Whether no member of the class lies outside the four words: a kept
// object of such a class is as a new one once those are reset.
bool OnlyMessageWords(const GSClass* cls)
{
    for (const GSImage::MemberEntry& member : cls->Members()) {
        if (member.slot < int32_t(kMajorWord) || member.slot > int32_t(kDestinationWord))
            return false;
    }
    return true;
}

// Clears a member word and releases what it held.
void ReleaseWord(Slot* handle, uint32_t word)
{
    Slot* held = handle[word].AsHandle();
    handle[word] = Slot::FromInt(0);
    GSScriptInstance::Release(held);
}

// The kept string of a kept message object's word, or null.
GSString* KeptString(const Slot* handle, uint32_t word)
{
    return GSString::FromHandle(handle[word].AsHandle());
}

// A name into a word: the kept string takes the new text, or a new string
// is made. False when the memory cannot be had.
bool StoreName(GSContext* context, Slot* handle, uint32_t word, const Zel::String& name)
{
    if (GSString* kept = KeptString(handle, word)) {
        if (kept->Text().View() != name.View()) {
            kept->SetText(name.View());
        }
        return true;
    }
    GSString* made = GSString::Make(context, name.View());
    GSScriptInstance::StoreReference(handle, word, made->GetScriptInstance());
    return true;
}

}  // namespace

Slot* GSContext::GameObjectReference(int32_t id)
{
    GSNode* node = router_->FindNode(id);
    if (node == nullptr || !node->HasFlag(GSNode::kNodeGameObject))
        return nullptr;
    GSGameObject* gameObject = static_cast<GSGameObject*>(node);
    GSScriptInstance* header = gameObject->Instance();
    if (header == nullptr || header->references <= 0)
        return nullptr;
    GSClass* gameObjectClass = GSMachine::Get()->GameObjectClass();
    if (gameObjectClass == nullptr)
        return nullptr;
    Slot* view = nullptr;
    // Senders and receivers are mostly of the same few classes: where the
    // GameObject block lies in the last one is kept.
    if (header->cls == viewFrom_ && gameObjectClass == viewAs_ && header->owner != nullptr) {
        view = viewOffset_ >= 0 ? header->Members() + viewOffset_ : nullptr;
    } else {
        view = gameObjectClass->FindInstanceData(header);
        if (header->owner != nullptr) {
            viewFrom_ = header->cls;
            viewAs_ = gameObjectClass;
            viewOffset_ = view != nullptr ? view - header->Members() : -1;
        }
    }
    GSScriptInstance::AddReference(view);
    return view;
}

bool GSContext::KeepMessageObject(GSObject* object)
{
    GSScriptInstance* header = object->Instance();
    if (keepNoMessages_ || spareMessageCount_ == kSpareMessages || header == nullptr || header->cls == nullptr ||
        header->references != 0) {
        return false;
    }
    if (header->cls != reusableClass_) {
        if (!Reusable(header->cls))
            return false;
        reusableClass_ = header->cls;
    }
    Slot* handle = object->GetScriptInstance();
    // Held while what it refers to goes: a release may reach here again.
    header->references = 1;
    ReleaseWord(handle, kSourceWord);
    ReleaseWord(handle, kDestinationWord);
    for (const uint32_t word : {kMajorWord, kMinorWord}) {
        const Slot* held = handle[word].AsHandle();
        // A string a script still holds, or one of another context, goes.
        if (held != nullptr &&
            (KeptString(handle, word) == nullptr || GSScriptInstance::FromHandle(held)->references != 1 ||
             GSScriptInstance::FromHandle(held)->Context() != this)) {
            ReleaseWord(handle, word);
        }
    }
    header->references = 0;
    if (keepNoMessages_ || spareMessageCount_ == kSpareMessages)
        return false;
    if (GSString* kept = KeptString(handle, kMajorWord))
        kept->SetAside();
    if (GSString* kept = KeptString(handle, kMinorWord))
        kept->SetAside();
    header->SetAside();
    GSHeap::Context().SetAside(header);
    GSHeap::Context().SetAside(object);
    spareMessages_[spareMessageCount_++] = object;
    return true;
}

bool GSContext::TakeBackMessageObject(GSObject* object)
{
    GSScriptInstance* header = object->Instance();
    Slot* handle = object->GetScriptInstance();
    GSString* major = KeptString(handle, kMajorWord);
    GSString* minor = KeptString(handle, kMinorWord);
    const size_t bytes = GSHeap::BlockBytes(object) + GSHeap::BlockBytes(header) +
                         (major != nullptr ? GSHeap::BlockBytes(major) : 0) +
                         (minor != nullptr ? GSHeap::BlockBytes(minor) : 0);
    if (!keepNoMessages_ && !GSHeap::Context().Fits(bytes))
        return false;
    GSHeap::Context().TakeBack(object);
    GSHeap::Context().TakeBack(header);
    header->TakeBack();
    // A script may have written its value words: they start as in a new one.
    // (Keeping reset the four words; a class with no others has none.)
    if (header->cls != plainClass_) {
        if (OnlyMessageWords(header->cls)) {
            plainClass_ = header->cls;
        } else {
            Slot names[2] = {handle[kMajorWord], handle[kMinorWord]};
            header->cls->LayOut(handle);
            handle[kMajorWord] = names[0];
            handle[kMinorWord] = names[1];
        }
    }
    if (major != nullptr)
        major->TakeBack();
    if (minor != nullptr)
        minor->TakeBack();
    return true;
}

void GSContext::DropSpareMessages()
{
    const bool keptNone = keepNoMessages_;
    keepNoMessages_ = true;
    // The classes remembered may be about to go.
    reusableClass_ = nullptr;
    plainClass_ = nullptr;
    viewFrom_ = nullptr;
    viewAs_ = nullptr;
    while (spareMessageCount_ > 0) {
        GSObject* object = spareMessages_[--spareMessageCount_];
        TakeBackMessageObject(object);
        GSScriptInstance::Release(object->Instance());
    }
    keepNoMessages_ = keptNone;
}

Slot* GSContext::MakeMessageObject(const GSMessage& message)
{
    GSClass* cls = GSMachine::Get()->MessageClass();
    // A "Message" without its four member words is not the one this needs.
    if (cls == nullptr || router_ == nullptr || cls->InstanceSize() <= kDestinationWord)
        return nullptr;
    Slot* handle = nullptr;
    if (spareMessageCount_ > 0 && spareMessages_[spareMessageCount_ - 1]->GetScriptClass() == cls) {
        // Past the script memory budget a kept object is refused like a new one.
        GSObject* object = spareMessages_[spareMessageCount_ - 1];
        if (!TakeBackMessageObject(object))
            return nullptr;
        --spareMessageCount_;
        handle = object->GetScriptInstance();
    } else {
        // Past the script memory budget there is no message object: the
        // message is dropped like one nobody can take, and the step goes on.
        GSObject* object = nullptr;
        try {
            object = new GSObject;
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        if (!object->AttachScriptInstance(cls, this)) {
            delete object;
            return nullptr;
        }
        object->MarkMessageObject();
        // The object's own count goes to the caller with the handle: the
        // last release deletes the object, or keeps it for reuse.
        handle = object->GetScriptInstance();
    }
    try {
        StoreName(this, handle, kMajorWord, router_->NameOf(message.major));
        StoreName(this, handle, kMinorWord, router_->NameOf(message.minor));
    } catch (const std::bad_alloc&) {
        GSScriptInstance::Release(handle);
        return nullptr;
    }
    GSScriptInstance::StoreReference(handle, kSourceWord, GameObjectReference(message.source));
    GSScriptInstance::StoreReference(handle, kDestinationWord, GameObjectReference(message.destination));
    return handle;
}

}  // namespace GSRuntime

// GSContext's kept strings: short strings whose last reference went wait,
// counted as freed, for the next short string the context makes.
#include <new>

#include "script/vm/gs_context.h"
#include "script/vm/gs_heap.h"
#include "script/vm/gs_string.h"

namespace GSRuntime {

bool GSContext::KeepString(GSString* string)
{
    if (keepNoStrings_ || spareStringCount_ == kSpareStrings || string->Text().Std().capacity() > kShortSpareText)
        return false;
    // The pool slot goes back as a freed string's would, so that which
    // slot the next instance takes is as without keeping.
    GSTrackedPool::Release(string->Header());
    string->SetAside();
    spareStrings_[spareStringCount_++] = string;
    return true;
}

GSString* GSContext::TakeSpareString(std::string_view text)
{
    if (!HasSpareStringFor(text))
        return nullptr;
    GSString* string = spareStrings_[spareStringCount_ - 1];
    // Past the script memory budget a kept string is refused like a new one.
    if (!GSHeap::Context().Fits(GSHeap::BlockBytes(string) + text.size()))
        return nullptr;
    string->TakeBack(text);
    try {
        pool_.Acquire(string->Header());
    } catch (const std::bad_alloc&) {
        string->SetAside();
        GSHeap::Context().NoteRefusal();
        return nullptr;
    }
    --spareStringCount_;
    return string;
}

void GSContext::DropSpareStrings()
{
    const bool keptNone = keepNoStrings_;
    keepNoStrings_ = true;
    while (spareStringCount_ > 0) {
        GSString* string = spareStrings_[--spareStringCount_];
        string->TakeBack();
        GSScriptInstance::Release(string->Header());
    }
    keepNoStrings_ = keptNone;
}

}  // namespace GSRuntime

// GSString: a script string, a counted byte text.
#pragma once

#include <cstdint>
#include <new>
#include <string_view>

#include "script/vm/gs_array.h"
#include "script/vm/gs_heap.h"
#include "zel/pstring.h"
#include "zel/string.h"

namespace GSRuntime {

class GSContext;

class GSString final : public GSObjectReference {
public:
    // Empty text in the current context.
    GSString();
    GSString(GSContext* context, const char* text);
    GSString(GSContext* context, std::string_view text);
    GSString(GSContext* context, const Zel::String& text);
    GSString(GSContext* context, const Zel::PString& text);
    // A copy of another string's text in the current context (null: empty).
    explicit GSString(const GSString* other);
    ~GSString() override;

    // A new string of `text` in the context; std::bad_alloc (nothing taken)
    // unless the string and its text fit the script memory budget together.
    // Each checked on its own, both could pass where together they do not.
    static GSString* Make(GSContext* context, std::string_view text);

    Slot* GetScriptInstance() const override { return const_cast<Slot*>(&head_.block); }
    GSScriptInstance* Header() { return &head_.header; }

    Zel::String& Text() { return text_; }
    const Zel::String& Text() const { return text_; }
    int32_t Length() const { return static_cast<int32_t>(text_.Length()); }

    // Characters [first, last) into destination; false (nothing changed)
    // when last is below first after the index rules.
    bool Substring(int32_t first, int32_t last, GSString* destination) const;
    // Characters [first, last) replaced by the inserted text (removed
    // without one).
    bool Splice(int32_t first, int32_t last, const GSString* inserted);

    // The string behind a handle; null for a null handle.
    static GSString* FromHandle(const Slot* handle)
    {
        if (handle == nullptr)
            return nullptr;
        GSObjectReference* owner = GSScriptInstance::FromHandle(handle)->owner;
        return owner != nullptr && owner->GetKind() == KindString ? static_cast<GSString*>(owner) : nullptr;
    }

    // Counts the text's present length against the script memory budget
    // instead of the length it had; after any change through Text().
    void Recharge();
    // Replaces the text and counts the new length instead of the old one;
    // std::bad_alloc (the text as it was) when what it grows by does not fit
    // the script memory budget.
    void SetText(std::string_view text)
    {
        if (text.size() > charged_ && !GSHeap::Context().Fits(text.size() - charged_))
            throw std::bad_alloc();
        text_.Set(text);
        Recharge();
    }
    // While its holder keeps it unreferenced for reuse, the string and its
    // text count as freed; taken back it has one reference (see
    // GSScriptInstance::SetAside).
    void SetAside()
    {
        GSHeap::Context().Uncharge(charged_);
        head_.header.SetAside();
        GSHeap::Context().SetAside(this);
    }
    void TakeBack()
    {
        GSHeap::Context().TakeBack(this);
        head_.header.TakeBack();
        GSHeap::Context().Charge(charged_);
    }
    // Taken back holding `text` instead of the text it had.
    void TakeBack(std::string_view text)
    {
        if (text_.View() != text)
            text_.Set(text);
        charged_ = text_.Length();
        TakeBack();
    }

private:
    void Start(GSContext* context);

    Zel::String text_;
    // Text bytes counted in the "#GSContext" heap, given back at the end.
    size_t charged_ = 0;
    GSValueHead head_;
};

}  // namespace GSRuntime

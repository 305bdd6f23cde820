// GSClass: construction from a class record and the look-ups over bases,
// functions and instances.
#include "script/vm/gs_class.h"

#include <cstring>
#include <vector>

#include "script/common/library_image_format.h"
#include "script/vm/gs_library.h"
#include "script/vm/gs_machine.h"
#include "script/vm/script_instance.h"
#include "script/vm/script_log.h"
#include "zel/pstring.h"

namespace GSRuntime {

namespace {

// A signature from its first "::" on: the name and argument list; empty
// without one.
std::string_view ShortSignature(std::string_view signature)
{
    // Example: "$void@Door::Open(Message)" gives "::Open(Message)"; the return type and class
    // prefix are dropped, so an override and its base function compare equal.
    const size_t at = signature.find("::");
    return at == std::string_view::npos ? std::string_view() : signature.substr(at);
}

// The position of the first "::", or the whole length when there is none; for example 10 for
// "$void@Door::Open(Message)". It is stored as each function's shortOffset.
uint32_t ShortOffset(std::string_view signature)
{
    const size_t at = signature.find("::");
    return static_cast<uint32_t>(at == std::string_view::npos ? signature.size() : at);
}

}  // namespace

// Copies the record's bases, functions and method entries into runtime tables; base class pointers
// are not set here, and Link later turns method indexes into references.
GSClass::GSClass(GSLibrary* library, uint32_t index, const GSImage::LibraryImage& image,
                 const GSImage::ClassRecord& record)
    : library_(library),
      index_(index),
      record_(&record),
      name_(image.String(record.name).data()),
      nameView_(image.String(record.name)),
      flags_(record.flags),
      instanceSize_(record.instanceSize)
{
    // The reader checked every index against its table; texts in the pool
    // end with their NUL, so their data() can be handed on as C strings.
    bases_.reserve(record.bases.size());
    // Each base name comes through the class-reference table, so IsA can match a base by name even
    // when its class is unresolved.
    for (const GSImage::BaseEntry& base : record.bases) {
        GSBaseEntry entry;
        entry.classReference = base.classReference;
        entry.blockOffset = static_cast<int32_t>(base.blockOffset);
        entry.direct = base.direct != 0;
        entry.name = image.String(image.classReferences[base.classReference].name);
        bases_.push_back(entry);
    }
    functions_.resize(record.functions.size());
    for (size_t i = 0; i < record.functions.size(); ++i) {
        GSFunction& function = functions_[i];
        // Assigning through the FunctionRecord base copies the record's fields; the runtime fields
        // are filled in after.
        static_cast<GSImage::FunctionRecord&>(function) = record.functions[i];
        function.cls = this;
        function.library = library;
        const std::string_view signature = image.String(function.name);
        // The signature points into the image's string pool, so the image must outlive this class.
        function.signature = signature.data();
        function.signatureLength = static_cast<uint32_t>(signature.size());
        function.shortOffset = ShortOffset(signature);
    }
    methods_.resize(record.methods.size());
    for (size_t i = 0; i < record.methods.size(); ++i) {
        methods_[i].referenceIndex = record.methods[i].functionReference;
        methods_[i].blockOffset = static_cast<int32_t>(record.methods[i].blockOffset);
    }
}

// A linear scan that returns the first exact match, or -1.
int32_t GSClass::FindFunction(std::string_view signature) const
{
    for (size_t i = 0; i < functions_.size(); ++i) {
        if (signature == functions_[i].Signature())
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Searches this class first at offset 0, then each resolved base in table order at that base's
// block offset. The first hit wins, so an earlier base hides a later one. On failure the
// out-parameters are left unwritten.
GSClass* GSClass::FindFunctionInHierarchy(std::string_view signature, int32_t* offset, int32_t* slot, int32_t* index)
{
    int32_t found = FindFunction(signature);
    if (found >= 0) {
        *offset = 0;
        *slot = functions_[found].slot;
        *index = found;
        return this;
    }
    for (const GSBaseEntry& base : bases_) {
        if (base.cls == nullptr)
            continue;
        found = base.cls->FindFunction(signature);
        if (found >= 0) {
            *offset = base.blockOffset;
            *slot = base.cls->functions_[found].slot;
            *index = found;
            return base.cls;
        }
    }
    return nullptr;
}

// Only bases are searched, never this class, and only by short signature; the first match found in
// table order is returned.
bool GSClass::FindOverridden(std::string_view signature, GSFunction** function, int32_t* offset)
{
    const std::string_view wanted = ShortSignature(signature);
    if (wanted.empty())
        return false;
    for (const GSBaseEntry& base : bases_) {
        if (base.cls == nullptr)
            continue;
        for (GSFunction& candidate : base.cls->functions_) {
            if (candidate.ShortName() == wanted) {
                *function = &candidate;
                *offset = base.blockOffset;
                return true;
            }
        }
    }
    return false;
}

// Matches this class's own name or any base entry's name, whether or not the base is resolved.
bool GSClass::IsA(std::string_view name) const
{
    if (name == nameView_)
        return true;
    for (const GSBaseEntry& base : bases_) {
        if (name == base.name)
            return true;
    }
    return false;
}

int32_t GSClass::BaseIndexOf(const GSClass* other) const
{
    // The scan runs backward, so a class listed twice yields its later entry.
    for (size_t i = bases_.size(); i-- > 0;) {
        if (bases_[i].cls == other)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// header->cls is the object's own class; this class's block lies at the offset that class records
// for this base.
Slot* GSClass::FindInstanceDataSlow(GSScriptInstance* header) const
{
    if (header == nullptr || header->cls == nullptr)
        return nullptr;
    // A game object's member data is only reachable while its native game
    // object is attached.
    if (header->owner == nullptr && IsGameObjectClass(this))
        return nullptr;
    if (header->cls == this)
        return header->Members();
    const int32_t base = header->cls->BaseIndexOf(this);
    if (base < 0)
        return nullptr;
    return header->Members() + header->cls->bases_[base].blockOffset;
}

void GSClass::LinkNative(GSFunction* function)
{
    const Zel::PString className(name_);
    const Zel::PString signature(function->Signature());
    function->native = GSMachine::Get()->FindNativeFunction(className, signature);
    if (function->native == nullptr)
        GSLog("Could not resolve native link %s", function->signature);
}

// Checks the layout against instanceSize_ + 3 words. Each block, at 0 and at every base offset,
// must start with a word holding minus its own position that is not a method table, followed by a
// method-table word. For example, a base at 4 needs value -4 at word 4 and a method table at word
// 5. Reference slots of this class and of resolved bases must land on words the layout leaves
// unwritten.
bool GSClass::LayoutFits() const
{
    const uint64_t words = uint64_t(instanceSize_) + 3;
    // What the layout leaves in each word: 0 untouched, else 1 + the kind.
    std::vector<uint8_t> written(words, 0);
    std::vector<int64_t> value(words, 0);
    for (const GSImage::LayoutEntry& entry : Layout()) {
        if (entry.word >= words)
            return false;
        written[entry.word] = static_cast<uint8_t>(1 + entry.kind);
        // A later entry for the same word overwrites an earlier one.
        value[entry.word] = static_cast<int32_t>(entry.value);
    }
    std::vector<bool> blockStart(words, false);
    auto blockFits = [&](int64_t at) {
        // at + 1 must also fit, for the method-table word.
        if (at < 0 || uint64_t(at) + 1 >= words)
            return false;
        blockStart[at] = true;
        return value[at] == -at && written[at] != 1 + GSImage::kLayoutMethodTable &&
               written[at + 1] == 1 + GSImage::kLayoutMethodTable;
    };
    if (!blockFits(0))
        return false;
    for (const GSBaseEntry& base : bases_) {
        if (!blockFits(base.blockOffset))
            return false;
    }
    auto slotsFit = [&](const GSImage::WordView& slots, int64_t offset) {
        for (uint32_t i = 0; i < slots.size(); ++i) {
            // Outside the instance a slot is skipped on release (a base from
            // another library); inside it must be a plain member word.
            const int64_t word = offset + slots[i];
            // A slot on a block's first word is refused even when the layout leaves that word
            // unwritten.
            if (word >= 0 && uint64_t(word) < words && (written[word] != 0 || blockStart[word]))
                return false;
        }
        return true;
    };
    for (const GSBaseEntry& base : bases_) {
        if (base.cls != nullptr && !slotsFit(base.cls->ReferenceSlots(), base.blockOffset))
            return false;
    }
    return slotsFit(ReferenceSlots(), 0);
}

// Returns false before any function is touched when the layout does not fit. An unresolved native
// is only logged and does not make Link fail.
bool GSClass::Link()
{
    if (library_ == nullptr || !LayoutFits())
        return false;
    for (GSFunction& function : functions_) {
        if (function.IsNative()) {
            LinkNative(&function);
            continue;
        }
        // The result is ignored; when no base matches, FindOverridden writes nothing, so
        // overridden keeps its prior value.
        FindOverridden(function.Signature(), &function.overridden, &function.overriddenOffset);
    }
    for (GSMethodEntry& method : methods_)
        method.reference = &library_->FunctionReference(method.referenceIndex);
    return true;
}

}  // namespace GSRuntime

// SoupHandle reads, setters and copies.
#include "soup/soup_handle.h"
#include "soup/soup_words.h"

#include <cstring>
#include <string>
#include <vector>

#include "soup/acs_converter.h"
#include "soup/acs_raw_data.h"
#include "soup/copy_chunk_tree.h"
#include "soup/tdb_container_tag.h"

namespace {

// True when `wanted` is `top` or lies somewhere in top's tree.
bool TreeHolds(const ChunkRef& top, const ACSChunk* wanted)
{
    // Depth-first with an explicit stack, so a deep tree does not deepen the call stack. Only
    // container children are pushed, so a non-container `wanted` is found only when it is `top`
    // itself.
    std::vector<ChunkRef> pending{top};
    while (!pending.empty()) {
        ChunkRef chunk = std::move(pending.back());
        pending.pop_back();
        if (chunk.Get() == wanted)
            return true;
        if (chunk->GetType() != SoupTypeContainer)
            continue;
        const int32_t count = chunk->CountTags();
        for (int32_t i = 0; i < count; ++i) {
            Zel::PString name;
            ChunkRef child;
            if (chunk->GetIndexedTag(i, name, child) && child->GetType() == SoupTypeContainer)
                pending.push_back(std::move(child));
        }
    }
    return false;
}

// The stored form of a text: its bytes and a zero, none for an empty one.
RawDataRef TextBlock(const char* text)
{
    // Null and "" both give a null block. The stored size counts the zero, so "abc" takes 4 bytes.
    const size_t length = text ? std::strlen(text) : 0;
    if (length == 0)
        return RawDataRef();
    return ACSRawDataCore::Copy(text, int32_t(length + 1));
}

// The stored form of an asset id: its two packed words.
RawDataRef KUIDBlock(const KUID& id)
{
    const KUID::Packed packed = id.Pack();
    uint8_t bytes[8];
    // Both words go through StoreSoupWord, giving the 8-byte form that GetNamedTagAsKUID reads
    // back with LoadSoupWord.
    StoreSoupWord(bytes, packed.first);
    StoreSoupWord(bytes + 4, packed.second);
    return ACSRawDataCore::Copy(bytes, 8);
}

// A value converted to text, up to its first zero byte; "" when it has none.
Zel::PString TextOfChunk(const ChunkRef& tag)
{
    if (!tag)
        return Zel::PString("");
    // Any tag type is converted to text first. A failed conversion gives "", and a text with no
    // zero byte takes the whole block.
    const RawDataRef text = ConvertDataBlock(tag->GetType(), ACSRawDataCore::ViewOfChunk(tag), SoupTypeText);
    if (!text)
        return Zel::PString("");
    const char* bytes = reinterpret_cast<const char*>(text->Data());
    const void* zero = std::memchr(bytes, 0, size_t(text->Size()));
    const size_t length = zero ? size_t(static_cast<const char*>(zero) - bytes) : size_t(text->Size());
    return Zel::PString(bytes, length);
}

}  // namespace

SoupHandle SoupHandle::FromChunk(ChunkRef chunk)
{
    SoupHandle handle;
    // A null chunk, the shared NullChunk and a chunk of type none all leave the root unset.
    // Readers then need to test only for a missing root.
    if (chunk && chunk.Get() != ACSChunk::NullChunk() && chunk->GetType() != SoupTypeNone)
        handle.root_ = std::move(chunk);
    return handle;
}

void SoupHandle::EnsureContainer()
{
    // Only the writing paths call this, so reading an empty handle never creates a container.
    if (!root_)
        root_ = ChunkRef::Adopt(new TDBContainerTag());
}

ChunkRef SoupHandle::GetContainer()
{
    EnsureContainer();
    return root_;
}

void SoupHandle::Copy(const SoupHandle& other)
{
    // Hold the source while the root is replaced: other may be this handle.
    const ChunkRef source = other.root_;
    // The root is replaced by a new container even when the source is empty. An empty source
    // therefore leaves an empty container, not an empty handle.
    root_ = ChunkRef::Adopt(new TDBContainerTag());
    if (source)
        CopyChunkTree(root_, source);
}

int32_t SoupHandle::CountTags() const
{
    return root_ ? root_->CountTags() : 0;
}

bool SoupHandle::IsEmpty() const
{
    return IsAbsentChunk(root_);
}

ChunkRef SoupHandle::FindPresentTag(const Zel::PString& name) const
{
    if (!root_)
        return nullptr;
    ChunkRef tag = root_->GetNamedTag(name);
    // A tag that is present but absent by IsAbsentChunk counts as missing for every reader below.
    if (IsAbsentChunk(tag))
        return nullptr;
    return tag;
}

bool SoupHandle::HasNamedTag(const Zel::PString& name) const
{
    return bool(FindPresentTag(name));
}

int32_t SoupHandle::GetNamedTagType(const Zel::PString& name) const
{
    const ChunkRef tag = FindPresentTag(name);
    return tag ? tag->GetType() : SoupTypeNone;
}

Zel::PString SoupHandle::GetIndexedTagName(int32_t index) const
{
    Zel::PString name;
    ChunkRef chunk;
    // An index out of range gives "".
    if (!root_ || !root_->GetIndexedTag(index, name, chunk))
        return Zel::PString("");
    return name;
}

SoupHandle SoupHandle::GetNamedSoup(const Zel::PString& name) const
{
    ChunkRef tag = FindPresentTag(name);
    // A tag of another type gives an empty handle, as a missing one does.
    if (!tag || tag->GetType() != SoupTypeContainer)
        return SoupHandle();
    return FromChunk(std::move(tag));
}

SoupHandle SoupHandle::GetIndexedSoup(int32_t index) const
{
    Zel::PString name;
    ChunkRef chunk;
    if (!root_ || !root_->GetIndexedTag(index, name, chunk) || chunk->GetType() != SoupTypeContainer)
        return SoupHandle();
    return FromChunk(std::move(chunk));
}

RawDataRef SoupHandle::GetNamedTagBlock(const Zel::PString& name) const
{
    const ChunkRef tag = FindPresentTag(name);
    if (!tag)
        return nullptr;
    return ACSRawDataCore::ViewOfChunk(tag);
}

RawDataRef SoupHandle::ConvertedTag(const Zel::PString& name, int32_t toType) const
{
    const ChunkRef tag = FindPresentTag(name);
    if (!tag)
        return nullptr;
    return ConvertDataBlock(tag->GetType(), ACSRawDataCore::ViewOfChunk(tag), toType);
}

Zel::PString SoupHandle::GetNamedTag(const Zel::PString& name) const
{
    return TextOfChunk(FindPresentTag(name));
}

bool SoupHandle::GetIndexedTagText(int32_t index, Zel::PString& name, Zel::PString& text) const
{
    ChunkRef chunk;
    text = Zel::PString("");
    if (!root_ || !root_->GetIndexedTag(index, name, chunk)) {
        name = Zel::PString("");
        return false;
    }
    // An absent chunk keeps its name with text "" and still returns true, so a loop over indexes
    // goes on past it.
    if (!IsAbsentChunk(chunk))
        text = TextOfChunk(chunk);
    return true;
}

int32_t SoupHandle::GetNamedTagAsInt(const Zel::PString& name, int32_t defaultValue) const
{
    const RawDataRef value = ConvertedTag(name, SoupTypeInt);
    // An absent tag or any converted value that is not exactly 4 bytes gives the default.
    if (!value || value->Size() != 4)
        return defaultValue;
    return int32_t(LoadSoupWord(value->Data()));
}

bool SoupHandle::GetNamedTagAsBool(const Zel::PString& name, bool defaultValue) const
{
    // The default passes through as 0 or 1, so an absent tag yields defaultValue and a present one
    // is true when nonzero.
    return GetNamedTagAsInt(name, defaultValue ? 1 : 0) != 0;
}

float SoupHandle::GetNamedTagAsFloat(const Zel::PString& name, float defaultValue) const
{
    const RawDataRef value = ConvertedTag(name, SoupTypeFloat);
    if (!value || value->Size() != 4)
        return defaultValue;
    float result;
    // The bytes are copied as stored, in host order, unlike integers, which go through
    // LoadSoupWord.
    std::memcpy(&result, value->Data(), 4);
    return result;
}

KUID SoupHandle::GetNamedTagAsKUID(const Zel::PString& name, const KUID& defaultValue) const
{
    const RawDataRef value = ConvertedTag(name, SoupTypeKUID);
    if (!value || value->Size() != 8)
        return defaultValue;
    return KUID::Unpack(LoadSoupWord(value->Data()), LoadSoupWord(value->Data() + 4));
}

bool SoupHandle::GetCameraList(FloatArray& out) const
{
    out.Clear();
    static const Zel::PString camera("camera");
    const RawDataRef values = ConvertedTag(camera, SoupTypeFloat);
    if (!values)
        return false;
    // Bytes short of a whole float are dropped. The result is true only when at least one value
    // was read.
    const int32_t count = values->Size() / 4;
    for (int32_t i = 0; i < count; ++i) {
        float value;
        std::memcpy(&value, values->Data() + 4 * i, 4);
        out.Add(value);
    }
    return count > 0;
}

Zel::PString SoupHandle::MakeUniqueTagName() const
{
    // A TDBContainerTag answers directly. Any other root, or none, is probed with "0", "1", and so
    // on until a name is free; an empty handle gets "0".
    if (const auto* container = dynamic_cast<const TDBContainerTag*>(root_.Get()))
        return Zel::PString(std::to_string(container->FirstNumberNotHeld()));
    for (int32_t number = 0;; ++number) {
        Zel::PString name(std::to_string(number));
        if (!HasNamedTag(name))
            return name;
    }
}

ACSChunk* SoupHandle::WritableRoot()
{
    EnsureContainer();
    return root_.Get();
}

void SoupHandle::AddNamedTagBlock(const Zel::PString& name, int32_t type, RawDataRef block)
{
    ACSChunk* root = WritableRoot();
    // Adds without removing a tag of the same name, so duplicates can arise; the Set forms remove
    // first.
    root->AddNamedTag(name, root->CreateDataTag(type, std::move(block)));
}

void SoupHandle::SetNamedTagBlock(const Zel::PString& name, int32_t type, RawDataRef block)
{
    WritableRoot()->RemoveNamedTag(name);
    AddNamedTagBlock(name, type, std::move(block));
}

void SoupHandle::SetNamedTag(const Zel::PString& name, const char* text)
{
    // An empty or null text stores a text tag with a null block.
    SetNamedTagBlock(name, SoupTypeText, TextBlock(text));
}

void SoupHandle::AddNamedTag(const Zel::PString& name, const char* text)
{
    AddNamedTagBlock(name, SoupTypeText, TextBlock(text));
}

void SoupHandle::SetNamedTagInt(const Zel::PString& name, int32_t value)
{
    uint8_t bytes[4];
    StoreSoupWord(bytes, uint32_t(value));
    SetNamedTagBlock(name, SoupTypeInt, ACSRawDataCore::Copy(bytes, 4));
}

void SoupHandle::SetNamedTagBool(const Zel::PString& name, bool flag)
{
    SetNamedTagInt(name, flag ? 1 : 0);
}

void SoupHandle::SetNamedTagFloat(const Zel::PString& name, float value)
{
    SetNamedTagBlock(name, SoupTypeFloat, ACSRawDataCore::Copy(&value, 4));
}

void SoupHandle::SetNamedTagFloatList(const Zel::PString& name, const FloatArray& values)
{
    // An empty list removes the tag instead of storing an empty float block.
    if (values.IsEmpty()) {
        RemoveNamedTag(name);
        return;
    }
    SetNamedTagBlock(name, SoupTypeFloat, ACSRawDataCore::Copy(values.Data(), values.Count() * 4));
}

void SoupHandle::SetNamedTagKUID(const Zel::PString& name, const KUID& id)
{
    SetNamedTagBlock(name, SoupTypeKUID, KUIDBlock(id));
}

void SoupHandle::AddNamedTagKUID(const Zel::PString& name, const KUID& id)
{
    AddNamedTagBlock(name, SoupTypeKUID, KUIDBlock(id));
}

void SoupHandle::SetNamedTagEmpty(const Zel::PString& name)
{
    SetNamedTagBlock(name, SoupTypeNone, nullptr);
}

void SoupHandle::SetNamedSoup(const Zel::PString& name, SoupHandle& other)
{
    ACSChunk* root = WritableRoot();
    other.EnsureContainer();
    // Refuses to attach a tree that already holds this handle's root, which would make the root
    // its own descendant. The call then changes nothing, not even the old tag of that name.
    if (TreeHolds(other.root_, root))
        return;
    root->RemoveNamedTag(name);
    root->AddNamedTag(name, other.root_);
}

void SoupHandle::AddNamedSoup(const Zel::PString& name, SoupHandle& other)
{
    ACSChunk* root = WritableRoot();
    other.EnsureContainer();
    // Same guard as SetNamedSoup, but an existing tag of that name stays.
    if (!TreeHolds(other.root_, root))
        root->AddNamedTag(name, other.root_);
}

void SoupHandle::RemoveNamedTag(const Zel::PString& name)
{
    // An empty handle has nothing to remove, and no container is created.
    if (root_)
        root_->RemoveNamedTag(name);
}

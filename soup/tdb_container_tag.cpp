// The in-memory container and value tags of a soup.
#include "soup/tdb_container_tag.h"

#include <algorithm>
#include <cstring>

#include "soup/acs_raw_data.h"

namespace {

// strcmp's order over the names' bytes, unsigned, shorter first on a common prefix.
bool NameLess(const Zel::PString& a, const Zel::PString& b)
{
    // Compares the shared prefix with memcmp, then lets length decide: for "ab" against "abc" the
    // two bytes match, so 2 < 3 makes "ab" first.
    const size_t lengthA = a.Length();
    const size_t lengthB = b.Length();
    const int order = std::memcmp(a.c_str(), b.c_str(), std::min(lengthA, lengthB));
    if (order != 0)
        return order < 0;
    return lengthA < lengthB;
}

// The number a name spells as "%d" prints it, when that is at most `limit`;
// -1 for any other name ("01", "+1", "1 ", letters).
int64_t NumberNamed(const Zel::PString& name, size_t limit)
{
    const std::string_view text = name.View();
    // Ten digits at most keeps the value below 10^10, so the int64 sum cannot overflow; a leading
    // zero is refused because "%d" never prints one.
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0'))
        return -1;
    int64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number <= int64_t(limit) ? number : -1;
}

}  // namespace

int32_t TDBContainerTag::FirstNumberNotHeld() const
{
    // One pass over the names: asking for "0", "1", ... in turn would cost a
    // pass per number tried. n tags hold at most n numbers, so the answer is
    // at most n.
    const size_t count = entries_.size();
    enum : uint8_t { NotSeen, Absent, Present };
    // There are count+1 slots, but at most count of them can be Present, so the scan below always
    // stops inside the vector.
    std::vector<uint8_t> first(count + 1, NotSeen);
    for (const Entry& entry : entries_) {
        const int64_t number = NumberNamed(entry.name, count);
        // Only the first tag of a number counts, since a look-up by name finds that one. For names
        // "1", "0" (absent chunk), "0", slot 0 is Absent, so the answer is 0.
        if (number >= 0 && first[size_t(number)] == NotSeen)
            first[size_t(number)] = IsAbsentChunk(entry.chunk) ? Absent : Present;
    }
    size_t number = 0;
    while (first[number] == Present)
        ++number;
    return int32_t(number);
}

int32_t TDBContainerTag::FindName(const Zel::PString& name) const
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].name == name)
            return int32_t(i);
    }
    return -1;
}

int32_t TDBContainerTag::FindChunk(const ACSChunk* chunk) const
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].chunk.Get() == chunk)
            return int32_t(i);
    }
    return -1;
}

// Hands back the stored chunk itself, so changes made through it change this container.
ChunkRef TDBContainerTag::GetNamedTag(const Zel::PString& name)
{
    return GetNamedTagConst(name);
}

ChunkRef TDBContainerTag::GetNamedTagConst(const Zel::PString& name) const
{
    const int32_t at = FindName(name);
    if (at < 0)
        return GetNullChunk();
    return entries_[size_t(at)].chunk;
}

int32_t TDBContainerTag::CountTags() const
{
    return int32_t(entries_.size());
}

bool TDBContainerTag::GetIndexedTag(int32_t index, Zel::PString& name, ChunkRef& chunk) const
{
    // Out of range defers to the base class rather than failing here.
    if (index < 0 || size_t(index) >= entries_.size())
        return ACSChunk::GetIndexedTag(index, name, chunk);
    name = entries_[size_t(index)].name;
    chunk = entries_[size_t(index)].chunk;
    return true;
}

void TDBContainerTag::SortTags()
{
    if (entries_.size() < 2)
        return;
    // A stable sort keeps tags of one name in order, so the one FindName returns stays the same
    // after sorting.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return NameLess(a.name, b.name); });
}

void TDBContainerTag::SwapTags(ChunkRef a, ChunkRef b)
{
    const int32_t atA = FindChunk(a.Get());
    const int32_t atB = FindChunk(b.Get());
    // Only the chunks move; each name stays at its position, so two names exchange values.
    if (atA < 0 || atB < 0 || atA == atB)
        return;
    std::swap(entries_[size_t(atA)].chunk, entries_[size_t(atB)].chunk);
}

void TDBContainerTag::AddNamedTag(const Zel::PString& name, ChunkRef chunk)
{
    // Empty references and the shared null chunk are never stored.
    if (!chunk || chunk.Get() == NullChunk())
        return;
    // No duplicate check; the setters remove the old tag first.
    entries_.push_back(Entry{name, std::move(chunk)});
}

void TDBContainerTag::RemoveTag(ChunkRef chunk)
{
    const int32_t at = FindChunk(chunk.Get());
    if (at >= 0)
        entries_.erase(entries_.begin() + at);
}

void TDBContainerTag::RemoveNamedTag(const Zel::PString& name)
{
    const int32_t at = FindName(name);
    // Only the first tag of the name goes; a later one of that name becomes the one look-ups find.
    if (at >= 0)
        entries_.erase(entries_.begin() + at);
}

ChunkRef TDBContainerTag::CreateDataTag(int32_t type, RawDataRef block)
{
    // A container ignores the block it is given.
    if (type == SoupTypeContainer)
        return ChunkRef::Adopt(new TDBContainerTag());
    return ChunkRef::Adopt(new TDBDataTag(type, std::move(block)));
}

void TDBDataTag::SetData(int32_t type, RawDataRef block)
{
    type_ = type;
    block_ = std::move(block);
}

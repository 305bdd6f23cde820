// The filter tree's leaf elements: string, bool, int and timestamp intervals, asset-id sets.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "foundation/streams/t_stream.h"
#include "assetdb/kad_filter_element.h"
#include "zel/string.h"

namespace {

const char* const StringKeyNames[] = {"asset-name", "category-list", "era-list", "keyword-list", "region-list"};

const char* const BoolKeyNames[] = {"local",
                                    "cargo-hub",
                                    "location-unknown",
                                    "locally-available",
                                    "up-to-date",
                                    "obsolete",
                                    "locally-modified",
                                    "valid-name",
                                    "open-for-edit",
                                    "in-archive",
                                    "locally-enabled",
                                    "has-missing-dependencies",
                                    "has-faulty-dependencies",
                                    "faulty",
                                    "from-hueshop",
                                    "builtin",
                                    "listing-privilege",
                                    "warnings",
                                    "has-script-source"};

const char* const IntKeyNames[] = {"local-rating", "author", "version"};
const char* const TimestampKeyNames[] = {"installation-timestamp", "modification-timestamp"};
const char* const AssetIDKeyNames[] = {"asset-id", "profile-map"};

template <size_t N>
Zel::PString KeyName(const char* const (&names)[N], int32_t index)
{
    // Both ends are checked because a key index read from the wire can be any int32; with the bool
    // names, index 3 gives "locally-available" while 19 or -1 gives "unknown".
    if (index < 0 || size_t(index) >= N)
        return Zel::PString("unknown");
    return Zel::PString(names[index]);
}

// "[" or "(", the two bounds, "]" or ")".
Zel::PString IntervalText(int32_t lower, int32_t upper, uint8_t lowerInclusive, uint8_t upperInclusive)
{
    // Two %d values take at most 11 characters each, so with the brackets and comma the text stays
    // under 25 characters.
    char text[64];
    // Bounds 5 and 10, lower inclusive and upper not, give "[5,10)".
    std::snprintf(text, sizeof text, "%s%d,%d%s", lowerInclusive ? "[" : "(", lower, upper, upperInclusive ? "]" : ")");
    return Zel::PString(text);
}

}  // namespace

KADFilterElementString::KADFilterElementString(int32_t keyIndex, const Zel::PString& value)
    : keyIndex_(keyIndex), value_(value)
{
    size_t length = value.Length();
    const char* text = value.c_str();
    // Only the asset-name key is unquoted: "\"Foo\"" (length 5) becomes "Foo" with exact match,
    // "\"\"" becomes an empty exact name, and a lone quote of length 1 is kept as it is.
    if (keyIndex == FilterStringAssetName && length > 1 && text[0] == '"' && text[length - 1] == '"') {
        value_ = Zel::PString(text + 1, length - 2);
        exactMatch_ = 1;
    }
}

Zel::PString KADFilterElementString::GetKeyName() const
{
    return KeyName(StringKeyNames, keyIndex_);
}

void KADFilterElementString::Write(TStream& stream) const
{
    stream.WriteInt32(keyIndex_);
    stream.WritePString(value_);
    stream.WriteUInt8(exactMatch_);
}

bool KADFilterElementString::Read(TStream& stream)
{
    // Read always reports success, so for this kind ReadFilterElement returns null only for the
    // element limit or an unknown type code.
    keyIndex_ = stream.ReadInt32(0);
    value_ = stream.ReadPString();
    exactMatch_ = stream.ReadUInt8(0);
    return true;
}

Zel::PString KADFilterElementBool::GetKeyName() const
{
    return KeyName(BoolKeyNames, keyIndex_);
}

Zel::PString KADFilterElementBool::GetValueText() const
{
    // A bool element carries no value on the wire, only its key, so its text is the same for every
    // key.
    return Zel::PString("true");
}

void KADFilterElementBool::Write(TStream& stream) const
{
    stream.WriteInt32(keyIndex_);
}

bool KADFilterElementBool::Read(TStream& stream)
{
    keyIndex_ = stream.ReadInt32(0);
    return true;
}

template <class Value>
Zel::PString KADFilterElementInterval<Value>::GetValueText() const
{
    // Going through uint64_t then uint32_t keeps the low 32 bits for both widths: a timestamp of
    // 0x100000005 shows as 5, and an int bound of 4294967295 shows as -1.
    return IntervalText(int32_t(uint32_t(uint64_t(lower_))), int32_t(uint32_t(uint64_t(upper_))), lowerInclusive_,
                        upperInclusive_);
}

template <class Value>
void KADFilterElementInterval<Value>::Write(TStream& stream) const
{
    stream.WriteInt32(keyIndex_);
    // The value width picks the wire fields: 4-byte unsigned bounds for int elements, 8-byte
    // signed for timestamps; Read must keep this same field order.
    if constexpr (sizeof(Value) == 4) {
        stream.WriteUInt32(lower_);
        stream.WriteUInt32(upper_);
    } else {
        stream.WriteInt64(lower_);
        stream.WriteInt64(upper_);
    }
    stream.WriteUInt8(lowerInclusive_);
    stream.WriteUInt8(upperInclusive_);
}

template <class Value>
bool KADFilterElementInterval<Value>::Read(TStream& stream)
{
    keyIndex_ = stream.ReadInt32(0);
    if constexpr (sizeof(Value) == 4) {
        lower_ = stream.ReadUInt32(0);
        upper_ = stream.ReadUInt32(0);
    } else {
        lower_ = stream.ReadInt64(0);
        upper_ = stream.ReadInt64(0);
    }
    lowerInclusive_ = stream.ReadUInt8(0);
    upperInclusive_ = stream.ReadUInt8(0);
    return true;
}

// The template's members are defined only in this file, so both element kinds need these
// instantiations to link.
template class KADFilterElementInterval<uint32_t>;
template class KADFilterElementInterval<int64_t>;

Zel::PString KADFilterElementInt::GetKeyName() const
{
    return KeyName(IntKeyNames, keyIndex_);
}

Zel::PString KADFilterElementTimestamp::GetKeyName() const
{
    return KeyName(TimestampKeyNames, keyIndex_);
}

Zel::PString KADFilterElementAssetID::GetKeyName() const
{
    return KeyName(AssetIDKeyNames, keyIndex_);
}

Zel::PString KADFilterElementAssetID::GetValueText() const
{
    // Each id is followed by a comma, so two ids give "(a,b,)" and an empty set gives "()".
    Zel::String text("(");
    for (const KUID& id : ids_) {
        text += id.ToTagString().c_str();
        text += ",";
    }
    text += ")";
    return Zel::PString(text.c_str());
}

void KADFilterElementAssetID::Write(TStream& stream) const
{
    stream.WriteInt32(keyIndex_);
    stream.WriteInt32(int32_t(ids_.size()));
    for (const KUID& id : ids_)
        stream.WriteKUID(id);
}

void KADFilterElementAssetID::Insert(const KUID& id)
{
    // The insertion point from lower_bound keeps ids_ sorted; an id already present is skipped, so
    // inserting it twice leaves one copy.
    auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (at == ids_.end() || id < *at)
        ids_.insert(at, id);
}

bool KADFilterElementAssetID::Contains(const KUID& id) const
{
    // binary_search gives a correct answer only while ids_ stays sorted, which Insert and Read
    // both maintain.
    return std::binary_search(ids_.begin(), ids_.end(), id);
}

bool KADFilterElementAssetID::Read(TStream& stream)
{
    keyIndex_ = stream.ReadInt32(0);
    // Swapping with an empty vector also releases the old capacity, which clear alone would keep.
    std::vector<KUID>().swap(ids_);
    int32_t count = stream.ReadInt32(0);
    // A count of zero or less, or a stream already failed, leaves an empty set and still succeeds.
    if (count <= 0 || stream.HasError())
        return true;
    // The count is not trusted: reading stops where the stream runs out, and
    // room is made only for the ids the stream can still hold.
    const int64_t left = stream.Size() - stream.Tell();
    // An id is 8 bytes on the wire.
    ids_.reserve(static_cast<std::size_t>(std::min<int64_t>(count, std::max<int64_t>(left, 0) / 8)));
    // The loop ends at the first id the stream cannot supply; ids read before that are kept.
    for (int32_t i = 0; i < count && !stream.HasError(); ++i) {
        KUID id = stream.ReadKUID();
        if (stream.HasError())
            break;
        ids_.push_back(id);
    }
    // Wire order and repeats are not relied on: sorting and removing duplicates restore the
    // invariant Contains and Insert depend on.
    std::sort(ids_.begin(), ids_.end());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
    return true;
}

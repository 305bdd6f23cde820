// The content signature (dsid): word checksum over file bytes, its combination over a files tree, the text form.
#include "soup/content_signature.h"

#include <cstdio>
#include <cstring>

#include "platform/mapped_file.h"
#include "soup/archive_names.h"
#include "soup/content_signature_steps.h"
#include "soup/soup_handle.h"

// Whole words step from a zero sum and the length counts only the bytes those words cover.
// Example: 10 bytes give count / 4 = 2 words and a length of 8.
Dsid Dsid::Compute(const void* bytes, size_t count)
{
    Dsid result;
    if (bytes == nullptr || count <= 4)
        return result;
    const uint32_t sum = DsidStepWords(0, static_cast<const uint8_t*>(bytes), count / 4);
    // A sum that lands on 0 is stored as 1, so a signature with a length never has checksum 0 and
    // Combine can tell it from an empty one.
    result.checksum = sum == 0 ? 1 : sum;
    result.length = uint32_t(count & ~size_t(3));
    return result;
}

// First finishes a word left partial by an earlier call, one byte at a time. Then it steps the
// caller's whole words directly and keeps the 0 to 3 trailing bytes for the next call. Example:
// pieces of 6 and 6 bytes step 1 word, keep 2, then finish word two and step word three, as
// Compute over 12 bytes would.
void DsidAccumulator::Add(const void* bytes, size_t count)
{
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    // Counts the trailing bytes too; Result rounds the total down.
    count_ += count;
    while (count > 0 && partialCount_ > 0) {
        partial_[partialCount_++] = *at++;
        --count;
        if (partialCount_ == 4) {
            sum_ = DsidStepWords(sum_, partial_, 1);
            partialCount_ = 0;
        }
    }
    // Only whole words step here, so word boundaries fall where Compute would put them over all
    // the pieces joined.
    sum_ = DsidStepWords(sum_, at, count / 4);
    at += count & ~size_t(3);
    count &= 3;
    for (; count > 0; --count)
        partial_[partialCount_++] = *at++;
}

Dsid DsidAccumulator::Result() const
{
    Dsid result;
    // Same rules as Compute on the total: 4 bytes or fewer give {0, 0}, and a trailing partial
    // word never counts.
    if (count_ <= 4)
        return result;
    result.checksum = sum_ == 0 ? 1 : sum_;
    result.length = uint32_t(count_ & ~uint64_t(3));
    return result;
}

Dsid Dsid::Combine(const Dsid& a, const Dsid& b)
{
    Dsid result;
    result.length = a.length + b.length;
    result.checksum = a.checksum + b.checksum;
    // Only a wrap-around makes 0 here; two empty signatures stay empty.
    if (result.checksum == 0 && (a.checksum != 0 || b.checksum != 0))
        result.checksum = 1;
    return result;
}

Zel::PString Dsid::Format() const
{
    char text[32];
    // A field of 2^31 or more prints negative: checksum 0x80000001 prints as -2147483647. Two
    // 11-character numbers, a colon and the zero fit in 32 bytes.
    snprintf(text, sizeof(text), "%d:%d", int32_t(length), int32_t(checksum));
    return Zel::PString(text);
}

Dsid ComputeFilesDsid(const SoupHandle& container)
{
    // Starts empty, so a folder without files adds {0, 0}.
    Dsid total;
    const int32_t count = container.CountTags();
    for (int32_t index = 0; index < count; ++index) {
        const Zel::PString name = container.GetIndexedTagName(index);
        const int32_t type = container.GetNamedTagType(name);
        if (type == SoupTypeContainer) {
            total = Dsid::Combine(total, ComputeFilesDsid(container.GetNamedSoup(name)));
        } else if (type == SoupTypeRaw) {
            const RawDataRef block = container.GetNamedTagBlock(name);
            // In pieces: a file's bytes read from a mapped archive go as
            // they are counted.
            DsidAccumulator sum;
            // A block without data leaves the accumulator empty, so that file adds {0, 0}. A
            // negative size is read as 0.
            if (BlockData(block) != nullptr)
                Platform::UseInPieces(BlockData(block), size_t(BlockSize(block) > 0 ? BlockSize(block) : 0),
                                      [&](const uint8_t* piece, size_t count) { sum.Add(piece, count); });
            total = Dsid::Combine(total, sum.Result());
        }
    }
    return total;
}

Dsid ComputeAssetDsid(const SoupHandle& entry)
{
    return ComputeFilesDsid(entry.GetNamedSoup(ArchiveNames().files));
}

void StoreAssetDsid(SoupHandle& entry)
{
    // SetNamedTag replaces any earlier "dsid" tag.
    entry.SetNamedTag(ArchiveNames().dsid, ComputeAssetDsid(entry).Format());
}

bool VerifyAssetDsid(const SoupHandle& entry)
{
    const Zel::PString stored = entry.GetNamedTag(ArchiveNames().dsid);
    const Zel::PString computed = ComputeAssetDsid(entry).Format();
    // Compares the formatted texts, so a stored value must match Format's exact form to pass.
    return stored.View() == computed.View();
}

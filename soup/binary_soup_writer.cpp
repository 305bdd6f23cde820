// Writing a soup in the "ACS$" binary form.
#include <cstring>
#include <vector>

#include "foundation/streams/t_stream.h"
#include "platform/mapped_file.h"
#include "soup/binary_soup.h"
#include "soup/binary_soup_entries.h"
#include "soup/soup_handle.h"

namespace {

// Names this long and longer do not fit the one length byte with their zero
// byte: the entry is left out with its value.
bool IsWrittenName(size_t nameLength)
{
    return nameLength + 1 <= 255;
}

// An entry's bytes besides its payload: size word, name length byte, the
// name and its zero byte (none for an empty name), file type byte.
uint64_t EntryOverhead(size_t nameLength)
{
    return 4 + 1 + (nameLength == 0 ? 0 : nameLength + 1) + 1;
}

uint64_t ContainerBodyLength(const ACSChunk& container);

uint64_t TagLength(const ACSChunk& chunk, const Zel::PString& name)
{
    const size_t nameLength = name.Length();
    if (!IsWrittenName(nameLength))
        return 0;
    const int32_t type = chunk.GetType();
    uint64_t payload = 0;
    if (type == SoupTypeContainer)
        payload = ContainerBodyLength(chunk);
    else if (type != SoupTypeNone && chunk.GetData() != nullptr && chunk.GetDataSize() > 0)
        payload = uint64_t(chunk.GetDataSize());
    return EntryOverhead(nameLength) + payload;
}

uint64_t ContainerBodyLength(const ACSChunk& container)
{
    uint64_t length = 0;
    const int32_t count = container.CountTags();
    for (int32_t i = 0; i < count; ++i) {
        Zel::PString name;
        ChunkRef chunk;
        if (container.GetIndexedTag(i, name, chunk))
            length += TagLength(*chunk, name);
    }
    return length;
}

// Entries are gathered in memory, where each entry's size is patched once
// its payload is known, and reach the stream a few MB at a time; a large
// value goes to the stream from where it lies, in pieces. A size whose bytes
// have already gone is patched in the stream. So a soup of any size is
// written with a few MB in hand, and a payload read from a mapped file keeps
// one piece of it resident.
class BinarySoupWriter {
public:
    explicit BinarySoupWriter(TStream& stream) : stream_(stream), streamStart_(stream.Tell()) {}

    void Container(const ACSChunk& container)
    {
        const int32_t count = container.CountTags();
        for (int32_t i = 0; i < count; ++i) {
            Zel::PString name;
            ChunkRef chunk;
            if (container.GetIndexedTag(i, name, chunk))
                Tag(*chunk, name);
        }
    }

    void Tag(const ACSChunk& chunk, const Zel::PString& name)
    {
        const size_t nameLength = name.Length();
        if (!IsWrittenName(nameLength))
            return;
        const uint64_t sizeField = Offset();
        Word(0);
        // An empty name is written with length 0 and no zero byte.
        if (nameLength == 0) {
            bytes_.push_back(0);
        } else {
            bytes_.push_back(uint8_t(nameLength + 1));
            Append(name.c_str(), nameLength + 1);
        }
        const int32_t type = chunk.GetType();
        bytes_.push_back(FileType(type));
        if (type == SoupTypeContainer)
            Container(chunk);
        else if (type != SoupTypeNone)
            Append(chunk.GetData(), size_t(chunk.GetDataSize()));
        PatchWord(sizeField, uint32_t(Offset() - sizeField - 4));
    }

    void Word(uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.push_back(uint8_t(value >> shift));
    }

    // `at` counts from the writer's first byte.
    void PatchWord(uint64_t at, uint32_t value)
    {
        if (at < flushed_) {
            stream_.WriteUInt32At(streamStart_ + int64_t(at), value);
            return;
        }
        for (int i = 0; i < 4; ++i)
            bytes_[size_t(at - flushed_) + size_t(i)] = uint8_t(value >> (8 * i));
    }

    void Append(const void* data, size_t length)
    {
        if (data == nullptr || length == 0)
            return;
        const uint8_t* from = static_cast<const uint8_t*>(data);
        if (length >= kDirectValue) {
            Flush();
            Platform::UseInPieces(from, length,
                                  [&](const uint8_t* piece, size_t count) { stream_.Write(piece, int64_t(count)); });
            flushed_ += length;
            return;
        }
        bytes_.insert(bytes_.end(), from, from + length);
        if (bytes_.size() >= kGathered)
            Flush();
    }

    // Bytes written so far, gathered or gone.
    uint64_t Offset() const { return flushed_ + bytes_.size(); }

    void Flush()
    {
        if (bytes_.empty())
            return;
        stream_.Write(bytes_.data(), int64_t(bytes_.size()));
        flushed_ += bytes_.size();
        bytes_.clear();
    }

private:
    static constexpr size_t kDirectValue = size_t(1) << 20;
    static constexpr size_t kGathered = size_t(4) << 20;

    static uint8_t FileType(int32_t type)
    {
        switch (type) {
        case SoupTypeNone:
            return BinaryTypeNone;
        case SoupTypeContainer:
            return BinaryTypeContainer;
        case SoupTypeRaw:
            return BinaryTypeRaw;
        case SoupTypeFloat:
            return BinaryTypeFloat;
        case SoupTypeText:
        case SoupTypeText2:
            return BinaryTypeText;
        case SoupTypeInt:
            return BinaryTypeInt;
        case SoupTypeKUID:
            return BinaryTypeKUID;
        default:
            return BinaryTypeNone;
        }
    }

    TStream& stream_;
    const int64_t streamStart_;
    uint64_t flushed_ = 0;
    std::vector<uint8_t> bytes_;
};

}  // namespace

void WriteBinarySoup(TStream& stream, const SoupHandle& soup)
{
    BinarySoupWriter writer(stream);
    writer.Word(kBinarySoupMagic);
    writer.Word(kBinarySoupVersion);
    writer.Word(0);
    writer.Word(0);
    if (soup.Root())
        writer.Container(*soup.Root());
    writer.PatchWord(12, uint32_t(writer.Offset() - kBinarySoupHeaderSize));
    writer.Flush();
}

uint64_t BinarySoupBodyLength(const SoupHandle& soup)
{
    return soup.Root() ? ContainerBodyLength(*soup.Root()) : 0;
}

uint64_t BinaryTagLength(const ChunkRef& chunk, const Zel::PString& name)
{
    return chunk ? TagLength(*chunk, name) : 0;
}

void WriteBinaryContainer(const ChunkRef& container, TStream& stream)
{
    if (!container)
        return;
    BinarySoupWriter writer(stream);
    writer.Container(*container);
    writer.Flush();
}

void WriteBinaryTag(const ChunkRef& chunk, const Zel::PString& name, TStream& stream)
{
    if (!chunk)
        return;
    BinarySoupWriter writer(stream);
    writer.Tag(*chunk, name);
    writer.Flush();
}

// Loading an "ACS$" binary soup file, and the overlay of changes kept beside its bytes.
#include "soup/tdb_binary_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "foundation/streams/t_file.h"
#include "foundation/streams/t_stream.h"
#include "soup/binary_soup_entries.h"

namespace {

// Bodies this large come from pages of their own (the daemon keeps large
// blocks out of the allocator's pools), fresh and unmapped.
constexpr size_t kPrefaultedBody = size_t(1) << 20;

// The body is 16-byte aligned: file type 12 counts its padding from there.
// A large body's pages are made present in one call before the read fills
// them: faulting them in one by one as the read reaches them cost a third
// of an archive install's processor time.
uint8_t* AllocateBody(uint32_t length)
{
    const size_t rounded = (size_t(length) + 15) / 16 * 16;
    auto* body = static_cast<uint8_t*>(std::aligned_alloc(16, rounded == 0 ? 16 : rounded));
    if (body != nullptr && rounded >= kPrefaultedBody) {
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t first = (uintptr_t(body) + page - 1) / page * page;
        const uintptr_t end = (uintptr_t(body) + rounded) / page * page;
        // Only a saving: an older kernel without it faults the pages as before.
        if (end > first)
            madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    }
    return body;
}

// The file under the stream when the body can be mapped from it: a file
// stream whose body starts 16-byte aligned in the file (file type 12 counts
// its padding from the body's start); -1 otherwise.
int MappableDescriptor(TStream& stream, int64_t bodyAt)
{
    auto* file = dynamic_cast<TFile*>(&stream);
    if (file == nullptr || file->File() == nullptr || bodyAt < 0 || bodyAt % 16 != 0)
        return -1;
    return file->File()->Handle();
}

}  // namespace

TDBBinaryFile::~TDBBinaryFile()
{
    added_.clear();
    removed_.clear();
    FreeBody();
}

void TDBBinaryFile::FreeBody()
{
    if (mapped_.Data() != nullptr)
        mapped_.Unmap();
    else
        std::free(const_cast<uint8_t*>(body_));
    body_ = nullptr;
    bodyLength_ = 0;
}

bool TDBBinaryFile::Read(TStream& stream)
{
    FreeBody();
    added_.clear();
    removed_.clear();
    edited_ = false;
    ++generation_;

    const uint32_t magic = stream.ReadUInt32(0);
    version_ = int32_t(stream.ReadUInt32(0xFFFFFFFFu));
    stream.ReadUInt32(0);  // reserved
    const uint32_t length = stream.ReadUInt32(0);
    if (magic != kBinarySoupMagic)
        return false;
    if (length == 0)
        return true;
    // The allocation is bounded by what the stream really holds, never by
    // the header word alone.
    const int64_t available = stream.Size() - stream.Tell();
    if (length > 0x7FFFFFFFu || int64_t(length) > available)
        return false;
    const int64_t bodyAt = stream.Tell();
    const int descriptor = length >= kPrefaultedBody ? MappableDescriptor(stream, bodyAt) : -1;
    if (descriptor >= 0 && mapped_.Map(descriptor, uint64_t(bodyAt), length)) {
        stream.MoveTo(bodyAt + int64_t(length));
        // The check reads every entry's head; pages it read go as it moves on.
        if (!CheckBinarySoupEntries(mapped_.Data(), 0, length) || mapped_.CutShort()) {
            mapped_.Unmap();
            return true;
        }
        body_ = mapped_.Data();
        bodyLength_ = int32_t(length);
        return true;
    }
    uint8_t* body = AllocateBody(length);
    if (body == nullptr)
        return false;
    if (stream.Read(body, length) != int64_t(length) || !CheckBinarySoupEntries(body, 0, length)) {
        std::free(body);
        return true;
    }
    body_ = body;
    bodyLength_ = int32_t(length);
    return true;
}

ChunkRef TDBBinaryFile::GetRoot()
{
    if (body_ == nullptr || (version_ != 0 && version_ != 1))
        return ACSChunk::GetNullChunk();
    return ChunkRef::Adopt(
        new TDBBinarySoup(ReferenceCountMPPtr<TDBBinaryFile>::Share(this), 0, uint32_t(bodyLength_)));
}

bool TDBBinaryFile::IsRemoved(uint32_t entry, uint32_t container) const
{
    return edited_ && removed_.count(EntryKey(entry, container)) != 0;
}

void TDBBinaryFile::MarkRemoved(uint32_t entry, uint32_t container)
{
    removed_.insert(EntryKey(entry, container));
    NoteChange();
}

const std::vector<TDBBinaryFile::AddedTag>* TDBBinaryFile::AddedTags(uint32_t container) const
{
    if (!edited_)
        return nullptr;
    const auto found = added_.find(container);
    if (found == added_.end() || found->second.empty())
        return nullptr;
    return &found->second;
}

std::vector<TDBBinaryFile::AddedTag>& TDBBinaryFile::AddedTagsForChange(uint32_t container)
{
    return added_[container];
}

void TDBBinaryFile::NoteChange()
{
    edited_ = true;
    ++generation_;
}

// Engine memory file: whole-file load and bounded little-endian reads.
#include "zel/memory_file.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "zel/file.h"
#include "zel/jirf.h"

namespace Zel {

MemoryFile::MemoryFile(MemoryFile&& other) noexcept
{
    *this = std::move(other);
}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept
{
    // Without this, moving into itself would end with other.Close() wiping the data just kept.
    if (this == &other)
        return *this;
    data_ = std::move(other.data_);
    size_ = other.size_;
    position_ = other.position_;
    name_ = std::move(other.name_);
    // Close empties the data, size and position of the source but keeps its name, so the name is
    // cleared separately.
    other.Close();
    other.name_.clear();
    return *this;
}

int MemoryFile::Open(const char* path)
{
    // Closing first means a failed open leaves the file empty, not holding its old contents.
    Close();
    File file;
    int result = file.Open(path, File::ModeRead);
    if (result != 0)
        return result;
    return Open(file);
}

int MemoryFile::Open(File& file)
{
    Close();
    int64_t size = file.Size();
    if (size < 0)
        return EIO;
    // One extra byte keeps the buffer non-null even for an empty file. With nothrow, a failed
    // allocation returns ENOMEM instead of throwing.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 1]);
    if (!bytes)
        return ENOMEM;
    // A short read returns EIO, the unique_ptr frees the buffer, and the memory file stays closed.
    if (size > 0 && file.Read(bytes.get(), size) != size)
        return EIO;
    data_ = std::move(bytes);
    size_ = static_cast<size_t>(size);
    name_ = file.Name();
    return 0;
}

void MemoryFile::Open(std::vector<uint8_t> bytes, const std::string& name)
{
    Close();
    // This overload uses plain new, so a failed allocation throws instead of returning an error.
    data_.reset(new uint8_t[bytes.size() + 1]);
    if (!bytes.empty())
        memcpy(data_.get(), bytes.data(), bytes.size());
    size_ = bytes.size();
    name_ = name;
}

void MemoryFile::Close()
{
    data_.reset();
    size_ = 0;
    position_ = 0;
}

void MemoryFile::SetPosition(int64_t position)
{
    // For example, with a size of 100 a position of 150 becomes 100 and -5 becomes 0.
    if (position < 0)
        position = 0;
    // Past the end too: a chunk whose stated size runs beyond a file cut
    // short would otherwise leave the position beyond the data, and the
    // content-end check would take the cut file for a whole one.
    if (static_cast<uint64_t>(position) > size_)
        position = static_cast<int64_t>(size_);
    position_ = static_cast<size_t>(position);
}

bool MemoryFile::Read(uint32_t& value)
{
    return JIRFReadWord(data_.get(), size_, position_, value);
}

bool MemoryFile::Read(int32_t& value)
{
    uint32_t word = 0;
    if (!Read(word))
        return false;
    // The same 32 bits are reinterpreted as signed, so 0xFFFFFFFF reads as -1.
    value = static_cast<int32_t>(word);
    return true;
}

bool MemoryFile::Read(float& value)
{
    uint32_t word = 0;
    if (!Read(word))
        return false;
    // Copying the bits, not converting the value, gives the float whose pattern the word holds.
    memcpy(&value, &word, 4);
    return true;
}

bool MemoryFile::ReadBytes(void* destination, size_t count)
{
    // The bound is checked before anything is copied, so a failed read leaves both the position
    // and the destination untouched.
    if (count > Left())
        return false;
    if (count > 0)
        memcpy(destination, data_.get() + position_, count);
    position_ += count;
    return true;
}

bool MemoryFile::Skip(size_t count)
{
    if (count > Left())
        return false;
    position_ += count;
    return true;
}

}  // namespace Zel

// Read-only views of a file's bytes mapped into memory, kept safe when the file is cut short under them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace Platform {

// A private, read-only mapping of a range of a file. Its pages are read from
// the file as they are touched and can be given back once read
// (ReleaseMappedPages), so a view of a file of any size costs the memory of
// the pages in use only. When the file is cut shorter than the range while
// it is mapped, the pages beyond its new end read as zeros instead of ending
// the process with SIGBUS, and CutShort() tells it: whoever read from the
// view must not trust what it read.
class MappedFileRange {
public:
    MappedFileRange() = default;
    ~MappedFileRange();
    MappedFileRange(const MappedFileRange&) = delete;
    MappedFileRange& operator=(const MappedFileRange&) = delete;

    // Maps `length` bytes (> 0) from `offset` of the descriptor, which may be
    // closed afterwards. False (nothing mapped) when the file system cannot
    // map it or too many ranges are mapped at once; the caller then reads
    // the bytes instead.
    bool Map(int descriptor, uint64_t offset, size_t length);
    // The first byte of the range; null when nothing is mapped.
    const uint8_t* Data() const { return data_; }
    size_t Length() const { return length_; }
    // True once a page beyond the file's end was read (as zeros), or once
    // the file no longer reaches the range's end: bytes handed to the
    // system from there (a write from the view) were lost too.
    bool CutShort() const;
    // True once the file no longer is what was mapped: its size, change or
    // modification time differ from those it had then. A file rewritten in
    // place at the same size gives new bytes to pages read after the
    // rewrite (given-back pages are read again), so two reads of one range
    // may see two versions; nothing read from the view can be trusted.
    bool FileChanged() const;
    void Unmap();

private:
    void* base_ = nullptr;
    size_t mappedLength_ = 0;
    const uint8_t* data_ = nullptr;
    size_t length_ = 0;
    int slot_ = -1;
    // The file, kept open to tell its size; where the range ends in it.
    int descriptor_ = -1;
    uint64_t rangeEnd_ = 0;
    // The file as it was mapped (FileChanged).
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        int64_t changed = 0;   // change time, ns
        int64_t modified = 0;  // modification time, ns
        bool operator==(const Identity&) const = default;
    } identity_;
    static bool IdentityOf(int descriptor, Identity& out);
};

// Tells that [bytes, bytes + count) has been read and its pages may go when
// they belong to a mapped file range (a no-op for any other memory): the
// pages wholly inside a large piece go at once, and after every few tens of
// MB so told the whole range's resident pages go, taking with them the
// pages of small pieces and of what was read between them. The bytes stay
// readable: they are read from the file again when touched.
void ReleaseMappedPages(const void* bytes, size_t count);

// Whether the address lies in a mapped file range; when it does, the page
// is replaced by zeros and the range marked cut short. For a fault handler
// that has its own reasons to see SIGBUS first. Async-signal-safe.
bool AbsorbMappedFileFault(const void* address);

}  // namespace Platform

namespace Platform {

// Hands [bytes, bytes + count) to `use` in pieces of at most `piece` bytes,
// giving each piece's pages back once used when they are a mapped file's,
// so reading a payload of any size keeps one piece resident.
template <class Use>
void UseInPieces(const uint8_t* bytes, size_t count, Use use, size_t piece = size_t(8) << 20)
{
    for (size_t done = 0; done < count;) {
        const size_t step = count - done < piece ? count - done : piece;
        use(bytes + done, step);
        ReleaseMappedPages(bytes + done, step);
        done += step;
    }
}

}  // namespace Platform

// Read-only file mappings: the range registry, the SIGBUS absorber and the page release.
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace Platform {

namespace {

// The ranges the fault handler knows. A fixed table read with atomics only:
// the handler may run on any thread, at any moment, and must not lock.
constexpr int kSlots = 256;

struct Slot {
    std::atomic<uintptr_t> start{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> cut{false};
    // Bytes told read since the range's resident pages last went.
    std::atomic<uint64_t> read{0};
};

// A piece this large gives its own pages back at once.
constexpr size_t kLargePiece = size_t(1) << 20;
// After this many bytes told read, the whole range's pages go.
constexpr uint64_t kResidentLimit = uint64_t(32) << 20;

Slot slots[kSlots];
std::mutex slotLock;
struct sigaction previousAction;
std::once_flag handlerOnce;

uintptr_t PageSize()
{
    static const uintptr_t size = uintptr_t(sysconf(_SC_PAGESIZE));
    return size;
}

void ChainToPrevious(int signalNumber, siginfo_t* info, void* context)
{
    if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
        previousAction.sa_sigaction(signalNumber, info, context);
        return;
    }
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN &&
        previousAction.sa_handler != nullptr) {
        previousAction.sa_handler(signalNumber);
        return;
    }
    // Returning re-runs the faulting access, which the default action ends.
    signal(signalNumber, SIG_DFL);
    if (info == nullptr || info->si_code <= 0)
        raise(signalNumber);
}

void BusHandler(int signalNumber, siginfo_t* info, void* context)
{
    if (info != nullptr && info->si_code > 0 && AbsorbMappedFileFault(info->si_addr))
        return;
    ChainToPrevious(signalNumber, info, context);
}

void InstallBusHandler()
{
    std::call_once(handlerOnce, [] {
        struct sigaction action {};
        action.sa_sigaction = BusHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previousAction);
    });
}

int TakeSlot(uintptr_t start, uintptr_t end)
{
    std::lock_guard<std::mutex> guard(slotLock);
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i].end.load() != 0)
            continue;
        slots[i].cut.store(false);
        slots[i].read.store(0);
        slots[i].start.store(start);
        slots[i].end.store(end);
        return i;
    }
    return -1;
}

}  // namespace

MappedFileRange::~MappedFileRange()
{
    Unmap();
}

bool MappedFileRange::Map(int descriptor, uint64_t offset, size_t length)
{
    Unmap();
    if (descriptor < 0 || length == 0)
        return false;
    InstallBusHandler();
    const uint64_t page = PageSize();
    const uint64_t first = offset / page * page;
    const size_t lead = size_t(offset - first);
    const size_t mapped = lead + length;
    void* base = mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE, descriptor, off_t(first));
    if (base == MAP_FAILED)
        return false;
    const int slot = TakeSlot(uintptr_t(base), uintptr_t(base) + mapped);
    if (slot < 0) {
        munmap(base, mapped);
        return false;
    }
    base_ = base;
    mappedLength_ = mapped;
    data_ = static_cast<const uint8_t*>(base) + lead;
    length_ = length;
    slot_ = slot;
    descriptor_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    rangeEnd_ = offset + length;
    // Taken before any page is read: a change from here on is seen.
    if (descriptor_ < 0 || !IdentityOf(descriptor_, identity_)) {
        Unmap();
        return false;
    }
    return true;
}

bool MappedFileRange::IdentityOf(int descriptor, Identity& out)
{
    struct stat info {};
    if (fstat(descriptor, &info) != 0)
        return false;
    const auto ns = [](const timespec& at) { return int64_t(at.tv_sec) * 1000000000 + at.tv_nsec; };
    out = Identity{info.st_dev, info.st_ino, info.st_size, ns(info.st_ctim), ns(info.st_mtim)};
    return true;
}

bool MappedFileRange::FileChanged() const
{
    if (slot_ < 0)
        return false;
    Identity now;
    return !IdentityOf(descriptor_, now) || !(now == identity_);
}

bool MappedFileRange::CutShort() const
{
    if (slot_ < 0)
        return false;
    if (slots[slot_].cut.load())
        return true;
    struct stat info {};
    return descriptor_ >= 0 && fstat(descriptor_, &info) == 0 && uint64_t(info.st_size) < rangeEnd_;
}

void MappedFileRange::Unmap()
{
    if (base_ == nullptr)
        return;
    {
        // The end first: the fault handler, which cannot take the lock,
        // takes a slot with an end and no start for a free one.
        std::lock_guard<std::mutex> guard(slotLock);
        slots[slot_].end.store(0);
        slots[slot_].start.store(0);
    }
    munmap(base_, mappedLength_);
    if (descriptor_ >= 0)
        close(descriptor_);
    descriptor_ = -1;
    rangeEnd_ = 0;
    base_ = nullptr;
    mappedLength_ = 0;
    data_ = nullptr;
    length_ = 0;
    slot_ = -1;
}

void ReleaseMappedPages(const void* bytes, size_t count)
{
    const uintptr_t from = uintptr_t(bytes);
    const uintptr_t to = from + count;
    // Under the lock: a slot another thread frees or takes meanwhile would
    // otherwise pair one range's start with another's end, and the pages
    // dropped below could be anything of this process's.
    std::lock_guard<std::mutex> guard(slotLock);
    for (Slot& slot : slots) {
        const uintptr_t end = slot.end.load(std::memory_order_relaxed);
        const uintptr_t start = slot.start.load(std::memory_order_relaxed);
        if (end == 0 || from < start || to > end)
            continue;
        // The pages are the file's, never written: dropping them loses
        // nothing, and touching them again reads them back. Other threads
        // reading the range meanwhile simply read them back.
        const uintptr_t page = PageSize();
        if (slot.read.fetch_add(count) + count >= kResidentLimit) {
            slot.read.store(0);
            madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
            return;
        }
        const uintptr_t first = (from + page - 1) / page * page;
        const uintptr_t last = to / page * page;
        if (count >= kLargePiece && last > first)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
        return;
    }
}

bool AbsorbMappedFileFault(const void* address)
{
    const uintptr_t at = uintptr_t(address);
    for (Slot& slot : slots) {
        const uintptr_t end = slot.end.load();
        const uintptr_t start = slot.start.load();
        if (end == 0 || start == 0 || at < start || at >= end)
            continue;
        const uintptr_t page = at / PageSize() * PageSize();
        void* zeros =
            mmap(reinterpret_cast<void*>(page), PageSize(), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED)
            return false;
        slot.cut.store(true);
        return true;
    }
    return false;
}

}  // namespace Platform

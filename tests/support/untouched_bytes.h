// A large range of readable bytes that costs no memory while nothing reads it: sizes near a format's limits.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace KorvelTest {

// Anonymous pages reserved without backing; reading them would see zeros,
// but a test that only counts sizes never does. Empty (Data() null) when
// the system refuses the mapping.
class UntouchedBytes {
public:
    explicit UntouchedBytes(size_t size) : size_(size)
    {
        void* at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data_ = at == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(at);
    }
    ~UntouchedBytes()
    {
        if (data_ != nullptr)
            munmap(const_cast<uint8_t*>(data_), size_);
    }
    UntouchedBytes(const UntouchedBytes&) = delete;
    UntouchedBytes& operator=(const UntouchedBytes&) = delete;

    const uint8_t* Data() const { return data_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_;
};

}  // namespace KorvelTest

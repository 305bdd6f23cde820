// KADNotification: one message the daemon sent outside a reply (progress, host question, async call, result lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TBuffer;

class KADNotification {
public:
    explicit KADNotification(int32_t type);
    ~KADNotification();
    KADNotification(const KADNotification&) = delete;
    KADNotification& operator=(const KADNotification&) = delete;

    // Stores the payload and rewinds the buffer over it.
    void SetPayload(const void* bytes, size_t count);
    int32_t GetType() const { return type; }
    TBuffer& GetBuffer() { return *buffer; }
    // The link it came on (the client's connection count when it was read):
    // an answer to it means nothing on any other link.
    void SetLink(uint64_t count) { link = count; }
    uint64_t GetLink() const { return link; }

private:
    int32_t type;
    uint64_t link = 0;
    std::unique_ptr<TBuffer> buffer;
};

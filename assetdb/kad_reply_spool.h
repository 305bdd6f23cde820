// A daemon reply kept in memory while it is small and moved to a file once it grows: where an exported asset comes in.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "foundation/streams/t_buffer.h"
#include "foundation/streams/t_file.h"

class SoupHandle;

// Takes the reply's bytes as they arrive (write only). Up to `inMemory`
// bytes stay in memory: an entry that small is read into memory by the
// soup reader in any case, and a file for it (made, written, closed and
// removed for every asset) cost more than the asset. Past that the bytes
// go to the file `openFile` opens (unnamed, where the caller wants the room
// taken), from which the soup is read mapped, a few pieces at a time.
class KADReplySpool : public TStream {
public:
    static constexpr int64_t DefaultInMemory = int64_t(1) << 20;

    explicit KADReplySpool(std::function<bool(TFile&)> openFile, int64_t inMemory = DefaultInMemory);

    // The reply as a binary soup, read into `soup` (ReadBinarySoupUnchecked).
    void ReadSoup(SoupHandle& soup);
    // The file could not be made or could not take the bytes.
    bool SpoolFailed() const { return failed; }
    // From any thread: the reply is no longer wanted, and no byte more of
    // it is kept.
    void Abandon() { abandoned.store(true); }

    void Reset() override;
    int64_t Tell() override { return written; }
    bool IsOpen() override { return true; }
    bool Eof() override { return true; }

protected:
    int64_t DoWrite(const void* bytes, int64_t count) override;
    int64_t RawRead(void*, int64_t) override { return 0; }
    int64_t DoSeek(int64_t offset, int origin) override;

private:
    std::function<bool(TFile&)> openFile;
    int64_t inMemory;
    int64_t written = 0;
    bool inFile = false;
    bool failed = false;
    std::atomic<bool> abandoned{false};
    TBuffer memory;
    TFile file;
};

// Keeping the trash within its size limit and the disk's free space: the oldest entries go first.
#pragma once

#include <cstdint>
#include <string>

class SoupHandle;

// "trash-limit-mb" of kaddaemon.cfg: megabytes the trash may hold; 0 (the
// default) is the larger of 1 GiB and twice the live store.
std::int64_t KADTrashLimitBytesFrom(const SoupHandle& config);

struct KADTrashTrimResult {
    int removed = 0;
    int failed = 0;
    std::uint64_t bytesLeft = 0;
};

// Removes whole trash entries, oldest first (by the later of the time in
// the name and the entry's own time), while the trash holds more than
// limitBytes or the disk under it has less free than minFreeBytes. Entries
// being copied in (".partial-") are left alone; links are never followed.
KADTrashTrimResult KADTrimTrash(const std::string& trashFolder, std::uint64_t limitBytes, std::uint64_t minFreeBytes);

// Bytes a tree takes on disk; links count as themselves.
std::uint64_t KADTreeBytes(const std::string& path);

// The daemon's trash keeper: told of each move into the trash, it trims the
// trash on a thread of its own, a moment later, so a burst of changes costs
// one pass. Until Start nothing is trimmed.
class KADTrashKeeper {
public:
    static KADTrashKeeper& Instance();
    // limitBytes 0: the larger of 1 GiB and twice the live store (the
    // committed and edit folders), measured again now and then.
    void Start(const std::string& userDataRoot, std::uint64_t limitBytes);
    void Stop();
    // Something went into the trash.
    void Grew();

private:
    KADTrashKeeper() = default;
    void Run();
    struct State;
    State* state = nullptr;
};

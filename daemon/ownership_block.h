// The daemon's side of the ownership block: one daemon per database, its port published.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "assetdb/protocol/kad_ipc_names.h"
#include "platform/lock_file.h"

class KADOwnershipBlock {
public:
    enum class ClaimResult { Owner, AnotherDaemonRuns, OwnerStillClosing, Failed };

    KADOwnershipBlock() = default;
    ~KADOwnershipBlock();
    KADOwnershipBlock(const KADOwnershipBlock&) = delete;
    KADOwnershipBlock& operator=(const KADOwnershipBlock&) = delete;

    // Takes the daemon's lock of the database and makes this process the
    // block's owner, unless another daemon holds the lock
    // (OwnerStillClosing: one that was closing and had not finished within
    // the wait). The lock is taken under the block's own lock and the block
    // written before that is let go, so whoever reads the block finds the
    // lock's holder named there. A block left behind by a daemon that died
    // (a port or closing word still set, its pid perhaps another process's
    // by now) is set up afresh: its lock is free.
    ClaimResult Claim(const std::string& databasePath);
    // After Failed: one line naming the file that could not be opened, why,
    // and what to do.
    const std::string& FailureLine() const { return failureLine; }
    // Clients read the port only once it is set, so it is written last,
    // after the listener is ready.
    void PublishPort(int port);
    // Keeps clients from joining while the daemon winds down.
    void BeginClosing();
    // Clears port, owner and closing word and gives up the keeper field,
    // then the lock.
    void Release();

    bool IsOwner() const { return owner; }

private:
    enum class Step { Taken, Wait, AnotherDaemon, Failed };
    Step TryTake(bool& closing);
    bool IsLiveDaemon(std::int32_t pid) const;
    template <class Change>
    void ChangeBlock(Change change);

    // The block's threads share one open file, whose flock does not keep
    // them apart.
    std::mutex blockMutex;
    Platform::LockFile blockFile;
    Platform::LockFile daemonLock;
    KADIpcNameSet names;
    std::string failureLine;
    std::int32_t ownPid = 0;
    bool owner = false;
};

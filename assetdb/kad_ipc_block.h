// The client's side of the daemon's cross-process ownership block (read the port, keep it tidy).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct KADIpcNameSet;

// One process's view of the block of one database. A process uses a single
// instance (the free functions below); tests build their own.
//
// The block is read whole when the block's lock is taken and written whole,
// when changed, as it is released; every accessor below takes it.
class KADIpcBlock {
public:
    KADIpcBlock();
    ~KADIpcBlock();
    KADIpcBlock(const KADIpcBlock&) = delete;
    KADIpcBlock& operator=(const KADIpcBlock&) = delete;

    // Joins or creates the block. False when the path does not end in
    // "assets.tdx" (any letter case), when the folder holding it does not
    // exist, when the block's files cannot be opened (FailureLine says why,
    // unless the database folder is not made yet), or when a live daemon
    // closes it. A block whose daemon's lock is free is stale: whatever
    // owner, port or closing word it still holds is cleared.
    bool Open(const std::string& databasePath);
    // The same for given files; with create false the block is not made.
    bool Open(const KADIpcNameSet& names, bool create);
    void Close();
    bool IsOpen() const;
    // Housekeeping: takes over keeping from a dead keeper, clears an owner
    // whose lock is free and dead requesters.
    void Idle();
    void InitBlock();
    void Lock();
    void Unlock();
    void ClaimKeeper();
    bool IsOwner() const;
    void ReleaseOwnership();
    // The daemon's port; 0 when no block is open or this process owns it.
    int32_t GetPort() const;
    // The daemon's process id; -1 when no block is open or none owns it.
    int32_t GetOwner() const;
    bool IsKeeper() const { return keeper; }
    // After a failed Open: one line that names the file that could not be
    // opened, why, and what to do; empty when nothing is wrong with them.
    const std::string& FailureLine() const { return failureLine; }

private:
    bool OwnerIsGone(int32_t owner) const;

    struct Objects;
    std::unique_ptr<Objects> objects;
    int32_t processId = 0;
    bool keeper = false;
    std::string failureLine;
};

// What the block of a database names at one look, the process's own block
// opened for it and closed again.
struct KADBlockDaemon {
    // False when the block could not be opened; `failureLine` then says
    // why, when a user can do something about it.
    bool opened = false;
    // The daemon's process id; -1 when none owns the block.
    int32_t owner = -1;
    // The port the daemon publishes; 0 until it serves.
    int32_t port = 0;
    std::string failureLine;
};
KADBlockDaemon IPCReadDaemon(const std::string& databasePath);

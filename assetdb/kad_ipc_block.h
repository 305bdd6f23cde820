// The client's side of the daemon's cross-process ownership block (read the port, keep it tidy).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct KADIpcNameSet;

// One process's view of the block of one database. A process uses a single
// instance (the free functions below); tests build their own.
class KADIpcBlock {
public:
    KADIpcBlock();
    ~KADIpcBlock();
    KADIpcBlock(const KADIpcBlock&) = delete;
    KADIpcBlock& operator=(const KADIpcBlock&) = delete;

    // Joins or creates the lock and the block. False when the path does not
    // end in "assets.tdx" (any letter case), when the folder holding it does
    // not exist, when the lock cannot be made, or when the block is closing.
    bool Open(const std::string& databasePath);
    // The same for the names of one place; with create false nothing is
    // made there, and names that are missing make Open fail.
    bool Open(const KADIpcNameSet& names, bool create);
    void Close();
    bool IsOpen() const;
    // Housekeeping: takes over keeping from a dead keeper, clears dead owners and requesters.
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
    // After a failed Open: the paths of the lock and block found under the
    // database's names that are not this user's alone (another user's, open
    // to others, or a link), joined by ", "; empty when none was.
    const std::string& RefusedNames() const { return refusedNames; }

private:
    struct Objects;
    std::unique_ptr<Objects> objects;
    int32_t processId = 0;
    bool keeper = false;
    std::string refusedNames;
};

// What the block of a database names at one look, the process's own block
// opened for it and closed again: in each place a daemon is looked for in
// (KADIpcNamesEachPlace), the first that publishes a port; else what the
// first place holds, made there when missing. Names in a later place that
// are not this user's alone are passed over: the first place serves.
struct KADBlockDaemon {
    // False when the block could not be opened; `refusedNames` then says
    // which of its files were not this user's alone.
    bool opened = false;
    // The daemon's process id; -1 when none owns the block.
    int32_t owner = -1;
    // The port the daemon publishes; 0 until it serves.
    int32_t port = 0;
    std::string refusedNames;
};
KADBlockDaemon IPCReadDaemon(const std::string& databasePath);

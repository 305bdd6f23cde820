// The daemon's side of the ownership block: one daemon per database, its port published.
#pragma once

#include <cstdint>
#include <string>

#include "assetdb/protocol/kad_ipc_names.h"
#include "platform/ipc.h"

class KADOwnershipBlock {
public:
    enum class ClaimResult { Owner, AnotherDaemonRuns, OwnerStillClosing, DatabaseOwned, Failed };

    KADOwnershipBlock() = default;
    ~KADOwnershipBlock();
    KADOwnershipBlock(const KADOwnershipBlock&) = delete;
    KADOwnershipBlock& operator=(const KADOwnershipBlock&) = delete;

    // Takes the database's own lock (DatabaseLockPath), then opens the lock
    // and the block of the database and makes this process the owner,
    // unless a live daemon already owns it (OwnerStillClosing: one that was
    // closing and had not finished within the wait; DatabaseOwned: the
    // database's lock stayed held by a daemon whose names are in a place
    // this process does not look in). A block left behind by a daemon that
    // died (its owner dead, or a port or closing word still set) is set up
    // afresh: POSIX objects outlive their makers.
    ClaimResult Claim(const std::string& databasePath);
    // The database's own lock file, in the database folder.
    const std::string& DatabaseLockPath() const { return databaseLockPath; }
    // After Failed: the file that could not be opened as this user's own.
    const std::string& FailedPath() const { return failedPath; }
    // Clients read the port only once it is set, so it is written last,
    // after the listener is ready.
    void PublishPort(int port);
    // Keeps clients from joining while the daemon winds down.
    void BeginClosing();
    // Clears port, owner and closing word, and gives up the keeper field.
    void Release();

    bool IsOwner() const { return owner; }

private:
    bool IsLiveDaemon(std::int32_t pid) const;
    ClaimResult TakeDatabase(const std::string& databasePath);

    // Whichever place each daemon found its names in, the one that holds
    // this owns the database. Taken before the names are touched and given
    // up last.
    Platform::NamedLock databaseLock;
    std::string databaseLockPath;
    std::string failedPath;
    Platform::NamedLock lock;
    Platform::SharedBlock block;
    KADIpcNameSet names;
    std::int32_t ownPid = 0;
    bool owner = false;
};

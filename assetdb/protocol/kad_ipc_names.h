// Where the database ownership block and the daemon's lock lie, shared by client and daemon.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct KADIpcNameSet {
    // The block: 36 bytes read and written whole under an flock on the file
    // itself, held only while a process reads or changes it.
    std::string blockPath;
    // The file a daemon holds an flock on from before it writes the block
    // until it has cleared it: a daemon lives exactly while this is held.
    std::string lockPath;
    // The lower-cased folder that holds "assets.tdx", as the client's
    // database path gives it.
    std::string databaseFolder;
};

inline constexpr std::string_view KADIpcBlockFileName = "kaddaemon.ipc";
inline constexpr std::string_view KADDaemonLockFileName = "kaddaemon.lock";

// The files of a database: they lie in the database folder itself, so a
// daemon is found where its database is, whatever the login, the
// environment or the user's other sessions. False when the path, compared
// without regard to letter case, does not end in "assets.tdx" with a folder
// before it. The path may be spelt in any letter case (the client keeps its
// roots lower-cased): the files are those on disk. Client, daemon, command
// host, tools and tests all call this one function.
bool KADIpcNames(std::string_view databasePath, KADIpcNameSet& names);

// The block's 36 bytes read whole under its lock, for a look from outside
// the client (tools, benches, tests); false when there is no block.
bool KADReadIpcBlock(const KADIpcNameSet& names, std::uint8_t* bytes);
// Whether a daemon holds the database's lock now, asked without taking it:
// a block whose daemon does not is stale, whatever process has its pid.
bool KADDaemonHoldsLock(const KADIpcNameSet& names);

// Names of the database ownership block and its lock, shared by client and daemon.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct KADIpcNameSet {
    // The Windows-style mutex name both sides derive from the database folder;
    // the platform lock (Platform::NamedLock) is opened with it.
    std::string mutexName;
    // The Windows-style name of the block (mutex name + "-ipc2"); the platform
    // shared block (Platform::SharedBlock) is opened with it.
    std::string blockWindowsName;
    // shm_open name of the 36-byte block ("/kadipc-<uid>-<16 hex>").
    std::string blockName;
    // The folder the names lie in (Platform::IpcFolders): the user's private
    // runtime folder, or /dev/shm.
    std::string folder;
    // The block's file there (in /dev/shm, the object of blockName).
    std::string blockPath;
    // flock file that stands in for the named mutex (folder + "/kadipc-<uid>-<16 hex>.lock").
    std::string lockPath;
    // The lower-cased folder that holds "assets.tdx", as the name was built from.
    std::string databaseFolder;
};

// Builds the names for a database path. False when the path, compared
// without regard to letter case, does not end in "assets.tdx" with a folder
// before it. Client, daemon and test fakes all call this one function, so a
// database is found under the same names whatever letter case each side
// spells its path with.
// The names lie in the first folder a daemon is looked for in (the private
// runtime folder when there is one), where they are made.
bool KADIpcNames(std::string_view databasePath, KADIpcNameSet& names);
// The names in `folder`.
bool KADIpcNames(std::string_view databasePath, std::string_view folder, KADIpcNameSet& names);
// The names in each folder a daemon is looked for in, in that order (the
// private runtime folder first, then the shared names); empty when the path
// names no database. The client, the daemon, the command host and the tools
// all look through this list, so processes started with and without a
// private runtime folder find the same daemon.
std::vector<KADIpcNameSet> KADIpcNamesEachPlace(std::string_view databasePath);

// The daemon's ownership block of a test installation, read and written whole as every process does.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "assetdb/protocol/kad_ipc_block_view.h"
#include "assetdb/protocol/kad_ipc_names.h"
#include "platform/lock_file.h"

// The block's 36 bytes, looked at through a KADIpcBlockView.
struct KADTestBlockBytes {
    std::array<std::uint8_t, KADIpcBlockView::Size> bytes{};
    KADIpcBlockView View() { return KADIpcBlockView(bytes.data()); }
};

// Reads the block of the database under its lock; false when it has no
// block (or the path names no database).
inline bool ReadDiscoveryBlock(const std::string& databasePath, KADTestBlockBytes& block)
{
    KADIpcNameSet names;
    return KADIpcNames(databasePath, names) && KADReadIpcBlock(names, block.bytes.data());
}

// Writes the block whole under its lock, making it when missing.
inline bool WriteDiscoveryBlock(const std::string& databasePath, const KADTestBlockBytes& block)
{
    KADIpcNameSet names;
    Platform::LockFile file;
    if (!KADIpcNames(databasePath, names) || !file.Open(names.blockPath, true) || !file.Lock(-1))
        return false;
    return file.Write(block.bytes.data(), block.bytes.size());
}

// Whether a daemon holds the database's lock now, asked as a client asks.
inline bool DaemonLockHeld(const std::string& databasePath)
{
    KADIpcNameSet names;
    return KADIpcNames(databasePath, names) && KADDaemonHoldsLock(names);
}

// The files of the ownership block and the daemon's lock, in the database folder.
#include "assetdb/protocol/kad_ipc_names.h"

#include "assetdb/protocol/kad_ipc_block_view.h"
#include "assetdb/protocol/kad_protocol.h"
#include "platform/lock_file.h"
#include "zel/ascii.h"
#include "zel/file.h"

bool KADIpcNames(std::string_view databasePath, KADIpcNameSet& names)
{
    // The folder is the path less the separator and "assets.tdx".
    constexpr std::size_t SuffixLength = 11;
    std::string lowered;
    lowered.reserve(databasePath.size());
    for (char c : databasePath)
        lowered.push_back(c == '\\' ? '/' : Zel::AsciiToLower(c));
    std::string_view suffix = KADProtocol::DatabaseFolderName;
    if (lowered.size() < SuffixLength || lowered.compare(lowered.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    names.databaseFolder = lowered.substr(0, lowered.size() - SuffixLength);

    std::string given(databasePath);
    for (char& c : given)
        if (c == '\\')
            c = '/';
    // Every process must reach the same files however it spells the path.
    const std::string onDisk = Zel::File::OnDisk(given.c_str());
    names.blockPath = onDisk + "/" + std::string(KADIpcBlockFileName);
    names.lockPath = onDisk + "/" + std::string(KADDaemonLockFileName);
    return true;
}

bool KADReadIpcBlock(const KADIpcNameSet& names, std::uint8_t* bytes)
{
    Platform::LockFile block;
    return block.Open(names.blockPath, false) && block.Lock(-1) && block.Read(bytes, KADIpcBlockView::Size);
}

bool KADDaemonHoldsLock(const KADIpcNameSet& names)
{
    Platform::LockFile lock;
    return lock.Open(names.lockPath, false) && lock.HeldByAnother() == Platform::LockFile::Holder::Exclusive;
}

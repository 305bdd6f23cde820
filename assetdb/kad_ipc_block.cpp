// KADIpcBlock: joining the ownership block to read the daemon's port.
#include "assetdb/kad_ipc_block.h"

#include "foundation/base/logging.h"
#include "assetdb/protocol/kad_ipc_block_view.h"
#include "assetdb/protocol/kad_ipc_names.h"
#include "platform/lock_file.h"
#include "platform/process.h"
#include "zel/file.h"

#include <cerrno>
#include <cstring>
#include <mutex>

struct KADIpcBlock::Objects {
    // flock belongs to the open file description and is not re-entrant, so a
    // recursive in-process lock stands in front of it.
    std::recursive_mutex localLock;
    int lockDepth = 0;
    Platform::LockFile blockFile;
    // Only asked whether a daemon holds it; never taken here.
    Platform::LockFile daemonLock;
    std::string daemonLockPath;
    // The block as read when its lock was taken, and as changed since.
    std::uint8_t read[KADIpcBlockView::Size] = {};
    std::uint8_t bytes[KADIpcBlockView::Size] = {};
    bool open = false;

    KADIpcBlockView View() { return KADIpcBlockView(bytes); }

    void Take()
    {
        localLock.lock();
        if (lockDepth++ > 0)
            return;
        blockFile.Lock(-1);
        blockFile.Read(bytes, sizeof bytes);
        std::memcpy(read, bytes, sizeof read);
    }

    void Give()
    {
        if (lockDepth == 0)
            return;
        if (--lockDepth == 0) {
            if (std::memcmp(read, bytes, sizeof read) != 0)
                blockFile.Write(bytes, sizeof bytes);
            blockFile.Unlock();
        }
        localLock.unlock();
    }

    Platform::LockFile::Holder DaemonLockHolder()
    {
        if (!daemonLock.IsOpen() && !daemonLock.Open(daemonLockPath, false))
            return daemonLock.Error() == ENOENT ? Platform::LockFile::Holder::None
                                                : Platform::LockFile::Holder::Unknown;
        return daemonLock.HeldByAnother();
    }
};

namespace {

bool IsDeadProcess(int32_t pid)
{
    return pid == KADIpcBlockView::NoProcess || !Platform::IsProcessAlive(pid);
}

bool FolderExists(const std::string& folder)
{
    // The path arrives lower-cased; the file layer matches it against the
    // real letter case of the disk.
    return Zel::File::Exists(folder.c_str()) == 0;
}

}  // namespace

KADIpcBlock::KADIpcBlock() : objects(new Objects), processId(Platform::CurrentProcessId()) {}

KADIpcBlock::~KADIpcBlock()
{
    Close();
}

bool KADIpcBlock::IsOpen() const
{
    return objects->open;
}

void KADIpcBlock::Lock()
{
    if (objects->open)
        objects->Take();
}

void KADIpcBlock::Unlock()
{
    if (objects->open)
        objects->Give();
}

bool KADIpcBlock::OwnerIsGone(int32_t owner) const
{
    if (owner == KADIpcBlockView::NoProcess || owner == processId)
        return false;
    // A daemon lives exactly while it holds its lock; the pid may belong to
    // any process by now. Only where the file system keeps no locks is the
    // pid all there is to go by.
    switch (objects->DaemonLockHolder()) {
    case Platform::LockFile::Holder::Exclusive:
        return false;
    case Platform::LockFile::Holder::None:
        return true;
    case Platform::LockFile::Holder::Unknown:
        break;
    }
    return IsDeadProcess(owner);
}

bool KADIpcBlock::Open(const std::string& databasePath)
{
    KADIpcNameSet names;
    return KADIpcNames(databasePath, names) && Open(names, true);
}

bool KADIpcBlock::Open(const KADIpcNameSet& names, bool create)
{
    if (objects->open)
        return true;
    failureLine.clear();
    if (!FolderExists(names.databaseFolder))
        return false;
    processId = Platform::CurrentProcessId();
    objects->daemonLockPath = names.lockPath;
    if (!objects->blockFile.Open(names.blockPath, create)) {
        // A database folder not made yet is the daemon's to make.
        if (objects->blockFile.Error() != ENOENT)
            failureLine = Platform::DescribeLockFileFailure(names.blockPath, objects->blockFile.Error());
        return false;
    }
    // No daemon can publish in a block it cannot write.
    if (objects->blockFile.ReadOnly()) {
        failureLine = Platform::DescribeLockFileFailure(names.blockPath, EACCES);
        objects->blockFile.Close();
        return false;
    }
    // A lock file this user cannot open keeps every daemon from starting:
    // said here, where the command can tell the user.
    if (!objects->daemonLock.Open(names.lockPath, false) && objects->daemonLock.Error() != ENOENT) {
        failureLine = Platform::DescribeLockFileFailure(names.lockPath, objects->daemonLock.Error());
        objects->blockFile.Close();
        return false;
    }
    objects->open = true;
    // Set-up happens under the lock so that two processes opening at once
    // never both initialise the block.
    Lock();
    KADIpcBlockView view = objects->View();
    const int32_t owner = view.Owner();
    if ((owner != KADIpcBlockView::NoProcess || view.Port() != 0 || view.Closing() != 0) && OwnerIsGone(owner)) {
        if (owner != KADIpcBlockView::NoProcess)
            LogMessage("IPCIdle> clearing dead database owner (owner processID was %d)\n", owner);
        view.SetOwner(KADIpcBlockView::NoProcess);
        view.SetPort(0);
        view.SetClosing(0);
    }
    if (view.Version() == 0 && view.Keeper() == 0) {
        InitBlock();
    } else {
        if (view.Closing() != 0) {
            Unlock();
            Close();
            return false;
        }
        if (view.Version() < 1)
            view.SetAttachCount(255);
        else
            view.SetAttachCount(static_cast<uint8_t>(view.AttachCount() + 1));
    }
    Unlock();
    // Two passes: the first may make this process keeper, the second then
    // tidies as keeper. When the first changed nothing of that, the second
    // would only ask the same processes again whether they live.
    const bool wasKeeper = keeper;
    Idle();
    if (keeper != wasKeeper)
        Idle();
    return true;
}

void KADIpcBlock::InitBlock()
{
    if (!objects->open)
        return;
    Lock();
    objects->View().Initialise(processId);
    keeper = true;
    Unlock();
}

void KADIpcBlock::ClaimKeeper()
{
    if (!objects->open)
        return;
    Lock();
    KADIpcBlockView view = objects->View();
    int32_t current = view.Keeper();
    if (current == KADIpcBlockView::NoProcess || (current != processId && IsDeadProcess(current))) {
        view.SetKeeper(processId);
        keeper = true;
    }
    Unlock();
}

void KADIpcBlock::Idle()
{
    if (!objects->open)
        return;
    Lock();
    KADIpcBlockView view = objects->View();
    if (!keeper) {
        if (IsDeadProcess(view.Keeper()))
            ClaimKeeper();
        Unlock();
        return;
    }
    const int32_t owner = view.Owner();
    if (OwnerIsGone(owner)) {
        LogMessage("IPCIdle> clearing dead database owner (owner processID was %d)\n", owner);
        view.SetOwner(KADIpcBlockView::NoProcess);
    }
    const int32_t requester = view.Requester();
    if (requester != KADIpcBlockView::NoProcess && requester != processId && IsDeadProcess(requester)) {
        LogMessage("IPCIdle> clearing dead database requester (requester processID was %d)\n", requester);
        view.SetRequester(KADIpcBlockView::NoProcess);
    }
    if (view.Requester() == processId && view.Owner() == processId)
        view.SetRequester(KADIpcBlockView::NoProcess);
    Unlock();
}

void KADIpcBlock::Close()
{
    if (!objects->open)
        return;
    Lock();
    KADIpcBlockView view = objects->View();
    if (view.Owner() == processId)
        view.SetOwner(KADIpcBlockView::NoProcess);
    if (keeper) {
        view.SetKeeper(KADIpcBlockView::NoProcess);
        if (view.Version() >= 1)
            view.SetAttachCount(static_cast<uint8_t>(view.AttachCount() - 1));
    }
    Unlock();
    while (objects->lockDepth > 0)
        objects->Give();
    objects->blockFile.Close();
    objects->daemonLock.Close();
    objects->open = false;
    keeper = false;
}

bool KADIpcBlock::IsOwner() const
{
    return GetOwner() == processId;
}

void KADIpcBlock::ReleaseOwnership()
{
    if (!objects->open)
        return;
    Lock();
    if (objects->View().Owner() == processId)
        objects->View().SetOwner(KADIpcBlockView::NoProcess);
    Unlock();
}

int32_t KADIpcBlock::GetPort() const
{
    if (!objects->open)
        return 0;
    objects->Take();
    const int32_t owner = objects->View().Owner();
    const int32_t port = owner == processId ? 0 : objects->View().Port();
    objects->Give();
    return port;
}

int32_t KADIpcBlock::GetOwner() const
{
    if (!objects->open)
        return KADIpcBlockView::NoProcess;
    objects->Take();
    const int32_t owner = objects->View().Owner();
    objects->Give();
    return owner;
}

namespace {

KADIpcBlock& ProcessBlock()
{
    static KADIpcBlock block;
    return block;
}

}  // namespace

KADBlockDaemon IPCReadDaemon(const std::string& databasePath)
{
    KADBlockDaemon found;
    KADIpcNameSet names;
    if (!KADIpcNames(databasePath, names))
        return found;
    // The launcher and the connection may look from different threads.
    static std::mutex looking;
    std::lock_guard<std::mutex> hold(looking);
    KADIpcBlock& block = ProcessBlock();
    found.opened = block.Open(names, true);
    if (!found.opened) {
        found.failureLine = block.FailureLine();
        return found;
    }
    // One look: owner and port as one daemon wrote them.
    block.Lock();
    found.owner = block.GetOwner();
    found.port = block.GetPort();
    block.Unlock();
    block.Close();
    return found;
}

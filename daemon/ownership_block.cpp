// The daemon's side of the ownership block: one daemon per database, its port published.
#include "daemon/ownership_block.h"

#include <chrono>
#include <thread>

#include "assetdb/protocol/kad_ipc_block_view.h"
#include "platform/proc_files.h"
#include "platform/process.h"

namespace {

// A daemon that is closing owns the block until it has released it; a new
// daemon waits this long for that before giving up. Less than half the
// client's ten-second window, so the client can start one more daemon that
// waits as long again.
constexpr auto ClosingWait = std::chrono::seconds(4);
constexpr auto ClosingPoll = std::chrono::milliseconds(50);
// A lock held only by someone asking whether a daemon holds it is let go at
// once: asked again soon.
constexpr auto LookerPoll = std::chrono::milliseconds(2);

}  // namespace

KADOwnershipBlock::~KADOwnershipBlock()
{
    Release();
}

bool KADOwnershipBlock::IsLiveDaemon(std::int32_t pid) const
{
    if (pid <= 0 || pid == ownPid || !Platform::IsProcessAlive(pid))
        return false;
    // A pid left in the block by a crashed daemon may since have been given
    // to an unrelated process; only a process running this program counts.
    std::string name;
    if (!Platform::ReadProcFile("/proc/" + std::to_string(pid) + "/comm", name, 64) || name.empty())
        return true;
    return name == "kaddaemon.exe\n";
}

template <class Change>
void KADOwnershipBlock::ChangeBlock(Change change)
{
    std::lock_guard<std::mutex> hold(blockMutex);
    if (!blockFile.Lock(-1))
        return;
    std::uint8_t bytes[KADIpcBlockView::Size];
    if (blockFile.Read(bytes, sizeof bytes)) {
        KADIpcBlockView view(bytes);
        change(view);
        blockFile.Write(bytes, sizeof bytes);
    }
    blockFile.Unlock();
}

KADOwnershipBlock::Step KADOwnershipBlock::TryTake(bool& closing)
{
    std::lock_guard<std::mutex> hold(blockMutex);
    if (!blockFile.Lock(-1)) {
        failureLine = blockFile.Path() + " cannot be locked.";
        return Step::Failed;
    }
    std::uint8_t bytes[KADIpcBlockView::Size];
    blockFile.Read(bytes, sizeof bytes);
    KADIpcBlockView view(bytes);
    closing = view.Closing() != 0;
    Step step = Step::Taken;
    if (daemonLock.TryLock()) {
        step = Step::Taken;
    } else if (!daemonLock.WasBusy()) {
        // A file system that keeps no locks (some network homes) leaves the
        // owner's pid as the only guard.
        step = IsLiveDaemon(view.Owner()) ? Step::AnotherDaemon : Step::Taken;
    } else {
        // Held by a daemon, or only by a process asking whether one holds
        // it: that one lets go at once.
        step = daemonLock.HeldByAnother() == Platform::LockFile::Holder::None ? Step::Wait : Step::AnotherDaemon;
        // A daemon that was killed holds its lock until its last thread has
        // ended, after its main one: it lets go in a moment.
        if (step == Step::AnotherDaemon && view.Owner() > 0 && !Platform::IsProcessAlive(view.Owner()))
            step = Step::Wait;
    }
    if (step == Step::Taken) {
        // New, or left by a daemon that has gone: start it afresh with us as
        // keeper and owner, and no port until the listener is ready.
        view.Initialise(ownPid);
        view.SetOwner(ownPid);
        if (!blockFile.Write(bytes, sizeof bytes)) {
            failureLine = blockFile.Path() + " cannot be written.";
            daemonLock.Unlock();
            step = Step::Failed;
        }
    }
    blockFile.Unlock();
    return step;
}

KADOwnershipBlock::ClaimResult KADOwnershipBlock::Claim(const std::string& databasePath)
{
    if (!KADIpcNames(databasePath, names)) {
        failureLine = databasePath + " is not an asset database folder.";
        return ClaimResult::Failed;
    }
    ownPid = Platform::CurrentProcessId();
    if (!daemonLock.Open(names.lockPath, true)) {
        failureLine = Platform::DescribeLockFileFailure(names.lockPath, daemonLock.Error());
        return ClaimResult::Failed;
    }
    if (!blockFile.Open(names.blockPath, true)) {
        failureLine = Platform::DescribeLockFileFailure(names.blockPath, blockFile.Error());
        return ClaimResult::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + ClosingWait;
    for (;;) {
        bool closing = false;
        switch (TryTake(closing)) {
        case Step::Taken:
            owner = true;
            return ClaimResult::Owner;
        case Step::Failed:
            return ClaimResult::Failed;
        case Step::AnotherDaemon:
            if (!closing)
                return ClaimResult::AnotherDaemonRuns;
            if (std::chrono::steady_clock::now() >= deadline)
                return ClaimResult::OwnerStillClosing;
            std::this_thread::sleep_for(ClosingPoll);
            break;
        case Step::Wait:
            if (std::chrono::steady_clock::now() >= deadline)
                return ClaimResult::OwnerStillClosing;
            std::this_thread::sleep_for(LookerPoll);
            break;
        }
    }
}

void KADOwnershipBlock::PublishPort(int port)
{
    if (!owner)
        return;
    ChangeBlock([this, port](KADIpcBlockView& view) {
        if (view.Owner() == ownPid)
            view.SetPort(port);
    });
}

void KADOwnershipBlock::BeginClosing()
{
    if (!owner)
        return;
    ChangeBlock([this](KADIpcBlockView& view) {
        if (view.Owner() == ownPid)
            view.SetClosing(1);
    });
}

void KADOwnershipBlock::Release()
{
    if (!owner)
        return;
    owner = false;
    {
        std::lock_guard<std::mutex> hold(blockMutex);
        // The lock is let go with the block's lock held, so nobody reads
        // the block as this daemon's once its lock is free.
        const bool locked = blockFile.Lock(-1);
        std::uint8_t bytes[KADIpcBlockView::Size];
        if (locked && blockFile.Read(bytes, sizeof bytes)) {
            KADIpcBlockView view(bytes);
            if (view.Owner() == ownPid) {
                view.SetPort(0);
                view.SetOwner(KADIpcBlockView::NoProcess);
                view.SetClosing(0);
            }
            if (view.Keeper() == ownPid)
                view.SetKeeper(KADIpcBlockView::NoProcess);
            blockFile.Write(bytes, sizeof bytes);
        }
        daemonLock.Unlock();
        blockFile.Unlock();
    }
    // The files stay: the next daemon takes the same ones.
    blockFile.Close();
    daemonLock.Close();
}

// KADClient::Start and Shutdown: the start-up connection loop and the end of the client.
#include "assetdb/kad_client.h"
#include "assetdb/kad_client_reader.h"
#include "assetdb/kad_client_state.h"
#include "assetdb/kad_daemon_launcher.h"
#include "assetdb/kad_ipc_block.h"
#include "assetdb/kad_launch_trace.h"
#include "assetdb/pemberlynx_spec_registry.h"

#include "foundation/base/install_paths.h"
#include "assetdb/net/tcp_transport.h"
#include "zel/thread.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int StartAttempts = 11;
constexpr int RetryDelayMs = 1000;

// `firstAttempt` is 1 when the first attempt was made already (the greeting
// sent early, at the start of start-up), so that it counts as one of the 11.
bool ConnectWithLaunch(int firstAttempt)
{
    KADDaemonLaunches launches;
    for (int attempt = firstAttempt; attempt < StartAttempts; ++attempt) {
        // Files this user cannot open keep every daemon from starting.
        if (attempt >= 1 && !ClientState().refusedNames.empty())
            return false;
        // A daemon that did not answer its greeting holds the database: one
        // started now would only find it owned and leave.
        if (attempt >= 1 && ClientState().notAnswering != 0)
            return false;
        // Only the first attempt may fail without the daemon being started:
        // a daemon found running is reused.
        if (attempt == 1)
            launches.Launch();
        else if (attempt > 1)
            launches.LaunchAgainIfOwnerWasClosing();
        if (attempt >= 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(RetryDelayMs));
        if (KADClient::Connect()) {
            KADTraceLaunchStep("attempt %d: connected", attempt);
            return true;
        }
        KADTraceLaunchStep("attempt %d: not connected", attempt);
    }
    KADTraceLaunchStep("gave up after %d attempts", StartAttempts);
    return false;
}

// The daemon of the link has gone even when its end of the connection has
// not reached us yet (a daemon killed a moment ago): the ownership block no
// longer names a live owner publishing the port the link was made to.
bool DaemonHasLeft(KADClientState& state)
{
    if (DaemonHasClosedLink(state))
        return true;
    // A block whose daemon's lock is free reads as owned by none. A killed
    // daemon whose main thread has ended still holds its lock and link
    // until its last thread has: it is gone already.
    const KADBlockDaemon found = IPCReadDaemon(GetAssetDatabasePath().c_str());
    return !found.opened || found.port != state.port || !Zel::Thread::IsProcessAlive(found.owner);
}

// Set when Start has just connected through the ownership block: the daemon
// it found there answered the greeting a moment ago, so the first command's
// look at the block would only ask the same again. Its end of the link is
// still checked.
std::atomic<bool> connectedByStart{false};

// Sets the options and sends the greeting, carrying `firstFrame`, when a
// daemon is running; nothing once started (NotSent).
void BeginStartLink(const KADClientOptions& options, const KADBytes* firstFrame, KADLinkOutcome& outcome)
{
    KADClientState& state = ClientState();
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    outcome = KADLinkOutcome::NotSent;
    if (state.started.load())
        return;
    state.options = options;
    if (firstFrame)
        outcome = BeginConnectCarrying(firstFrame);
}

// `triedEarly`: BeginStartLink made the first connection attempt.
bool FinishStartLink(KADLinkOutcome& outcome, bool triedEarly)
{
    KADClientState& state = ClientState();
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    if (state.started.load())
        return true;
    if (outcome == KADLinkOutcome::Sent)
        outcome = FinishConnectCarrying();
    if (outcome != KADLinkOutcome::Connected && !ConnectWithLaunch(triedEarly ? 1 : 0)) {
        ResetClientOptions(state);
        return false;
    }
    state.started.store(true);
    connectedByStart.store(true);
    state.ready.Set();
    CreateSpecRegistry();
    return true;
}

bool StartLink(const KADClientOptions& options, const KADBytes* firstFrame, KADLinkOutcome& outcome)
{
    KADClientState& state = ClientState();
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    BeginStartLink(options, firstFrame, outcome);
    return FinishStartLink(outcome, firstFrame != nullptr);
}

}  // namespace

bool KADClient::Start(const KADClientOptions& options)
{
    KADLinkOutcome outcome = KADLinkOutcome::NotSent;
    return StartLink(options, nullptr, outcome);
}

bool StartCarrying(const KADClientOptions& options, const KADBytes& firstFrame, KADLinkOutcome& outcome)
{
    return StartLink(options, &firstFrame, outcome);
}

void BeginStartCarrying(const KADClientOptions& options, const KADBytes& firstFrame, KADLinkOutcome& outcome)
{
    BeginStartLink(options, &firstFrame, outcome);
}

bool FinishStartCarrying(KADLinkOutcome& outcome)
{
    return FinishStartLink(outcome, true);
}

std::string KADClient::DiscoveryFailure()
{
    KADClientState& state = ClientState();
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    return state.refusedNames;
}

int32_t KADClient::ForeignListener()
{
    KADClientState& state = ClientState();
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    return state.foreignListener;
}

std::string KADClient::LaunchedDaemonEnded()
{
    return KADDaemonLaunches::LaunchedEndedUnanswered();
}

int32_t KADClient::DaemonNotAnswering()
{
    KADClientState& state = ClientState();
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    return state.notAnswering;
}

bool KADClient::EnsureConnected()
{
    KADClientState& state = ClientState();
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    state.abandoned.store(false);
    if (!state.started.load())
        return false;
    const bool firstAfterStart = connectedByStart.exchange(false);
    if (state.connected.load() && !(firstAfterStart ? DaemonHasClosedLink(state) : DaemonHasLeft(state)))
        return true;
    Disconnect(true);
    return ConnectWithLaunch(0);
}

void KADClient::Shutdown()
{
    KADClientState& state = ClientState();
    {
        std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
        if (!state.started.load())
            return;
        // While the daemon can still be asked: the leak report names the
        // specs still held by the daemon's names for them.
        DestroySpecRegistry();
        state.started.store(false);
        connectedByStart.store(false);
        Disconnect(false);
        ResetClientOptions(state);
        DrainNotifications();
        state.ready.Reset();
    }
    // Outside the connection lock: an asynchronous call may be sending its
    // answer, which now fails at once.
    WaitForAsyncCalls();
}

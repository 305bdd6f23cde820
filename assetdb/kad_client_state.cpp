// The one KADClientState of the process.
#include "assetdb/kad_client_reader.h"
#include "assetdb/kad_client_state.h"

// Returns a function-local static, so the single state is built on first use and shared by every
// caller in the process; callers still take connectionLock or valuesLock themselves as each field
// requires.
KADClientState& ClientState()
{
    static KADClientState state;
    return state;
}

void ResetClientOptions(KADClientState& state)
{
    // Takes the connection lock itself; because it is recursive, callers already holding it, such
    // as FinishStartLink and Shutdown, can call this without deadlock.
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    state.options = KADClientOptions();
}

bool KADClient::IsStarted()
{
    return ClientState().started.load();
}

bool KADClient::IsConnected()
{
    return ClientState().connected.load();
}

uint64_t KADClient::ConnectionCount()
{
    return ClientState().generation.load();
}

uint64_t KADClient::LostRequestCount()
{
    // The two counters are loaded one after the other, so under concurrent updates the sum is not
    // a single snapshot.
    return ClientState().lostRequests.load() + ClientState().closedRequests.load();
}

uint64_t KADClient::ClosedRequestCount()
{
    return ClientState().closedRequests.load();
}

void KADClient::GetDaemonValues(int32_t& first, int32_t& second)
{
    KADClientState& state = ClientState();
    // Both values are read under valuesLock so the pair comes from one update.
    std::lock_guard<std::mutex> guard(state.valuesLock);
    first = state.daemonValues[0];
    second = state.daemonValues[1];
}

void KADClient::SetCommandHostHook(KADCommandHostHook hook)
{
    KADClientState& state = ClientState();
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    // The hook is stored before the reader thread is started, so the thread finds it set.
    state.commandHostHook.store(hook);
    // The host's questions come while no request waits: something must read.
    StartReaderThreadIfNeeded(state);
}

KADCommandHostHook KADClient::GetCommandHostHook()
{
    return ClientState().commandHostHook.load();
}

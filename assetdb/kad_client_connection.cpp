// KADClient::Connect / Disconnect and the raw transfers of the daemon link.
#include "assetdb/kad_client.h"
#include "assetdb/kad_client_reader.h"
#include "assetdb/kad_client_state.h"
#include "assetdb/kad_daemon_launcher.h"
#include "assetdb/kad_ipc_block.h"

#include "foundation/base/install_paths.h"
#include "assetdb/net/tcp_transport.h"
#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_wire.h"
#include "zel/path.h"
#include "platform/process.h"
#include "platform/socket_owner.h"
#include "zel/thread.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

#include <poll.h>
#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>

namespace {

// A port left behind by a daemon that died may belong to anything now; a peer
// that accepts and never answers the handshake must not hang start-up.
constexpr int HandshakeTimeoutSeconds = 10;
// The daemon answers the greeting and a request carried with it in one
// write; one read of this much takes both (a longer reply's rest is read
// as usual).
constexpr int32_t GreetingReadAhead = 512;
// The answer to the greeting: its code and the daemon's two values.
constexpr std::size_t GreetingAnswerSize = 12;

void SetReceiveTimeout(int fd, int seconds)
{
    timeval limit{};
    limit.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

int32_t ReadDaemonPort(KADClientState& state, const std::string& databasePath)
{
    const KADBlockDaemon found = IPCReadDaemon(databasePath);
    state.refusedNames = found.failureLine;
    if (found.opened)
        state.daemonPid = found.owner;
    return found.port;
}

// The greeting carries the database's path and every request after it the
// user's work: they go only to a listener of this user. A port found in the
// block may since have been taken by anyone (its daemon died). The kernel
// may show the listener's end of a connection a moment after connect
// returns, so a missing answer is asked again a few times.
bool ListenerIsOurs(NetTransport& transport, bool& foreign)
{
    constexpr int Looks = 20;
    constexpr auto Pause = std::chrono::milliseconds(5);
    foreign = false;
    for (int look = 0; look < Looks; ++look) {
        uid_t owner = 0;
        if (Platform::FindPeerOwner(transport.GetSocket(), owner)) {
            foreign = owner != geteuid();
            return !foreign;
        }
        std::this_thread::sleep_for(Pause);
    }
    return false;
}

// The greeting goes out with `carried` (a request's whole frame, or none) in
// one write; the daemon runs no request before it has accepted the greeting.
KADLinkOutcome SendGreeting(KADClientState& state, const std::string& databasePath, const KADBytes* carried)
{
    KADBytes hello = KADEncodeHandshake(state.options.clientFlag, databasePath);
    if (carried)
        hello.insert(hello.end(), carried->begin(), carried->end());
    if (!KADClient::SendRaw(hello.data(), static_cast<int32_t>(hello.size())))
        return KADLinkOutcome::NotSent;
    return KADLinkOutcome::Sent;
}

KADLinkOutcome ReadGreetingValues(KADClientState& state, bool readAhead)
{
    // A failed read fails the first receive below.
    if (readAhead)
        state.transport->ReceiveAhead(GreetingReadAhead);
    int32_t code = 0;
    if (!KADClient::ReceiveRaw(&code, 4, true))
        return KADLinkOutcome::Failed;
    if (code != KADProtocol::DaemonCode) {
        KADClient::Disconnect(true);
        return KADLinkOutcome::Failed;
    }
    int32_t values[2] = {0, 0};
    if (!KADClient::ReceiveRaw(values, 8, true))
        return KADLinkOutcome::Failed;
    std::lock_guard<std::mutex> guard(state.valuesLock);
    state.daemonValues[0] = values[0];
    state.daemonValues[1] = values[1];
    return KADLinkOutcome::Connected;
}

// Waits for the answer to the greeting: up to the handshake's time limit
// while the daemon's process runs (it may be slow under load), a short
// while only when it is stopped. False when none came (the owner is then
// recorded as not answering).
bool AwaitGreetingAnswer(KADClientState& state, NetTransport& transport)
{
    constexpr int SliceMs = 250;
    constexpr int StoppedLimitMs = 1500;
    int waitedMs = 0;
    int stoppedMs = 0;
    while (waitedMs < HandshakeTimeoutSeconds * 1000 && stoppedMs < StoppedLimitMs) {
        pollfd readable{transport.GetSocket(), POLLIN, 0};
        int ready = ::poll(&readable, 1, SliceMs);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
        waitedMs += SliceMs;
        stoppedMs = Platform::IsProcessStopped(state.daemonPid) ? stoppedMs + SliceMs : 0;
    }
    state.notAnswering = state.daemonPid;
    return false;
}

KADLinkOutcome ReadGreetingAnswer(KADClientState& state)
{
    // Start-up did its own work while the daemon answered, so the answer is
    // most often there already and is taken without waiting; only a read that
    // has to wait for it gets the handshake's time limit, which later reads,
    // waiting for replies without one, must not keep.
    NetTransport& transport = *state.transport;
    transport.ReceiveAhead(GreetingReadAhead, false);
    const bool mustWait = transport.AheadCount() < GreetingAnswerSize;
    // A code word already there is judged at once: a peer that is not the
    // daemon fails the attempt now, and is not waited for to say more and
    // then taken for a daemon that does not answer.
    const bool codeMustWait = transport.AheadCount() < sizeof(int32_t);
    state.notAnswering = 0;
    if (codeMustWait && !AwaitGreetingAnswer(state, transport)) {
        KADClient::Disconnect(true);
        return KADLinkOutcome::Failed;
    }
    if (mustWait)
        SetReceiveTimeout(transport.GetSocket(), HandshakeTimeoutSeconds);
    KADLinkOutcome outcome = ReadGreetingValues(state, codeMustWait);
    if (mustWait && outcome == KADLinkOutcome::Connected)
        SetReceiveTimeout(transport.GetSocket(), 0);
    return outcome;
}

}  // namespace

KADLinkOutcome BeginConnectCarrying(const KADBytes* carried)
{
    KADClientState& state = ClientState();
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    if (state.transport && state.connected.load())
        return carried ? KADLinkOutcome::NotSent : KADLinkOutcome::Connected;
    // A transport whose reader has ended (the daemon went away), or whose
    // greeting was never answered, is reaped first, so the first request
    // after a drop opens a new connection.
    if (state.transport || state.reader)
        KADClient::Disconnect(true);

    Zel::File::Path databasePath = GetAssetDatabasePath();
    // A path the greeting cannot carry opens no link.
    if (GetInstallRoot().c_str()[0] == '\0' ||
        std::strlen(databasePath.c_str()) > static_cast<size_t>(KADProtocol::MaxHandshakePath))
        return KADLinkOutcome::NotSent;
    int32_t port = ReadDaemonPort(state, databasePath.c_str());
    if (port <= 0)
        return KADLinkOutcome::NotSent;

    auto* transport = new TCPTransport("127.0.0.1", port);
    state.foreignListener = 0;
    bool foreign = false;
    if (transport->GetState() != NetTransportUsable || !ListenerIsOurs(*transport, foreign)) {
        if (foreign)
            state.foreignListener = port;
        delete transport;
        return KADLinkOutcome::NotSent;
    }
    state.transport = transport;
    state.port = port;
    return SendGreeting(state, databasePath.c_str(), carried);
}

KADLinkOutcome FinishConnectCarrying()
{
    KADClientState& state = ClientState();
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    if (!state.transport || state.connected.load())
        return KADLinkOutcome::Failed;
    KADLinkOutcome outcome = ReadGreetingAnswer(state);
    if (outcome != KADLinkOutcome::Connected)
        return outcome;

    state.generation.fetch_add(1);
    KADDaemonLaunches::NoteDaemonAnswered();
    OpenSocketForReading(state);
    StartReaderThreadIfNeeded(state);
    return KADLinkOutcome::Connected;
}

KADLinkOutcome ConnectCarrying(const KADBytes* carried)
{
    KADClientState& state = ClientState();
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    KADLinkOutcome outcome = BeginConnectCarrying(carried);
    return outcome == KADLinkOutcome::Sent ? FinishConnectCarrying() : outcome;
}

bool KADClient::Connect()
{
    return ConnectCarrying(nullptr) == KADLinkOutcome::Connected;
}

void KADClient::Disconnect(bool afterFailure)
{
    KADClientState& state = ClientState();
    // The reader thread never tears down the connection it reads.
    if (state.readerThreadId.load() == Zel::Thread::GetCurrentId())
        return;
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    TCPTransport* transport = state.transport;
    if (transport && !afterFailure) {
        int32_t closing = KADProtocol::ClosingWord;
        SendExact(*transport, &closing, 4);
    }
    StopReaderThread(state);
    if (!transport) {
        state.connected.store(false);
        return;
    }
    CloseSocketForReading(state, *transport);
    transport->Close();
    state.transport = nullptr;
    delete transport;
}

void KADClient::AbandonLink()
{
    KADClientState& state = ClientState();
    state.abandoned.store(true);
    // Shuts the socket down under whoever reads it and waits until they
    // have let go: the daemon then finds the link closed.
    Disconnect(true);
}

bool KADClient::SendRaw(const void* bytes, int32_t count)
{
    KADClientState& state = ClientState();
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    if (!state.transport)
        return false;
    if (SendExact(*state.transport, bytes, count))
        return true;
    Disconnect(true);
    return false;
}

bool KADClient::ReceiveRaw(void* bytes, int32_t count, bool disconnectOnFailure)
{
    KADClientState& state = ClientState();
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    if (!state.transport)
        return false;
    if (ReceiveExact(*state.transport, bytes, count))
        return true;
    if (disconnectOnFailure)
        Disconnect(true);
    return false;
}

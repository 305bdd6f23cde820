// The daemon's listener, connection readers, request dispatch and idle watch.
#include "daemon/daemon_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <system_error>

#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_wire.h"
#include "daemon/command_host_manager.h"
#include "daemon/daemon_log.h"
#include "daemon/startup_notice.h"
#include "daemon/store_test_points.h"
#include "daemon/trash_keeper.h"
#include "daemon/write_failure.h"
#include "platform/socket_owner.h"
#include "platform/socket_io.h"
#include "platform/test_hooks.h"
#include "results/results_log.h"

namespace {

// A request or reply at least this large is followed by giving memory back.
constexpr std::int64_t LargeRequestBytes = 1 << 20;

// Long lane threads are capped; beyond the cap long work queues.
constexpr int LongLaneThreads = 32;
// A peer gets this long to complete its handshake.
constexpr int HandshakeTimeoutSeconds = 10;
// A client that stops reading its replies for this long is dropped, so a
// worker never blocks for ever on a full socket.
constexpr int SendTimeoutSeconds = 60;
// Every connection has one; kept small because one user may open thousands.
constexpr std::size_t ReceiveBufferSize = 16 * 1024;
// Connections closed to make room leave the table when their reader ends;
// past this many more than the limit, new connections are refused outright.
constexpr std::size_t ClosingSlack = 64;
// Threads kept waiting in accept. The kernel wakes one of them per
// connection, and that one answers the greeting at once: no thread is made
// on the way to the reply, and a client that connects and leaves, as most
// commands do, hands its thread back to the waiting ones.
constexpr int StandingAcceptors = 2;
// Connections of other users are told in the log at most this often.
constexpr auto RefusalLineInterval = std::chrono::seconds(5);

void SetTimeout(int socket, int option, std::chrono::milliseconds time)
{
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(time.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>(time.count() % 1000 * 1000);
    setsockopt(socket, SOL_SOCKET, option, &limit, sizeof limit);
}

void SetTimeout(int socket, int option, int seconds)
{
    SetTimeout(socket, option, std::chrono::seconds(seconds));
}

}  // namespace

KADDaemonServer::KADDaemonServer(const KADDaemonPaths& paths, const KADDaemonConfig& config,
                                 const KADDaemonOptions& options, KADDaemonLog& log)
    : paths(paths),
      options(options),
      log(log),
      config(config),
      limits(config.limits),
      payloadBudget(limits.payloadBudget),
      table(KADBuildRequestTable()),
      fastPool(paths.indexPath, options.fastWorkers),
      longPool(paths.indexPath, LongLaneThreads),
      refusals(RefusalLineInterval),
      lastClientLeft(std::chrono::steady_clock::now())
{}

KADDaemonServer::~KADDaemonServer()
{
    Stop();
}

bool KADDaemonServer::Start()
{
    // Each connection costs a descriptor: a low default limit must not be
    // what keeps a real client out.
    std::size_t descriptors = KADRaiseDescriptorLimit();
    maxConnections = KADConnectionCap(limits.maxConnections, descriptors);
    log.Write("up to %zu connections (%zu descriptors), idle after %d s, %zu bytes for requests", maxConnections,
              descriptors, limits.idleSeconds, limits.payloadBudget);
    KADCommandHostManager::Instance().UseFolders(paths);
    KADCommandHostManager::Instance().SetSilence(std::chrono::seconds(limits.hostSilenceSeconds));
    listenSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenSocket < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenSocket, SOMAXCONN) != 0 ||
        getsockname(listenSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        log.Write("cannot listen on 127.0.0.1: errno %d", errno);
        close(listenSocket);
        listenSocket = -1;
        return false;
    }
    port = ntohs(address.sin_port);
    // An accepted socket starts with the listener's options, so they are set
    // once here instead of on every connection on its way to the greeting.
    // Requests and replies are small messages sent in several writes; with
    // Nagle's algorithm and delayed acknowledgements each could wait some
    // 40 ms. The receive time-out also wakes accept now and then, which
    // only waits again.
    int on = 1;
    setsockopt(listenSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SetTimeout(listenSocket, SO_SNDTIMEO, SendTimeoutSeconds);
    SetTimeout(listenSocket, SO_RCVTIMEO, HandshakeTimeoutSeconds);
    // Every connection's own end: the listener is bound to one address.
    listenEnd = {address.sin_addr.s_addr, static_cast<std::uint16_t>(port)};
    acceptors = 1;
    std::thread([this] { AcceptLoop(); }).detach();
    // One waiting thread is enough to serve; a second one only saves time.
    try {
        std::lock_guard<std::mutex> hold(stateLock);
        std::thread([this] { AcceptLoop(); }).detach();
        ++acceptors;
    } catch (const std::system_error&) {}
    idleThread = std::thread([this] { WatchIdle(); });
    return true;
}

void KADDaemonServer::RequestShutdown()
{
    AnnounceClosing();
    std::lock_guard<std::mutex> hold(stateLock);
    shutdownRequested = true;
    stateChanged.notify_all();
}

void KADDaemonServer::AnnounceClosing()
{
    std::call_once(closingAnnounced, [this] {
        if (closingAnnouncer)
            closingAnnouncer();
    });
}

void KADDaemonServer::WaitForShutdownRequest()
{
    std::unique_lock<std::mutex> hold(stateLock);
    stateChanged.wait(hold, [this] { return shutdownRequested; });
}

void KADDaemonServer::IndexRebuilding()
{
    std::lock_guard<std::mutex> hold(indexLock);
    if (indexState == IndexState::Opening)
        indexState = IndexState::Rebuilding;
}

void KADDaemonServer::IndexSettled(bool usable)
{
    std::lock_guard<std::mutex> hold(indexLock);
    if (!IndexSettledLocked())
        indexState = usable ? IndexState::Usable : IndexState::Unusable;
    indexChanged.notify_all();
}

void KADDaemonServer::IndexAbandoned()
{
    std::lock_guard<std::mutex> hold(indexLock);
    if (!IndexSettledLocked())
        indexState = IndexState::Abandoned;
    indexChanged.notify_all();
}

bool KADDaemonServer::IndexSettledLocked() const
{
    return indexState != IndexState::Opening && indexState != IndexState::Rebuilding;
}

bool KADDaemonServer::CloseAsked()
{
    std::lock_guard<std::mutex> hold(stateLock);
    return shutdownRequested;
}

bool KADDaemonServer::AnsweredWithoutIndex(std::int32_t code)
{
    // Settings live in the index: while a new one is built from the asset
    // folders, a setting asked for is answered as absent. Every command's
    // start-up asks for one (the language), and a command that needs no
    // asset (version, closekaddaemon) must not wait minutes for a rebuild.
    // An index merely being opened is settled in moments: its settings are
    // worth the wait.
    if (code != static_cast<std::int32_t>(KADRequestCode::GetSetting))
        return false;
    std::lock_guard<std::mutex> hold(indexLock);
    return indexState == IndexState::Rebuilding;
}

KADDaemonServer::IndexState KADDaemonServer::WaitForIndex(KADConnection& connection, std::int32_t code)
{
    std::unique_lock<std::mutex> hold(indexLock);
    if (!IndexSettledLocked()) {
        // A greeting held to go out with this request's reply would keep
        // the client from knowing it is connected until the index is whole.
        hold.unlock();
        connection.Flush();
        log.Write("request %d waits for the index being built", code);
        hold.lock();
    }
    indexChanged.wait(hold, [this] { return IndexSettledLocked(); });
    return indexState;
}

void KADDaemonServer::Stop()
{
    // A reader waiting for an index that never settled would hold the stop.
    IndexSettled(false);
    {
        std::lock_guard<std::mutex> hold(stateLock);
        if (stopping)
            return;
        stopping = true;
        shutdownRequested = true;
        stateChanged.notify_all();
    }
    if (listenSocket >= 0)
        shutdown(listenSocket, SHUT_RDWR);
    {
        std::unique_lock<std::mutex> hold(stateLock);
        stateChanged.wait(hold, [this] { return acceptors == 0; });
    }
    refusals.Tell(log, std::chrono::steady_clock::now(), true);
    if (idleThread.joinable())
        idleThread.join();
    if (listenSocket >= 0)
        close(listenSocket);
    listenSocket = -1;

    // Readers end first, so no new request is taken; then the requests
    // already taken finish and answer; then the connections close.
    {
        std::unique_lock<std::mutex> hold(stateLock);
        for (const auto& connection : connections)
            shutdown(connection->Socket(), SHUT_RD);
        stateChanged.wait(hold, [this] { return readers == 0; });
    }
    fastPool.Stop();
    longPool.Stop();
    std::set<std::shared_ptr<KADConnection>> ending;
    {
        std::lock_guard<std::mutex> hold(stateLock);
        ending.swap(connections);
    }
    // Every request taken has been answered: whatever else the clients
    // sent was never run, and the closing note tells them so, rather than
    // a link that ends as if the daemon had died.
    for (const auto& connection : ending) {
        if (connection->HandshakeDone())
            connection->SendNote(static_cast<std::int32_t>(KADNoteType::Closing), nullptr, 0);
        connection->End();
    }
}

void KADDaemonServer::AcceptLoop()
{
    for (;;) {
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        int client = accept4(listenSocket, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (client < 0) {
            int error = errno;
            {
                std::lock_guard<std::mutex> hold(stateLock);
                if (stopping) {
                    LeaveAccepting();
                    return;
                }
            }
            // Out of descriptors or memory: give the system a moment instead of spinning.
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        // Decided here, before the connection takes a place, a thread or a
        // byte of memory, so that whatever another user does costs only
        // this: the accepting threads are the only ones it ever reaches.
        if (!Platform::PeerIsOurUser(client, listenEnd, {peer.sin_addr.s_addr, ntohs(peer.sin_port)})) {
            close(client);
            refusals.Count();
            continue;
        }
        auto connection = std::make_shared<KADConnection>(client);
        AcceptorPlace place = AcceptorPlace::None;
        {
            std::lock_guard<std::mutex> hold(stateLock);
            if (stopping) {
                LeaveAccepting();
                return;
            }
            if (connections.size() >= maxConnections + ClosingSlack ||
                (connections.size() >= maxConnections && !MakeRoom())) {
                log.Write("too many connections, all busy: one refused");
                continue;
            }
            connections.insert(connection);
            ++readers;
            // The last thread waiting keeps its place until another takes it.
            if (acceptors == 1)
                place = AcceptorPlace::Owed;
            else
                --acceptors;
        }
        // The last thread waiting has another take its place before it
        // serves: anything in serving can wait (the peer; a reply the peer
        // does not read). Only a connection taken while others are open owes
        // a place, so a lone command's greeting never waits for the new
        // thread.
        FillAcceptorPlace(place);
        if (!ServeConnection(connection, place))
            return;
    }
}

void KADDaemonServer::FillAcceptorPlace(AcceptorPlace& place)
{
    if (place != AcceptorPlace::Owed)
        return;
    {
        std::lock_guard<std::mutex> hold(stateLock);
        if (stopping) {
            LeaveAccepting();
            place = AcceptorPlace::None;
            return;
        }
    }
    // The new thread inherits the place counted for this one.
    try {
        std::thread([this] { AcceptLoop(); }).detach();
        place = AcceptorPlace::None;
    } catch (const std::system_error&) {
        log.Write("no thread to wait for connections: new ones wait until a connection ends");
        std::lock_guard<std::mutex> hold(stateLock);
        LeaveAccepting();
        place = AcceptorPlace::Left;
    }
}

bool KADDaemonServer::RejoinAcceptingLocked(AcceptorPlace place)
{
    if (stopping)
        return false;
    if (place == AcceptorPlace::Left || acceptors < StandingAcceptors) {
        ++acceptors;
        return true;
    }
    return false;
}

void KADDaemonServer::LeaveAccepting()
{
    --acceptors;
    stateChanged.notify_all();
}

bool KADDaemonServer::MakeRoom()
{
    std::size_t open = 0;
    KADConnection* quietest = nullptr;
    for (const auto& connection : connections) {
        if (!connection->IsOpen())
            continue;
        ++open;
        if (!connection->HoldsNothing())
            continue;
        if (quietest == nullptr || (quietest->HandshakeDone() && !connection->HandshakeDone()) ||
            (quietest->HandshakeDone() == connection->HandshakeDone() &&
             connection->LastActive() < quietest->LastActive()))
            quietest = connection.get();
    }
    // Connections closed earlier are on their way out already.
    if (open < maxConnections)
        return true;
    if (quietest == nullptr)
        return false;
    log.Write("at %zu connections: the quietest one closed to make room", open);
    quietest->Shutdown();
    return true;
}

void KADDaemonServer::SayAlive()
{
    std::vector<std::shared_ptr<KADConnection>> waiting;
    {
        std::lock_guard<std::mutex> hold(stateLock);
        for (const auto& connection : connections)
            if (connection->AwaitsReply())
                waiting.push_back(connection);
    }
    for (const auto& connection : waiting)
        connection->SendAlive();
}

void KADDaemonServer::WatchIdle()
{
    const auto idleTime = std::chrono::seconds(options.idleSeconds);
    auto nextAlive = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> hold(stateLock);
    // Until the server stops, not only until a close is asked for: a client
    // waiting meanwhile (for a rebuild the close ends) must not take the
    // daemon for hung.
    while (!stopping) {
        stateChanged.wait_for(hold, std::chrono::milliseconds(200));
        hold.unlock();
        refusals.Tell(log, std::chrono::steady_clock::now());
        hold.lock();
        // Clients waiting for replies hear that the daemon lives, however
        // long their requests take.
        if (std::chrono::steady_clock::now() >= nextAlive) {
            nextAlive = std::chrono::steady_clock::now() + std::chrono::milliseconds(KADAliveIntervalMs / 4);
            hold.unlock();
            SayAlive();
            hold.lock();
            continue;
        }
        if (shutdownRequested)
            continue;
        // A rebuild with no client to wait for it is still the index the
        // next command needs: closed for idleness, it would start over.
        {
            hold.unlock();
            bool building = false;
            {
                std::lock_guard<std::mutex> index(indexLock);
                building = !IndexSettledLocked();
            }
            hold.lock();
            if (building) {
                lastClientLeft = std::max(lastClientLeft, std::chrono::steady_clock::now());
                continue;
            }
        }
        if (activeClients == 0 && std::chrono::steady_clock::now() - lastClientLeft >= idleTime) {
            log.Write("no client for %d s: closing", options.idleSeconds);
            hold.unlock();
            AnnounceClosing();
            hold.lock();
            shutdownRequested = true;
            stateChanged.notify_all();
        }
    }
}

void KADDaemonServer::ClientArrived()
{
    std::lock_guard<std::mutex> hold(stateLock);
    ++activeClients;
}

void KADDaemonServer::ClientLeft()
{
    std::lock_guard<std::mutex> hold(stateLock);
    --activeClients;
    lastClientLeft = std::chrono::steady_clock::now();
}

bool KADDaemonServer::AcceptHandshake(KADConnection& connection, const KADHandshake& handshake)
{
    if (handshake.version != KADProtocol::Version) {
        log.Write("handshake refused: version %d", handshake.version);
        return false;
    }
    if (!KADIsSameDatabasePath(paths.databasePath, handshake.databasePath)) {
        log.Write("handshake refused: database %s is not ours", handshake.databasePath.c_str());
        return false;
    }
    connection.SetClientFlag(handshake.clientFlag);
    connection.MarkHandshakeDone();
    // The reply first: the time-out matters only for the next wait.
    bool sent = connection.Send(KADEncodeHandshakeReply(KADProtocol::Version, KADProtocol::Build));
    SetTimeout(connection.Socket(), SO_RCVTIMEO, limits.idleSeconds);
    return sent;
}

bool KADDaemonServer::StaysOpen(KADConnection& connection)
{
    // Before the handshake the time-out is the handshake's own.
    if (!connection.HandshakeDone())
        return false;
    auto hostLeft = std::chrono::steady_clock::duration::max();
    if (connection.IsCommandHost()) {
        // Its keep-alives stopped while it had nothing to do: the host is
        // gone (hung, or its machine asleep) even though the socket stays.
        hostLeft = KADCommandHostManager::Instance().SilenceLeft(&connection);
        if (hostLeft <= std::chrono::steady_clock::duration::zero()) {
            log.Write("command host silent for %d s while idle: closed", limits.hostSilenceSeconds);
            return false;
        }
    }
    const auto idleTime = std::chrono::seconds(limits.idleSeconds);
    auto quiet = std::chrono::steady_clock::now() - connection.LastActive();
    if (connection.HoldsNothing() && quiet >= idleTime) {
        // A request that arrived just now would be lost with the connection.
        std::uint8_t next = 0;
        if (recv(connection.Socket(), &next, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
            return true;
        log.Write("connection silent for %d s and holding nothing: closed", limits.idleSeconds);
        return false;
    }
    // Busy, or active since the wait began: wait for what is left of the
    // idle time (the whole of it while busy).
    auto left = connection.HoldsNothing() ? idleTime - quiet : std::chrono::steady_clock::duration(idleTime);
    left = std::min(left, hostLeft);
    // A zero time-out would mean none at all.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1);
    SetTimeout(connection.Socket(), SO_RCVTIMEO, wait);
    return true;
}

bool KADDaemonServer::ServeConnection(std::shared_ptr<KADConnection> connection, AcceptorPlace place)
{
    bool countedAsClient = false;
    // The reader and its payload accounting go before the reader is counted
    // out: once it is, Stop may return and the server, whose payload budget
    // their destructors give back to, may be gone.
    {
        KADConnectionPayloads payloads(payloadBudget);
        KADRequestReader reader(&payloads);
        // Left as allocated: it is read only where a receive filled it.
        auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(ReceiveBufferSize);
        const auto handshakeDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(HandshakeTimeoutSeconds);
        bool going = true;
        while (going) {
            ssize_t received = Platform::ReceiveSome(connection->Socket(), buffer.get(), ReceiveBufferSize);
            if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && connection->IsOpen()) {
                going = StaysOpen(*connection);
                continue;
            }
            if (received <= 0)
                break;
            connection->MarkActive();
            bool greetingHeld = false;
            std::size_t at = 0;
            while (going && at < static_cast<std::size_t>(received)) {
                std::size_t used = 0;
                KADReaderEvent event = reader.Feed(buffer.get() + at, static_cast<std::size_t>(received) - at, used);
                at += used;
                switch (event) {
                case KADReaderEvent::NeedMore:
                    break;
                case KADReaderEvent::Handshake:
                    // A request sent with the greeting is answered in the same
                    // write as the greeting, when the reader answers it itself.
                    greetingHeld = at < static_cast<std::size_t>(received);
                    if (greetingHeld)
                        connection->HoldNextSend();
                    going = AcceptHandshake(*connection, reader.Handshake());
                    // Command hosts connect with flag 0 and do not keep the daemon alive.
                    if (going && connection->ClientFlag() == 1) {
                        countedAsClient = true;
                        ClientArrived();
                    }
                    break;
                case KADReaderEvent::Request:
                    going = Dispatch(connection, reader.Request(), payloads.TakeClaim());
                    break;
                case KADReaderEvent::Closing:
                    going = false;
                    break;
                case KADReaderEvent::Error:
                    log.Write("protocol error, disconnecting: %s", reader.ErrorText().c_str());
                    going = false;
                    break;
                }
            }
            if (greetingHeld) {
                greetingHeld = false;
                connection->Flush();
            }
            // The receive time-out alone would let a peer that sends a byte now
            // and then stretch its handshake for ever.
            if (going && !connection->HandshakeDone() && std::chrono::steady_clock::now() > handshakeDeadline) {
                log.Write("handshake not complete in %d s: disconnecting", HandshakeTimeoutSeconds);
                going = false;
            }
        }
    }
    // A stopping server ends the reader by shutting its reading side only:
    // the requests it took still run, and their replies must reach the
    // client instead of a cut link that makes it count them lost, so Stop
    // ends the connection once they are done. A command host ends now: a
    // request waiting for its answer, which can no longer be read, must fail
    // instead of holding the stop until the question times out.
    bool keptForStop = false;
    {
        std::lock_guard<std::mutex> hold(stateLock);
        keptForStop = stopping && !connection->IsCommandHost();
    }
    // Its handles, web queries and host go now, not at the next sweep.
    if (!keptForStop)
        connection->End();
    if (countedAsClient)
        ClientLeft();
    std::lock_guard<std::mutex> hold(stateLock);
    if (!keptForStop)
        connections.erase(connection);
    // Decided with the reader still counted: once it is not, the server may be gone.
    const bool rejoin = RejoinAcceptingLocked(place);
    --readers;
    // Only a stopping server waits for its readers; the other waiters
    // would wake for nothing, each time a client leaves.
    if (stopping)
        stateChanged.notify_all();
    return rejoin;
}

bool KADDaemonServer::Dispatch(const std::shared_ptr<KADConnection>& connection, KADRequestFrame& frame,
                               KADPayloadClaim claim)
{
    // The reader keeps its buffer between requests; a large payload must
    // not stay held by a connection that goes quiet after sending it.
    Zel::PageBytes payload;
    payload.Swap(frame.payload);
    const KADRequestEntry* entry = table.Find(frame.code);
    if (entry == nullptr) {
        // Every request gets exactly one reply; the client waits for it
        // without a time limit.
        connection->SendReply(frame.transactionId, nullptr, 0);
        return true;
    }
    // A command host's silence is judged against its keep-alives by the
    // host manager, not by the idle time-out.
    if (frame.code == static_cast<std::int32_t>(KADRequestCode::RegisterCommandHost)) {
        connection->MarkCommandHost();
        // Looked at again within its keep-alive silence, not the idle time.
        SetTimeout(connection->Socket(), SO_RCVTIMEO, limits.hostSilenceSeconds);
    }
    auto context = std::make_shared<KADRequestContext>();
    context->connection = connection;
    context->code = frame.code;
    context->transactionId = frame.transactionId;
    // The handler reads the payload where it arrived: a copy would hold it
    // twice while the budget counts it once.
    context->payload.Swap(payload);
    context->request.Buffer().Borrow(context->payload.data(), context->payload.size());
    context->largeBuffers = context->payload.size() >= static_cast<std::size_t>(LargeRequestBytes);
    context->request.Rewind();
    context->control = this;
    context->paths = &paths;
    context->config = &config;
    context->settings = &settingsCache;
    connection->RequestTaken();
    // Only while the index is rebuilt does the reader wait here: it says
    // the daemon is alive meanwhile (it awaits a reply), and the requests
    // of the connection keep their order.
    const bool withoutIndex = AnsweredWithoutIndex(frame.code);
    const IndexState index = entry->lane == KADRequestLane::Reader || withoutIndex
                                 ? IndexState::Usable
                                 : WaitForIndex(*connection, frame.code);
    if (index == IndexState::Abandoned) {
        // Never run, and said so at once. The reader goes on, so that each
        // request queued behind this one is told the same until the stop
        // ends the reading; the link's closing note covers what was not read.
        KADBytes id;
        KADAppendInt32(id, frame.transactionId);
        connection->SendNote(static_cast<std::int32_t>(KADNoteType::NotTaken), id.data(), id.size());
        connection->RequestAnswered();
        return true;
    }
    if (withoutIndex) {
        RunRequest(*context, *entry, claim);
        return !context->closeAfterReply;
    }
    if (index != IndexState::Usable) {
        ResultsLog lines;
        lines.AddMessage(ResultsLog::MessageKind::Error,
                         "The asset index could not be opened or built; kaddaemon.log says why.");
        KADSendConnectionLines(*connection, lines);
        connection->SendReply(frame.transactionId, nullptr, 0);
        connection->RequestAnswered();
        return false;
    }
    if (entry->lane == KADRequestLane::Reader) {
        RunRequest(*context, *entry, claim);
        return !context->closeAfterReply;
    }
    if (entry->lane == KADRequestLane::Inline) {
        std::unique_ptr<KADStoreConnection> store = TakeInlineStore();
        context->store = store.get();
        RunRequest(*context, *entry, claim);
        context->store = nullptr;
        GiveBackInlineStore(std::move(store));
        return !context->closeAfterReply;
    }
    KADWorkerPool& pool = entry->lane == KADRequestLane::Long ? longPool : fastPool;
    // The payload's share of the memory budget goes with the job.
    auto share = std::make_shared<KADPayloadClaim>(std::move(claim));
    pool.Post([this, context, entry, share](KADStoreConnection* store) mutable {
        context->store = store;
        RunRequest(*context, *entry, *share);
        const bool large = context->largeBuffers;
        context.reset();
        share.reset();
        // Once a large request's buffers are gone, the allocator hands what
        // it keeps of them back to the system: forty 60 MiB searches
        // otherwise left over a GiB resident after they ended.
        if (large)
            malloc_trim(0);
    });
    return true;
}

std::unique_ptr<KADStoreConnection> KADDaemonServer::TakeInlineStore()
{
    {
        std::lock_guard<std::mutex> hold(inlineStoresLock);
        if (!inlineStores.empty()) {
            std::unique_ptr<KADStoreConnection> store = std::move(inlineStores.back());
            inlineStores.pop_back();
            return store;
        }
    }
    auto store = std::make_unique<KADStoreConnection>();
    if (!store->Open(paths.indexPath))
        return nullptr;
    return store;
}

void KADDaemonServer::GiveBackInlineStore(std::unique_ptr<KADStoreConnection> store)
{
    if (store == nullptr)
        return;
    std::lock_guard<std::mutex> hold(inlineStoresLock);
    inlineStores.push_back(std::move(store));
}

void KADDaemonServer::RunRequest(KADRequestContext& context, const KADRequestEntry& entry, KADPayloadClaim& claim)
{
    KADSendStartupNotice(*context.connection);
    context.share = &claim;
    try {
        // The trash is the user's only undo: entries removed to make room
        // for the request are said once, at its end.
        KADTrashRequest trash;
        entry.handler(context);
        // Test builds: a request held once its work is done, while what it
        // moved into the trash is still its own.
        KADAssetHoldPoint("request", "done");
        KADSendTrashRoomLine(context);
    } catch (const std::exception& error) {
        log.Write("request %d failed: %s", context.code, error.what());
        context.reply.Reset();
    } catch (...) {
        log.Write("request %d failed", context.code);
        context.reply.Reset();
    }
    context.share = nullptr;
    // The idle time counts from the answer, so a client that waited an hour
    // for a long task gets the full time before it is thought idle. Marked
    // before the reply goes out: a client that has read it and then opens
    // another connection must find this one the quieter of the two when the
    // quietest is closed to make room.
    context.connection->MarkActive();
    // The payload goes with its share of the budget: kept while the reply
    // goes out, which may wait a long time on a slow reader, it would be
    // memory the budget no longer counts.
    context.DropPayload();
    claim.Release();
    if (context.overBudget) {
        log.Write("request %d: no memory left for the request", context.code);
        context.reply.Reset();
        context.connection->RequestAnswered();
        context.connection->Shutdown();
        return;
    }
    if (context.replyPieces) {
        if (context.piecesSize > static_cast<std::uint64_t>(KADProtocol::MaxFrameLength)) {
            log.Write("request %d: reply of %llu bytes refused", context.code,
                      static_cast<unsigned long long>(context.piecesSize));
            context.connection->SendReply(context.transactionId, nullptr, 0);
        } else if (!context.connection->SendReplyInPieces(context.transactionId, context.piecesSize,
                                                          context.replyPieces)) {
            log.Write("request %d: a reply of %llu bytes could not be sent whole", context.code,
                      static_cast<unsigned long long>(context.piecesSize));
        }
        context.replyPieces = nullptr;
        context.connection->RequestAnswered();
        if (context.closeAfterReply)
            context.connection->Shutdown();
        return;
    }
    if (context.reply.DataLength() > KADProtocol::MaxFrameLength) {
        // The client would take a longer reply for a protocol error.
        log.Write("request %d: reply of %lld bytes refused", context.code,
                  static_cast<long long>(context.reply.DataLength()));
        context.reply.Reset();
    }
    // The reply is held until it is out, and counted meanwhile so that
    // payloads arriving then find the budget as full as memory is. It is
    // not refused: the work is done, and its size follows the store, not
    // what a client sent.
    const auto replyBytes = static_cast<std::size_t>(context.reply.DataLength());
    KADPayloadClaim replyShare;
    if (replyBytes > KADConnectionPayloads::OwnAllowance) {
        payloadBudget.Hold(replyBytes);
        replyShare = KADPayloadClaim(&payloadBudget, replyBytes);
    }
    context.connection->SendReply(context.transactionId, context.reply.Data(), replyBytes);
    // Freed with its share, not when the context goes.
    context.reply.Buffer().Borrow(nullptr, 0);
    replyShare.Release();
    context.largeBuffers = context.largeBuffers || replyBytes >= static_cast<std::size_t>(LargeRequestBytes);
#ifdef KORVEL_TEST_HOOKS
    // Where a worker may stand, its reply read by the client, before it
    // counts the request answered.
    static std::atomic<std::size_t> repliesSent{0};
    Platform::HoldPoint("reply", "sent", ++repliesSent);
#endif
    context.connection->RequestAnswered();
    if (context.closeAfterReply)
        context.connection->Shutdown();
}

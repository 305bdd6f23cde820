// The daemon's listener, connection readers, request dispatch and idle watch.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "assetdb/protocol/kad_request_reader.h"
#include "daemon/connection_limits.h"
#include "daemon/daemon_config.h"
#include "daemon/daemon_options.h"
#include "daemon/daemon_paths.h"
#include "daemon/payload_budget.h"
#include "daemon/refusal_tally.h"
#include "platform/socket_owner.h"
#include "daemon/request_context.h"
#include "daemon/request_table.h"
#include "daemon/settings_store.h"
#include "daemon/store_connection.h"
#include "daemon/worker_pool.h"

class KADDaemonLog;

class KADDaemonServer : public KADDaemonControl {
public:
    // config: what kaddaemon.cfg said at start, kept for the whole run.
    KADDaemonServer(const KADDaemonPaths& paths, const KADDaemonConfig& config, const KADDaemonOptions& options,
                    KADDaemonLog& log);
    ~KADDaemonServer() override;
    KADDaemonServer(const KADDaemonServer&) = delete;
    KADDaemonServer& operator=(const KADDaemonServer&) = delete;

    // Listens on 127.0.0.1 on a port the system picks and starts accepting.
    bool Start();
    int Port() const { return port; }

    void RequestShutdown() override;
    // Runs once, as soon as a close is asked for and before CloseDaemon's
    // reply goes out: a daemon started right after then finds the database
    // owned by one that is closing, and waits for it instead of leaving.
    void SetClosingAnnouncer(std::function<void()> announcer) { closingAnnouncer = std::move(announcer); }
    // Returns once a close was asked for: CloseDaemon, the idle time, a signal.
    void WaitForShutdownRequest();
    // Stops accepting, lets every reader end, finishes the requests already
    // taken (their replies still go out) and closes every connection, each
    // with the note that nothing else it sent was run.
    void Stop();
    // The index is being built anew from the asset folders: until it
    // settles, a setting asked for is answered without it.
    void IndexRebuilding();
    // Requests that read the index wait until this is called: the daemon may
    // serve while its index is rebuilt, and a command that connected then is
    // answered once the index is whole. Unusable: each is told so, with no
    // answer, and its connection closes.
    void IndexSettled(bool usable);
    // The index was being built when a close was asked for, and the
    // rebuild was given up: each request waiting for it, and each one read
    // after it until the stop, is told it was not taken, with no answer.
    void IndexAbandoned();
    // Whether a close was asked for (CloseDaemon, the idle time, a signal).
    bool CloseAsked();

private:
    // What a thread woken in accept owes the threads waiting there.
    enum class AcceptorPlace {
        // Nothing: others still wait, or another thread took its place.
        None,
        // It was the last one waiting: a new thread takes its place before
        // it serves its connection (None or Left after that).
        Owed,
        // No thread could be made: the place stays empty until this thread
        // goes back to waiting, once its connection ends.
        Left,
    };

    // Waits for connections, serves the one it takes, and goes back to
    // waiting while fewer than the standing number of threads wait.
    void AcceptLoop();
    // Starts a thread to wait in accept in place of this one (none once the
    // server stops).
    void FillAcceptorPlace(AcceptorPlace& place);
    // Under the state lock, after its connection: true when the thread
    // waits in accept again.
    bool RejoinAcceptingLocked(AcceptorPlace place);
    // Under the state lock: the accepting ends (the server stops).
    void LeaveAccepting();
    void WatchIdle();
    // Tells every connection waiting for a reply that the daemon is alive.
    void SayAlive();
    // Under the state lock, at the connection limit: closes the quiet
    // connection that holds nothing and was heard from longest ago, one
    // still in its handshake first. False when every connection is busy.
    bool MakeRoom();
    // Reads the connection's requests until it ends; true when the thread
    // is to wait in accept again.
    bool ServeConnection(std::shared_ptr<KADConnection> connection, AcceptorPlace place);
    // After a receive time-out: false when the connection is to close.
    bool StaysOpen(KADConnection& connection);
    // Opening: the index is opened at start (moments); Rebuilding: a new
    // one is built from the asset folders (minutes).
    enum class IndexState { Opening, Rebuilding, Usable, Unusable, Abandoned };
    // Under the index lock.
    bool IndexSettledLocked() const;
    // Waits until the index settled; the state it settled in. `code`: the
    // request that waits.
    IndexState WaitForIndex(KADConnection& connection, std::int32_t code);
    // Whether the request is answered while the index is built, without it.
    bool AnsweredWithoutIndex(std::int32_t code);
    bool AcceptHandshake(KADConnection& connection, const KADHandshake& handshake);
    // False when the connection is to end after this request.
    bool Dispatch(const std::shared_ptr<KADConnection>& connection, KADRequestFrame& frame, KADPayloadClaim claim);
    // The claim goes as soon as the handler is done with the payload.
    void RunRequest(KADRequestContext& context, const KADRequestEntry& entry, KADPayloadClaim& claim);
    // An index connection for an Inline request, opened when none is free;
    // null when the index cannot be opened.
    std::unique_ptr<KADStoreConnection> TakeInlineStore();
    void GiveBackInlineStore(std::unique_ptr<KADStoreConnection> store);
    void ClientArrived();
    void ClientLeft();
    void AnnounceClosing();

    KADDaemonPaths paths;
    KADDaemonOptions options;
    KADDaemonLog& log;
    KADDaemonConfig config;
    const KADConnectionLimits& limits;
    std::size_t maxConnections = 0;
    KADPayloadBudget payloadBudget;
    KADRequestTable table;
    KADWorkerPool fastPool;
    KADWorkerPool longPool;
    KADRefusalTally refusals;
    KADSettingsCache settingsCache;
    std::mutex indexLock;
    std::condition_variable indexChanged;
    IndexState indexState = IndexState::Opening;
    std::mutex inlineStoresLock;
    std::vector<std::unique_ptr<KADStoreConnection>> inlineStores;

    int listenSocket = -1;
    int port = 0;
    Platform::TcpEndpoint listenEnd;
    std::thread idleThread;
    std::function<void()> closingAnnouncer;
    std::once_flag closingAnnounced;

    std::mutex stateLock;
    std::condition_variable stateChanged;
    bool shutdownRequested = false;
    bool stopping = false;
    int activeClients = 0;
    int readers = 0;
    // Threads waiting in accept, and the one owing its place there: some
    // while the server runs, none once it stops.
    int acceptors = 0;
    std::chrono::steady_clock::time_point lastClientLeft;
    std::set<std::shared_ptr<KADConnection>> connections;
};

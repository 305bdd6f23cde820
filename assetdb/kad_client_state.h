// The daemon client's process-wide connection state (internal to the client's files).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "assetdb/kad_client.h"
#include "assetdb/kad_client_transaction.h"
#include "assetdb/protocol/kad_wire.h"
#include "zel/wevent.h"

class TBuffer;
class TCPTransport;
namespace Zel {
class Thread;
}

struct KADClientState {
    // The connection lock: connecting, disconnecting and sending a request.
    // Re-entrant, as the request path connects and disconnects while holding
    // it. Never held across a read that waits for the daemon.
    std::recursive_mutex connectionLock;
    KADClientOptions options;

    TCPTransport* transport = nullptr;
    // The port the transport was connected to, as the ownership block gave it.
    int32_t port = 0;
    // Set when the last look at the ownership block found one of its files
    // that this user cannot open (KADIpcBlock::FailureLine, the line that
    // says so): no daemon can start on them, so nobody tries again.
    std::string refusedNames;
    // The port of the last listener reached that another user owns; 0 when
    // the last one reached was ours. Nothing is sent there.
    int32_t foreignListener = 0;
    // The owner the block named at the last look, and, when the last
    // greeting went unanswered by it (stopped, or silent for the whole
    // wait), that owner again; 0 otherwise. A daemon that does not answer
    // is not started again: it would find the database owned by that one.
    int32_t daemonPid = 0;
    int32_t notAnswering = 0;

    // The socket's reading side belongs to one thread at a time: whoever
    // waits for the daemon and finds it free takes it for one message, and
    // a reply's body is read by its own requester before the socket is free
    // again. `socketTaken` and the taking are guarded by `readLock`; turns
    // change under it. A requester waits on its transaction's own `turn`
    // and is listed in `readWaiters` meanwhile, so a reply wakes its own
    // requester and a free socket one requester, not every thread that
    // waits; the few other waiters (the reader thread, a close) wait on
    // `readTurn`. Lock order: connection lock, then read lock.
    std::mutex readLock;
    std::condition_variable readTurn;
    std::vector<KADClientTransaction*> readWaiters;
    bool socketTaken = false;

    // A thread that reads while no request waits, for the notifications that
    // come unasked (the command host's questions); most runs never start it.
    Zel::Thread* reader = nullptr;
    std::atomic<int> readerThreadId{0};
    std::atomic<bool> readerStop{false};

    std::atomic<bool> started{false};
    std::atomic<bool> connected{false};
    // Counts connections: a command can tell a reply from a link made again
    // after a drop.
    std::atomic<uint64_t> generation{0};
    // Requests lost with their connection: never sent, or sent and left
    // without a reply.
    std::atomic<uint64_t> lostRequests{0};
    // Requests the daemon closed in order without running: it said so, or
    // no daemon ran any more for one that came after.
    std::atomic<uint64_t> closedRequests{0};
    // The link (a generation) the daemon ended with its closing note; 0
    // when the last link did not end so. A request that finds no daemon
    // right after it was not lost: the user closed the daemon.
    std::atomic<uint64_t> closedLink{0};
    // Set when a command gave up a request under way (AbandonLink) until
    // the next command: the link was dropped so the daemon stops sending,
    // no request makes a new one meanwhile, and the requests that fail
    // with it were given up, not lost.
    std::atomic<bool> abandoned{false};

    // Set once start-up has connected.
    Zel::WEvent ready{true, false};

    std::mutex valuesLock;
    int32_t daemonValues[2] = {0, 0};

    std::atomic<KADCommandHostHook> commandHostHook{nullptr};
};

KADClientState& ClientState();

// Puts the options back to their defaults (callback cleared, all bytes 1).
void ResetClientOptions(KADClientState& state);

// How a connection attempt that carries a request ended.
enum class KADLinkOutcome {
    Connected,  // the greeting was answered: the request is on the link
    NotSent,    // no link, or the write failed: the daemon never saw the request whole
    Failed,     // the greeting went out and got no good answer: the request is lost
    Sent,       // the greeting went out; its answer is read by FinishConnectCarrying
};

// KADClient::Connect, with `carried` (a request's whole frame, or null) going
// out in the same write as the greeting, so the daemon can answer both at
// one wake-up. A link already up carries nothing: NotSent.
KADLinkOutcome ConnectCarrying(const KADBytes* carried);
// ConnectCarrying in two halves, so that the caller can work while the
// daemon answers: Begin ends where the greeting has gone out (Sent) or as
// ConnectCarrying would have; after Sent, Finish reads the answer.
KADLinkOutcome BeginConnectCarrying(const KADBytes* carried);
KADLinkOutcome FinishConnectCarrying();
// A request that means something only on the link `link` (a ConnectionCount):
// an answer to a question the daemon asked there. Sent on that link, never on
// another, and dropped (false) when it is gone or the daemon has closed it.
bool RequestOnLink(uint64_t link, int32_t requestCode, TBuffer& request, TBuffer& reply);
// KADClient::Start, whose first connection attempt carries `firstFrame`;
// `outcome` says what became of it (NotSent when already started).
bool StartCarrying(const KADClientOptions& options, const KADBytes& firstFrame, KADLinkOutcome& outcome);
// StartCarrying in two halves, as ConnectCarrying's: Begin sets the options
// and sends the greeting with `firstFrame` when a daemon is running (Sent);
// Finish reads its answer, or connects launching the daemon, and starts.
void BeginStartCarrying(const KADClientOptions& options, const KADBytes& firstFrame, KADLinkOutcome& outcome);
bool FinishStartCarrying(KADLinkOutcome& outcome);

// KADClient::StartWithRequest in two halves: the request's transaction and
// frame, and what became of the greeting that carries it.
struct KADStartRequest {
    KADStartRequest();
    ~KADStartRequest();
    KADStartRequest(const KADStartRequest&) = delete;
    KADStartRequest& operator=(const KADStartRequest&) = delete;

    KADClientTransaction transaction;
    KADClientOptions options;
    // False when the request could not be framed: Finish only starts.
    bool carried = false;
    KADBytes frame;
    KADLinkOutcome outcome = KADLinkOutcome::NotSent;
};
// Sends the greeting with the request when a daemon is running.
void BeginStartWithRequest(KADStartRequest& start, const KADClientOptions& options, int32_t requestCode,
                           TBuffer& request);
// StartWithRequest's result and `answered`, from where Begin left off.
bool FinishStartWithRequest(KADStartRequest& start, TBuffer& reply, bool& answered);

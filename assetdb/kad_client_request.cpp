// KADClient::Request: send under a transaction, wait for the reply (reading the socket when nobody else does), read its body.
#include "assetdb/kad_client.h"
#include "assetdb/kad_client_reader.h"
#include "assetdb/kad_client_state.h"
#include "assetdb/kad_client_transaction.h"
#include "assetdb/kad_daemon_launcher.h"

#include "foundation/streams/t_buffer.h"
#include "assetdb/net/tcp_transport.h"
#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_wire.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int ConnectAttempts = 11;
constexpr int RetryDelayMs = 1000;
// Reply bodies are appended in pieces, so the buffer grows only as bytes arrive.
constexpr int32_t ReplyPiece = 0x10000;

bool TakePayload(TBuffer& request, std::vector<uint8_t>& payload)
{
    int64_t length = request.Size() - request.Tell();
    if (length < 0 || length > KADProtocol::MaxFrameLength)
        return false;
    payload.resize(static_cast<size_t>(length));
    if (length == 0)
        return true;
    return request.ReadBytes(payload.data(), static_cast<int32_t>(length)) == static_cast<int32_t>(length);
}

// A link the daemon has closed (as idle, or on its way out) still takes a
// write, and the request would be lost unseen. What the daemon sent before
// closing still reaches its requesters; then the request goes out on a new
// link. The caller holds the connection lock.
bool ConnectForSending(KADClientState& state)
{
    if (!KADClient::Connect())
        return false;
    if (!DaemonHasClosedLink(state))
        return true;
    AwaitConnectionEnd(state);
    KADClient::Disconnect(true);
    return KADClient::Connect();
}

KADBytes RequestFrame(int32_t requestCode, int32_t clientTransactionID, const std::vector<uint8_t>& payload)
{
    KADBytes frame;
    frame.reserve(12 + payload.size());
    KADAppendInt32(frame, requestCode);
    KADAppendInt32(frame, clientTransactionID);
    KADAppendInt32(frame, static_cast<int32_t>(payload.size()));
    KADAppendBytes(frame, payload.data(), payload.size());
    return frame;
}

// Sends the whole request in one write, so the daemon finds it complete when
// it first wakes; the caller holds the connection lock. A failed write drops
// its connection (SendRaw), and with it whatever part of the frame went out,
// so the frame is sent whole again on the next connection. A frame that went
// out whole is never sent again: the daemon may have run it.
bool SendRequest(KADClientState& state, KADClientTransaction& transaction, const KADBytes& frame)
{
    KADDaemonLaunches launches;
    for (int attempt = 0; attempt < ConnectAttempts && !state.abandoned.load(); ++attempt) {
        if (attempt == 1) {
            if (!state.options.mayStartDaemon)
                return false;
            launches.Launch();
        } else if (attempt > 1) {
            launches.LaunchAgainIfOwnerWasClosing();
        }
        if (attempt >= 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(RetryDelayMs));
        if (!ConnectForSending(state)) {
            if (!state.refusedNames.empty() || state.notAnswering != 0)
                return false;
            continue;
        }
        MarkTransactionSent(transaction, state.generation.load());
        if (KADClient::SendRaw(frame.data(), static_cast<int32_t>(frame.size())))
            return true;
        WithdrawTransactionSend(transaction);
    }
    return false;
}

// How the calling thread's last request ended.
thread_local bool lastRequestClosed = false;

// The request is gone with its connection; the count lets the command that
// asked tell this from an answer it did not like.
bool LoseRequest(KADClientState& state)
{
    if (!state.abandoned.load())
        state.lostRequests.fetch_add(1);
    return false;
}

// The daemon closed in order without running the request; counted apart,
// so the command says that, not that the daemon stopped answering.
bool CloseRequest(KADClientState& state)
{
    lastRequestClosed = true;
    if (!state.abandoned.load())
        state.closedRequests.fetch_add(1);
    return false;
}

// A request that could not go out: right after the daemon closed the link
// in order it found no daemon because the user closed it, and nothing
// starts one after start-up.
bool FailUnsent(KADClientState& state)
{
    const uint64_t closed = state.closedLink.load();
    return closed != 0 && closed == state.generation.load() ? CloseRequest(state) : LoseRequest(state);
}

// How a request that ends without its reply is counted: as lost (the
// command that asked failed with the daemon), or not (a request about the
// link itself, which ends with the link).
enum class LossCount { Counted, NotCounted };

bool FailRequest(KADClientState& state, LossCount loss)
{
    return loss == LossCount::Counted ? LoseRequest(state) : false;
}

bool FailNotTaken(KADClientState& state, LossCount loss)
{
    return loss == LossCount::Counted ? CloseRequest(state) : false;
}

// The socket is the caller's while it reads: no lock is held, so other
// requests can be sent meanwhile, and nothing else reads until it is released.
// The daemon writes a reply whole, and says nothing else until it is out:
// a reply that stops coming for the silence limit comes from a daemon that
// is stopped or hung, and the request is lost with the link.
bool ReadReplyBody(KADClientState& state, NetTransport& transport, TStream& reply, LossCount loss)
{
    int32_t length = 0;
    if (!ReceiveExactWithin(transport, &length, 4, KADSilenceLimitMs) || !KADIsValidFrameLength(length)) {
        ReleaseSocket(state, transport, true);
        return FailRequest(state, loss);
    }
    std::vector<uint8_t> piece;
    int32_t remaining = length;
    bool stored = true;
    while (remaining > 0) {
        int32_t count = std::min(remaining, ReplyPiece);
        piece.resize(count);
        if (!ReceiveExactWithin(transport, piece.data(), count, KADSilenceLimitMs)) {
            ReleaseSocket(state, transport, true);
            return FailRequest(state, loss);
        }
        // The body is read whole even when the buffer refuses it, so the
        // socket stays in step for the next reader.
        if (stored && reply.Write(piece.data(), count) != count)
            stored = false;
        remaining -= count;
    }
    ReleaseSocket(state, transport, false);
    return stored;
}

// Nothing is taken from the request before the client has started.
bool TakeStartedPayload(KADClientState& state, TBuffer& request, std::vector<uint8_t>& payload)
{
    std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
    return state.started.load() && TakePayload(request, payload);
}

bool AwaitAndReadReply(KADClientState& state, KADClientTransaction& transaction, TStream& reply,
                       LossCount loss = LossCount::Counted)
{
    NetTransport* transport = nullptr;
    if (!AwaitReply(state, transaction, transport))
        return transaction.notTaken ? FailNotTaken(state, loss) : FailRequest(state, loss);
    return ReadReplyBody(state, *transport, reply, loss);
}

// A request the daemon closed without running fails: the user asked the
// daemon to go, and no request starts it again.
bool SendAndAwait(KADClientState& state, KADClientTransaction& transaction, const KADBytes& frame, TStream& reply)
{
    {
        std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
        if (!state.started.load())
            return false;
        if (!SendRequest(state, transaction, frame))
            return FailUnsent(state);
    }
    return AwaitAndReadReply(state, transaction, reply);
}

}  // namespace

bool KADClient::Request(int32_t requestCode, TBuffer& request, TStream& reply, KADPromptHandler* promptHandler,
                        ResultsLog* log, bool keepResultsLog)
{
    KADClientTransaction transaction(promptHandler, log, keepResultsLog);
    BeginTransaction(transaction);
    KADClientState& state = ClientState();
    lastRequestClosed = false;
    std::vector<uint8_t> payload;
    bool ok =
        TakeStartedPayload(state, request, payload) &&
        SendAndAwait(state, transaction, RequestFrame(requestCode, transaction.clientTransactionID, payload), reply);
    EndTransaction(transaction);
    return ok;
}

bool RequestOnLink(uint64_t link, int32_t requestCode, TBuffer& request, TBuffer& reply)
{
    KADClientState& state = ClientState();
    KADClientTransaction transaction(nullptr, nullptr, false);
    BeginTransaction(transaction);
    bool sent = false;
    {
        std::lock_guard<std::recursive_mutex> guard(state.connectionLock);
        std::vector<uint8_t> payload;
        if (state.started.load() && state.connected.load() && state.generation.load() == link &&
            !DaemonHasClosedLink(state) && TakePayload(request, payload)) {
            KADBytes frame = RequestFrame(requestCode, transaction.clientTransactionID, payload);
            MarkTransactionSent(transaction, link);
            sent = KADClient::SendRaw(frame.data(), static_cast<int32_t>(frame.size()));
        }
    }
    // It was about that link: ended with it, it is not a request the
    // daemon lost.
    bool ok = sent && AwaitAndReadReply(state, transaction, reply, LossCount::NotCounted);
    EndTransaction(transaction);
    return ok;
}

bool KADClient::LastRequestClosedUnrun()
{
    return lastRequestClosed;
}

bool KADClient::LinkRequest(int32_t requestCode, TBuffer& request, TBuffer& reply)
{
    return RequestOnLink(ConnectionCount(), requestCode, request, reply);
}

bool KADClient::LinkRequest(uint64_t link, int32_t requestCode, TBuffer& request, TBuffer& reply)
{
    return RequestOnLink(link, requestCode, request, reply);
}

KADStartRequest::KADStartRequest() : transaction(nullptr, nullptr, false)
{
    BeginTransaction(transaction);
}

KADStartRequest::~KADStartRequest()
{
    EndTransaction(transaction);
}

void BeginStartWithRequest(KADStartRequest& start, const KADClientOptions& options, int32_t requestCode,
                           TBuffer& request)
{
    start.options = options;
    std::vector<uint8_t> payload;
    start.carried = TakePayload(request, payload);
    if (!start.carried)
        return;
    start.frame = RequestFrame(requestCode, start.transaction.clientTransactionID, payload);
    BeginStartCarrying(options, start.frame, start.outcome);
}

bool FinishStartWithRequest(KADStartRequest& start, TBuffer& reply, bool& answered)
{
    KADClientState& state = ClientState();
    answered = false;
    if (!start.carried)
        return KADClient::Start(start.options);
    bool started = FinishStartCarrying(start.outcome);
    if (started && start.outcome == KADLinkOutcome::Connected) {
        MarkTransactionSent(start.transaction, state.generation.load());
        answered = AwaitAndReadReply(state, start.transaction, reply);
    } else if (started && start.outcome == KADLinkOutcome::NotSent) {
        answered = SendAndAwait(state, start.transaction, start.frame, reply);
    } else if (start.outcome == KADLinkOutcome::Failed) {
        LoseRequest(state);
    }
    return started;
}

bool KADClient::StartWithRequest(const KADClientOptions& options, int32_t requestCode, TBuffer& request, TBuffer& reply,
                                 bool& answered)
{
    KADStartRequest start;
    BeginStartWithRequest(start, options, requestCode, request);
    return FinishStartWithRequest(start, reply, answered);
}

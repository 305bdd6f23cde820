// Reading the daemon link: the socket taken by whoever waits, replies handed to their requesters, notifications dispatched.
#include "assetdb/kad_client_reader.h"

#include "assetdb/kad_client.h"
#include "assetdb/kad_client_state.h"
#include "assetdb/kad_client_transaction.h"
#include "assetdb/kad_notification.h"

#include "assetdb/net/tcp_transport.h"
#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_wire.h"
#include "zel/thread.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <vector>

namespace {

// Bytes are skipped or stored in pieces, so a hostile length word never
// makes the reader allocate more than has really arrived.
constexpr int32_t ReadPiece = 0x10000;

// Once a message has begun the rest of it is on its way: the daemon writes
// each one whole. One that stops coming for the silence limit is from a
// daemon stopped or hung mid-message, with or without a request waiting.
bool ReadInt32(NetTransport& transport, int32_t& value)
{
    return ReceiveExactWithin(transport, &value, 4, KADSilenceLimitMs);
}

bool ReadPayload(NetTransport& transport, int32_t length, std::vector<uint8_t>& payload)
{
    payload.clear();
    while (static_cast<int32_t>(payload.size()) < length) {
        int32_t piece = std::min(ReadPiece, length - static_cast<int32_t>(payload.size()));
        size_t at = payload.size();
        payload.resize(at + piece);
        if (!ReceiveExactWithin(transport, payload.data() + at, piece, KADSilenceLimitMs))
            return false;
    }
    return true;
}

// A reply for an id nobody waits for: its body is read and dropped, so the
// next tag is read from the right place.
bool SkipReplyBody(NetTransport& transport)
{
    int32_t length = 0;
    if (!ReadInt32(transport, length) || !KADIsValidFrameLength(length))
        return false;
    std::vector<uint8_t> discard;
    return ReadPayload(transport, length, discard);
}

enum class MessageRead {
    Done,        // a notification or a stray reply: the socket is free again
    Woke,        // a note that failed waiting requests: free again, and each of them looks
    HandedOver,  // a reply's tag: the socket is its requester's until the body is read
    Failed,      // dead or out of step
};

MessageRead ReadAndDispatchNotification(KADClientState& state, NetTransport& transport)
{
    int32_t type = 0;
    int32_t length = 0;
    if (!ReadInt32(transport, type) || !ReadInt32(transport, length))
        return MessageRead::Failed;
    if (!KADIsValidFrameLength(length))
        return MessageRead::Failed;
    std::vector<uint8_t> payload;
    // Hearing it was all it was for.
    if (type == static_cast<int32_t>(KADNoteType::Alive))
        return ReadPayload(transport, length, payload) ? MessageRead::Done : MessageRead::Failed;
    // The requests the daemon did not run fail now, each with the reason,
    // and not as lost when the link ends after the note.
    if (type == static_cast<int32_t>(KADNoteType::NotTaken)) {
        if (!ReadPayload(transport, length, payload))
            return MessageRead::Failed;
        return payload.size() >= 4 && MarkTransactionNotTaken(KADLoadInt32(payload.data()), state.generation.load())
                   ? MessageRead::Woke
                   : MessageRead::Done;
    }
    if (type == static_cast<int32_t>(KADNoteType::Closing)) {
        if (!ReadPayload(transport, length, payload))
            return MessageRead::Failed;
        state.closedLink.store(state.generation.load());
        MarkLinkRequestsNotTaken(state.generation.load());
        return MessageRead::Woke;
    }
    auto* notification = new KADNotification(type);
    if (!ReadPayload(transport, length, payload)) {
        delete notification;
        return MessageRead::Failed;
    }
    notification->SetPayload(payload.data(), payload.size());
    notification->SetLink(state.generation.load());
    KADClient::DispatchNotification(notification);
    return MessageRead::Done;
}

// Waits for the next message. A daemon says it is alive about every second
// to a client that waits for a reply, however long the work takes; one that
// says nothing for the silence limit while a request waits is stopped or
// hung, and the link is given up (false). With nothing waiting (a command
// host between questions) silence is no sign of anything.
bool AwaitMessage(KADClientState& state, NetTransport& transport)
{
    if (transport.AheadCount() > 0)
        return true;
    constexpr int SliceMs = 500;
    int silentMs = 0;
    for (;;) {
        pollfd readable{transport.GetSocket(), POLLIN, 0};
        int ready = ::poll(&readable, 1, SliceMs);
        if (ready > 0)
            return true;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        silentMs += SliceMs;
        if (!HasTransactionsOnLink(state.generation.load()))
            silentMs = 0;
        else if (silentMs >= KADSilenceLimitMs)
            return false;
    }
}

MessageRead ReadOneMessage(KADClientState& state, NetTransport& transport, const KADClientTransaction*& woken)
{
    int32_t tag = 0;
    if (!AwaitMessage(state, transport) || !ReadInt32(transport, tag))
        return MessageRead::Failed;
    if (tag == KADProtocol::NoteTag)
        return ReadAndDispatchNotification(state, transport);
    if (tag != KADProtocol::ReplyTag)
        return MessageRead::Failed;
    int32_t clientTransactionID = 0;
    if (!ReadInt32(transport, clientTransactionID))
        return MessageRead::Failed;
    if (ReceiveTransactionReply(clientTransactionID, state.generation.load(), &woken))
        return MessageRead::HandedOver;
    return SkipReplyBody(transport) ? MessageRead::Done : MessageRead::Failed;
}

// The daemon must see the connection end, a requester still reading fails at
// once, and every request still waiting fails. The descriptor itself is
// closed by Disconnect, once nobody reads it.
void MarkLinkDead(KADClientState& state, NetTransport& transport)
{
    transport.ShutdownSocket();
    state.connected.store(false);
    AbortConnectionTransactions(state.generation.load());
}

bool SocketIsFree(const KADClientState& state)
{
    return !state.socketTaken && state.connected.load();
}

// The link ended or changed: every waiter looks again.
void WakeEveryoneLocked(KADClientState& state)
{
    for (KADClientTransaction* waiter : state.readWaiters)
        waiter->turn.notify_one();
    state.readTurn.notify_all();
}

// The socket is free: one requester still without its reply takes it (the
// first to have waited), and the waiters that are not requesters look too.
void WakeForFreeSocketLocked(KADClientState& state)
{
    for (KADClientTransaction* waiter : state.readWaiters) {
        if (!waiter->wake.IsSet()) {
            waiter->turn.notify_one();
            break;
        }
    }
    state.readTurn.notify_all();
}

// A reply was handed to `woken`: it is told, when it still waits.
void WakeRequesterLocked(KADClientState& state, const KADClientTransaction* woken)
{
    for (KADClientTransaction* waiter : state.readWaiters) {
        if (waiter == woken) {
            waiter->turn.notify_one();
            break;
        }
    }
}

// Takes the free socket for one message; `hold` is the read lock, let go
// while reading, so the others can wait and send meanwhile.
void ReadNextMessage(KADClientState& state, std::unique_lock<std::mutex>& hold)
{
    state.socketTaken = true;
    NetTransport* transport = state.transport;
    hold.unlock();
    const KADClientTransaction* woken = nullptr;
    MessageRead outcome = ReadOneMessage(state, *transport, woken);
    if (outcome == MessageRead::Failed)
        MarkLinkDead(state, *transport);
    hold.lock();
    if (outcome == MessageRead::HandedOver) {
        WakeRequesterLocked(state, woken);
        return;
    }
    state.socketTaken = false;
    if (outcome == MessageRead::Failed || outcome == MessageRead::Woke)
        WakeEveryoneLocked(state);
    else
        WakeForFreeSocketLocked(state);
}

uint32_t ReaderThreadProcedure(void* parameter)
{
    auto& state = *static_cast<KADClientState*>(parameter);
    state.readerThreadId.store(Zel::Thread::GetCurrentId());
    KADClient::ReaderThread();
    return 0;
}

}  // namespace

void KADClient::ReaderThread()
{
    KADClientState& state = ClientState();
    std::unique_lock<std::mutex> hold(state.readLock);
    while (!state.readerStop.load()) {
        if (SocketIsFree(state))
            ReadNextMessage(state, hold);
        else
            state.readTurn.wait(hold);
    }
}

bool AwaitReply(KADClientState& state, KADClientTransaction& transaction, NetTransport*& transport)
{
    std::unique_lock<std::mutex> hold(state.readLock);
    state.readWaiters.push_back(&transaction);
    // A requester that leaves while the socket is free hands the turn on:
    // it may have been the one woken to take it.
    const auto leave = [&state, &transaction] {
        std::erase(state.readWaiters, &transaction);
        if (SocketIsFree(state))
            WakeForFreeSocketLocked(state);
    };
    for (;;) {
        if (transaction.wake.IsSet()) {
            leave();
            if (transaction.aborted)
                return false;
            transport = state.transport;
            return true;
        }
        // The link the request went out on is gone: no reply can come, and
        // a link made since must not be read for it.
        if (!state.connected.load() || state.generation.load() != transaction.sentGeneration) {
            leave();
            return false;
        }
        if (SocketIsFree(state))
            ReadNextMessage(state, hold);
        else
            transaction.turn.wait(hold);
    }
}

void ReleaseSocket(KADClientState& state, NetTransport& transport, bool readFailed)
{
    if (readFailed)
        MarkLinkDead(state, transport);
    std::lock_guard<std::mutex> hold(state.readLock);
    state.socketTaken = false;
    if (readFailed)
        WakeEveryoneLocked(state);
    else
        WakeForFreeSocketLocked(state);
}

void AwaitConnectionEnd(KADClientState& state)
{
    std::unique_lock<std::mutex> hold(state.readLock);
    while (state.connected.load()) {
        if (!state.socketTaken)
            ReadNextMessage(state, hold);
        else
            state.readTurn.wait(hold);
    }
}

bool DaemonHasClosedLink(const KADClientState& state)
{
    if (!state.transport)
        return true;
    pollfd link{state.transport->GetSocket(), POLLRDHUP, 0};
    if (::poll(&link, 1, 0) < 0)
        return false;
    return (link.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void OpenSocketForReading(KADClientState& state)
{
    std::lock_guard<std::mutex> hold(state.readLock);
    state.socketTaken = false;
    state.connected.store(true);
}

void CloseSocketForReading(KADClientState& state, NetTransport& transport)
{
    bool wasLive = false;
    {
        std::unique_lock<std::mutex> hold(state.readLock);
        if (state.socketTaken) {
            transport.ShutdownSocket();
            state.readTurn.wait(hold, [&state] { return !state.socketTaken; });
        }
        wasLive = state.connected.exchange(false);
    }
    // Whoever still waits for a reply on a live link gets none. A link found
    // dead has failed its waiters already.
    if (!wasLive)
        return;
    AbortConnectionTransactions(state.generation.load());
    std::lock_guard<std::mutex> hold(state.readLock);
    WakeEveryoneLocked(state);
}

void StartReaderThreadIfNeeded(KADClientState& state)
{
    if (state.reader || !state.connected.load() || !state.commandHostHook.load())
        return;
    state.readerStop.store(false);
    state.reader = new Zel::Thread(ReaderThreadProcedure, &state, true);
}

void StopReaderThread(KADClientState& state)
{
    if (!state.reader)
        return;
    state.readerStop.store(true);
    {
        // A reader blocked on the socket is woken by its shutdown.
        std::lock_guard<std::mutex> hold(state.readLock);
        if (state.socketTaken && state.transport)
            state.transport->ShutdownSocket();
        WakeEveryoneLocked(state);
    }
    state.reader->Wait(-1);
    delete state.reader;
    state.reader = nullptr;
    state.readerThreadId.store(0);
    state.readerStop.store(false);
}

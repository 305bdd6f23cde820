// One client connection: its socket, its write lock, what the handshake told us and what it holds open.
#include "daemon/daemon_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "assetdb/protocol/kad_protocol.h"
#include "platform/socket_io.h"

namespace {

// Steady-clock ticks are stored as a plain int64 so they fit in the atomics. LastActive turns them
// back into a time_point.
std::int64_t Now()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// One process-wide list that every connection shares. AddEndListener appends to it and End reads a
// copy of it.
struct EndListeners {
    std::mutex lock;
    std::vector<KADConnection::EndListener> listeners;
};

// Never destroyed: a connection may end while the process exits.
EndListeners& Listeners()
{
    static EndListeners* listeners = new EndListeners();
    return *listeners;
}

}  // namespace

// Both times start at creation, so a new connection counts as just active and SendAlive stays
// quiet for a full interval.
KADConnection::KADConnection(int socket) : socket(socket), lastActive(Now()), lastWritten(Now()) {}

KADConnection::~KADConnection()
{
    Shutdown();
    close(socket);
}

bool KADConnection::Send(const KADBytes& message)
{
    std::lock_guard<std::mutex> hold(writeLock);
    if (!open.load())
        return false;
    // The held message is only stored. The next Send appends to it and writes both at once, or
    // Flush writes it alone.
    if (holdNext) {
        holdNext = false;
        held = message;
        return true;
    }
    if (held.empty())
        return WriteLocked(message.data(), message.size());
    // Appending and then flushing puts the held message and this one in a single write, in order.
    held.insert(held.end(), message.begin(), message.end());
    return FlushLocked();
}

void KADConnection::SendAlive()
{
    // Only a client that has heard nothing for a while needs telling: the
    // quick requests of most clients never see the note.
    if (Now() - lastWritten.load() <
        std::chrono::steady_clock::duration(std::chrono::milliseconds(KADAliveIntervalMs)).count())
        return;
    // If another thread holds the lock, a message is going out and already says the daemon is
    // alive, so this one gives up rather than wait.
    std::unique_lock<std::mutex> hold(writeLock, std::try_to_lock);
    if (!hold.owns_lock() || !open.load() || holdNext || !held.empty())
        return;
    // A zero time-out poll only reports whether the socket has room. A client that reads nothing
    // makes this return, never block the watcher.
    pollfd room{socket, POLLOUT, 0};
    if (poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0)
        return;
    const KADBytes note = KADEncodeNote(static_cast<std::int32_t>(KADNoteType::Alive), nullptr, 0);
    WriteLocked(note.data(), note.size());
}

void KADConnection::HoldNextSend()
{
    std::lock_guard<std::mutex> hold(writeLock);
    holdNext = true;
}

bool KADConnection::Flush()
{
    std::lock_guard<std::mutex> hold(writeLock);
    // Clearing the flag here means a hold with no following send does not keep back whatever comes
    // later.
    holdNext = false;
    if (held.empty())
        return open.load();
    return FlushLocked();
}

bool KADConnection::FlushLocked()
{
    // The swap empties `held` before writing, so a failed write leaves nothing behind to resend.
    KADBytes bytes;
    bytes.swap(held);
    return open.load() && WriteLocked(bytes.data(), bytes.size());
}

bool KADConnection::WriteLocked(const std::uint8_t* bytes, std::size_t size)
{
    if (Platform::SendAll(socket, bytes, size)) {
        lastWritten.store(Now());
        return true;
    }
    // A half-written message would desynchronise the client's reader: the
    // connection is finished.
    open.store(false);
    shutdown(socket, SHUT_RDWR);
    return false;
}

bool KADConnection::SendReply(std::int32_t transactionId, const void* payload, std::size_t size)
{
    return Send(KADEncodeReply(transactionId, payload, size));
}

bool KADConnection::SendReplyInPieces(std::int32_t transactionId, std::uint64_t size,
                                      const std::function<bool(const Pieces& send)>& write)
{
    std::lock_guard<std::mutex> hold(writeLock);
    holdNext = false;
    if (!open.load() || (!held.empty() && !FlushLocked()))
        return false;
    // The last four bytes of an empty reply's encoding are replaced by `size`, cut to 32 bits.
    KADBytes head = KADEncodeReply(transactionId, nullptr, 0);
    head.resize(head.size() - 4);
    KADAppendInt32(head, static_cast<std::int32_t>(size));
    std::uint64_t sent = 0;
    // Each piece is checked against `size` before it is written. For example, with size 10 and
    // pieces of 6 and 6, the second is refused.
    bool whole = WriteLocked(head.data(), head.size()) && write([&](const std::uint8_t* bytes, std::size_t count) {
                     if (sent + count > size || !WriteLocked(bytes, count))
                         return false;
                     sent += count;
                     return true;
                 });
    // Pieces that stop short of `size` also end the connection, since the client expects more
    // bytes.
    if (whole && sent == size)
        return true;
    open.store(false);
    shutdown(socket, SHUT_RDWR);
    return false;
}

bool KADConnection::SendNote(std::int32_t type, const void* payload, std::size_t size)
{
    return Send(KADEncodeNote(type, payload, size));
}

void KADConnection::Shutdown()
{
    // Once is enough: a connection's end shuts it, and its release again.
    if (open.exchange(false))
        shutdown(socket, SHUT_RDWR);
}

void KADConnection::MarkActive()
{
    lastActive.store(Now());
}

std::chrono::steady_clock::time_point KADConnection::LastActive() const
{
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastActive.load()));
}

void KADConnection::RequestAnswered()
{
    --requestsInFlight;
}

bool KADConnection::HoldsNothing() const
{
    // Open items are tested with <= 0, so a close without a matching open still counts as holding
    // nothing.
    return requestsInFlight.load() == 0 && openItems.load() <= 0 && !commandHost.load();
}

void KADConnection::AddEndListener(EndListener listener)
{
    EndListeners& all = Listeners();
    std::lock_guard<std::mutex> hold(all.lock);
    all.listeners.push_back(std::move(listener));
}

void KADConnection::End()
{
    Shutdown();
    // Shutdown comes before the once-check, so IsOpen is already false when any listener runs.
    if (ended.exchange(true))
        return;
    std::vector<EndListener> listeners;
    {
        EndListeners& all = Listeners();
        std::lock_guard<std::mutex> hold(all.lock);
        // Listeners are copied and called outside the lock, so a listener that calls
        // AddEndListener does not wait on a lock its own thread holds.
        listeners = all.listeners;
    }
    for (const EndListener& listener : listeners)
        listener(*this);
}

// NetTransport base: state bookkeeping and the one place a socket is closed.
#include "assetdb/net/net_transport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/socket_io.h"

NetTransport::~NetTransport() = default;

bool NetTransport::HasData()
{
    return true;
}

void NetTransport::SetFailure(int32_t value)
{
    int32_t expected = NetTransportUsable;
    state.compare_exchange_strong(expected, value);
}

void NetTransport::ShutdownSocket()
{
    int fd = socketHandle.load();
    if (fd < 0)
        return;
    // Only shutdown() wakes a thread blocked in recv(); the descriptor stays
    // ours until CloseSocket, so it cannot be reused under that thread.
    ::shutdown(fd, SHUT_RDWR);
}

void NetTransport::CloseSocket()
{
    int fd = socketHandle.exchange(-1);
    if (fd < 0)
        return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

bool NetTransport::ReceiveAhead(int32_t atMost, bool wait)
{
    int fd = socketHandle.load();
    if (atMost <= 0 || fd < 0 || GetState() != NetTransportUsable)
        return false;
    // What was read ahead before and not taken yet stays in front.
    ahead.erase(ahead.begin(), ahead.begin() + static_cast<std::ptrdiff_t>(aheadAt));
    aheadAt = 0;
    const std::size_t kept = ahead.size();
    ahead.resize(kept + static_cast<std::size_t>(atMost));
    ssize_t got =
        Platform::ReceiveSome(fd, ahead.data() + kept, static_cast<std::size_t>(atMost), wait ? 0 : MSG_DONTWAIT);
    const bool nothingYet = !wait && got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    ahead.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (nothingYet)
        return false;
    if (got <= 0) {
        SetFailure(NetTransportTransferFailed);
        return false;
    }
    return true;
}

int32_t NetTransport::TakeAhead(void* buffer, int32_t length)
{
    const std::size_t count = std::min(ahead.size() - aheadAt, static_cast<std::size_t>(std::max(length, 0)));
    if (count == 0)
        return 0;
    std::memcpy(buffer, ahead.data() + aheadAt, count);
    aheadAt += count;
    if (aheadAt == ahead.size()) {
        ahead.clear();
        aheadAt = 0;
    }
    return static_cast<int32_t>(count);
}

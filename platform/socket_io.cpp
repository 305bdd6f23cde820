// Socket calls that go on across signals.
#include "platform/socket_io.h"

#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <chrono>

namespace Platform {

ssize_t ReceiveSome(int socket, void* buffer, std::size_t size, int flags)
{
    ssize_t got;
    // Only EINTR is retried; EAGAIN and every other failure return -1 at once, with errno left as
    // recv set it.
    do {
        got = recv(socket, buffer, size, flags);
    } while (got < 0 && errno == EINTR);
    return got;
}

bool WaitUntilReadable(int socket, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so a wait that a signal interrupts resumes with only the time
    // still left, not a fresh timeoutMs.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd readable{socket, POLLIN, 0};
        // Once the deadline has passed, left is negative; it is clamped to 0 so poll checks once
        // without blocking, rather than waiting forever as a negative timeout would.
        int ready = poll(&readable, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        // A failed wait is left for the receive to report.
        if (errno != EINTR)
            return true;
    }
}

ssize_t SendSome(int socket, const void* data, std::size_t size)
{
    ssize_t sent;
    do {
        sent = send(socket, data, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

bool SendAll(int socket, const void* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t sent = SendSome(socket, static_cast<const char*>(data) + done, size - done);
        // A send that took 0 bytes would make this loop spin forever, so it fails like -1; a
        // partial send just moves done on.
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

int Connect(int socket, const sockaddr* address, socklen_t length)
{
    int result;
    do {
        result = connect(socket, address, length);
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace Platform

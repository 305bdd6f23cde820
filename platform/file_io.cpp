// Reads and writes on a descriptor that go on across signals.
#include "platform/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

ssize_t ReadSome(int descriptor, void* buffer, std::size_t size)
{
    ssize_t got;
    // Only EINTR is retried; any other failure or a short read goes back to the caller as it is.
    do {
        got = read(descriptor, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

// A failure after some bytes were read still gives -1, dropping the count; ReadUpTo keeps it.
ssize_t ReadFull(int descriptor, void* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t got = ReadSome(descriptor, static_cast<char*>(buffer) + done, size - done);
        if (got < 0)
            return -1;
        // End of data: the short count is returned, e.g. 100 asked with 60 left gives 60.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

std::size_t ReadUpTo(int descriptor, void* buffer, std::size_t size, bool* failed)
{
    std::size_t done = 0;
    bool failure = false;
    while (done < size) {
        ssize_t got = ReadSome(descriptor, static_cast<char*>(buffer) + done, size - done);
        if (got <= 0) {
            // got 0 is the end and a negative value a failure; either way the bytes already read
            // stay counted in done.
            failure = got < 0;
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    if (failed)
        *failed = failure;
    return done;
}

int OpenFile(const char* path, int flags, mode_t mode)
{
    int descriptor;
    do {
        descriptor = open(path, flags, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

ssize_t WriteSome(int descriptor, const void* buffer, std::size_t size)
{
    ssize_t put;
    do {
        put = write(descriptor, buffer, size);
    } while (put < 0 && errno == EINTR);
    return put;
}

// Each partial write moves the start on, e.g. 4096 bytes taken of 10000 leave 5904 for the next
// call.
bool WriteAll(int descriptor, const void* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t put = WriteSome(descriptor, static_cast<const char*>(buffer) + done, size - done);
        if (put < 0)
            return false;
        if (put == 0) {
            // A regular file that takes nothing is full; never spin on it.
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

std::size_t WriteUpTo(int descriptor, const void* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        ssize_t put = WriteSome(descriptor, static_cast<const char*>(buffer) + done, size - done);
        // A failure and a write that took nothing both stop here; errno holds the write's reason
        // only after a failure, and the caller tells a short write only by comparing the count.
        if (put <= 0)
            break;
        done += static_cast<std::size_t>(put);
    }
    return done;
}

}  // namespace Platform

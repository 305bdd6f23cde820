// The number of threads the calling process has, as the kernel counts them, and a wait for being alone.
#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

namespace KorvelTest {

inline int ThreadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(tasks);
    }
    return count;
}

// Waits (up to the limit) until the calling thread is the process's only
// one: a test that forks and then allocates in the child must not copy an
// allocator lock that a lingering thread of an earlier test held at the
// fork, or the child waits for it for ever. True when alone.
inline bool WaitUntilSingleThreaded(std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (ThreadCount() > 1) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace KorvelTest

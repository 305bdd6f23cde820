// Worker threads that write an extraction's files while its walk goes on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Decoding is most of an install's time and an archive's files decode
// independently, so each file is written by whichever thread is free. The
// walk posts work and goes on; posting waits (running work itself) once a
// few jobs per worker are queued, so the walk never runs far ahead with
// descriptors open. Workers start as work arrives, none for a lone file
// that the caller's own thread can write while it waits.
class ExtractWorkers {
public:
    // `workers` 0: one fewer than the cores this process may run on, at
    // most four (the daemon serves other requests meanwhile).
    explicit ExtractWorkers(std::size_t workers = 0);
    ~ExtractWorkers();
    ExtractWorkers(const ExtractWorkers&) = delete;
    ExtractWorkers& operator=(const ExtractWorkers&) = delete;

    // The work must not throw.
    void Post(std::function<void()> work);
    // Returns once every posted work has run, running queued work on the
    // calling thread meanwhile.
    void Finish();

private:
    void Serve();
    // Runs one queued work on the calling thread (the lock held on entry and
    // on return); false when none is queued.
    bool RunOne(std::unique_lock<std::mutex>& held);

    std::size_t limit_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t running_ = 0;
    bool stopping_ = false;
};

// Benchmarks of the data lock and the main-thread job hand-off, each against a standard peer in the same run.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "foundation/base/global_data_lock.h"
#include "foundation/base/job_dispatcher.h"
#include "foundation/base/process_values.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times the whole loop once and divides by the count, so the std::function call is inside both our
// timing and the peer's; 5,000,000 iterations taking 0.1 s give 20 ns each.
double NanosecondsPer(long iterations, const std::function<void()>& body)
{
    const auto start = Clock::now();
    for (long i = 0; i < iterations; ++i)
        body();
    const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    return elapsed.count() / static_cast<double>(iterations);
}

// The ratio is ours over theirs, so above 1 means ours is slower; both figures must be in the unit
// passed.
void PrintRatio(const char* what, const char* peer, double ours, double theirs, const char* unit)
{
    std::printf("%-44s ours %10.1f %s   %-22s %10.1f %s   ratio %.2f\n", what, ours, unit, peer, theirs, unit,
                ours / theirs);
}

// Uncontended: one thread acquires and releases on its own id, so only the fast path is measured,
// with false passed to Acquire as the shared mode the label names.
void BenchSharedAcquire()
{
    constexpr long Iterations = 5000000;
    GlobalDataLock lock;
    const DataLockThreadId self = CurrentThreadId();
    std::shared_mutex peer;
    // Warm both up once so neither pays first-touch costs in the timing.
    NanosecondsPer(1000, [&] {
        lock.Acquire(self, false);
        lock.Release(self);
    });
    NanosecondsPer(1000, [&] {
        peer.lock_shared();
        peer.unlock_shared();
    });
    const double ours = NanosecondsPer(Iterations, [&] {
        lock.Acquire(self, false);
        lock.Release(self);
    });
    const double theirs = NanosecondsPer(Iterations, [&] {
        peer.lock_shared();
        peer.unlock_shared();
    });
    PrintRatio("GlobalDataLock shared acquire+release", "std::shared_mutex", ours, theirs, "ns");
}

// Each run adds one to the counter it was given and returns 0; the counter is held by reference,
// so it must outlive every job still to run.
class CountJob : public TCXCallbackBase {
public:
    explicit CountJob(std::atomic<long>& count) : count_(count) {}
    int Call(intptr_t) override
    {
        count_.fetch_add(1);
        return 0;
    }

private:
    std::atomic<long>& count_;
};

// A worker posts synchronous main-thread jobs; the main thread pumps.
double MicrosecondsPerMainThreadJob(long jobs)
{
    JobDispatcher& dispatcher = JobDispatcher::Instance();
    std::atomic<long> ran{0};
    std::atomic<bool> finished{false};
    const auto start = Clock::now();
    std::thread worker([&] {
        for (long i = 0; i < jobs; ++i)
            dispatcher.Post(JobMainThreadOnly, 0, nullptr, new CountJob(ran));
        finished.store(true);
    });
    // The main thread pumps until the worker has set finished; the wait is bounded at 50, so the
    // flag is rechecked even when no job arrives.
    while (!finished.load()) {
        if (dispatcher.WaitForMainThreadJobs(50))
            dispatcher.RunPending(0);
    }
    worker.join();
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    return elapsed.count() / static_cast<double>(jobs);
}

// The peer: the same hand-off with a mutex and two condition variables.
double MicrosecondsPerConditionHandOff(long jobs)
{
    std::mutex lock;
    std::condition_variable posted, done;
    bool pending = false;
    bool finished = false;
    long ran = 0;
    const auto start = Clock::now();
    // The worker holds the lock while it sets pending, then done.wait releases it until the main
    // thread clears pending, so only one hand-off is ever in flight.
    std::thread worker([&] {
        for (long i = 0; i < jobs; ++i) {
            std::unique_lock<std::mutex> hold(lock);
            pending = true;
            posted.notify_one();
            done.wait(hold, [&] { return !pending; });
        }
        std::lock_guard<std::mutex> hold(lock);
        finished = true;
        posted.notify_one();
    });
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        posted.wait(hold, [&] { return pending || finished; });
        // No job pending means finished woke the wait; the worker only finishes after its last job
        // was cleared, so breaking loses nothing.
        if (!pending)
            break;
        ++ran;
        pending = false;
        done.notify_one();
    }
    hold.unlock();
    worker.join();
    const std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    return elapsed.count() / static_cast<double>(jobs);
}

void BenchMainThreadJob()
{
    constexpr long Jobs = 500;
    const double ours = MicrosecondsPerMainThreadJob(Jobs);
    // The peer runs 20 times as many hand-offs, 10,000 against 500; both return time per hand-off,
    // so the counts only change how long each run lasts.
    const double theirs = MicrosecondsPerConditionHandOff(Jobs * 20);
    PrintRatio("synchronous flag-1 job posted by a worker", "condition-variable", ours, theirs, "us");
    std::printf("  (the poster polls its done byte every 1 ms by design; that poll is the floor)\n");
}

}  // namespace

int main()
{
    // Runs first, on the thread that later pumps the main-thread jobs.
    SetMainThreadId();
    BenchSharedAcquire();
    BenchMainThreadJob();
    JobDispatcher::Instance().Stop();
    return 0;
}

// The timing rule of the self-timed benchmarks: the best of a few runs, in
// seconds, so that one descheduled run does not decide a ratio.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>

namespace bench {

template <class Work>
double BestOf(Work work, int runs = 5)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// One run's CPU time on the calling thread, in seconds. Time the thread
// spends descheduled on a loaded machine does not count, so two builds
// timed this way can be told apart where their wall times overlap.
template <class Work>
double ThreadCpuSeconds(Work work)
{
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return double(end.tv_sec - start.tv_sec) + 1e-9 * double(end.tv_nsec - start.tv_nsec);
}

}  // namespace bench

// The workers that write an extraction's files: every job runs once before Finish returns, on few threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "soup/extract_workers.h"
#include "support/thread_count.h"

namespace {

TEST(ExtractWorkers, EveryJobRunsOnceBeforeFinishReturns)
{
    const struct {
        size_t workers;
        int jobs;
    } cases[] = {{1, 0}, {1, 1}, {1, 50}, {3, 2}, {4, 7}, {4, 500}, {0, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.jobs) + " jobs");
        std::vector<std::atomic<int>> runs(size_t(c.jobs));
        std::mutex lock;
        std::set<std::thread::id> threads;
        ExtractWorkers workers(c.workers);
        for (int i = 0; i < c.jobs; ++i) {
            workers.Post([&, i] {
                runs[size_t(i)].fetch_add(1);
                std::lock_guard<std::mutex> hold(lock);
                threads.insert(std::this_thread::get_id());
            });
        }
        workers.Finish();
        for (int i = 0; i < c.jobs; ++i)
            EXPECT_EQ(runs[size_t(i)].load(), 1) << "job " << i;
        // The workers and the posting thread, which runs work while it waits.
        EXPECT_LE(threads.size(), (c.workers == 0 ? 4u : c.workers) + 1);
    }
}

TEST(ExtractWorkers, ALoneJobStartsNoThread)
{
    const int before = KorvelTest::ThreadCount();
    std::thread::id ranOn;
    ExtractWorkers workers(4);
    workers.Post([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(KorvelTest::ThreadCount(), before);
    workers.Finish();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(ExtractWorkers, FinishWaitsForJobsAlreadyRunning)
{
    // Jobs that take a while: Finish must not return while one still runs.
    std::atomic<int> done{0};
    ExtractWorkers workers(3);
    for (int i = 0; i < 6; ++i) {
        workers.Post([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done.fetch_add(1);
        });
    }
    workers.Finish();
    EXPECT_EQ(done.load(), 6);
    // And the pool serves again after a Finish.
    workers.Post([&] { done.fetch_add(1); });
    workers.Post([&] { done.fetch_add(1); });
    workers.Finish();
    EXPECT_EQ(done.load(), 8);
}

}  // namespace

namespace {

TEST(ExtractWorkers, JobsRunSideBySide)
{
    // Each job waits (a long while at most) until another runs beside it:
    // a pool that ran one job at a time would see none.
    const struct {
        size_t workers;
        int jobs;
        int together;
    } cases[] = {{1, 4, 2}, {3, 8, 4}, {4, 12, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers");
        std::mutex lock;
        std::condition_variable changed;
        int running = 0;
        int most = 0;
        ExtractWorkers workers(c.workers);
        for (int i = 0; i < c.jobs; ++i) {
            workers.Post([&] {
                std::unique_lock<std::mutex> held(lock);
                most = std::max(most, ++running);
                changed.notify_all();
                changed.wait_for(held, std::chrono::seconds(20), [&] { return most >= c.together; });
                --running;
            });
        }
        workers.Finish();
        // The workers and the posting thread.
        EXPECT_EQ(most, c.together);
    }
}

}  // namespace

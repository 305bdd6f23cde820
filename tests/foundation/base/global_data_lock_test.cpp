// The data lock: shared and exclusive holds, re-entry, waiting writers, the main thread's wait.
#include "foundation/base/global_data_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/base/job_dispatcher.h"
#include "zel/pstring.h"
#include "job_test_support.h"

namespace {

// Fixed ids let the tests take holds for several threads from one real thread.
constexpr DataLockThreadId A = 101;
constexpr DataLockThreadId B = 202;
constexpr DataLockThreadId C = 303;

class GlobalDataLockTest : public ::testing::Test {
protected:
    // The calling thread becomes the main thread, whose Acquire takes the waiting path that the
    // job and wait-screen tests below rely on.
    void SetUp() override { SetMainThreadId(); }

    GlobalDataLock lock;
};

TEST_F(GlobalDataLockTest, SharedReentryNeedsOneReleasePerHold)
{
    // Release returns true only when the last hold goes. Traced with three holds: A leaves 2
    // (false), B leaves 1 (false), then A leaves 0 (true).
    EXPECT_TRUE(lock.TryAcquire(A, false));
    EXPECT_TRUE(lock.TryAcquire(A, false));
    EXPECT_TRUE(lock.TryAcquire(B, false));
    EXPECT_EQ(lock.GetHoldCount(), 3);
    EXPECT_EQ(lock.CountHoldsOf(A), 2);
    EXPECT_FALSE(lock.Release(A));
    EXPECT_FALSE(lock.Release(B));
    EXPECT_TRUE(lock.Release(A));
    EXPECT_EQ(lock.GetHoldCount(), 0);
}

TEST_F(GlobalDataLockTest, ExclusiveOwnerMayReenterExclusiveAndShared)
{
    // The exclusive owner may stack exclusive and shared holds, three in all, while any other
    // reader is refused.
    EXPECT_TRUE(lock.TryAcquire(A, true));
    EXPECT_TRUE(lock.TryAcquire(A, true));
    EXPECT_TRUE(lock.TryAcquire(A, false));
    EXPECT_TRUE(lock.IsExclusive());
    EXPECT_FALSE(lock.TryAcquire(B, false));
    EXPECT_FALSE(lock.Release(A));
    EXPECT_FALSE(lock.Release(A));
    EXPECT_TRUE(lock.Release(A));
    EXPECT_FALSE(lock.IsExclusive());
}

// One grant check: the holds taken first, whether a writer is left waiting, then the request and
// the answer expected.
struct TryCase {
    const char* name;
    std::vector<std::pair<DataLockThreadId, bool>> holds;  // taken first
    int waitingWriters;
    DataLockThreadId id;
    bool exclusive;
    bool granted;
};

TEST_F(GlobalDataLockTest, TryAcquireFollowsTheGrantRules)
{
    const TryCase cases[] = {
        {"free, shared", {}, 0, A, false, true},
        {"free, exclusive", {}, 0, A, true, true},
        {"shared by other, shared", {{B, false}}, 0, A, false, true},
        {"shared by other, exclusive", {{B, false}}, 0, A, true, false},
        {"shared by other, shared while a writer waits", {{B, false}}, 1, A, false, false},
        {"exclusive by other, shared", {{B, true}}, 0, A, false, false},
        {"own shared, shared while a writer waits", {{A, false}}, 1, A, false, true},
        {"own shared, exclusive (no upgrade)", {{A, false}}, 0, A, true, false},
        {"own and other shared, exclusive", {{A, false}, {B, false}}, 0, A, true, false},
        {"own exclusive, exclusive", {{A, true}}, 0, A, true, true},
    };
    for (const TryCase& c : cases) {
        // Each case gets a fresh lock, so holds never carry over from one case to the next.
        GlobalDataLock subject;
        for (auto [id, exclusive] : c.holds)
            ASSERT_TRUE(subject.TryAcquire(id, exclusive)) << c.name;
        // A writer that waits: its Acquire counts itself before retrying.
        std::vector<std::thread> writers;
        std::atomic<bool> holdWriters{true};
        if (c.waitingWriters > 0) {
            // C's shared hold keeps the writer thread blocked, so it stays counted as waiting.
            ASSERT_TRUE(subject.TryAcquire(C, false)) << c.name;  // keeps the writer waiting
            writers.emplace_back([&] {
                subject.Acquire(C + 1, true);
                subject.Release(C + 1);
            });
            // Once the writer is counted, dropping C leaves only the case's own holds in front of
            // it.
            WaitUntil([&] { return subject.GetWaitingExclusiveCount() == 1; });
            subject.Release(C);
        }
        EXPECT_EQ(subject.TryAcquire(c.id, c.exclusive), c.granted) << c.name;
        // Free everything so the writer gets through and ends.
        while (subject.GetHoldCount() > subject.CountHoldsOf(C + 1)) {
            for (DataLockThreadId id : {A, B})
                if (subject.CountHoldsOf(id) > 0)
                    subject.Release(id);
        }
        for (std::thread& writer : writers)
            writer.join();
    }
}

// The main thread waits for the lock exclusively; a job it runs from inside
// that wait looks at the free lock while the writer is still counted.
GlobalDataLock* freeLockUnderTest = nullptr;
bool sharedWhileWriterWaits = true;
bool exclusiveWhileWriterWaits = false;

TEST_F(GlobalDataLockTest, FreeLockWithAWaitingWriterRefusesReadersAndAdmitsWriters)
{
    // The job's lambda reaches the lock through this global.
    freeLockUnderTest = &lock;
    // C's hold makes the main thread's Acquire block, so it waits and runs the posted job from
    // inside that wait.
    ASSERT_TRUE(lock.TryAcquire(C, false));
    TCXCallbackCIntPtr* probe = new TCXCallbackCIntPtr([](intptr_t) {
        freeLockUnderTest->Release(C);
        // With C gone the lock is free, but the main thread still counts as a waiting writer, so a
        // reader is refused and writer B is admitted.
        sharedWhileWriterWaits = freeLockUnderTest->TryAcquire(A, false);
        exclusiveWhileWriterWaits = freeLockUnderTest->TryAcquire(B, true);
        // B lets go again so the main thread's own Acquire can complete.
        freeLockUnderTest->Release(B);
        return 0;
    });
    JobDispatcher::Instance().Post(JobMainThreadOnly | JobAsynchronous, 0, nullptr, probe);
    EXPECT_TRUE(lock.Acquire(CurrentThreadId(), true));
    EXPECT_FALSE(sharedWhileWriterWaits);
    EXPECT_TRUE(exclusiveWhileWriterWaits);
    EXPECT_TRUE(lock.Release(CurrentThreadId()));
}

TEST_F(GlobalDataLockTest, WaitingWriterBlocksNewReadersButNotReentryOfOwners)
{
    ASSERT_TRUE(lock.TryAcquire(A, false));
    std::atomic<bool> writerHolds{false};
    std::atomic<bool> writerDone{false};
    std::thread writer([&] {
        const DataLockThreadId self = CurrentThreadId();
        lock.Acquire(self, true);
        writerHolds.store(true);
        WaitUntil([&] { return writerDone.load(); });
        lock.Release(self);
    });
    WaitUntil([&] { return lock.GetWaitingExclusiveCount() == 1; });

    // A new reader is refused while the writer waits, but A, already an owner, may re-enter.
    EXPECT_FALSE(lock.TryAcquire(C, false));
    EXPECT_TRUE(lock.TryAcquire(A, false));  // re-entry of an existing owner
    EXPECT_FALSE(writerHolds.load());

    // A real reader thread waits until the writer has had its turn.
    std::atomic<bool> readerHolds{false};
    std::thread reader([&] {
        const DataLockThreadId self = CurrentThreadId();
        lock.Acquire(self, false);
        readerHolds.store(true);
        EXPECT_FALSE(lock.IsExclusive());
        lock.Release(self);
    });
    // A holds twice, so only the second release frees the lock and returns true.
    lock.Release(A);
    EXPECT_TRUE(lock.Release(A));
    // The writer gets in before the reader that started waiting after it.
    WaitUntil([&] { return writerHolds.load(); });
    EXPECT_TRUE(lock.IsExclusive());
    EXPECT_FALSE(readerHolds.load());
    writerDone.store(true);
    reader.join();
    writer.join();
    EXPECT_TRUE(readerHolds.load());
    EXPECT_EQ(lock.GetHoldCount(), 0);
    EXPECT_EQ(lock.GetWaitingExclusiveCount(), 0);
}

TEST_F(GlobalDataLockTest, ReleaseByNonOwnerIsIgnored)
{
    // Releasing without a hold returns false and leaves the counts unchanged.
    EXPECT_FALSE(lock.Release(A));
    EXPECT_EQ(lock.GetHoldCount(), 0);
    ASSERT_TRUE(lock.TryAcquire(A, true));
    EXPECT_FALSE(lock.Release(B));
    EXPECT_EQ(lock.GetHoldCount(), 1);
    EXPECT_TRUE(lock.IsExclusive());
    EXPECT_FALSE(lock.TryAcquire(B, false));
    EXPECT_TRUE(lock.Release(A));
}

// The main thread's wait, driven by a clock that moves 1 s per reading.
std::atomic<std::uint64_t> fakeNow{0};
std::uint64_t FakeClock()
{
    // fetch_add returns the value before the step, so the readings go 0, 1000, 2000 and so on, one
    // second apart.
    return fakeNow.fetch_add(1000);
}

std::vector<DataLockWaitScreenStep> screenSteps;
GlobalDataLock* lockUnderTest = nullptr;

TEST_F(GlobalDataLockTest, MainThreadWaitShowsRedrawsAndHidesTheWaitScreen)
{
    screenSteps.clear();
    lockUnderTest = &lock;
    lock.SetClock(&FakeClock);
    // After the redraw (30 s of waiting) the blocking owner lets go.
    lock.SetWaitScreenHook([](DataLockWaitScreenStep step) {
        screenSteps.push_back(step);
        if (step == DataLockWaitScreenStep::Redraw)
            lockUnderTest->Release(B);
    });
    ASSERT_TRUE(lock.TryAcquire(B, true));
    EXPECT_TRUE(lock.Acquire(CurrentThreadId(), false));
    EXPECT_EQ(screenSteps,
              (std::vector<DataLockWaitScreenStep>{DataLockWaitScreenStep::Show, DataLockWaitScreenStep::Redraw,
                                                   DataLockWaitScreenStep::Hide}));
    EXPECT_TRUE(lock.Release(CurrentThreadId()));
}

TEST_F(GlobalDataLockTest, MainThreadWaitRunsMainThreadJobsExceptThoseFlagged4)
{
    JobDispatcher& dispatcher = JobDispatcher::Instance();
    // Jobs left over from earlier tests are run first, so the run counts below start from zero.
    while (dispatcher.RunPending(0) != 0) {}
    JobTrace notFromWait, releaser;
    // A job flagged JobNotFromLockWait is skipped inside the wait and only runs at the later
    // RunPending.
    dispatcher.Post(JobMainThreadOnly | JobNotFromLockWait | JobAsynchronous, 0, nullptr, new TraceJob(notFromWait));
    dispatcher.Post(JobMainThreadOnly | JobAsynchronous, 0, nullptr,
                    new TraceJob(releaser, [this] { lock.Release(B); }));
    ASSERT_TRUE(lock.TryAcquire(B, true));
    EXPECT_TRUE(lock.Acquire(CurrentThreadId(), true));
    EXPECT_EQ(releaser.runs.load(), 1);
    EXPECT_EQ(notFromWait.runs.load(), 0);
    EXPECT_TRUE(lock.Release(CurrentThreadId()));
    dispatcher.RunPending(0);
    EXPECT_EQ(notFromWait.runs.load(), 1);
}

TEST_F(GlobalDataLockTest, HoldTakesAndReleasesTheProcessLock)
{
    {
        // The hold takes the process-wide lock for the current thread, exclusively here, and
        // releases it when the scope ends.
        GlobalDataLockHold hold(true);
        EXPECT_TRUE(GlobalDataLock::Instance().IsExclusive());
        EXPECT_EQ(GlobalDataLock::Instance().CountHoldsOf(CurrentThreadId()), 1);
    }
    EXPECT_EQ(GlobalDataLock::Instance().GetHoldCount(), 0);
}

TEST(ReleaseUnusedCachesTest, OffTheMainThreadItDoesNothingAndOnItCollects)
{
    SetMainThreadId();
    // Creating the string interns it, and Release drops the only reference, leaving an entry that
    // can be collected.
    Zel::PString("release-unused-caches-probe").Release();  // interned, now unreferenced
    const std::size_t interned = Zel::PStringCache::Count();
    // Called off the main thread it does nothing, so the count is unchanged after the join.
    std::thread worker([] { ReleaseUnusedCaches(); });
    worker.join();
    EXPECT_EQ(Zel::PStringCache::Count(), interned);

    ReleaseUnusedCaches();
    EXPECT_LT(Zel::PStringCache::Count(), interned);
}

}  // namespace

// The main-loop tick, the script log sink and shutdown after a failed start-up.
#include <atomic>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "app/application.h"
#include "foundation/base/global_data_lock.h"
#include "foundation/base/job_dispatcher.h"
#include "foundation/base/process_values.h"
#include "foundation/base/tcx_callback.h"
#include "zel/log.h"
#include "zel/options.h"
#include "zel/resource_system.h"

namespace {

// The counter is atomic so the count stays well defined whichever thread runs a job and whichever
// thread reads it.
std::atomic<int> jobsRun{0};

int CountJob(intptr_t)
{
    ++jobsRun;
    return 0;
}

// The poster thread is joined, so every job is queued before the caller goes on, and the next tick
// finds all of them.
void PostMainThreadJobs(int count)
{
    // Posted from another thread, as the daemon client's reader does.
    std::thread poster([count] {
        for (int i = 0; i < count; ++i)
            JobDispatcher::Instance().Post(JobMainThreadOnly | JobAsynchronous, 0, nullptr,
                                           new TCXCallbackCIntPtr(CountJob));
    });
    poster.join();
}

TEST(TickMainLoop, RunsTheQueuedMainThreadJobsAndAdvancesTheClock)
{
    // The test thread is marked as the main thread, so the TickMainLoop called here takes the jobs
    // flagged JobMainThreadOnly.
    SetMainThreadId();
    jobsRun = 0;
    PostMainThreadJobs(3);
    std::uint32_t ticks = GlobalTickCount.load();
    // One tick runs all three queued jobs and raises GlobalTickCount by exactly one.
    TickMainLoop();
    EXPECT_EQ(jobsRun.load(), 3);
    EXPECT_EQ(GlobalTickCount.load(), ticks + 1);
    float first = ApplicationClock.load();
    // The 20 ms sleep gives ApplicationClock time to move between the two ticks.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    TickMainLoop();
    EXPECT_GT(ApplicationClock.load(), first);
    EXPECT_FALSE(JobDispatcher::Instance().HasPending());
}

// A cache release asked for by another thread is not carried over to the main thread's next tick.
TEST(TickMainLoop, DoesNotTrimTheCachesForACallFromAnotherThread)
{
    SetMainThreadId();
    Zel::ResourceSystem resources;
    // A local resource system is swapped in so DumpCount can be read; the previous one is put back
    // at the end, since EXPECT failures do not stop the test.
    Zel::ResourceSystem* previous = GlobalResourceSystem.exchange(&resources);
    std::thread([] { ReleaseUnusedCaches(); }).join();
    TickMainLoop();
    // The release asked for on the other thread leaves nothing for the tick to dump; only the call
    // made on the main thread dumps, once.
    EXPECT_EQ(resources.DumpCount(), 0);
    ReleaseUnusedCaches();
    EXPECT_EQ(resources.DumpCount(), 1);
    GlobalResourceSystem.store(previous);
}

TEST(ScriptLogSink, WritesAScriptLogLine)
{
    std::FILE* file = std::tmpfile();
    Zel::Log::Init(Zel::Options("-LogStdOut"));
    Zel::Log::SetOutput(file);
    ScriptLogSink("GS Link error: %s (%d)", "missing", 7);
    // The output is set back before the file is read and closed, so the log no longer points at
    // the file when it goes.
    Zel::Log::SetOutput(nullptr);
    std::rewind(file);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
    std::fclose(file);
    // The line is searched rather than compared whole, because the text may be preceded by a
    // prefix.
    EXPECT_NE(std::string(line).find("ScriptLog> GS Link error: missing (7)"), std::string::npos) << line;
}

TEST(ShutdownApplication, AfterNothingWasStartedItSkipsEverything)
{
    AppContext context;
    // A default AppContext has nothing started, so shutdown reports false, leaves os null and
    // start-up stays incomplete.
    EXPECT_FALSE(ShutdownApplication(context));
    EXPECT_EQ(context.os, nullptr);
    EXPECT_FALSE(IsStartupComplete());
}

}  // namespace

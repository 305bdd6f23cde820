// The background loader, constructed here as nothing in the program does: running, finishing, cancelling, oldest first.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "mesh/indexed_mesh_lod_definition.h"
#include "mesh/kv_axis_box_tree.h"
#include "mesh/lm_writer.h"
#include "mesh/mesh_load_fixture.h"
#include "mesh/overlapped_resource_system.h"

namespace {

// The counters are atomic because the callbacks may run on the loader's worker thread or on a
// finishing thread.
struct Work {
    std::atomic<int> runs{0};
    std::atomic<int> completes{0};
    bool runResult = true;
};

// The lambda captures `work` by reference, so the Work must outlive every request built from it.
OverlappedResourceCallback::Callback RunOf(Work& work)
{
    return [&work](void*) {
        ++work.runs;
        return work.runResult;
    };
}

OverlappedResourceCallback::Callback CompleteOf(Work& work)
{
    return [&work](void*) {
        ++work.completes;
        return true;
    };
}

}  // namespace

TEST(OverlappedResourceSystemTest, FinishWaitsForTheWorkerOrRunsTakenOutRequestsItself)
{
    OverlappedResourceSystem system;
    // Constructing a system makes it the one Global returns.
    EXPECT_EQ(OverlappedResourceSystem::Global(), &system);
    Work ran, queued;
    Overlapped first, second;
    system.QueueCallback(first, "first", nullptr, RunOf(ran), CompleteOf(ran));
    // The worker is not paused, so Finish either waits for the worker or runs the request itself.
    // Either way the run and complete callbacks each ran exactly once before it returned.
    EXPECT_TRUE(system.Finish(first.request));
    EXPECT_EQ(ran.runs, 1);
    EXPECT_EQ(ran.completes, 1);
    EXPECT_TRUE(first.IsComplete());

    // While paused, the worker takes no requests, so the second stays Queued. Finish removes it
    // from the queue and runs it on this thread, leaving nothing queued.
    system.Pause(true);
    system.QueueCallback(second, "second", nullptr, RunOf(queued), CompleteOf(queued));
    EXPECT_EQ(system.StateOf(second.request), OverlappedResource::Queued);
    // Taken out of the queue and done on this thread.
    EXPECT_TRUE(system.Finish(second.request));
    EXPECT_EQ(queued.runs, 1);
    EXPECT_EQ(system.QueuedCount(), 0u);
    EXPECT_TRUE(second.IsComplete());
}

TEST(OverlappedResourceSystemTest, CancelledAndFailingRequestsEndIdle)
{
    OverlappedResourceSystem system;
    system.Pause(true);
    Work cancelled, failing;
    failing.runResult = false;
    {
        Overlapped handle;
        system.QueueCallback(handle, "cancelled", nullptr, RunOf(cancelled), CompleteOf(cancelled));
        // The request is cancelled and its handle destroyed before anything runs it, so its run
        // callback count stays 0.
        handle.Cancel();
        EXPECT_TRUE(handle.IsComplete());
    }
    EXPECT_EQ(cancelled.runs, 0);
    Overlapped handle;
    system.QueueCallback(handle, "failing", nullptr, RunOf(failing), CompleteOf(failing));
    // A run callback that returns false makes Finish return false and skips the complete callback.
    // The handle still ends complete.
    EXPECT_FALSE(system.Finish(handle.request));
    EXPECT_EQ(failing.completes, 0);
    EXPECT_TRUE(handle.IsComplete());
}

// Ten requesters finish ten requests taken out of the queue, each running its
// own: eight run at once, two wait for a slot until one ends.
TEST(OverlappedResourceSystemTest, AtMostEightRequestsAreFinishedAtOnce)
{
    OverlappedResourceSystem system;
    system.Pause(true);
    std::mutex lock;
    std::condition_variable changed;
    int inside = 0, most = 0;
    bool open = false;
    // Each run counts itself inside, records the highest count seen, and blocks until `open` is
    // set. This holds every occupied slot until the test releases them.
    auto run = [&](void*) {
        std::unique_lock<std::mutex> hold(lock);
        most = std::max(most, ++inside);
        changed.notify_all();
        changed.wait(hold, [&] { return open; });
        --inside;
        return true;
    };
    constexpr int kRequests = 10;
    std::vector<std::unique_ptr<Overlapped>> handles;
    for (int i = 0; i < kRequests; ++i) {
        handles.push_back(std::make_unique<Overlapped>());
        system.QueueCallback(*handles.back(), "slot", nullptr, run, nullptr);
    }
    std::vector<std::future<bool>> finishers;
    for (int i = 0; i < kRequests; ++i) {
        OverlappedResource* request = handles[static_cast<size_t>(i)]->request;
        // Each Finish runs on its own thread, so all ten requesters can compete for slots at once.
        finishers.push_back(std::async(std::launch::async, [&system, request] { return system.Finish(request); }));
    }
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return inside == OverlappedFinishSlots::kSlots; });
    }
    // The test spins until exactly the requesters beyond kSlots are waiting. Only then is the slot
    // count checked with no finisher still on its way.
    while (system.FinishersWaiting() != kRequests - OverlappedFinishSlots::kSlots)
        std::this_thread::yield();
    EXPECT_EQ(system.FinishingCount(), OverlappedFinishSlots::kSlots);
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(inside, OverlappedFinishSlots::kSlots);
        // `open` is set under the lock, so a run between its check and its wait cannot miss the
        // notify.
        open = true;
    }
    changed.notify_all();
    for (auto& finisher : finishers)
        EXPECT_TRUE(finisher.get());
    // A highest count of exactly kSlots shows the limit was reached and never passed.
    EXPECT_EQ(most, OverlappedFinishSlots::kSlots);
    EXPECT_EQ(system.FinishingCount(), 0);
    for (auto& handle : handles)
        EXPECT_TRUE(handle->IsComplete());
}

// Two requesters finishing one request take turns in its slot: the work runs
// once, and both learn that it is complete.
TEST(OverlappedResourceSystemTest, TwoFinishersOfOneRequestShareItsSlot)
{
    OverlappedResourceSystem system;
    system.Pause(true);
    std::mutex lock;
    std::condition_variable changed;
    bool running = false, open = false;
    Work work;
    Overlapped handle;
    system.QueueCallback(
        handle, "shared", nullptr,
        [&](void*) {
            ++work.runs;
            std::unique_lock<std::mutex> hold(lock);
            running = true;
            changed.notify_all();
            changed.wait(hold, [&] { return open; });
            return true;
        },
        CompleteOf(work));
    OverlappedResource* request = handle.request;
    auto first = std::async(std::launch::async, [&] { return system.Finish(request); });
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return running; });
    }
    // The second finisher starts only once the first is inside the run callback. It therefore
    // arrives while the request already holds its slot.
    auto second = std::async(std::launch::async, [&] { return system.Finish(request); });
    // The second finisher queues behind the first in the same slot.
    while (system.FinishersOf(request) != 2)
        std::this_thread::yield();
    // One slot in use and no one waiting for a slot show that the second finisher joined the first
    // rather than taking or awaiting a new slot.
    EXPECT_EQ(system.FinishingCount(), 1);
    EXPECT_EQ(system.FinishersWaiting(), 0);
    {
        std::lock_guard<std::mutex> hold(lock);
        open = true;
    }
    changed.notify_all();
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(work.runs, 1);
    EXPECT_EQ(work.completes, 1);
    EXPECT_EQ(system.FinishingCount(), 0);
    EXPECT_TRUE(handle.IsComplete());
}

TEST(OverlappedResourceSystemTest, OldestRequestRunsFirstWhateverTheQueueOrder)
{
    OverlappedResourceSystem system;
    system.Pause(true);
    std::mutex lock;
    std::vector<int> order;
    std::vector<std::unique_ptr<Overlapped>> handles;
    std::vector<OverlappedResourceCallback*> requests;
    for (int i = 0; i < 3; ++i) {
        auto* request = new OverlappedResourceCallback(
            nullptr,
            [&, i](void*) {
                std::lock_guard<std::mutex> guard(lock);
                order.push_back(i);
                return true;
            },
            nullptr);
        // creationTime falls with i, so request 2 is the oldest and runs first despite being
        // queued last.
        request->creationTime = 100.0 - i;  // the last made is the oldest
        requests.push_back(request);
        handles.push_back(std::make_unique<Overlapped>());
    }
    for (int i = 0; i < 3; ++i)
        system.QueueRequest(*handles[static_cast<size_t>(i)], requests[static_cast<size_t>(i)]);
    for (int i = 0; i < 3; ++i)
        system.RunNextNow();
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
}

// Seven requests made in a shuffled order of age, one taken out of the queue
// by its finisher: the others run oldest first, and each take sets every
// queued request's priority to its age.
TEST(OverlappedResourceSystemTest, TakingAgesEveryQueuedRequestAndARemovalKeepsTheOrder)
{
    OverlappedResourceSystem system;
    system.Pause(true);
    const int ages[] = {30, 70, 10, 60, 20, 50, 40};  // seconds before now
    std::vector<int> order;
    std::vector<std::unique_ptr<Overlapped>> handles;
    std::vector<OverlappedResourceCallback*> requests;
    // Ages are measured against steady_clock in seconds, the same scale creationTime is given
    // here.
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    for (int age : ages) {
        auto* request = new OverlappedResourceCallback(
            nullptr,
            [&order, age](void*) {
                order.push_back(age);
                return true;
            },
            nullptr);
        request->creationTime = now - age;
        requests.push_back(request);
        handles.push_back(std::make_unique<Overlapped>());
        system.QueueRequest(*handles.back(), request);
    }
    // Finish removes the age-60 request from the queue and runs it. The next RunNextNow then picks
    // the oldest that remains, age 70.
    EXPECT_TRUE(system.Finish(requests[3]));  // age 60, taken out and run here
    system.RunNextNow();
    for (size_t i = 0; i < requests.size(); ++i) {
        if (system.StateOf(requests[i]) == OverlappedResource::Queued) {
            // The check uses EXPECT_GE because time passes after creation, so a priority set to
            // the age can only be at least the listed seconds.
            EXPECT_GE(requests[i]->priority, static_cast<float>(ages[i])) << ages[i];
        }
    }
    while (system.QueuedCount() > 0)
        system.RunNextNow();
    EXPECT_EQ(order, (std::vector<int>{60, 70, 50, 40, 30, 20, 10}));
}

TEST(OverlappedResourceSystemTest, CollisionTreeIsBuiltOnceInTheBackground)
{
    KorvelTest::ImFile file;
    file.chunks.push_back(KorvelTest::QuadChunk());
    KorvelTest::MeshLoad load;
    ASSERT_EQ(load.Load(file), MeshOk);
    OverlappedResourceSystem system;
    system.Pause(true);
    // The first call queues a build and returns null. The second call finds the build pending and
    // queues nothing more.
    EXPECT_EQ(load.definition->GetCollisionTree(&system), nullptr);
    EXPECT_EQ(load.definition->GetCollisionTree(&system), nullptr);
    EXPECT_EQ(system.QueuedCount(), 1u);  // asked twice, queued once
    system.RunNextNow();
    KVAxisBoxTree* tree = load.definition->GetCollisionTree(&system);
    ASSERT_NE(tree, nullptr);
    KVAxisBoxTreeHit hit;
    // The segment passes through the quad at (0.75, 0.25), between z=1 and z=-1. It crosses z=0
    // halfway, so t is 0.5.
    float start[3] = {0.75f, 0.25f, 1}, end[3] = {0.75f, 0.25f, -1};
    ASSERT_TRUE(tree->IntersectSegment(hit, end, start));
    EXPECT_FLOAT_EQ(hit.t, 0.5f);
    EXPECT_EQ(hit.id, 0);  // first triangle of chunk 0
}

// A LOD mesh queues its collision tree once loaded, over its last numbered
// level, when a background loader exists; without one nothing is queued.
TEST(OverlappedResourceSystemTest, ALoadedLodMeshQueuesItsCollisionTreeWhenALoaderExists)
{
    KorvelTest::LmFile file;
    file.levels = {KorvelTest::QuadLevel(10), KorvelTest::QuadLevel(20)};
    const std::string bytes = KorvelTest::WriteLm(file);
    auto load = [&bytes](KorvelIndexedMeshLODDefinition& definition) {
        Zel::DisplayCapabilities display;
        Zel::MaterialManager materials;
        MeshResource resource;
        resource.name = "assets/lok/lok.lm";
        definition.GetFile().Open(std::vector<uint8_t>(bytes.begin(), bytes.end()), resource.name);
        return definition.Load(&display, &materials, &resource, resource.name, 0xFFFFFFFFu);
    };
    {
        // With no system alive, loading has no loader to queue a build on, and it still succeeds.
        ASSERT_EQ(OverlappedResourceSystem::Global(), nullptr);
        KorvelIndexedMeshLODDefinition definition;
        ASSERT_EQ(load(definition), MeshOk);
    }
    OverlappedResourceSystem system;
    system.Pause(true);
    KorvelIndexedMeshLODDefinition definition;
    ASSERT_EQ(load(definition), MeshOk);
    EXPECT_EQ(system.QueuedCount(), 1u);
    // The build queued by Load is still pending, so asking again adds nothing to the queue.
    definition.StartCollisionTreeBuild(&system);  // pending: not queued again
    EXPECT_EQ(system.QueuedCount(), 1u);
    system.RunNextNow();
    KVAxisBoxTree* tree = definition.GetCollisionTree(&system);
    ASSERT_NE(tree, nullptr);
    KVAxisBoxTreeHit hit;
    // The point (0.25, 0.75) lies on the other side of the quad's diagonal from the earlier test's
    // point, so the tree built over the level covers both triangles of the quad.
    float start[3] = {0.25f, 0.75f, 1}, end[3] = {0.25f, 0.75f, -1};
    EXPECT_TRUE(tree->IntersectSegment(hit, end, start));
}

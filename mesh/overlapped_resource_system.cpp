// OverlappedResourceSystem: the worker, oldest-first taking, and finishing on the requester's thread.
#include "mesh/overlapped_resource_system.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

// Points to the most recently constructed system. The destructor clears it only while it still
// points to that system.
std::atomic<OverlappedResourceSystem*> gSystem{nullptr};

double Seconds()
{
    using namespace std::chrono;
    // A monotonic clock: only differences between two readings are used.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The request queue is a heap by priority: no parent below its children.
// Sifting up passes only a parent of strictly lower priority; sifting down
// goes to the larger child while that child is not lower.
void SiftUp(std::vector<OverlappedResource*>& heap, size_t i)
{
    while (i > 0) {
        size_t parent = (i - 1) / 2;
        // Equal priorities stop the climb. For example, with [5, 3, 9], sifting up index 2 swaps
        // with parent 5 to give [9, 3, 5].
        if (!(heap[parent]->priority < heap[i]->priority))
            break;
        std::swap(heap[parent], heap[i]);
        i = parent;
    }
}

void SiftDown(std::vector<OverlappedResource*>& heap, size_t i)
{
    for (;;) {
        size_t child = 2 * i + 1;
        if (child >= heap.size())
            break;
        // The right child is chosen only when its priority is strictly higher than the left
        // child's.
        if (child + 1 < heap.size() && heap[child + 1]->priority > heap[child]->priority)
            ++child;
        // A child equal to its parent is still swapped down; only a strictly lower child stops the
        // descent.
        if (heap[child]->priority < heap[i]->priority)
            break;
        std::swap(heap[child], heap[i]);
        i = child;
    }
}

}  // namespace

// Age is measured from construction, not from queuing, so a request queued again keeps its age.
OverlappedResource::OverlappedResource() : creationTime(Seconds()) {}

Overlapped::~Overlapped()
{
    // Destroying a handle cancels its request and deletes it.
    Cancel();
}

bool Overlapped::IsComplete()
{
    if (request) {
        // Without a system, the request's own state field is read directly.
        int32_t state = request->system ? request->system->StateOf(request) : request->state;
        // Idle and Complete_ both end the request: it is deleted, and later calls return true at
        // once.
        if (state == OverlappedResource::Idle || state == OverlappedResource::Complete_) {
            delete request;
            request = nullptr;
        }
    }
    return request == nullptr;
}

void Overlapped::Cancel()
{
    if (!request)
        return;
    // Finish waits out or takes over any running work before the request is deleted below.
    if (request->system)
        request->system->FinishCancelled(request);
    delete request;
    request = nullptr;
}

OverlappedResourceSystem::OverlappedResourceSystem()
{
    // With room reserved for kMaxQueued entries, and Enqueue refusing anything beyond that, the
    // queue never reallocates.
    queue_.reserve(kMaxQueued);
    worker_ = std::thread([this] { WorkerLoop(); });
    gSystem = this;
}

OverlappedResourceSystem::~OverlappedResourceSystem()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stop_ is set under the mutex so that the worker's wait predicate cannot miss it.
        stop_ = true;
    }
    changed_.notify_all();
    // The worker finishes any Process call it is in before the loop sees stop_ and exits.
    worker_.join();
    // Requests belong to their handles: they are dropped from the queue, not deleted.
    for (OverlappedResource* request : queue_)
        request->state = OverlappedResource::Idle;
    queue_.clear();
    OverlappedResourceSystem* self = this;
    // The compare-exchange leaves a newer system's registration untouched.
    gSystem.compare_exchange_strong(self, nullptr);
}

OverlappedResourceSystem* OverlappedResourceSystem::Global()
{
    return gSystem;
}

void OverlappedResourceSystem::QueueCallback(Overlapped& handle, const char* name, void* user,
                                             OverlappedResourceCallback::Callback run,
                                             OverlappedResourceCallback::Callback complete)
{
    auto* request = new OverlappedResourceCallback(user, std::move(run), std::move(complete));
    if (name)
        request->name = name;
    QueueRequest(handle, request);
}

void OverlappedResourceSystem::QueueRequest(Overlapped& handle, OverlappedResource* request)
{
    // The handle, the request and the system are linked before queuing, so Cancel and IsComplete
    // reach the system.
    handle.request = request;
    request->handle = &handle;
    request->system = this;
    Enqueue(request);
}

bool OverlappedResourceSystem::Enqueue(OverlappedResource* request)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A full queue or an already-queued request is refused, and its state is left unchanged.
        if (queue_.size() >= kMaxQueued || request->state == OverlappedResource::Queued)
            return false;
        request->state = OverlappedResource::Queued;
        queue_.push_back(request);
        SiftUp(queue_, queue_.size() - 1);
    }
    changed_.notify_all();
    return true;
}

int32_t OverlappedResourceSystem::StateOf(const OverlappedResource* request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return request->state;
}

void OverlappedResourceSystem::SetState(OverlappedResource* request, int32_t state)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        request->state = state;
    }
    changed_.notify_all();
}

size_t OverlappedResourceSystem::QueuedCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

void OverlappedResourceSystem::Pause(bool paused)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = paused;
    }
    changed_.notify_all();
}

OverlappedResource* OverlappedResourceSystem::TakeNext()
{
    if (queue_.empty())
        return nullptr;
    // Priority is age, recomputed for every queued request at each take: the
    // oldest request runs first whatever the queuing order.
    const double now = Seconds();
    // Each priority is set to the request's age in seconds, so ages of 2.0, 7.5 and 4.1 put the
    // 7.5-second request at the front.
    for (OverlappedResource* queued : queue_)
        queued->priority = static_cast<float>(now - queued->creationTime);
    // Recomputed ages can break the heap order, so every entry is sifted up again from index 1.
    for (size_t k = 1; k < queue_.size(); ++k)
        SiftUp(queue_, k);
    OverlappedResource* request = queue_.front();
    // The last entry moves to the root and sinks to its place.
    queue_.front() = queue_.back();
    queue_.pop_back();
    if (!queue_.empty())
        SiftDown(queue_, 0);
    request->state = OverlappedResource::Running;
    // current_ lets a finisher wait for exactly this request.
    current_ = request;
    return request;
}

void OverlappedResourceSystem::Process(OverlappedResource* request, std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    // Run executes without the mutex, so other threads can queue and finish requests meanwhile.
    bool ran = request->Run();
    lock.lock();
    // A successful run goes to the completed list only while the state is still Running; a failed
    // run becomes Idle.
    if (ran && request->state == OverlappedResource::Running) {
        request->state = OverlappedResource::Ran;
        completed_.push_back(request);
    } else if (!ran) {
        request->state = OverlappedResource::Idle;
    }
    // Clearing current_ and notifying wakes any finisher waiting in WaitForRequest.
    current_ = nullptr;
    changed_.notify_all();
}

void OverlappedResourceSystem::WorkerLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        // Pausing keeps the queue intact; stopping wins over both.
        changed_.wait(lock, [this] { return stop_ || (!paused_ && !queue_.empty()); });
        if (stop_)
            break;
        if (OverlappedResource* request = TakeNext())
            Process(request, lock);
    }
}

void OverlappedResourceSystem::RunNextNow()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Runs one request on the caller's thread, even while paused, and does nothing when the queue
    // is empty.
    if (OverlappedResource* request = TakeNext())
        Process(request, lock);
}

bool OverlappedResourceSystem::RemoveFromQueue(OverlappedResource* request)
{
    auto found = std::find(queue_.begin(), queue_.end(), request);
    if (found == queue_.end())
        return false;
    // The last entry takes its place and moves to where the heap wants it.
    const size_t at = static_cast<size_t>(found - queue_.begin());
    *found = queue_.back();
    queue_.pop_back();
    if (at < queue_.size()) {
        // For example, with a removed entry of priority 6, a moved entry of priority 2 sinks,
        // while one of priority 9 climbs.
        if (queue_[at]->priority < request->priority)
            SiftDown(queue_, at);
        else
            SiftUp(queue_, at);
    }
    return true;
}

bool OverlappedResourceSystem::FinishCancelled(OverlappedResource* request)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The cancel flag only stops a request that was taken out of the queue from being run by
        // the requester; a request that has already run is still completed.
        request->cancel = true;
    }
    return Finish(request);
}

void OverlappedResourceSystem::WaitForRequest(OverlappedResource* request, std::unique_lock<std::mutex>& lock)
{
    // A request still queued is pulled out and marked TakenOut, so its requester runs it; a
    // running request is waited for until the worker clears current_.
    if (request->state == OverlappedResource::Queued && RemoveFromQueue(request)) {
        request->state = OverlappedResource::TakenOut;
        return;
    }
    changed_.wait(lock, [&] { return current_ != request; });
}

bool OverlappedResourceSystem::EndFinish(OverlappedResource* request, bool complete)
{
    // The slot is released only after the final state has been written.
    slots_.ReleaseSlot(request);
    return complete;
}

bool OverlappedResourceSystem::Finish(OverlappedResource* request)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (request->state == OverlappedResource::Queued || request->state == OverlappedResource::Running)
        WaitForRequest(request, lock);
    if (request->state == OverlappedResource::Complete_)
        return true;
    // Up to eight requests are finished at once; two finishers of one
    // request take turns, the second finding it complete.
    lock.unlock();
    // The mutex is released while waiting for a slot, because the worker and other finishers need
    // it.
    slots_.AcquireSlot(request);
    lock.lock();
    if (request->state == OverlappedResource::Ran) {
        // Dropped from the completed list before Complete runs without the mutex.
        completed_.erase(std::remove(completed_.begin(), completed_.end(), request), completed_.end());
        lock.unlock();
        bool complete = request->Complete();
        lock.lock();
        request->state = complete ? OverlappedResource::Complete_ : OverlappedResource::Idle;
    }
    if (request->state == OverlappedResource::Complete_) {
        lock.unlock();
        return EndFinish(request, true);
    }
    // A cancelled, taken-out request ends Idle without running.
    if (request->cancel)
        request->state = OverlappedResource::Idle;
    if (request->state == OverlappedResource::Idle) {
        lock.unlock();
        return EndFinish(request, false);
    }
    // Taken out of the queue: the waiting requester does the work itself.
    lock.unlock();
    bool ran = request->Run();
    lock.lock();
    // Marked Ran before Complete is called, as the worker does.
    request->state = ran ? OverlappedResource::Ran : OverlappedResource::Idle;
    lock.unlock();
    bool complete = ran && request->Complete();
    lock.lock();
    if (ran)
        request->state = complete ? OverlappedResource::Complete_ : OverlappedResource::Idle;
    lock.unlock();
    return EndFinish(request, complete);
}

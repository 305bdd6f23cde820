// Worker threads that write an extraction's files while its walk goes on.
#include "soup/extract_workers.h"

#include <algorithm>
#include <system_error>

#include "platform/process.h"

namespace {

constexpr std::size_t MostWorkers = 4;
// Queued jobs per worker before posting runs one itself.
constexpr std::size_t QueuedPerWorker = 2;

std::size_t DefaultWorkers()
{
    return std::min<std::size_t>(MostWorkers, Platform::UsableProcessors() - 1);
}

}  // namespace

ExtractWorkers::ExtractWorkers(std::size_t workers) : limit_(workers == 0 ? DefaultWorkers() : workers) {}

ExtractWorkers::~ExtractWorkers()
{
    Finish();
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void ExtractWorkers::Post(std::function<void()> work)
{
    std::unique_lock<std::mutex> held(lock_);
    queue_.push_back(std::move(work));
    // A worker more only while the queue holds more than the idle ones take
    // and the caller's thread, which runs the last job when it finishes;
    // without one (a single core, no thread to be had) the caller runs it.
    std::size_t idle = threads_.size() > running_ ? threads_.size() - running_ : 0;
    if (threads_.size() < limit_ && queue_.size() > idle + 1) {
        try {
            threads_.emplace_back([this] { Serve(); });
        } catch (const std::system_error&) {
            limit_ = threads_.size();
        }
    }
    held.unlock();
    changed_.notify_one();
    held.lock();
    while (queue_.size() > std::max<std::size_t>(1, threads_.size() * QueuedPerWorker))
        RunOne(held);
}

void ExtractWorkers::Finish()
{
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        if (RunOne(held))
            continue;
        if (running_ == 0)
            return;
        changed_.wait(held);
    }
}

bool ExtractWorkers::RunOne(std::unique_lock<std::mutex>& held)
{
    if (queue_.empty())
        return false;
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    held.unlock();
    work();
    held.lock();
    --running_;
    changed_.notify_all();
    return true;
}

void ExtractWorkers::Serve()
{
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        changed_.wait(held, [this] { return stopping_ || !queue_.empty(); });
        if (!RunOne(held) && stopping_)
            return;
    }
}

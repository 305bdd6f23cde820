// Benchmark of the script router's immediate delivery, each case beside its
// peer in one run (informational, no goal):
// - a broadcast to 1, 10 and 1,000 subscribers of its major, against
//   calling that many callbacks held in a std::vector;
// - a message directed to one node among 1,000, against calling one
//   callback of the vector by its index.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/vm/gs_node.h"
#include "script/vm/gs_router.h"
#include "ratio_reporter.h"

namespace {

using namespace GSRuntime;

// A node that only counts what reaches it: the router's own work is what
// is timed.
class CountingNode final : public GSNode {
public:
    explicit CountingNode(uint64_t* received) : received_(received) {}
    bool ReceiveMessage(const GSMessage&) override
    {
        ++*received_;
        return true;
    }

private:
    uint64_t* received_;
};

// A router with `count` nodes, each subscribed to "Tick".
class Subscribers {
public:
    explicit Subscribers(int64_t count)
    {
        major_ = router_.InternName("Tick");
        minor_ = router_.InternName("Now");
        for (int64_t i = 0; i < count; ++i) {
            nodes_.push_back(std::make_unique<CountingNode>(&received_));
            router_.AddNode(nodes_.back().get());
            router_.Subscribe(nodes_.back().get(), major_);
        }
    }
    ~Subscribers()
    {
        for (auto& node : nodes_)
            router_.RemoveNode(node.get());
    }
    GSMessage Message(int32_t destination) const { return GSMessage{major_, minor_, 0, destination, 0x80000000u}; }
    GSRouter& Router() { return router_; }
    int32_t MiddleId() const { return nodes_[nodes_.size() / 2]->Id(); }
    uint64_t Received() const { return received_; }

private:
    GSRouter router_;
    std::vector<std::unique_ptr<CountingNode>> nodes_;
    uint64_t received_ = 0;
    uint16_t major_ = 0;
    uint16_t minor_ = 0;
};

void Broadcast(benchmark::State& state)
{
    Subscribers subscribers(state.range(0));
    const GSMessage message = subscribers.Message(0);
    for (auto _ : state)
        subscribers.Router().DeliverMessage(message);
    if (subscribers.Received() != uint64_t(state.iterations()) * uint64_t(state.range(0)))
        state.SkipWithError("a subscriber missed a broadcast");
}

// The callbacks a plain program would keep for the same listeners.
std::vector<std::function<bool(const GSMessage&)>> Callbacks(int64_t count, uint64_t* received)
{
    std::vector<std::function<bool(const GSMessage&)>> callbacks;
    for (int64_t i = 0; i < count; ++i) {
        callbacks.emplace_back([received](const GSMessage&) {
            ++*received;
            return true;
        });
    }
    return callbacks;
}

void CallbackLoop(benchmark::State& state)
{
    uint64_t received = 0;
    const auto callbacks = Callbacks(state.range(0), &received);
    const GSMessage message{101, 102, 0, 0, 0x80000000u};
    for (auto _ : state) {
        for (const auto& callback : callbacks)
            callback(message);
        benchmark::DoNotOptimize(received);
    }
}

void Directed(benchmark::State& state)
{
    Subscribers subscribers(1000);
    const GSMessage message = subscribers.Message(subscribers.MiddleId());
    for (auto _ : state)
        subscribers.Router().DeliverMessage(message);
    if (subscribers.Received() != uint64_t(state.iterations()))
        state.SkipWithError("the directed message did not arrive once each time");
}

void CallbackByIndex(benchmark::State& state)
{
    uint64_t received = 0;
    const auto callbacks = Callbacks(1000, &received);
    const GSMessage message{101, 102, 0, 500, 0x80000000u};
    size_t index = 500;
    for (auto _ : state) {
        benchmark::DoNotOptimize(index);
        callbacks[index](message);
        benchmark::DoNotOptimize(received);
    }
}

BENCHMARK(Broadcast)->Arg(1)->Arg(10)->Arg(1000);
BENCHMARK(CallbackLoop)->Arg(1)->Arg(10)->Arg(1000);
BENCHMARK(Directed);
BENCHMARK(CallbackByIndex);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* count : {"1", "10", "1000"}) {
        const std::string n = count;
        std::printf("router broadcast to %s subscriber(s) / std::vector callback loop: %.2f (informational)\n", count,
                    reporter.Ratio("Broadcast/" + n, "CallbackLoop/" + n));
    }
    std::printf("router directed delivery among 1000 nodes / one std::vector callback: %.2f (informational)\n",
                reporter.Ratio("Directed", "CallbackByIndex"));
    return 0;
}

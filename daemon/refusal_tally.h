// Connections refused for their owner, counted as they come and told in the log at most once per interval.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

class KADDaemonLog;

// Anyone on the machine can reach the port and connect and close in a loop;
// a line per refusal would grow the log without bound and cost the
// accepting threads a write each. They only count; one line with the count
// goes out once the interval since the last has passed.
class KADRefusalTally {
public:
    explicit KADRefusalTally(std::chrono::steady_clock::duration interval) : interval(interval) {}

    // Never waits: called by the accepting threads.
    void Count() { refused.fetch_add(1, std::memory_order_relaxed); }
    // Writes the line when something was counted and the interval since the
    // last line has passed, or whenever `now` is the end (`final`).
    void Tell(KADDaemonLog& log, std::chrono::steady_clock::time_point now, bool final = false);

private:
    const std::chrono::steady_clock::duration interval;
    std::atomic<std::uint64_t> refused{0};
    std::mutex lock;
    std::chrono::steady_clock::time_point lastLine{};
    bool told = false;
};

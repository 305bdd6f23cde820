// The Google Benchmark reporter of the benchmarks that print ratios: it
// prints the usual table and keeps each case's time per iteration, so that
// main can print ours against the peer after it.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            seconds[run.benchmark_name()] = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    // 0 when either case did not run.
    double Ratio(const std::string& ours, const std::string& peer) const
    {
        auto a = seconds.find(ours);
        auto b = seconds.find(peer);
        return a != seconds.end() && b != seconds.end() && b->second > 0 ? a->second / b->second : 0.0;
    }
    std::map<std::string, double> seconds;
};

}  // namespace bench

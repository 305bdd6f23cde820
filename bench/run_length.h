// How long the self-timed benchmarks run: bench/run.sh sets KORVEL_BENCH_LONG=1
// for the full length (`make bench-long`); otherwise they repeat less, so
// that the default run ends within minutes on a busy machine.
#pragma once

#include <cstdlib>

namespace bench {

inline bool LongRun()
{
    const char* value = std::getenv("KORVEL_BENCH_LONG");
    return value != nullptr && value[0] == '1';
}

// The repetitions of a measurement: `full` in the long run, `quick` otherwise.
inline int Repetitions(int full, int quick)
{
    return LongRun() ? full : quick;
}

}  // namespace bench

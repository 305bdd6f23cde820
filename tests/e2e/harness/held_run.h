// A run held at a gate (a FIFO it opens for reading in test builds) while the test does its part.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "e2e/harness/e2e_harness.h"

namespace E2E {

// Waits until the run stands at the gate: the FIFO then opens for writing,
// and the descriptor that holds the run there is returned (closing it lets
// the run go on). -1 when the run ended first; `ended` then holds it.
inline int HoldAtGate(const std::string& gate, std::future<RunResult>& run, RunResult& ended)
{
    for (;;) {
        const int holding = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (holding >= 0)
            return holding;
        if (run.wait_for(std::chrono::milliseconds(20)) == std::future_status::ready) {
            ended = run.get();
            return -1;
        }
    }
}

}  // namespace E2E

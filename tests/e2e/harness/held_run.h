// A run held at a test-build hold point while the test does its part.
#pragma once

#include <chrono>
#include <future>

#include "e2e/harness/e2e_harness.h"
#include "support/hold_gate.h"

namespace E2E {

// Waits until the run stands at the gate; false when the run ended first
// (`ended` then holds it) or did not get there within a minute.
inline bool ArrivesAtGate(KorvelTest::HoldGate& gate, std::future<RunResult>& run, RunResult& ended)
{
    const auto over = [&run] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    if (gate.WaitForArrival(over))
        return true;
    if (over())
        ended = run.get();
    return false;
}

}  // namespace E2E

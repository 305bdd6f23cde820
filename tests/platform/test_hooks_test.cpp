// The test-build hold point: held at its named point and pass only, while the gate is there, and marked reached.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <string>

#include "platform/test_hooks.h"
#include "support/hold_gate.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"

#ifdef KORVEL_TEST_HOOKS
namespace {

using HoldPointTest = KorvelTest::TempFolderTest;

// Whether a thread at the point stands at the gate until the test opens it.
bool HeldAt(KorvelTest::HoldGate& gate, const std::function<void()>& point)
{
    std::future<void> passing = std::async(std::launch::async, point);
    const auto passed = [&passing] { return passing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    const bool held = gate.WaitForArrival(passed);
    // Marked and still there: it goes on only once the gate is gone.
    const bool stayed = held && !passed();
    gate.Open();
    passing.get();
    return stayed;
}

TEST_F(HoldPointTest, HoldsOnlyAtTheNamedPointAndPassWhileTheGateIsThere)
{
    const struct {
        const char* at;  // KAD_TEST_HOLD_AT
        const char* step;
        std::size_t pass;  // 0: the point without a count
        bool held;
    } cases[] = {
        {"trash.backlog", "backlog", 0, true},        {"trash.backlog", "copied", 0, false},
        {"install.answered.5", "answered", 5, true},  {"install.answered.5", "answered", 4, false},
        {"install.answered.5", "answered", 0, false}, {"", "backlog", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.at) + " at " + c.step + " " + std::to_string(c.pass));
        KorvelTest::HoldGate gate(folder_ / "gate");
        const std::string kind = c.pass == 0 ? "trash" : "install";
        KorvelTest::ScopedVariable at("KAD_TEST_HOLD_AT", c.at);
        KorvelTest::ScopedVariable named("KAD_TEST_HOLD_GATE", gate.Path().c_str());
        const auto point = [&] {
            if (c.pass == 0)
                Platform::HoldPoint(kind.c_str(), c.step);
            else
                Platform::HoldPoint(kind.c_str(), c.step, c.pass);
        };
        EXPECT_EQ(HeldAt(gate, point), c.held);
    }
}

TEST_F(HoldPointTest, AGateThatIsNotThereHoldsNothingAndIsNotMarked)
{
    const std::string gate = folder_ / "gate";
    EXPECT_FALSE(Platform::HoldAtGate(gate.c_str()));
    EXPECT_NE(access((gate + ".reached").c_str(), F_OK), 0);
    KorvelTest::ScopedVariable at("KAD_TEST_HOLD_AT", "trash.backlog");
    KorvelTest::ScopedVariable named("KAD_TEST_HOLD_GATE", gate.c_str());
    Platform::HoldPoint("trash", "backlog");
    EXPECT_NE(access((gate + ".reached").c_str(), F_OK), 0);
}

}  // namespace
#endif

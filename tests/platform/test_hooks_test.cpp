// The test-build hold point: held at its named point and pass only, while the gate is there, and marked reached.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <string>

#include "platform/test_hooks.h"
#include "support/eventually.h"
#include "support/hold_gate.h"
#include "support/scoped_variable.h"
#include "support/temp_folder.h"
#include "support/test_hooks_needed.h"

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
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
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
        const auto held = gate.HeldAt(c.at);
        const auto point = [&] {
            if (c.pass == 0)
                Platform::HoldPoint(kind.c_str(), c.step);
            else
                Platform::HoldPoint(kind.c_str(), c.step, c.pass);
        };
        EXPECT_EQ(HeldAt(gate, point), c.held);
    }
}

// A wait sees each arrival once, and a gate closed again forgets the
// threads held before: neither lets the test go on before the next thread
// stands at the gate.
TEST_F(HoldPointTest, AWaitIsForAThreadThatStandsAtTheGateNow)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    KorvelTest::HoldGate gate(folder_ / "gate");
    const auto held = gate.HeldAt("trash.backlog");
    const auto point = [] { Platform::HoldPoint("trash", "backlog"); };

    std::future<void> first = std::async(std::launch::async, point);
    ASSERT_TRUE(gate.WaitForArrival());
    EXPECT_FALSE(gate.Reached()) << "an arrival seen is taken for the next one";
    std::future<void> second = std::async(std::launch::async, point);
    EXPECT_TRUE(gate.WaitForArrival());
    gate.Open();
    first.get();
    second.get();

    // Held, and let go without a wait that saw it.
    gate.Close();
    std::future<void> unseen = std::async(std::launch::async, point);
    ASSERT_TRUE(KorvelTest::Eventually([&] { return gate.Reached(); }, std::chrono::seconds(60)));
    gate.Open();
    unseen.get();
    gate.Close();
    EXPECT_FALSE(gate.Reached()) << "a thread held before the gate was closed again is taken for a new one";
    EXPECT_TRUE(HeldAt(gate, point));
}

// A wait is bounded in whatever unit the test counts in, and a bare
// bound is not taken for the question whether the program has ended.
TEST_F(HoldPointTest, AWaitTakesItsBoundInAnyUnit)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    KorvelTest::HoldGate gate(folder_ / "gate");
    const auto held = gate.HeldAt("trash.backlog");
    const auto point = [] { Platform::HoldPoint("trash", "backlog"); };
    std::future<void> first = std::async(std::launch::async, point);
    EXPECT_TRUE(gate.WaitForArrival(std::chrono::seconds(60)));
    gate.Open();
    first.get();

    gate.Close();
    std::future<void> second = std::async(std::launch::async, point);
    EXPECT_TRUE(gate.WaitForArrival([] { return false; }, std::chrono::minutes(1)));
    gate.Open();
    second.get();

    // No thread comes: the bound ends the wait, and the gate is left open.
    gate.Close();
    EXPECT_FALSE(gate.WaitForArrival(std::chrono::microseconds(1)));
    EXPECT_NE(access(gate.Path().c_str(), F_OK), 0);
    gate.Close();
    EXPECT_FALSE(gate.WaitForArrival(std::chrono::duration<double>(0.01)));
}

TEST_F(HoldPointTest, AGateThatIsNotThereHoldsNothingAndIsNotMarked)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    const std::string gate = folder_ / "gate";
#ifdef KORVEL_TEST_HOOKS  // declared only where the hold points are built
    EXPECT_FALSE(Platform::HoldAtGate(gate.c_str()));
#endif
    EXPECT_NE(access((gate + ".reached").c_str(), F_OK), 0);
    KorvelTest::ScopedVariable at("KAD_TEST_HOLD_AT", "trash.backlog");
    KorvelTest::ScopedVariable named("KAD_TEST_HOLD_GATE", gate.c_str());
    Platform::HoldPoint("trash", "backlog");
    EXPECT_NE(access((gate + ".reached").c_str(), F_OK), 0);
}

}  // namespace

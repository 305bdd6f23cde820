// The gate of a test-build hold point: a file a thread held at the point waits on while it is there.
#pragma once

#include <unistd.h>

#include <chrono>
#include <concepts>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_variable.h"
#include "support/test_hooks_needed.h"

namespace KorvelTest {

// Made by the test before the program gets to the point; a held thread
// marks "<gate>.reached" and goes on once the gate is removed (Open, or the
// end of the object, however the test ends), marking "<gate>.left".
class HoldGate {
public:
    explicit HoldGate(std::string path) : path_(std::move(path)) { Close(); }
    ~HoldGate() { Open(); }
    HoldGate(const HoldGate&) = delete;
    HoldGate& operator=(const HoldGate&) = delete;

    // The hold point of the programs started while it lives (a daemon a test
    // starts inherits the test's environment).
    class Held {
    public:
        Held(const std::string& point, const std::string& gate)
            : at_("KAD_TEST_HOLD_AT", point.c_str()), gate_("KAD_TEST_HOLD_GATE", gate.c_str())
        {}
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        ScopedVariable at_;
        ScopedVariable gate_;
    };

    const std::string& Path() const { return path_; }
    // What a program is started with to hold at "<kind>.<step>" of this gate.
    std::vector<std::string> Environment(const std::string& point) const
    {
        ExpectTestHooks("a hold point");
        return {"KAD_TEST_HOLD_AT=" + point, "KAD_TEST_HOLD_GATE=" + path_};
    }
    // The same for the programs started while the object given lives.
    Held HeldAt(const std::string& point) const
    {
        ExpectTestHooks("a hold point");
        return Held(point, path_);
    }
    // A thread stands at the gate, and WaitForArrival has not yet seen it.
    bool Reached() const { return access(Mark().c_str(), F_OK) == 0; }
    // True once a thread stands at the gate; false when `gone` says first
    // that none will come (the program ended), or after the bound. The gate
    // is then open: a thread coming late is not held for a test that gave up.
    // An arrival is seen once: the next wait, with the gate still closed,
    // waits for the next thread.
    // Any duration bounds it: a bare duration is the bound, not the question
    // whether the program has ended.
    template <std::predicate Gone, class Rep = std::chrono::milliseconds::rep,
              class Period = std::chrono::milliseconds::period>
    bool WaitForArrival(Gone gone, std::chrono::duration<Rep, Period> bound = std::chrono::seconds(60))
    {
        ExpectTestHooks("a wait at a hold gate");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::ceil<std::chrono::milliseconds>(bound);
        while (!Reached()) {
            if (!TestHooksBuilt || gone() || std::chrono::steady_clock::now() >= deadline) {
                Open();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A held thread marks its arrival once, before it waits.
        unlink(Mark().c_str());
        return true;
    }
    template <class Rep = std::chrono::milliseconds::rep, class Period = std::chrono::milliseconds::period>
    bool WaitForArrival(std::chrono::duration<Rep, Period> bound = std::chrono::seconds(60))
    {
        return WaitForArrival([] { return false; }, bound);
    }
    // Lets a held thread go on.
    void Open() { unlink(path_.c_str()); }
    // Makes the gate again: the marks of threads held before are gone
    // first, so that no wait after this takes them for a new arrival.
    void Close()
    {
        unlink(Mark().c_str());
        unlink(LeftMark().c_str());
        std::ofstream(path_).close();
    }
    // Opens the gate and waits, within the bound, until the held thread has
    // gone on from it.
    bool OpenAndWaitForLeaving(std::chrono::milliseconds bound = std::chrono::seconds(60))
    {
        Open();
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (access(LeftMark().c_str(), F_OK) != 0) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    std::string Mark() const { return path_ + ".reached"; }
    std::string LeftMark() const { return path_ + ".left"; }

    std::string path_;
};

}  // namespace KorvelTest

// The gate of a test-build hold point: a file a thread held at the point waits on while it is there.
#pragma once

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace KorvelTest {

// Made by the test before the program gets to the point; the held thread
// marks "<gate>.reached" and goes on once the gate is removed (Open, or the
// end of the object, however the test ends), marking "<gate>.left".
class HoldGate {
public:
    explicit HoldGate(std::string path) : path_(std::move(path))
    {
        unlink(Mark().c_str());
        unlink(LeftMark().c_str());
        std::ofstream(path_).close();
    }
    ~HoldGate() { Open(); }
    HoldGate(const HoldGate&) = delete;
    HoldGate& operator=(const HoldGate&) = delete;

    const std::string& Path() const { return path_; }
    // What a program is started with to hold at "<kind>.<step>" of this gate.
    std::vector<std::string> Environment(const std::string& point) const
    {
        return {"KAD_TEST_HOLD_AT=" + point, "KAD_TEST_HOLD_GATE=" + path_};
    }
    bool Reached() const { return access(Mark().c_str(), F_OK) == 0; }
    // True once a thread stands at the gate; false when `gone` says first
    // that none will come (the program ended), or after the bound. The gate
    // is then open: a thread coming late is not held for a test that gave up.
    template <class Gone>
    bool WaitForArrival(Gone gone, std::chrono::milliseconds bound = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!Reached()) {
            if (gone() || std::chrono::steady_clock::now() >= deadline) {
                Open();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Lets a held thread go on.
    void Open() { unlink(path_.c_str()); }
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

// Test builds: switches a test sets in the environment, and the hold points where a thread waits at a gate a test made.
#include "platform/test_hooks.h"

#ifdef KORVEL_TEST_HOOKS
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process.h"

namespace Platform {

namespace {

const char* TestSwitch(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

bool TestSwitchSet(const char* variable)
{
    return TestSwitch(variable) != nullptr;
}

bool TestSwitchIs(const char* variable, const char* value)
{
    const char* set = TestSwitch(variable);
    return set != nullptr && std::strcmp(set, value) == 0;
}

bool TestPointIs(const char* variable, const char* kind, const char* step)
{
    const char* set = TestSwitch(variable);
    return set != nullptr && std::string(kind) + "." + step == set;
}

bool HoldAtGate(const char* gate)
{
    // Nothing is marked reached unless it is held: a test that makes the
    // gate and waits for the mark knows the thread waits on it.
    if (access(gate, F_OK) != 0)
        return false;
    const int reached = open((std::string(gate) + ".reached").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (reached >= 0)
        close(reached);
    while (access(gate, F_OK) == 0)
        SleepMilliseconds(10);
    // Said too, for a test that must know the thread has gone on before it
    // looks at what the thread does next.
    const int left = open((std::string(gate) + ".left").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (left >= 0)
        close(left);
    return true;
}

void HoldPoint(const char* kind, const char* step)
{
    const char* gate = TestSwitch("KAD_TEST_HOLD_GATE");
    if (gate != nullptr && TestPointIs("KAD_TEST_HOLD_AT", kind, step))
        HoldAtGate(gate);
}

void HoldPoint(const char* kind, const char* step, std::size_t count)
{
    HoldPoint(kind, (std::string(step) + "." + std::to_string(count)).c_str());
}

}  // namespace Platform
#endif

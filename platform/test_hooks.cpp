// Test builds: switches a test sets in the environment, and points where a process waits on a FIFO a test names.
#include "platform/test_hooks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/file_io.h"

namespace Platform {

namespace {

const char* TestSwitch(const char* variable)
{
#ifdef KORVEL_TEST_HOOKS
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : nullptr;
#else
    (void)variable;
    return nullptr;
#endif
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

void AwaitTestGate(const char* variable)
{
    const char* gate = TestSwitch(variable);
    if (gate == nullptr)
        return;
    const int fd = OpenFile(gate, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char drained[64];
    while (ReadSome(fd, drained, sizeof drained) > 0) {}
    close(fd);
}

}  // namespace Platform

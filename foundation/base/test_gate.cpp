// Test builds: points where a program stands, through a FIFO a test made, until the test lets it go on.
#include "foundation/base/test_gate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/file_io.h"

TestGatePass WaitAtTestGate(const char* fifoPath)
{
    int fd = Platform::OpenFile(fifoPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return TestGatePass::NotOpened;
    char byte = 0;
    ssize_t count = Platform::ReadSome(fd, &byte, 1);
    close(fd);
    return count == 1 ? TestGatePass::Passed : TestGatePass::ClosedWithoutAByte;
}

void WaitAtCountedTestGate(const char* variable, std::size_t count)
{
#ifdef KORVEL_TEST_HOOKS
    const char* setting = std::getenv(variable);
    if (setting == nullptr)
        return;
    char* rest = nullptr;
    unsigned long long wanted = std::strtoull(setting, &rest, 10);
    if (rest == setting || *rest != ':' || wanted != count)
        return;
    WaitAtTestGate(rest + 1);
#else
    (void)variable;
    (void)count;
#endif
}

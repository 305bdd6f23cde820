// Test builds: points where a program stands, through a FIFO a test made, until the test lets it go on.
#pragma once

#include <cstddef>

enum class TestGatePass { Passed, NotOpened, ClosedWithoutAByte };

// Opening the FIFO for reading waits until the test opens it for writing, so
// the test learns that the program stands here; the read then waits until
// the test has done its work and writes one byte.
TestGatePass WaitAtTestGate(const char* fifoPath);

// Test builds only: when the environment variable holds "<n>:<fifo>" and
// `count` is n, waits at that gate; otherwise, and in other builds, returns
// at once.
void WaitAtCountedTestGate(const char* variable, std::size_t count);

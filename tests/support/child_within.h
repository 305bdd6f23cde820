// Runs a test's step in a child process that an alarm ends, so a wait that
// should not happen (on a FIFO, a lock) fails the test instead of holding it.
#pragma once

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace KorvelTest {

// The child's exit code from `step`; -1 when it could not start or a signal
// (the alarm after `seconds`) ended it.
inline int ExitOfChildWithin(unsigned seconds, const std::function<int()>& step)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        alarm(seconds);
        _exit(step());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace KorvelTest

// The leak check's one allowance in the base tests: what a death-test child made by fork holds for threads it lacks.
#include <unistd.h>

namespace {

// The process the test program started as. A death-test child made by fork
// copies it and has another number; one started afresh sets it again.
const pid_t startedAs = getpid();

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// A death-test child forked while a job worker of an earlier test runs: the
// node that worker's thread-local destructor list holds is reachable only
// from a thread the child does not have. Anywhere else the same stack is a
// real leak and is reported; the sanitizer asks at its leak check.
extern "C" const char* __lsan_default_suppressions()
{
    return getpid() != startedAs ? "leak:__cxa_thread_atexit_impl\n" : "";
}
#endif

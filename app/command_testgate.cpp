// testgate (test builds only): holds a batch between two of its lines until a test lets it go on.
#include "app/commands.h"

#if defined(KORVEL_TEST_HOOKS)
#include "platform/test_hooks.h"
#include "results/results_log.h"

// The argument is a gate file the test made: the batch stands at this line
// while the test does its work (kill the daemon, fill a disk).
int CommandTestGate(ResultsLog& log, const char* gatePath)
{
    if (Platform::HoldAtGate(gatePath))
        return 0;
    log.AddMessage(ResultsLog::MessageKind::Error, "The gate is not there.");
    return -1;
}
#endif

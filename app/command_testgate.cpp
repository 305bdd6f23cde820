// testgate (test builds only): holds a batch between two of its lines until a test lets it go on.
#include "app/commands.h"

#if defined(KORVEL_TEST_HOOKS)
#include "foundation/base/test_gate.h"
#include "results/results_log.h"

// The argument is a FIFO the test made: the batch stands at this line while
// the test does its work (kill the daemon, fill a disk).
int CommandTestGate(ResultsLog& log, const char* fifoPath)
{
    switch (WaitAtTestGate(fifoPath)) {
    case TestGatePass::Passed:
        return 0;
    case TestGatePass::NotOpened:
        log.AddMessage(ResultsLog::MessageKind::Error, "Cannot open the gate.");
        return -1;
    case TestGatePass::ClosedWithoutAByte:
        break;
    }
    log.AddMessage(ResultsLog::MessageKind::Error, "The gate was closed without a word.");
    return -1;
}
#endif

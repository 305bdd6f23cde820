// RunCommandGuarded: one command through the dispatcher, under the crash guard.
#include "app/application.h"

#include "foundation/base/crash_guard.h"
#include "foundation/base/process_values.h"
#include "app/dispatcher.h"
#include "assetdb/kad_daemon_lines.h"

int RunCommandGuarded(ResultsLog& log, AppContext& context, int argumentCount, char** argumentTable)
{
    CrashGuardEnabled.store(1);
    int result = RunUnderCrashGuard([&] { return DispatchCommand(log, context, argumentCount, argumentTable); });
    // What the daemon says to no request in particular (a rebuilt index)
    // is shown by the command whatever it asked.
    KADMoveDaemonLines(log);
    return result;
}

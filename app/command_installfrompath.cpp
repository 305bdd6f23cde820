// installfrompath: installs every asset found under a folder.
#include <string>

#include "app/commands.h"
#include "assetdb/kad_command_bodies.h"
#include "assetdb/kad_failure_report.h"
#include "foundation/base/console_control.h"
#include "foundation/base/counted_noun.h"
#include "results/results_log.h"

namespace {

// The lines are printed when the command ends; a Ctrl-C (or a script's
// SIGTERM) that ended the process at once would print none of them though
// thousands of assets were installed. The first one stops the walk after
// the folders in hand.
class InterruptStopsInOrder {
public:
    InterruptStopsInOrder() { SetInterruptStopsInOrder(true); }
    ~InterruptStopsInOrder() { SetInterruptStopsInOrder(false); }
    InterruptStopsInOrder(const InterruptStopsInOrder&) = delete;
    InterruptStopsInOrder& operator=(const InterruptStopsInOrder&) = delete;
};

}  // namespace

int CommandInstallFromPath(ResultsLog& log, const Zel::PString& folderPath)
{
    KADFailureReport failure(log);
    bool flag = false;
    InstallFromPathTally tally;
    int32_t installed = 0;
    {
        InterruptStopsInOrder interruptible;
        installed = InstallFromPathRecursive(Zel::File::Path(folderPath.c_str()), log, 0, &flag, nullptr, &tally);
    }
    // The daemon was closed under the command (the dispatcher says so):
    // what it did and did not do is counted as after a Ctrl-C.
    if (failure.DaemonClosed() && !InterruptRequested()) {
        const std::size_t untried = tally.found - tally.answered - tally.unanswered;
        log.AddMessage(ResultsLog::MessageKind::Error,
                       ("Not finished: " + CountedNoun(std::size_t(installed), "asset was", "assets were") +
                        " installed; of the " + CountedNoun(tally.found, "asset folder", "asset folders") + " found, " +
                        std::to_string(tally.notDone) + (tally.notDone == 1 ? " was" : " were") +
                        " sent and not done, and " + std::to_string(untried) + (untried == 1 ? " was" : " were") +
                        " not tried.")
                           .c_str());
        return -1;
    }
    if (InterruptRequested()) {
        const std::size_t untried = tally.found - tally.answered - tally.unanswered;
        // Only a SIGTERM gives up answers still due; the daemon goes on with them.
        const std::string unanswered = tally.unanswered == 0
                                           ? std::string()
                                           : ", and " + std::to_string(tally.unanswered) +
                                                 (tally.unanswered == 1 ? " was" : " were") +
                                                 " sent and not answered in time (the daemon may still install " +
                                                 (tally.unanswered == 1 ? "it" : "them") + ")";
        log.AddMessage(ResultsLog::MessageKind::Error,
                       ("Interrupted: " + CountedNoun(std::size_t(installed), "asset was", "assets were") +
                        " installed; " + std::to_string(untried) + " of the " +
                        CountedNoun(tally.found, "asset folder", "asset folders") + " found " +
                        (untried == 1 ? "was" : "were") + " not tried" + unanswered + ".")
                           .c_str());
        return -1;
    }
    if (installed != 0)
        return 0;
    // A plain file or a tree without any config gives nothing to install and
    // no line from the daemon; a refused install has the daemon's line already.
    failure.Explain(
        (std::string("No asset was installed: no folder with a \"config.txt\" or \"config.chump\" was found at ") +
         folderPath.c_str() + ".")
            .c_str());
    return -1;
}

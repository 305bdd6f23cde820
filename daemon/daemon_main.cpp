// The daemon's process: from start to the orderly close.
#include "daemon/daemon_main.h"

#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <thread>

#include "assetdb/protocol/kad_protocol.h"
#include "daemon/daemon_log.h"
#include "daemon/daemon_options.h"
#include "daemon/daemon_paths.h"
#include "daemon/daemon_server.h"
#include "daemon/ownership_block.h"
#include "daemon/store_test_points.h"
#include "daemon/index_rebuild.h"
#include "daemon/index_rescue.h"
#include "daemon/startup_notice.h"
#include "daemon/trash_backlog.h"
#include "daemon/trash_keeper.h"
#include "daemon/daemon_config.h"
#include "daemon/store_connection.h"
#include "platform/folders.h"

namespace {

// Termination signals are taken on a thread of their own, so the close runs
// as ordinary code and not inside a signal handler. Called before any other
// thread exists, so every thread inherits the blocked mask.
sigset_t BlockTerminationSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

void WatchSignals(sigset_t signals, KADDaemonServer& server, KADDaemonLog& log)
{
    std::thread([signals, &server, &log] {
        int number = 0;
        if (sigwait(&signals, &number) == 0) {
            log.Write("signal %d: closing", number);
            server.RequestShutdown();
        }
    }).detach();
}

}  // namespace

int KADDaemonMain(int argc, char** argv)
{
    // A client that vanishes must never kill us through a write.
    signal(SIGPIPE, SIG_IGN);
    // Request payloads and replies of a MiB and more get pages of their own,
    // returned when they are freed. The allocator would otherwise raise this
    // bound after the first such free and keep later ones (a payload grows
    // through every size below it) in its pools for good.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    sigset_t signals = BlockTerminationSignals();

    KADDaemonOptions options;
    std::string error;
    if (!ParseDaemonOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "kaddaemon.exe: %s\n", error.c_str());
        return 2;
    }
    std::string executable;
    KADDaemonPaths paths;
    if (!Platform::GetExecutablePath(executable) || !KADDaemonPaths::FromExecutable(executable, paths) ||
        !paths.CreateFolders()) {
        std::fprintf(stderr, "kaddaemon.exe: cannot set up the user-data folder\n");
        return 1;
    }
    KADDaemonLog log;
    log.Open(paths.logPath);

    KADOwnershipBlock ownership;
    switch (ownership.Claim(paths.databasePath)) {
    case KADOwnershipBlock::ClaimResult::Owner:
        break;
    case KADOwnershipBlock::ClaimResult::AnotherDaemonRuns:
        log.Write("another daemon owns %s", paths.databasePath.c_str());
        return 0;
    case KADOwnershipBlock::ClaimResult::OwnerStillClosing:
        log.Write("the daemon that owns %s is still closing", paths.databasePath.c_str());
        return KADProtocol::ExitOwnerStillClosing;
    case KADOwnershipBlock::ClaimResult::Failed:
        log.Write("cannot take the ownership block of %s: %s", paths.databasePath.c_str(),
                  ownership.FailureLine().c_str());
        return 1;
    }

    // The index is migrated before any request is served; this connection
    // stays open for the final checkpoint. A crash may have left a change
    // half done: the store finishes or rolls it back before the first client
    // can see it. An index rebuilt from the asset folders can take minutes:
    // the daemon serves from the rebuild's start, so that a command started
    // meanwhile reaches it, and its requests wait for the index.
    const KADDaemonConfig config = KADLoadDaemonConfig(paths.databasePath, &log);
    KADDaemonServer server(paths, config, options, log);
    // A rebuild of the index under way is given up at once: it is built
    // beside the index, so the next daemon builds it again whole.
    server.SetClosingAnnouncer([&ownership] {
        ownership.BeginClosing();
        KADStopIndexRebuild();
    });
    bool serving = false;
    auto serve = [&] {
        if (serving)
            return true;
        if (!server.Start())
            return false;
        serving = true;
        WatchSignals(signals, server, log);
        // Test builds: a daemon that owns the database but is slow to serve it.
        KADAssetHoldPoint("daemon", "publish");
        // Told to close before it served (a signal): no client is sent to a
        // daemon that is going.
        if (server.CloseAsked())
            return true;
        ownership.PublishPort(server.Port());
        log.Write("serving %s on 127.0.0.1:%d", paths.databasePath.c_str(), server.Port());
        return true;
    };
    // A notice an earlier start kept and no command was told is told now,
    // unless a rebuild below makes a newer one.
    KADLoadStartupNotice(KADStartupNoticePath(paths.databasePath));
    KADStoreConnection store;
    // Said before the port is published: a setting asked for at once must
    // not wait for the whole rebuild.
    const KADIndexStart index = KADOpenIndex(paths, config, store, log, [&serve, &server] {
        server.IndexRebuilding();
        serve();
    });
    if (!index.opened) {
        // A close asked for during the rebuild ended it: an orderly close.
        const bool closing = serving && server.CloseAsked();
        if (serving) {
            if (closing)
                server.IndexAbandoned();
            server.IndexSettled(false);
            ownership.BeginClosing();
            server.Stop();
            ownership.Release();
        }
        if (closing)
            log.Write("closed");
        return closing ? 0 : 1;
    }
    if (!index.storeStarted)
        log.Write("the asset store could not recover its last change; it serves no assets");
    // Room appeared: folders that finished changes could not move into the
    // trash go now, never taking room from its entries themselves nor the
    // free space the pass removed them for.
    KADTrashKeeper::Instance().Start(paths.userDataRoot, static_cast<std::uint64_t>(config.trashLimitBytes), &log,
                                     [] { KADTrashBacklog::Instance().Retry(nullptr, false); });
    if (!serve())
        return 1;
    // Test builds: a daemon that serves and has not settled its index yet.
    KADAssetHoldPoint("daemon", "settle");
    server.IndexSettled(true);

    server.WaitForShutdownRequest();
    ownership.BeginClosing();
    server.Stop();
    KADTrashKeeper::Instance().Stop();
    store.Checkpoint();
    store.Close();
    ownership.Release();
    log.Write("closed");
    return 0;
}

// RunCommandHost: registration, the serving loop, its keep-alive thread, and the orderly end.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/base/crash_dump.h"
#include "foundation/base/job_dispatcher.h"
#include "foundation/base/logging.h"
#include "foundation/streams/t_buffer.h"
#include "assetdb/kad_client.h"
#include "assetdb/kad_command_host.h"
#include "assetdb/kad_command_host_services.h"
#include "assetdb/protocol/kad_protocol.h"
#include "zel/dynamic_buffer.h"

namespace {

// About every 5 s. The daemon takes a host silent for longer than its
// silence limit (20 s unless kaddaemon.cfg says otherwise) for gone, busy
// with a question or not.
constexpr std::chrono::milliseconds KeepAliveInterval{5000};
constexpr std::uint32_t jobWaitMilliseconds = 50;
// How long a leaving host waits for the answer to a keep-alive already sent.
constexpr std::chrono::milliseconds ReplyGrace{1000};
// How long a leaving host goes on running jobs that keep coming; what is
// left then is cancelled with the rest of the program.
constexpr std::chrono::milliseconds PendingJobsLimit{5000};

// A request with an empty payload whose reply nobody reads. It belongs to
// the link the host registered on: the daemon ends a host by closing that
// link, which ends the host, and never makes it look for another daemon.
void SendEmptyRequest(uint64_t link, KADRequestCode code)
{
    TBuffer request(new Zel::DynamicBuffer(0, 512), true);
    TBuffer reply(new Zel::DynamicBuffer(0, 512), true);
    KADClient::LinkRequest(link, static_cast<int32_t>(code), request, reply);
}

// Keep-alives go out from a thread of their own: the questions' work runs
// on the main thread and may hold it for minutes, and a host that said
// nothing meanwhile could not be told from one that is stopped or hung,
// which the daemon ends and replaces instead of waiting for its answer.
class KeepAliveSender {
public:
    explicit KeepAliveSender(uint64_t link) : thread([this, link] { Run(link); }) {}
    // A keep-alive still waiting for its reply waits as long as a busy daemon
    // keeps saying it is alive, and nobody reads that reply: a host that is
    // leaving gives its link up instead, which ends the wait at once and
    // tells the daemon the host is gone.
    ~KeepAliveSender()
    {
        bool stuck = false;
        {
            std::unique_lock<std::mutex> hold(lock);
            stopping = true;
            wake.notify_all();
            stuck = !wake.wait_for(hold, ReplyGrace, [this] { return !sending; });
        }
        if (stuck) {
            LogMessage("KADCommandHost: the daemon has not answered a keep-alive; the link is given up");
            KADClient::AbandonLink();
        }
        thread.join();
    }
    KeepAliveSender(const KeepAliveSender&) = delete;
    KeepAliveSender& operator=(const KeepAliveSender&) = delete;

private:
    void Run(uint64_t link)
    {
        std::unique_lock<std::mutex> hold(lock);
        // A keep-alive that fails ends nothing: the host ends when its link does.
        while (!wake.wait_for(hold, KeepAliveInterval, [this] { return stopping; })) {
            sending = true;
            hold.unlock();
            SendEmptyRequest(link, KADRequestCode::HostKeepAlive);
            hold.lock();
            sending = false;
            wake.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    bool sending = false;
    // Last, so it starts once the rest is ready.
    std::thread thread;
};

void Tick()
{
    auto tick = CommandHostServices().tickMainLoop;
    if (tick) {
        tick();
        return;
    }
    JobDispatcher& dispatcher = JobDispatcher::Instance();
    while (dispatcher.RunPending(0) > 0) {}
}

// Questions that arrived after the hook was cleared find no hook and are
// dropped; every other job still gets its turn before the host returns,
// unless jobs keep coming for longer than a leaving host waits.
void FinishPendingJobs()
{
    JobDispatcher& dispatcher = JobDispatcher::Instance();
    const auto giveUpAt = std::chrono::steady_clock::now() + PendingJobsLimit;
    while (dispatcher.HasPending()) {
        if (std::chrono::steady_clock::now() >= giveUpAt) {
            LogMessage("KADCommandHost: jobs were still coming after %d s; the rest are cancelled",
                       static_cast<int>(PendingJobsLimit.count() / 1000));
            return;
        }
        Tick();
        if (dispatcher.HasPending())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

bool RunCommandHost()
{
    KADClient::SetCommandHostHook(CommandHostCallback);
    const uint64_t link = KADClient::ConnectionCount();
    SendEmptyRequest(link, KADRequestCode::RegisterCommandHost);
    // The daemon hands work only to a host it has heard from since it
    // registered; saying so at once spares the first question the wait for
    // the first regular keep-alive.
    SendEmptyRequest(link, KADRequestCode::HostKeepAlive);
    InstallCrashHandlers(0);
    DisableConsoleClose();
    LogMessage("KADCommandHost");

    {
        KeepAliveSender keepAlives(link);
        while (KADClient::IsConnected()) {
            if (ConsoleCloseRequested())
                break;
            WaitForMainThreadJobs(jobWaitMilliseconds);
            Tick();
        }
    }

    KADClient::SetCommandHostHook(nullptr);
    DisableCrashHandlers();
    LogMessage("KADCommandHost shutting down...");
    FinishPendingJobs();
    return false;
}

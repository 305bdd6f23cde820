// InstallFromPathRecursive: install an asset folder, or every asset folder below a folder.
#include "assetdb/kad_command_bodies.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "assetdb/kad_client.h"
#include "assetdb/kad_failure_report.h"
#include "foundation/base/console_control.h"
#include "foundation/streams/t_buffer.h"
#include "platform/test_hooks.h"
#include "results/results_log.h"
#include "soup/asset_config_names.h"
#include "zel/dynamic_buffer.h"
#include "zel/file.h"

namespace {

// The daemon works in its own folder and with its own letter case: give it
// the folder as it is on disk, absolute.
Zel::File::Path DaemonFolderPath(const Zel::File::Path& folder)
{
    Zel::File::Path absolute = folder;
    if (!absolute.IsAbsolute()) {
        Zel::File::Path current;
        if (Zel::File::GetCwd(current)) {
            current.AddPath(folder);
            absolute = current;
        }
    }
    std::string resolved;
    if (Zel::File::Resolve(nullptr, absolute.c_str(), resolved))
        absolute = Zel::File::Path(resolved);
    absolute.Normalize();
    absolute.DelSlash();
    return absolute;
}

// A link below the starting folder may point anywhere, itself included: it
// is never walked into.
bool IsSymbolicLink(const Zel::File::Path& path)
{
    std::string resolved;
    if (!Zel::File::Resolve(nullptr, path.c_str(), resolved))
        return false;
    struct stat info;
    return lstat(resolved.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool StopRequested(KADPromptHandler* promptHandler)
{
    auto* stoppable = dynamic_cast<KADStoppablePromptHandler*>(promptHandler);
    return stoppable != nullptr && stoppable->IsStopRequested();
}

// The asset folders below a folder, in the order the walk meets them.
void CollectAssetFolders(const Zel::File::Path& folder, std::vector<Zel::File::Path>& found)
{
    if (folder.IsEmpty())
        return;
    if (HoldsAssetConfig(folder.Str())) {
        found.push_back(DaemonFolderPath(folder));
        return;
    }
    Zel::File::Path pattern = folder;
    pattern.AddPath("*");
    Zel::File::Find find;
    if (!find.Open(pattern.c_str()))
        return;
    // A stop asked for ends the walk too: its folders would not be sent.
    while (find.Next() && !InterruptRequested()) {
        if (find.Name() == "." || find.Name() == "..")
            continue;
        Zel::File::Path entry = folder;
        entry.AddPath(find.Name().c_str());
        if (find.IsDirectory() && !IsSymbolicLink(entry))
            CollectAssetFolders(entry, found);
    }
}

// Requests in flight at once: the daemon installs the requests that arrive
// together as one batch (one flush of the disk for all of them), and their
// lines still reach the log in the walk's order.
constexpr size_t InstallWindow = 32;
// How far the requests may run ahead of the lines already in the log.
constexpr size_t RunAhead = 4 * InstallWindow;
// A SIGTERM's sender waits for the end (a system going down gives a few
// seconds): the answers still due are waited for this long at most, and the
// lines and the closing one go out within a second.
constexpr auto TerminationGrace = std::chrono::milliseconds(500);
// How soon a wait for an answer notices a SIGTERM, which wakes nobody.
constexpr auto TerminationCheck = std::chrono::milliseconds(50);

struct FolderInstall {
    std::unique_ptr<ResultsLog> log;
    KUID installed = NullKUID;
    bool replaced = false;
    bool done = false;
    // The daemon closed in order without installing it.
    bool closedUnrun = false;
};

class WindowedInstall {
public:
    WindowedInstall(const std::vector<Zel::File::Path>& folders, int32_t option, KADPromptHandler* promptHandler,
                    const KADFailureReport& link)
        : folders(folders), results(folders.size()), option(option), promptHandler(promptHandler), link(link)
    {}

    // Installs the folders, handing each result to `take` in order; stops
    // sending once the prompt handler asks, a request was lost with the
    // daemon (every later folder would fail the same way), Ctrl-C or SIGTERM
    // asked; the requests already sent are still answered and taken, after
    // a SIGTERM only those answered within its grace. The count of those
    // that were not is `Unanswered`.
    template <class Take>
    void Run(Take take)
    {
        size_t workers = promptHandler != nullptr ? 1 : std::min(InstallWindow, folders.size());
        std::vector<std::thread> threads;
        for (size_t i = 0; i < workers; ++i)
            threads.emplace_back([this] { Work(); });
        size_t index = 0;
        for (; index < folders.size(); ++index) {
            std::unique_lock<std::mutex> hold(lock);
            if (!AwaitResult(hold, index))
                break;
            FolderInstall result = std::move(results[index]);
            merged = index + 1;
            changed.notify_all();
            hold.unlock();
            take(result);
        }
        // Answered after one that was not: taken once the link is given up.
        std::vector<size_t> answeredLate;
        {
            std::lock_guard<std::mutex> hold(lock);
            stopped = true;
            changed.notify_all();
            for (size_t late = index; gaveUp && late < next; ++late) {
                if (results[late].done)
                    answeredLate.push_back(late);
                else
                    ++unanswered;
            }
        }
        // The daemon still installs what it was sent, each folder whole or
        // not at all; the requests waiting here fail at once.
        if (gaveUp)
            KADClient::AbandonLink();
        for (std::thread& thread : threads)
            thread.join();
        for (size_t late : answeredLate)
            take(results[late]);
    }

    size_t Unanswered() const { return unanswered; }

private:
    // False when the result will not come: the sending stopped before it,
    // or a SIGTERM's grace ran out first (gaveUp).
    bool AwaitResult(std::unique_lock<std::mutex>& hold, size_t index)
    {
        const auto ready = [&] { return results[index].done || (stopped && index >= next); };
        while (!ready()) {
            if (!TerminationRequested()) {
                changed.wait_for(hold, TerminationCheck, ready);
                continue;
            }
            if (!graceEnds)
                graceEnds = std::chrono::steady_clock::now() + TerminationGrace;
            if (!changed.wait_until(hold, *graceEnds, ready)) {
                gaveUp = true;
                return false;
            }
        }
        return results[index].done;
    }

    void Work()
    {
        for (;;) {
            size_t index;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return stopped || next >= folders.size() || next < merged + RunAhead; });
                if (InterruptRequested()) {
                    stopped = true;
                    changed.notify_all();
                }
                if (stopped || next >= folders.size())
                    return;
                index = next++;
            }
            FolderInstall result;
            result.log = std::make_unique<ResultsLog>();
            result.installed =
                KADClient::InstallFolder(folders[index], option, result.log.get(), &result.replaced, promptHandler);
            result.closedUnrun = KADClient::LastRequestClosedUnrun();
            std::lock_guard<std::mutex> hold(lock);
            result.done = true;
            results[index] = std::move(result);
            if (StopRequested(promptHandler) || link.RequestLost() || InterruptRequested())
                stopped = true;
            changed.notify_all();
        }
    }

    const std::vector<Zel::File::Path>& folders;
    std::vector<FolderInstall> results;
    int32_t option;
    KADPromptHandler* promptHandler;
    const KADFailureReport& link;
    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0;
    size_t merged = 0;
    bool stopped = false;
    std::optional<std::chrono::steady_clock::time_point> graceEnds;
    bool gaveUp = false;
    size_t unanswered = 0;
};

void AppendLines(ResultsLog& log, ResultsLog& lines)
{
    if (lines.LineCount() == 0)
        return;
    TBuffer wire(new Zel::DynamicBuffer(0, 512), true);
    lines.WriteTo(wire, 0);
    wire.Rewind();
    log.ReadFrom(wire);
}

}  // namespace

int32_t InstallFromPathRecursive(const Zel::File::Path& folder, ResultsLog& log, int32_t option, bool* flagOut,
                                 KADPromptHandler* promptHandler, InstallFromPathTally* tally)
{
    KADFailureReport link(log);
    std::vector<Zel::File::Path> folders;
    CollectAssetFolders(folder, folders);
    int32_t count = 0;
    std::size_t answered = 0;
    std::size_t notDone = 0;
    WindowedInstall install(folders, option, promptHandler, link);
    install.Run([&](FolderInstall& result) {
        AppendLines(log, *result.log);
        // Lets a test interrupt the command with some folders answered and
        // more to go.
        Platform::HoldPoint("install", "answered", ++answered);
        // Only what the daemon really installed counts: a refused folder
        // must not make the command report success.
        if (!result.installed.IsNull())
            ++count;
        if (result.closedUnrun)
            ++notDone;
        if (flagOut != nullptr && (!result.installed.IsNull() || !link.RequestLost()))
            *flagOut = result.replaced;
    });
    if (tally != nullptr) {
        tally->found = folders.size();
        tally->answered = answered;
        tally->unanswered = install.Unanswered();
        tally->notDone = notDone;
    }
    return count;
}

// createcdp: exports local assets from the daemon into a new content archive file.
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <memory>
#include <unordered_set>
#include <vector>

#include "app/commands.h"
#include "app/path_argument.h"
#include "results/results_log.h"
#include "assetdb/archive_asset_export.h"
#include "assetdb/kad_client.h"
#include "soup/archive_builder.h"
#include "kuid/kuid.h"

namespace {

// Scripts read the text on the error stream; the user reads the log,
// which must not close with a clean count.
int ArchiveFileFailure(ResultsLog& log, const char* outputPath, const Zel::PString& error)
{
    std::fprintf(stderr, "%s\n", error.c_str());
    TellUnwritableOutputPath(outputPath);
    log.AddMessage(ResultsLog::MessageKind::Error, error.c_str());
    return -1;
}

// The one thread of an export that asks the daemon for the next asset: a
// thread made for each asset cost more than a small asset.
class NextAssetFetcher {
public:
    NextAssetFetcher() : thread([this] { Run(); }) {}
    // A fetch still under way is of an asset after the one the command
    // stopped at: it is given up, not waited for, so the daemon does not
    // code and send it whole (up to a GiB) only to have it thrown away.
    ~NextAssetFetcher()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
            // Asked for and not yet begun: never begun.
            job = nullptr;
            // A fetch that ended meanwhile but is not yet marked finished
            // here ignores this: its link stays for the next command.
            if (fetching != nullptr)
                fetching->Abandon();
        }
        wake.notify_all();
        thread.join();
    }
    NextAssetFetcher(const NextAssetFetcher&) = delete;
    NextAssetFetcher& operator=(const NextAssetFetcher&) = delete;

    void Start(KADArchiveFetch& fetch)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            job = &fetch;
            finished = false;
        }
        wake.notify_all();
    }

    void Wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        wake.wait(hold, [this] { return finished; });
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> hold(lock);
        while (true) {
            wake.wait(hold, [this] { return stopping || job != nullptr; });
            if (job == nullptr)
                return;
            fetching = job;
            job = nullptr;
            hold.unlock();
            fetching->Fetch();
            hold.lock();
            fetching = nullptr;
            finished = true;
            wake.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    KADArchiveFetch* job = nullptr;
    KADArchiveFetch* fetching = nullptr;
    bool finished = true;
    bool stopping = false;
    std::thread thread;
};

// The ids as the command line names them (null where one does not parse),
// and which of them name an asset already named before: the archive holds
// each asset once, so a repeat is neither asked for nor added again.
struct NamedIds {
    std::vector<KUID> ids;
    std::vector<bool> repeated;

    NamedIds(int idCount, char** idTexts)
    {
        std::unordered_set<KUID> seen;
        for (int i = 0; i < idCount; ++i) {
            ids.push_back(KUID::Parse(idTexts[i], false));
            repeated.push_back(!ids.back().IsNull() && !seen.insert(ids.back()).second);
        }
    }

    // The next id after `index` that is asked for, or the count.
    int NextAsked(int index) const
    {
        int next = index + 1;
        while (next < int(ids.size()) && repeated[next])
            ++next;
        return next;
    }
};

}  // namespace

// Each asset is written beside the output file as it comes; the first
// failing id stops the command, so a half archive never replaces an
// existing file. The daemon prepares the next asset while this one is
// written: a wait per asset that the two sides would otherwise take in
// turns. Its lines reach the log only in its turn, so a run that stops
// shows nothing of the asset it did not get to.
int CommandCreateCDP(ResultsLog& log, const char* outputPath, int idCount, char** idTexts)
{
    const NamedIds named(idCount, idTexts);
    ArchiveBuilder builder(outputPath);
    std::unique_ptr<KADArchiveFetch> next;
    // Declared after what it fetches into: it ends (and gives up a fetch
    // under way) before that goes.
    NextAssetFetcher fetcher;
    const auto fetch = [&](int index) {
        if (index >= idCount || named.ids[index].IsNull())
            return;
        next = std::make_unique<KADArchiveFetch>(builder, named.ids[index], true);
        fetcher.Start(*next);
    };
    fetch(named.NextAsked(-1));
    for (int i = 0; i < idCount; ++i) {
        const KUID& id = named.ids[i];
        if (id.IsNull()) {
            log.AddMessage(ResultsLog::MessageKind::Error, "Invalid AssetID.");
            return -1;
        }
        if (named.repeated[i]) {
            log.AddAssetMessage(ResultsLog::MessageKind::Warning, id,
                                "The asset is named more than once; the archive holds it once.");
            continue;
        }
        fetcher.Wait();
        std::unique_ptr<KADArchiveFetch> current = std::move(next);
        // The command's caller says that the daemon stopped; the asset is
        // not known to be missing.
        if (current->WasLost())
            return -1;
        if (!current->IsLocal()) {
            log.AddAssetMessage(ResultsLog::MessageKind::Error, id, "Asset is not local.");
            return -1;
        }
        fetch(named.NextAsked(i));
        KADArchiveExport exported = current->AddTo(builder, log, false);
        if (!exported.added) {
            if (!builder.FileError().IsEmpty())
                return ArchiveFileFailure(log, outputPath, builder.FileError());
            if (!exported.reason.IsEmpty())
                log.AddAssetMessage(ResultsLog::MessageKind::Error, id, exported.reason.c_str());
            return -1;
        }
    }
    Zel::PString error = builder.Save();
    if (error.IsEmpty())
        return 0;
    return ArchiveFileFailure(log, outputPath, error);
}

// Building a new index from the asset folders beside the live one, put in place only once whole, and the notice that tells of it.
#include "daemon/index_rebuild.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "daemon/asset_store.h"
#include "daemon/asset_store_startup.h"
#include "daemon/daemon_log.h"
#include "daemon/daemon_paths.h"
#include "daemon/repair_run.h"
#include "daemon/settings_carry.h"
#include "daemon/startup_notice.h"
#include "daemon/store_connection.h"
#include "daemon/store_schema.h"
#include "daemon/store_test_points.h"
#include "foundation/base/counted_noun.h"
#include "platform/folders.h"
#include "results/results_log.h"

namespace {

// Set once the daemon is to close: a rebuild of a large store takes
// minutes, and the daemon would be gone only after it, while the commands
// it keeps waiting have the next daemon build the index again anyway.
std::atomic<bool> rebuildStop{false};

std::string AssetCount(std::size_t count)
{
    return CountedNoun(count, "asset", "assets");
}

// What only the index knew is named, with the one thing a user can do
// about it: no asset shows as faulty until it is validated again.
constexpr const char* NotKept = "Keywords, ratings and validation results were not kept: run repairdatabase extended "
                                "to validate the assets again.";
// Settings are not in the asset folders: when the old index's could not be
// read, the language the user chose is gone too, and is named.
constexpr const char* SettingsNotKept = " The settings (the language chosen with setlanguage, the \"internet\" "
                                        "section) could not be read from the old index and were not kept either: "
                                        "choose them again.";
// The rebuild's own lines the first command shows at most; all of them go
// to kaddaemon.log.
constexpr std::size_t ToldProblemLines = 200;

// Every line of the log, as a command prints it, into kaddaemon.log.
void WriteToDaemonLog(ResultsLog& lines, KADDaemonLog& log)
{
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* printed = open_memstream(&text, &size);
    if (printed == nullptr)
        return;
    PrintResultsLogTo(lines, printed);
    std::fclose(printed);
    std::string all(text, size);
    std::free(text);
    for (std::size_t at = 0, end = 0; at < all.size(); at = end + 1) {
        end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        log.Write("rebuild: %s", all.substr(at, end - at).c_str());
    }
}

// The notice, then what the rebuild could not take (a folder without a
// config, one naming another asset, work left where it is): a store that
// silently knows fewer assets would look whole.
void TellRebuild(const std::string& head, const ResultsLog& rebuild, ResultsLog& told, KADDaemonLog& log)
{
    ResultsLog problems;
    for (const ResultsLogEntry& line : rebuild.Lines())
        if (line.kind == static_cast<std::int32_t>(ResultsLog::MessageKind::Error) ||
            line.kind == static_cast<std::int32_t>(ResultsLog::MessageKind::Warning))
            problems.AddMessage(static_cast<ResultsLog::MessageKind>(line.kind), line.property, line.text);
    const std::vector<ResultsLogEntry> lines = problems.Lines();
    told.AddMessage(ResultsLog::MessageKind::Warning, head.c_str());
    if (lines.empty())
        return;
    WriteToDaemonLog(problems, log);
    const std::string below =
        lines.size() == 1 ? "the line below says" : "the " + std::to_string(lines.size()) + " lines below say";
    told.AddMessage(ResultsLog::MessageKind::Warning, ("The rebuild could not take everything in the asset folders: " +
                                                       below + " what and why. A repair takes what is mended.")
                                                          .c_str());
    for (std::size_t i = 0; i < lines.size() && i < ToldProblemLines; ++i)
        told.AddMessage(static_cast<ResultsLog::MessageKind>(lines[i].kind), lines[i].property, lines[i].text);
    if (lines.size() > ToldProblemLines)
        told.AddMessage(ResultsLog::MessageKind::Warning,
                        (std::to_string(lines.size() - ToldProblemLines) +
                         " more lines of the rebuild are in kaddaemon.log, each after \"rebuild: \".")
                            .c_str());
}

std::string BuildingPath(const std::string& indexPath)
{
    return indexPath + ".building";
}

}  // namespace

void KADStopIndexRebuild()
{
    rebuildStop.store(true);
}

void KADRemoveUnfinishedIndex(const std::string& indexPath)
{
    const std::string building = BuildingPath(indexPath);
    std::remove(building.c_str());
    for (const char* suffix : KADIndexCompanions)
        std::remove((building + suffix).c_str());
}

bool KADOpenAndStartIndex(const std::string& indexPath, const KADDaemonPaths& paths, const KADDaemonConfig& config,
                          KADStoreConnection& store, KADIndexStart& start, KADDaemonLog& log, bool* foreign)
{
    start.opened = store.Open(indexPath);
    if (start.opened && foreign != nullptr && KADStoreHoldsOtherSchema(store)) {
        *foreign = true;
        start.opened = false;
        return false;
    }
    start.opened = start.opened && KADMigrateStore(store);
    start.storeStarted = start.opened && KADStartAssetStore(paths, config, store, &log);
    return start.storeStarted;
}

bool KADIndexFileExists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool KADRebuildIndexBeside(const KADDaemonPaths& paths, const KADDaemonConfig& config, KADStoreConnection& store,
                           KADIndexStart& start, KADDaemonLog& log, const std::string& head,
                           const KADCarriedSettings& settings, const std::function<void()>& beforeRebuild,
                           const std::function<bool()>& beforeRename)
{
    const std::string building = BuildingPath(paths.indexPath);
    KADRemoveUnfinishedIndex(paths.indexPath);
    if (!KADOpenAndStartIndex(building, paths, config, store, start, log)) {
        log.Write("cannot build a new index at %s: %s", building.c_str(), store.LastError());
        return false;
    }
    const bool settingsKept = settings.whole && KADWriteCarriedSettings(store, settings);
    if (!settingsKept)
        log.Write("the settings of the old index could not all be read or kept: %zu sections carried",
                  settings.sections.size());
    if (beforeRebuild)
        beforeRebuild();
    KADAssetStore* assets = KADAssetStore::Instance();
    if (assets == nullptr)
        return false;
    ResultsLog lines;
    const int errors = KADRunRepair(
        *assets, store, KADRepairModeNormal, lines,
        [](float fraction, const std::string&) {
            if (fraction < 1.0f) {
                KADAssetHoldPoint("index", "rebuild");
                KADAssetCrashPoint("index", "rebuild");
            }
        },
        true, &rebuildStop);
    if (rebuildStop.load()) {
        // Nothing of it is the index yet: what was built goes, and the next
        // start builds the whole index again.
        store.Close();
        KADRemoveUnfinishedIndex(paths.indexPath);
        log.Write("the new index was given up unfinished: the daemon is closing, and its next start builds it again");
        return false;
    }
    const std::size_t count = assets->Count();
    log.Write("a new index was built from the asset folders: %zu assets, %d errors", count, errors);
    ResultsLog told;
    TellRebuild(head + " (" + AssetCount(count) + "). " + NotKept + (settingsKept ? "" : SettingsNotKept), lines, told,
                log);
    if (!KADKeepStartupNotice(KADStartupNoticePath(paths.databasePath), told)) {
        store.Close();
        log.Write("the notice of the new index cannot be kept on disk: the new index is not put in place, and the "
                  "next start builds it again");
        KADAddStartupNotice(head + ", but the notice of it cannot be kept on disk: the new index was not put in "
                                   "place, and the next start of the asset database daemon builds it again.");
        return false;
    }
    // Out of write-ahead mode every change is in the file itself (SQLite
    // flushes it as it folds the log in), so the file renamed is the whole
    // index, with nothing beside it.
    const bool folded = store.Exec("PRAGMA journal_mode=DELETE");
    store.Close();
    bool alone = true;
    for (const char* suffix : KADIndexCompanions)
        alone = alone && !KADIndexFileExists(building + suffix);
    auto readyToRename = [&] {
        if (beforeRename && !beforeRename())
            return false;
        // Test builds: the old index's write-ahead files already set aside.
        KADAssetCrashPoint("index", "rename");
        return true;
    };
    if (!folded || !alone || !readyToRename() || std::rename(building.c_str(), paths.indexPath.c_str()) != 0 ||
        !Platform::SyncFolder(paths.databasePath)) {
        log.Write("cannot put the new index %s in place", building.c_str());
        return false;
    }
    // Test builds: ended before any command was told.
    KADAssetHoldPoint("index", "rebuilt");
    if (!store.Open(paths.indexPath)) {
        log.Write("cannot open the new index %s", paths.indexPath.c_str());
        return false;
    }
    return true;
}

// Opening the index at start, and setting a damaged one aside for a new one built from the asset folders.
#include "daemon/index_rescue.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "assetdb/protocol/kad_protocol.h"
#include "daemon/asset_folders.h"
#include "daemon/asset_journal_rows.h"
#include "daemon/daemon_log.h"
#include "daemon/daemon_paths.h"
#include "daemon/index_rebuild.h"
#include "daemon/settings_carry.h"
#include "daemon/store_connection.h"
#include "platform/folders.h"

namespace {

// Whether SQLite itself calls the file damaged: not a database, a page that
// does not add up, or a folder where the file should be. A start that failed
// for another reason (no room, no permission) keeps its index.
bool IsDamaged(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISREG(info.st_mode))
        return true;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    std::string verdict;
    int result = sqlite3_exec(
        db, "PRAGMA quick_check(1)",
        [](void* into, int columns, char** values, char**) {
            if (columns > 0 && values[0] != nullptr)
                *static_cast<std::string*>(into) = values[0];
            return 0;
        },
        &verdict, nullptr);
    int code = sqlite3_extended_errcode(db) & 0xff;
    sqlite3_close_v2(db);
    if (result == SQLITE_OK)
        return verdict != "ok";
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

std::uint32_t BigEndianWord(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// A file shorter than the page count its header vouches for was cut off:
// SQLite reads the missing pages as zeros and finds out only when a reader
// reaches them, after the start has loaded half the rows as if they were all.
bool IsCutShort(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    unsigned char header[100];
    const bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
    struct stat info {};
    const bool sized = fstat(fileno(file), &info) == 0;
    std::fclose(file);
    if (!read || !sized || std::memcmp(header, "SQLite format 3", 16) != 0)
        return false;
    std::uint32_t pageSize = std::uint32_t(header[16]) << 8 | header[17];
    if (pageSize == 1)
        pageSize = 65536;
    // The count holds only while the change counter it was written with is current.
    if (BigEndianWord(header + 24) != BigEndianWord(header + 92))
        return false;
    const std::uint64_t pages = BigEndianWord(header + 28);
    return static_cast<std::uint64_t>(info.st_size) < pages * pageSize;
}

// Damage seen before SQLite is asked: a file cut short (above), or one
// with no byte at all, which SQLite would take for a new database and the
// daemon would serve as an index that knows no asset. The reason, or empty.
std::string DamageOfTheFile(const std::string& path)
{
    if (IsCutShort(path))
        return "the file is shorter than its pages";
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
        return "the file is empty";
    return std::string();
}

// `why` names what became of the index: "damaged", "lost".
std::string DatedName(const std::string& path, const char* why)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = path + "." + why + "-" + stamp;
    std::string name = base;
    struct stat info {};
    for (int n = 2; lstat(name.c_str(), &info) == 0; ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

// Renames the write-ahead files of the index at `path` to go with `aside`:
// a new index put at `path` would take them for its own and replay another
// index's changes into itself.
void MoveCompanions(const std::string& path, const std::string& aside)
{
    for (const char* suffix : KADIndexCompanions) {
        const std::string from = path + suffix;
        if (KADIndexFileExists(from))
            std::rename(from.c_str(), (aside + suffix).c_str());
    }
}

// Renames the index, then its write-ahead files after it. The name given,
// or empty.
std::string SetAside(const std::string& path)
{
    std::string aside = DatedName(path, "damaged");
    if (std::rename(path.c_str(), aside.c_str()) != 0)
        return std::string();
    MoveCompanions(path, aside);
    return aside;
}

// The dated name the damaged index at `path` already has: a start ended
// during the rebuild that was to replace it gave it that name. Empty when
// it has none.
std::string KeptDamagedName(const std::string& path)
{
    struct stat index {};
    if (lstat(path.c_str(), &index) != 0 || !S_ISREG(index.st_mode))
        return std::string();
    const std::string folder = Platform::ParentFolder(path);
    const std::string prefix = Platform::LeafName(path) + ".damaged-";
    for (const KADFolderEntry& entry : KADTypedFolderEntries(folder)) {
        if (entry.type != KADFolderEntry::Type::File || !entry.name.starts_with(prefix))
            continue;
        const std::string name = folder + "/" + entry.name;
        struct stat kept {};
        if (lstat(name.c_str(), &kept) == 0 && kept.st_dev == index.st_dev && kept.st_ino == index.st_ino)
            return name;
    }
    return std::string();
}

// A second name for the damaged index, under which it is kept once a new
// index takes its place: until then it stays where it is, so a daemon
// ended during the rebuild leaves it to be found damaged again (and told
// of), never a missing index. Each start ended so finds the name the first
// gave, so the damaged file is kept once and the notice names that copy.
// Empty where the file system makes no such name (a folder in the index's
// place among them).
std::string KeepByLink(const std::string& path)
{
    const std::string kept = KeptDamagedName(path);
    if (!kept.empty())
        return kept;
    const std::string aside = DatedName(path, "damaged");
    if (link(path.c_str(), aside.c_str()) != 0 || !Platform::SyncFolder(Platform::ParentFolder(path)))
        return std::string();
    return aside;
}

// Write-ahead files of an index that was removed without them: kept under
// a dated name, where no new index takes them up. The name, or empty when
// there were none.
std::string SetAsideLostCompanions(const std::string& path)
{
    for (const char* suffix : KADIndexCompanions) {
        if (KADIndexFileExists(path + suffix)) {
            const std::string aside = DatedName(path, "lost");
            MoveCompanions(path, aside);
            // Out of the way on disk before a new index takes the name, or
            // a power cut could leave the old log beside the new index.
            Platform::SyncFolder(Platform::ParentFolder(path));
            return aside;
        }
    }
    return std::string();
}

// Whether a file lies below the folder outside what a change staged: what
// an interrupted change left there is not an asset. A folder that cannot
// be listed may hold one: an index made empty beside it would be taken for
// whole from then on.
bool HoldsAFile(const std::string& folder)
{
    int unlisted = 0;
    const std::vector<KADFolderEntry> entries = KADTypedFolderEntries(folder, &unlisted);
    if (unlisted != 0)
        return true;
    for (const KADFolderEntry& entry : entries) {
        const std::string path = folder + "/" + entry.name;
        if (entry.type == KADFolderEntry::Type::File ||
            (entry.type == KADFolderEntry::Type::Folder && !KADIsStagingFolder(path) && HoldsAFile(path)))
            return true;
    }
    return false;
}

// Whether a store folder (local/, editing/) holds a revision or edit copy
// (`letter` and its number) with a file in it: an index missing then was
// lost, not never made.
bool HoldsAssets(const std::string& storeFolder, char letter)
{
    int unlisted = 0;
    const std::vector<KADFolderEntry> keys = KADTypedFolderEntries(storeFolder, &unlisted);
    if (unlisted != 0 && unlisted != ENOENT && unlisted != ENOTDIR)
        return true;
    for (const KADFolderEntry& key : keys) {
        if (key.type != KADFolderEntry::Type::Folder || key.name.starts_with("."))
            continue;
        const std::string keyFolder = storeFolder + "/" + key.name;
        const std::vector<KADFolderEntry> numbered = KADTypedFolderEntries(keyFolder, &unlisted);
        if (unlisted != 0)
            return true;
        for (const KADFolderEntry& entry : numbered) {
            std::int32_t number = 0;
            if (entry.type == KADFolderEntry::Type::Folder && KADParseNumberedFolder(entry.name, letter, number) &&
                HoldsAFile(keyFolder + "/" + entry.name))
                return true;
        }
    }
    return false;
}

bool IndexWasLost(const KADDaemonPaths& paths)
{
    struct stat info {};
    if (lstat(paths.indexPath.c_str(), &info) == 0 || errno != ENOENT)
        return false;
    return HoldsAssets(paths.userDataRoot + "/local", 'r') || HoldsAssets(paths.userDataRoot + "/editing", 'e');
}

}  // namespace

std::size_t KADLongestIndexPath(const sqlite3_vfs& files)
{
    // SQLite opens a database only when its rollback journal's name, the
    // path with "-journal" after it, fits the file layer's limit (the
    // write-ahead files' "-wal" and "-shm" are shorter).
    return static_cast<std::size_t>(files.mxPathname) - std::strlen("-journal");
}

KADIndexStart KADOpenIndex(const KADDaemonPaths& paths, const KADDaemonConfig& config, KADStoreConnection& store,
                           KADDaemonLog& log, const std::function<void()>& beforeRebuild)
{
    KADIndexStart start;
    if (IndexWasLost(paths)) {
        log.Write("the index %s is missing while asset folders are there", paths.indexPath.c_str());
        const std::string aside = SetAsideLostCompanions(paths.indexPath);
        if (!aside.empty())
            log.Write("the write-ahead files the index left are kept as %s-*", aside.c_str());
        // Its settings went with it.
        if (!KADRebuildIndexBeside(paths, config, store, start, log,
                                   "The asset index was missing; a new index was built from the asset folders",
                                   KADCarriedSettings(), beforeRebuild))
            start = KADIndexStart();
        return start;
    }
    KADRemoveUnfinishedIndex(paths.indexPath);
    std::string reason = DamageOfTheFile(paths.indexPath);
    // A start ended as a new index was about to replace this one: its
    // write-ahead files may have gone with its kept name already, and
    // without them the file could pass for sound while it lacks its last
    // changes (or was found damaged only with them).
    if (reason.empty() && !KeptDamagedName(paths.indexPath).empty())
        reason = "it was found damaged before, and a new index was about to take its place";
    if (reason.empty()) {
        bool foreign = false;
        if (KADOpenAndStartIndex(paths.indexPath, paths, config, store, start, log, &foreign))
            return start;
        reason = foreign ? "it is a database of something else" : store.LastError();
        store.Close();
        if (!foreign && !IsDamaged(paths.indexPath)) {
            // Reopened as it was, so that the daemon serves what it can.
            start = KADIndexStart();
            KADOpenAndStartIndex(paths.indexPath, paths, config, store, start, log);
            sqlite3_vfs* files = sqlite3_vfs_find(nullptr);
            if (!start.opened && files != nullptr && paths.indexPath.size() > KADLongestIndexPath(*files))
                log.Write("cannot open the index %s: its path has %zu bytes, and the index can be opened only up to "
                          "%zu bytes: install in a shorter folder",
                          paths.indexPath.c_str(), paths.indexPath.size(), KADLongestIndexPath(*files));
            else if (!start.opened)
                log.Write("cannot open the index %s: %s", paths.indexPath.c_str(), reason.c_str());
            return start;
        }
    }
    store.Close();
    std::string aside = KeepByLink(paths.indexPath);
    const bool linked = !aside.empty();
    if (!linked)
        aside = SetAside(paths.indexPath);
    if (aside.empty()) {
        log.Write("the index %s is damaged (%s) and cannot be set aside", paths.indexPath.c_str(), reason.c_str());
        start = KADIndexStart();
        return start;
    }
    log.Write("the index %s is damaged (%s): kept as %s", paths.indexPath.c_str(), reason.c_str(), aside.c_str());
    start = KADIndexStart();
    // Read where its write-ahead files still are: beside the first name
    // while the file keeps it.
    const KADCarriedSettings settings = KADReadSettingsToCarry(linked ? paths.indexPath : aside);
    if (!KADRebuildIndexBeside(paths, config, store, start, log,
                               "The asset index was damaged and is kept as " + Platform::LeafName(aside) +
                                   "; a new index was built from the asset folders",
                               settings, beforeRebuild, [&paths, &aside, linked] {
                                   // Its write-ahead files go with it before the
                                   // new index could take them for its own.
                                   if (linked)
                                       MoveCompanions(paths.indexPath, aside);
                                   return true;
                               }))
        start = KADIndexStart();
    return start;
}

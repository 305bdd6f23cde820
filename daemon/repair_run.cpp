// The database repair: reconciles the committed asset folders with the index rows.
#include "daemon/repair_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "results/results_log.h"
#include "daemon/asset_folders.h"
#include "daemon/asset_journal_rows.h"
#include "daemon/asset_store.h"
#include "daemon/asset_store_metadata.h"
#include "daemon/asset_store_rows.h"
#include "daemon/folder_moves.h"
#include "daemon/folder_trees.h"
#include "daemon/repair_asset_folder.h"
#include "daemon/repair_batch.h"
#include "daemon/repair_edit_copies.h"
#include "daemon/repair_extended.h"
#include "daemon/store_connection.h"
#include "soup/soup_handle.h"

namespace {

// Rows per transaction: large enough that the flush to disk is paid rarely,
// small enough that a crash loses little work and the lock on the index is
// given up often.
constexpr std::size_t RepairBatchSize = 1000;
// Progress (and the lines gathered meanwhile) goes to the client at most
// this often, whatever the number of folders.
constexpr std::chrono::milliseconds ProgressInterval{100};

struct Revision {
    std::int32_t number = 0;
    std::string folder;  // the revision folder r<number>
};

// A revision folder that goes to the trash once the row points at the winner.
struct Leaving {
    enum class Why { Older, Pointed, Newer };
    std::string folder;
    Why why = Why::Older;
};

// One committed asset folder that can be read.
struct FolderAsset {
    KUID id;
    std::int32_t revision = 0;
    std::string leaf;
    SoupHandle config;
};

bool ParseNumber(std::string_view& text, std::int32_t& value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

// The asset an asset folder's name ("kuid_<user>_<content>_<version>") stands for.
bool ParseAssetKey(std::string_view name, KUID& id)
{
    std::string_view key = name;
    std::int32_t user = 0, content = 0, version = 0;
    if (!key.starts_with("kuid_"))
        return false;
    key.remove_prefix(5);
    if (!ParseNumber(key, user) || !key.starts_with("_"))
        return false;
    key.remove_prefix(1);
    if (!ParseNumber(key, content) || !key.starts_with("_"))
        return false;
    key.remove_prefix(1);
    if (!ParseNumber(key, version) || !key.empty())
        return false;
    id = KUID(user, content, version);
    // Only the store's own spelling of the name (no "+", no leading zeros).
    return KADAssetKey(id) == name;
}

class Repair {
public:
    Repair(KADAssetStore& store, KADStoreConnection& connection, std::int32_t mode, ResultsLog& log,
           const KADRepairProgress& progress, bool indexLost, const std::atomic<bool>* stop)
        : store(store),
          connection(connection),
          mode(mode),
          indexLost(indexLost),
          log(log),
          progress(progress),
          stop(stop),
          root(store.UserDataRoot()),
          batch(store, connection, log, RepairBatchSize)
    {}

    // False when the index cannot be read whole: every folder whose row was
    // not read would look rowless and be added afresh over its row, losing
    // what only the row knows (keywords, rating, the edit and content-service
    // flags). Nothing is changed then.
    bool Run()
    {
        bool read = KADLoadAllAssetRows(connection, [this](KADAssetRecord&& record) {
            KUID id = record.id;
            rows.emplace(id, std::move(record));
        });
        if (!read) {
            std::string text = std::string("The asset database index cannot be read: ") + connection.LastError();
            log.AddMessage(ResultsLog::MessageKind::Error, text.c_str());
            return false;
        }
        std::vector<std::string> keys = AssetKeys();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (Stopped())
                return false;
            Report(0.9f * static_cast<float>(i) / static_cast<float>(keys.size()), "Checking asset folders");
            CheckAssetFolder(keys[i]);
        }
        Report(0.9f, "Checking the index");
        for (auto& entry : rows) {
            if (seen.count(entry.first) == 0)
                CheckRowWithoutFolder(entry.second);
        }
        // Nothing here makes or removes an asset's edit folder before the
        // last step: one listing serves every step.
        const std::vector<EditKey> editing = EditKeys();
        AddEditOnlyAssets(editing);
        if (Stopped())
            return false;
        batch.Flush();
        WarnBesideEditCopies(editing);
        RemoveEmptyEditFolders(editing);
        CheckRowsPointAtFolders();
        return true;
    }

    void Report(float fraction, const char* step)
    {
        auto now = std::chrono::steady_clock::now();
        if (now - lastReport < ProgressInterval)
            return;
        lastReport = now;
        progress(fraction, step);
    }

private:
    bool Stopped() const { return stop != nullptr && stop->load(); }

    std::vector<std::string> AssetKeys() const
    {
        std::vector<std::string> keys;
        for (KADFolderEntry& entry : KADTypedFolderEntries(root + "/local")) {
            if (!entry.name.empty() && entry.name[0] != '.' && entry.type == KADFolderEntry::Type::Folder)
                keys.push_back(std::move(entry.name));
        }
        return keys;
    }

    // An asset's folder in editing/ and the asset its name stands for.
    struct EditKey {
        std::string name;
        KUID id;
    };

    std::vector<EditKey> EditKeys() const
    {
        std::vector<EditKey> keys;
        for (KADFolderEntry& entry : KADTypedFolderEntries(root + "/editing")) {
            KUID id;
            if (entry.type == KADFolderEntry::Type::Folder && ParseAssetKey(entry.name, id))
                keys.push_back(EditKey{std::move(entry.name), id});
        }
        return keys;
    }

    // Assets made for edit and never committed have an edit copy and no
    // committed folder: without a row (an index that was lost) they are
    // added open for edit, so that the user's work can still be committed.
    void AddEditOnlyAssets(const std::vector<EditKey>& editing)
    {
        for (const EditKey& key : editing) {
            if (Stopped())
                return;
            const KUID id = key.id;
            KADFoundEditCopy copy;
            std::vector<KADEditCopyTrouble> troubles;
            if (rows.count(id) != 0 || seen.count(id) != 0)
                continue;
            const bool found = KADFindEditCopy(root, id, KADAssetKey(id), copy, &troubles);
            // Work that cannot be told apart is not taken: the user must say which.
            for (const KADEditCopyTrouble& trouble : troubles) {
                if (found)
                    Warning(id, TroubleText(trouble).c_str());
                else
                    Error(trouble.where, trouble.why);
            }
            if (!found)
                continue;
            seen.insert(id);
            editsFound.insert(id);
            KADAssetRecord record;
            record.id = id;
            record.flags = AssetOpenForEdit | AssetEditOnly;
            record.editGeneration = copy.generation;
            record.leaf = copy.leaf;
            record.authorId = id.user;
            const std::string folder = KADEditFolder(root, record);
            record.modifiedTime = FolderTime(folder);
            // A config being edited may not read, or name another asset:
            // the commit says so; the row is made all the same.
            SoupHandle config;
            std::string error;
            if (KADLoadFolderConfig(folder, config, error) &&
                config.GetNamedTagAsKUID(Zel::PString("kuid"), KUID()) == id)
                KADDeriveAssetMetadata(config, record);
            batch.Save(record, [this, id, copy] {
                Info(id, "The asset was added to the database from its edit copy.");
                if (!copy.unread.empty())
                    Warning(id, UnreadEditText(copy).c_str());
            });
        }
    }

    // What a user put in an open edit copy's generation folder beside the
    // asset folder is no part of the asset (a commit leaves it there): said
    // as for a revision, once the rows say which edits are open. So is what
    // lies beside the generation folders themselves.
    void WarnBesideEditCopies(const std::vector<EditKey>& editing)
    {
        for (const EditKey& key : editing) {
            const KUID id = key.id;
            const std::string keyFolder = root + "/editing/" + key.name;
            WarnBesideNumbered(keyFolder, 'e', KADTypedFolderEntries(keyFolder));
            KADAssetRecord record;
            if (!store.Find(id, record) || !record.Has(AssetOpenForEdit))
                continue;
            const std::string generation = KADEditGenerationFolder(root, id, record.editGeneration);
            for (const KADFolderEntry& inside : KADTypedFolderEntries(generation)) {
                const std::string folder = generation + "/" + inside.name;
                if (inside.type == KADFolderEntry::Type::Folder && inside.name != record.leaf &&
                    !KADIsStagingFolder(folder))
                    Warning(id, BesideText(folder).c_str());
            }
        }
    }

    // Edit folders without a single file that no open edit stands for: what
    // deletes and commits of earlier daemons left behind.
    void RemoveEmptyEditFolders(const std::vector<EditKey>& editing)
    {
        for (const EditKey& key : editing) {
            auto row = rows.find(key.id);
            if ((row == rows.end() || !row->second.Has(AssetOpenForEdit)) && editsFound.count(key.id) == 0)
                KADRemoveEmptyTree(root + "/editing/" + key.name);
        }
    }

    // Whatever else lies beside the asset's revisions (r<n>) or edit
    // generations (e<n>), a copy named "r01" included, is the user's: never
    // taken for one of them, and left where it is. A tree of empty folders
    // holds nothing to tell of (the repair may take it with the empty
    // folders around it).
    void WarnBesideNumbered(const std::string& keyFolder, char letter, const std::vector<KADFolderEntry>& entries)
    {
        const char* what = letter == 'r' ? "revision folders (r1, r2, ...)" : "edit copy folders (e1, e2, ...)";
        for (const KADFolderEntry& entry : entries) {
            std::int32_t number = 0;
            const std::string path = keyFolder + "/" + entry.name;
            if (!KADParseNumberedFolder(entry.name, letter, number) && !KADIsStagingFolder(path) &&
                !(entry.type == KADFolderEntry::Type::Folder && KADTreeHoldsNoFiles(path)))
                WarningAt(path,
                          path + " lies beside the asset's " + what + " and is none of them; it was left where it is.");
        }
    }

    // The last word on every row: one that points at a folder that is not
    // there would be served as an asset that cannot be opened, and a repair
    // that ends well must not leave one.
    void CheckRowsPointAtFolders()
    {
        std::vector<std::pair<KUID, std::string>> missing;
        store.ForEach([&](const KADAssetRecord& record) {
            if (record.Has(AssetBuiltin) || unreadableKeys.count(record.id) != 0)
                return;
            for (const std::string& folder : {KADCommittedFolder(root, record), KADEditFolder(root, record)})
                if (!folder.empty() && !KADFolderExists(folder))
                    missing.emplace_back(record.id, folder);
        });
        for (const auto& [id, folder] : missing)
            log.AddAssetMessage(
                ResultsLog::MessageKind::Error, id,
                ("The database entry of the asset points at " + folder + ", which is not there.").c_str());
    }

    // Revision folders, highest first. Staging folders are an operation in
    // progress (or one the journal recovers) and are left alone.
    static std::vector<Revision> Revisions(const std::string& keyFolder, const std::vector<KADFolderEntry>& entries)
    {
        std::vector<Revision> revisions;
        for (const KADFolderEntry& entry : entries) {
            Revision revision;
            if (entry.type == KADFolderEntry::Type::Folder &&
                KADParseNumberedFolder(entry.name, 'r', revision.number)) {
                revision.folder = keyFolder + "/" + entry.name;
                revisions.push_back(revision);
            }
        }
        std::sort(revisions.begin(), revisions.end(),
                  [](const Revision& a, const Revision& b) { return a.number > b.number; });
        return revisions;
    }

    // The asset folder of a revision (KADChooseAssetFolder); of several
    // folders that name the asset, the one the row points at wins.
    // `leaving`: the revision goes to the trash when it reads, so what lies
    // in it needs no word of its own.
    bool ReadRevision(const std::string& key, const Revision& revision, FolderAsset& asset, bool leaving = false)
    {
        KUID id;
        ParseAssetKey(key, id);
        auto row = rows.find(id);
        const std::string expected = row != rows.end() ? row->second.leaf : std::string();
        KADAssetFolderChoice choice = KADChooseAssetFolder(revision.folder, id, expected, false);
        if (choice.leaf.empty()) {
            Error(choice.where, choice.why);
            return false;
        }
        asset.id = id;
        asset.revision = revision.number;
        asset.leaf = choice.leaf;
        asset.config = choice.config;
        if (leaving)
            return true;
        if (!choice.warning.empty())
            Warning(asset.id, choice.warning.c_str());
        for (const std::string& leaf : choice.beside)
            Warning(asset.id, BesideText(revision.folder + "/" + leaf).c_str());
        return true;
    }

    // An edit copy taken by its name though it cannot be read now.
    static std::string UnreadEditText(const KADFoundEditCopy& copy)
    {
        return "The asset's edit copy was found by its name but cannot be read (" + copy.unread +
               "); it is open for edit again, and a commit takes it once it can be read.";
    }

    static std::string TroubleText(const KADEditCopyTrouble& trouble)
    {
        return "Cannot take " + trouble.where + " as the asset's edit copy: " + trouble.why +
               "; it was left where it is.";
    }

    static std::string BesideText(const std::string& folder)
    {
        return folder + " lies beside the asset folder and is no part of the asset; it was left where it is.";
    }

    // A revision folder without a single file is what is left when a user
    // removed the asset's files by hand (or a delete of an older daemon left
    // its folders): it holds no asset, and nothing in it is worth keeping.
    // Kept, it would make the asset faulty at every repair.
    static std::vector<Revision> WithoutEmptyRevisions(const std::string& keyFolder, std::vector<Revision> revisions)
    {
        std::vector<Revision> kept;
        for (Revision& revision : revisions) {
            if (!KADRemoveEmptyTree(revision.folder))
                kept.push_back(std::move(revision));
        }
        if (kept.empty())
            KADRemoveEmptyTree(keyFolder);
        return kept;
    }

    void CheckAssetFolder(const std::string& key)
    {
        std::string keyFolder = root + "/local/" + key;
        int unlisted = 0;
        const std::vector<KADFolderEntry> entries = KADTypedFolderEntries(keyFolder, &unlisted);
        KUID keyId;
        const bool named = ParseAssetKey(key, keyId);
        if (unlisted != 0) {
            // Its revisions are unknown, not gone: the entry stays as it is.
            Error(keyFolder, KADSystemError("the folder cannot be read", unlisted));
            if (named) {
                seen.insert(keyId);
                unreadableKeys.insert(keyId);
            }
            return;
        }
        WarnBesideNumbered(keyFolder, 'r', entries);
        std::vector<Revision> revisions = WithoutEmptyRevisions(keyFolder, Revisions(keyFolder, entries));
        // The revision the row points at is the asset while it reads: the
        // row was written by the last change the daemon made, and a higher
        // revision beside it is one that change never knew (left by an
        // index that was lost). Without it, the highest that reads wins.
        auto row = named ? rows.find(keyId) : rows.end();
        const std::int32_t pointed = row != rows.end() && row->second.Has(AssetInstalled) ? row->second.revision : 0;
        FolderAsset winner;
        std::size_t index = revisions.size();
        for (std::size_t i = 0; i < revisions.size() && index == revisions.size(); ++i) {
            if (revisions[i].number == pointed && ReadRevision(key, revisions[i], winner))
                index = i;
        }
        const bool pointedWins = index != revisions.size();
        for (std::size_t i = 0; i < revisions.size() && index == revisions.size(); ++i) {
            if (revisions[i].number != pointed && ReadRevision(key, revisions[i], winner))
                index = i;
        }
        if (index == revisions.size()) {
            if (!revisions.empty())
                MarkUnreadable(key);
            return;
        }
        seen.insert(winner.id);
        // Other revisions leave only once the row points at the winner for
        // good: older ones are what an interrupted clean-up left behind; the
        // one the row pointed at, and a newer one that reads, are work the
        // user is told of.
        std::vector<Leaving> leaving;
        for (std::size_t i = 0; pointedWins && i < index; ++i) {
            FolderAsset newer;
            if (ReadRevision(key, revisions[i], newer, true))
                leaving.push_back(Leaving{revisions[i].folder, Leaving::Why::Newer});
        }
        for (std::size_t i = index + 1; i < revisions.size(); ++i)
            leaving.push_back(Leaving{revisions[i].folder,
                                      revisions[i].number == pointed ? Leaving::Why::Pointed : Leaving::Why::Older});
        if (row == rows.end())
            AddRow(winner, keyFolder, std::move(leaving));
        else
            UpdateRow(row->second, winner, std::move(leaving));
    }

    // The folder is there but none of its revisions can be read (the error
    // lines say why). The asset keeps its row, marked faulty, so it neither
    // vanishes from the database nor loses what the row knows (keywords,
    // rating) while its files wait to be mended; a later repair that can
    // read the folder clears the mark.
    void MarkUnreadable(const std::string& key)
    {
        KUID id;
        if (!ParseAssetKey(key, id))
            return;
        auto row = rows.find(id);
        if (row == rows.end())
            return;
        seen.insert(id);
        KADAssetRecord& record = row->second;
        if (record.Has(AssetUnreadable))
            return;
        record.flags |= AssetUnreadable;
        batch.Save(record, [this, id] { Warning(id, "The asset's folder cannot be read; it is marked as faulty."); });
    }

    static std::int64_t FolderTime(const std::string& folder)
    {
        struct stat info;
        return stat(folder.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_mtime)
                                                : static_cast<std::int64_t>(std::time(nullptr));
    }

    void MoveToTrash(const KUID& id, const std::vector<Leaving>& leaving)
    {
        for (const Leaving& one : leaving) {
            const bool moved = KADMoveToTrash(root, id, one.folder);
            if (one.why == Leaving::Why::Older) {
                if (moved)
                    Info(id, "An older revision of the asset was moved to the trash.");
                continue;
            }
            const std::string what =
                one.why == Leaving::Why::Pointed
                    ? one.folder + ", the revision the database entry pointed at, cannot be read"
                    : one.folder + " is a newer revision than the one the database entry points at";
            Warning(id, (what + (moved ? "; it was moved to the trash."
                                       : "; it cannot be moved to the trash and is "
                                         "left where it is."))
                            .c_str());
        }
    }

    void AddRow(const FolderAsset& asset, const std::string& keyFolder, std::vector<Leaving> older)
    {
        KADAssetRecord record;
        record.id = asset.id;
        record.flags = AssetInstalled | (indexLost ? AssetModified : 0u);
        record.revision = asset.revision;
        record.leaf = asset.leaf;
        record.installedTime = FolderTime(keyFolder);
        record.modifiedTime = record.installedTime;
        KADDeriveAssetMetadata(asset.config, record);
        KUID id = asset.id;
        // An edit copy the index no longer knew: open for edit again, so
        // that a commit stores the user's change instead of a fresh copy.
        KADFoundEditCopy copy;
        bool reopened = false;
        bool stranded = false;
        std::vector<KADEditCopyTrouble> troubles;
        if (KADFindEditCopy(root, id, record.leaf, copy, &troubles)) {
            reopened = copy.leaf == record.leaf;
            stranded = !reopened;
            if (reopened) {
                editsFound.insert(id);
                record.flags |= AssetOpenForEdit;
                record.editGeneration = copy.generation;
            }
        }
        batch.Save(record, [this, id, reopened, stranded, copy, troubles, older = std::move(older)] {
            Info(id, "The asset was added to the database from its folder.");
            for (const KADEditCopyTrouble& trouble : troubles)
                Warning(id, TroubleText(trouble).c_str());
            if (reopened && copy.unread.empty())
                Info(id, "The asset's edit copy was found; it is open for edit again.");
            if (reopened && !copy.unread.empty())
                Warning(id, UnreadEditText(copy).c_str());
            if (stranded)
                Warning(id, ("The asset's edit copy " + KADEditGenerationFolder(root, id, copy.generation) + "/" +
                             copy.leaf + " is named unlike the committed folder; it was left where it is.")
                                .c_str());
            MoveToTrash(id, older);
        });
    }

    void UpdateRow(const KADAssetRecord& current, const FolderAsset& asset, std::vector<Leaving> older)
    {
        KADAssetRecord record = current;
        bool moved = record.revision != asset.revision || record.leaf != asset.leaf || !record.Has(AssetInstalled);
        bool mended = record.Has(AssetUnreadable);
        // An edit copy that is gone would still be what every open of the
        // asset gives; the committed folder is the asset again.
        bool editMissing = DropMissingEditCopy(record);
        record.revision = asset.revision;
        record.leaf = asset.leaf;
        record.flags |= AssetInstalled;
        record.flags &= ~AssetUnreadable;
        KADDeriveAssetMetadata(asset.config, record);
        KUID id = asset.id;
        if (record == current) {
            MoveToTrash(id, older);
            return;
        }
        batch.Save(record, [this, id, moved, mended, editMissing, older = std::move(older)] {
            if (editMissing)
                Warning(id, "The asset's edit copy is missing; it is no longer open for edit.");
            if (moved)
                Info(id, "The database entry of the asset was pointed at its folder.");
            if (mended)
                Info(id, "The asset's folder can be read again; it is no longer marked as faulty.");
            MoveToTrash(id, older);
        });
    }

    // Clears the edit flags of a row whose edit copy is gone; true when it
    // did. One that cannot be reached (a folder on its way cannot be read)
    // is not gone: as for a folder in local/, the row stays as it is and
    // the user is told why.
    bool DropMissingEditCopy(KADAssetRecord& record)
    {
        if (!record.Has(AssetOpenForEdit))
            return false;
        const std::string folder = KADEditFolder(root, record);
        struct stat info {};
        if (stat(folder.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode))
                return false;
        } else if (errno != ENOENT && errno != ENOTDIR) {
            Error(folder, KADSystemError("the edit copy cannot be read", errno));
            unreadableKeys.insert(record.id);
            return false;
        }
        record.flags &= ~(AssetOpenForEdit | AssetEditOnly);
        return true;
    }

    void CheckRowWithoutFolder(const KADAssetRecord& current)
    {
        KADAssetRecord record = current;
        bool editMissing = DropMissingEditCopy(record);
        bool committedMissing = record.Has(AssetInstalled) || record.revision != 0;
        if (!editMissing && !committedMissing)
            return;
        if (committedMissing) {
            record.flags &= ~(AssetInstalled | AssetUnreadable);
            record.revision = 0;
            // The edit copy's folder bears the row's leaf: without it every
            // open would give the bare generation folder and no commit could
            // find the config, as a rebuild from the edit copy would.
            if (!record.Has(AssetOpenForEdit))
                record.leaf.clear();
        }
        KUID id = record.id;
        if (!record.Has(AssetOpenForEdit) && !record.Has(AssetFromService)) {
            batch.Delete(
                id, [this, id] { Warning(id, "The asset's folder is missing; it was removed from the database."); });
            return;
        }
        batch.Save(record,
                   [this, id] { Warning(id, "The asset's folder is missing; it is no longer marked as installed."); });
    }

    // The patch step's repair reports only what is wrong.
    void Info(const KUID& id, const char* text)
    {
        if (mode != KADRepairModePatcher)
            log.AddAssetMessage(ResultsLog::MessageKind::Info, id, text);
    }
    void Warning(const KUID& id, const char* text) { log.AddAssetMessage(ResultsLog::MessageKind::Warning, id, text); }
    // The line names the asset of the folder when the folder's name says
    // which, so the user can look it up (status, validate).
    void Error(const std::string& where, const std::string& why)
    {
        LineAt(ResultsLog::MessageKind::Error, where, "Cannot repair " + where + ": " + why);
    }
    void WarningAt(const std::string& where, const std::string& text)
    {
        LineAt(ResultsLog::MessageKind::Warning, where, text);
    }
    void LineAt(ResultsLog::MessageKind kind, const std::string& where, const std::string& text)
    {
        std::string key;
        for (const std::string& prefix : {root + "/local/", root + "/editing/"})
            if (where.starts_with(prefix))
                key = where.substr(prefix.size());
        key = key.substr(0, key.find('/'));
        KUID id;
        if (ParseAssetKey(key, id))
            log.AddAssetMessage(kind, id, text.c_str());
        else
            log.AddMessage(kind, text.c_str());
    }

    KADAssetStore& store;
    KADStoreConnection& connection;
    std::int32_t mode;
    bool indexLost;
    ResultsLog& log;
    const KADRepairProgress& progress;
    const std::atomic<bool>* stop;
    std::string root;
    KADRepairBatch batch;
    std::map<KUID, KADAssetRecord> rows;
    std::set<KUID> seen;
    // Assets whose edit copy this repair opened for edit again.
    std::set<KUID> editsFound;
    // Assets whose folder in local/ could not be listed: told once, as such.
    std::set<KUID> unreadableKeys;
    std::chrono::steady_clock::time_point lastReport{};
};

}  // namespace

int KADRunRepair(KADAssetStore& store, KADStoreConnection& connection, std::int32_t mode, ResultsLog& log,
                 const KADRepairProgress& progress, bool indexLost, const std::atomic<bool>* stop)
{
    bool reconciled = false;
    {
        std::lock_guard<std::mutex> hold(store.ChangeLock());
        Repair repair(store, connection, mode, log, progress, indexLost, stop);
        reconciled = repair.Run();
    }
    if (reconciled && mode == KADRepairModeExtended) {
        progress(0.9f, "Validating assets");
        KADRunExtendedRepairSteps(store, connection, log);
    }
    progress(1.0f, "Done");
    return log.ErrorCount();
}

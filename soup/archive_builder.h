// Building content archives (.cdp): the archive soup's layout, adding signed asset entries, the id tables, saving.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "soup/cdp_asset_entry.h"
#include "kuid/kuid.h"
#include "soup/soup_handle.h"
#include "zel/pstring.h"

class TBuffer;
class TFile;

// Archive operations report failure as an interned error text, empty for
// success, which callers add to their results log. The texts are the
// program's own and callers may match on them.
Zel::PString FormatArchiveError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Number of entries of "assets" (0 without it).
int32_t CountArchiveAssets(const SoupHandle& archive);
// The entry at that index of "assets", shared with the archive.
CDPAssetEntry GetArchiveAsset(const SoupHandle& archive, int32_t index);
// The index of the first entry whose "kuid" equals the id, else -1.
int32_t FindArchiveAsset(const SoupHandle& archive, const KUID& id);
// Stores the entry (shared) under its id's tag form and rebuilds the tables.
// Nothing changes on failure.
Zel::PString AddAssetToArchive(SoupHandle& archive, SoupHandle& entry);
// "contents-table", "kuid-table" (dependencies the archive does not hold
// itself), "obsolete-table", "kind" and "package-version", in that order
// after "assets".
void RebuildArchiveTables(SoupHandle& archive);
// Builds a whole archive: entries are refused with the texts and rules of
// AddAssetToArchive, but "assets" is filled in place, duplicates are found
// through an id set and the tables are rebuilt once, so an export of
// thousands of assets costs each entry once. Finish gives the bytes that
// adding the same entries one by one with AddAssetToArchive gives.
//
// Built for a file (the path given), a binary archive is written as the
// entries come: each entry goes, as it is added, to a file of the builder's
// own beside the path (a staged file: of no name where the file system
// allows, else made exclusively under a name of its own, ".<name>.<random>
// .part"), and nothing of it is kept, so an archive of any size is built
// with a few MB in hand. Save adds the tables and gives the file the path's name; the
// bytes are those WriteArchiveFile writes for the archive built in memory.
// An entry that would take the archive past what one archive can hold is
// refused by its size before a byte of it is written. A file of the path's
// name stays as it was until Save succeeds.
class ArchiveBuilder {
public:
    ArchiveBuilder();
    explicit ArchiveBuilder(const char* path);
    ~ArchiveBuilder();
    ArchiveBuilder(const ArchiveBuilder&) = delete;
    ArchiveBuilder& operator=(const ArchiveBuilder&) = delete;

    // The entry is stored (shared) under its id's tag form; nothing changes
    // on failure. Built for a file, the entry is written, not stored, and
    // the text also tells an archive too large or a file that cannot be
    // written.
    Zel::PString Add(SoupHandle& entry);
    int32_t Count() const { return int32_t(ids_.size()); }
    // The archive: "assets" followed by the tables; the tables alone when
    // nothing was added. Built in memory only: a builder made for a file
    // refuses (the error text, and the empty soup), as its entries were not
    // kept.
    [[nodiscard]] Zel::PString Finish(SoupHandle& archive);
    // Writes the archive to the path given (WriteArchiveFile of Finish()
    // when built in memory); an error text, empty on success.
    Zel::PString Save();
    // Why the last Add refused its entry when the archive file, not the
    // entry, was at fault (too large, cannot be written); else empty.
    const Zel::PString& FileError() const { return fileError_; }
    // Opens a file of no name beside the path for an entry on its way in
    // (the daemon's reply), so the entry takes room on the disk the archive
    // goes to, never in the temporary folder (often memory, and small).
    // False for a builder without a path and when no file can be made
    // there (EntrySpoolFailed then tells it). Changes nothing of the
    // builder: it may be called on another thread while an entry is added.
    bool OpenEntrySpool(TFile& spool) const;
    bool HasPath() const { return !path_.empty(); }
    // The entry on its way in could not be kept beside the archive:
    // FileError() says that the archive cannot be written, and is returned.
    const Zel::PString& EntrySpoolFailed();

    struct FileState;

private:
    Zel::PString AddToFile(SoupHandle& entry, const KUID& id);
    // The archive of the entries kept in memory (none when built for a file).
    void BuildInMemory(SoupHandle& archive);

    std::string path_;
    SoupHandle assets_;
    std::unordered_set<KUID> ids_;
    std::unique_ptr<FileState> file_;
    Zel::PString fileError_;
};

// The most one archive's body may hold (kBinarySoupLongestBody; test builds
// can lower it, so the refusal is tested without GBs of files).
uint64_t LongestArchiveBody();

// Saves in the form the extension chooses (".cdp" binary).
Zel::PString WriteArchiveFile(const SoupHandle& archive, const char* path);
// The binary form, for archive and entry soups that travel in requests.
bool WriteSoupToStream(const SoupHandle& soup, TBuffer& buffer);

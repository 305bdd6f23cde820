// One asset exported by the daemon and added to an archive being built, with a single reason when it cannot be.
#pragma once

#include <mutex>

#include "assetdb/kad_reply_spool.h"
#include "kuid/kuid.h"
#include "results/results_log.h"
#include "soup/soup_handle.h"
#include "zel/pstring.h"

class ArchiveBuilder;

struct KADArchiveExport {
    bool added = false;
    // Why the asset was not added, for the caller to print; empty when the
    // daemon's own line in the log already says why.
    Zel::PString reason;
};

// Exports the asset (ExportAssetChunk, option 3) and adds it to the builder;
// with signAgain the entry's "dsid" is computed here first. A daemon that
// refuses the export sends its reason as an error line and no entry: the
// builder, given that empty entry, could only add that it lacks a KUID, a
// second line that is not true and hides the real one. A daemon lost during
// the export leaves no entry and no line: the reason stays empty too, as the
// command's caller says that the daemon stopped answering. The entry is
// received beside the archive (ArchiveBuilder::OpenEntrySpool), not in the
// temporary folder; when it cannot be, the reason is the builder's
// FileError().
KADArchiveExport ExportAssetIntoArchive(ArchiveBuilder& builder, const KUID& id, ResultsLog& log, bool signAgain);

// The same in two steps, so the daemon prepares the next asset while the
// builder writes this one: Fetch asks for the asset (with checkLocal, first
// whether it is installed locally, and only then for its export) and may
// run on another thread; AddTo, on the builder's thread and in the asset's
// turn, hands the daemon's lines to the log and the entry to the builder.
class KADArchiveFetch {
public:
    KADArchiveFetch(ArchiveBuilder& builder, const KUID& id, bool checkLocal);
    KADArchiveFetch(const KADArchiveFetch&) = delete;
    KADArchiveFetch& operator=(const KADArchiveFetch&) = delete;

    void Fetch();
    // From another thread, while Fetch runs: the asset is no longer wanted
    // (the command stopped at an earlier one). The link is dropped so the
    // daemon stops sending it, and nothing more of it is written; Fetch
    // then ends at once. Once Fetch has ended it does nothing: the link
    // then holds no part of the asset and serves the next command.
    void Abandon();
    // False when checkLocal found the asset not installed locally (nothing
    // was exported).
    bool IsLocal() const { return local; }
    // True when the daemon was lost while asked (whether the asset is local,
    // or for its export): the asset is neither local nor missing, and the
    // caller says that the daemon stopped answering.
    bool WasLost() const { return lost; }
    KADArchiveExport AddTo(ArchiveBuilder& builder, ResultsLog& log, bool signAgain);

private:
    void Ask();

    KUID id;
    bool checkLocal;
    bool local = true;
    // A large entry goes to a file beside the archive, or through the
    // temporary folder for a builder without a path.
    bool besideArchive;
    KADReplySpool spool;
    bool lost = false;
    SoupHandle entry;
    ResultsLog lines;
    // Fetch marks its end here and Abandon looks here under the same lock:
    // whoever gives the fetch up cannot see it under way after it ended.
    std::mutex doneLock;
    bool done = false;
};

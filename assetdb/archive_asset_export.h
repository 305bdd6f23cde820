// One asset exported by the daemon and added to an archive being built, with a single reason when it cannot be.
#pragma once

#include "kuid/kuid.h"
#include "zel/pstring.h"

class ArchiveBuilder;
class ResultsLog;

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

// The database repair: reconciles the committed asset folders with the index rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "assetdb/protocol/kad_protocol.h"

class KADAssetStore;
class KADStoreConnection;
class ResultsLog;

// Called as the repair goes: the fraction done and the current step.
using KADRepairProgress = std::function<void(float fraction, const std::string& step)>;

// Walks <user data>/local/<kk>/r<rev>/<leaf>:
// - the revision the row points at wins while its config can be read, else
//   the highest revision that can be read; lower revisions go to the trash
//   (never deleted outright), and so do higher ones that can be read when
//   the row's revision won, each with a warning when it is the one the row
//   pointed at or newer than it;
// - a folder without a row (an index that was lost included) is added from
//   its config; a row pointing at another revision is pointed at the winner;
// - a row whose committed folder is gone loses its installed flag, or goes
//   when nothing else (an edit copy, a content-service entry) keeps it;
// - a row whose edit copy is gone is no longer open for edit;
// - what cannot be mended (no config, a config naming another asset) is an
//   error line, and the folder stays where it is; when the asset has a row,
//   the row stays, marked faulty, until a repair can read the folder again;
// - an asset's folder in local/ that cannot be listed is an error line with
//   the system's reason, and its row stays as it is: its revisions are
//   unknown, not gone.
// Changed rows go to the index in batches (KADRepairBatch) and to the
// store's mirror after each commit. The extended mode then re-validates and
// purges the trash. Progress is reported at most about ten times a second.
// Lines go into `log`; returns the number of error lines.
// `indexLost`: the index was set aside as damaged, or was missing, and
// every row is built afresh. Nothing on disk says whether an asset's files
// are still what a signed archive brought, so the rows added then are
// marked locally modified, as a folder installed from a path is.
// `stop` (when given) is looked at between asset folders: once set, the
// repair ends where it is, its work unfinished (only a rebuild beside the
// index, which is thrown away then, may be stopped).
int KADRunRepair(KADAssetStore& store, KADStoreConnection& connection, std::int32_t mode, ResultsLog& log,
                 const KADRepairProgress& progress, bool indexLost = false, const std::atomic<bool>* stop = nullptr);

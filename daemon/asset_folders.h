// Where an asset's folders lie in the user-data tree, and the file operations that keep changes atomic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kuid/kuid.h"
#include "soup/asset_config_names.h"

class FreeSpaceAllowance;
struct KADAssetRecord;

// "kuid_<user>_<content>_<version>", the per-asset folder name.
std::string KADAssetKey(const KUID& id);
// <root>/local/<kk>/r<revision>: the folder renamed into place by a commit.
std::string KADRevisionFolder(const std::string& userDataRoot, const KUID& id, std::int32_t revision);
// "<letter><n>" with n a positive decimal number written as the daemon
// writes it (r3, e12); false for anything else: "r0", "r01", "r+1" and
// numbers that do not fit included. Only such a folder is a revision (or
// an edit generation): anything else beside them is a folder of the user's.
bool KADParseNumberedFolder(const std::string& name, char letter, std::int32_t& number);
// The revision a new committed folder of the asset takes: above `current`
// (the row's) and above every r<n> folder there, so the highest revision
// is always the newest work, even where a lost index left one its
// rebuild has not seen. A repair without a row to go by takes the highest.
std::int32_t KADNextRevision(const std::string& userDataRoot, const KUID& id, std::int32_t current);
// <root>/editing/<kk>/e<generation>.
std::string KADEditGenerationFolder(const std::string& userDataRoot, const KUID& id, std::int32_t generation);
// The generation a new edit copy takes, by the same rule over the e<n>
// folders: a repair takes the highest as the edit copy.
std::int32_t KADNextEditGeneration(const std::string& userDataRoot, const KUID& id, std::int32_t current);
// The committed asset folder (revision folder + leaf); empty without a revision.
std::string KADCommittedFolder(const std::string& userDataRoot, const KADAssetRecord& record);
// The edit copy's asset folder; empty without one.
std::string KADEditFolder(const std::string& userDataRoot, const KADAssetRecord& record);
// <root>/<store>/<kk>/.staging-<tag>: beside the destination, so the final
// rename never crosses a file system.
std::string KADStagingFolder(const std::string& userDataRoot, const char* store, const KUID& id,
                             const std::string& tag);
// Whether the folder is one the daemon stages or sets aside (".staging-..."):
// by its own name only, whatever the folders above it are called (an
// installation may lie below a folder of any name).
bool KADIsStagingFolder(const std::string& folder);
// A tag no other operation of this or an earlier run uses.
std::string KADNewOperationTag();
// The name a folder staged or set aside for a change stood for:
// ".staging-<tag>-<name>" (KADSetAsideName) gives <name>, ".staging-<tag>"
// (content staged for a change) gives none; any other name is itself.
std::string KADStagedFolderName(const std::string& name);

// "<what>: <system message>." for an error line.
std::string KADSystemError(const std::string& what, int error);

bool KADFolderExists(const std::string& path);
bool KADFileExists(const std::string& path);
// The folders above a path up to the user-data root, the root included,
// nearest first: those whose entries a new folder there may have changed.
std::vector<std::string> KADFoldersAbove(const std::string& path, const std::string& userDataRoot);
// Creates the folder and its missing parents. A symbolic link to a folder
// counts as one: a user may put a store folder (editing/, local/) on
// another disk that way. `highestMade` as Platform::MakeFolders sets it.
bool KADMakeFolders(const std::string& path, std::string* highestMade = nullptr);
// When the files written are flushed: each before the call returns, or
// later, by the caller, with Platform::FlushTrees over the whole tree (a
// batch of changes writes all its files first and flushes them together).
enum class KADFlush { EachFile, Later };
// Copies regular files and folders only: symbolic links, devices and the
// like are neither followed nor copied. Every file is flushed before the
// copy counts as done (with KADFlush::Later: by the caller's flush). Hard links are never made: an edit copy must not
// share bytes with the committed revision. False with the reason (which
// file, the system's message) when anything could not be copied. With
// `room`, a write it refuses stops the copy as a full disk would (errno
// ENOSPC), the reason saying what is kept free.
bool KADCopyTree(const std::string& source, const std::string& destination, std::string* error = nullptr,
                 KADFlush flush = KADFlush::EachFile, FreeSpaceAllowance* room = nullptr);
// Writes a whole file and flushes it (unless the caller flushes later).
bool KADWriteFileSynced(const std::string& path, const void* bytes, std::size_t size,
                        KADFlush flush = KADFlush::EachFile);
bool KADReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t limit);
// Entry names of a folder, sorted, without "." and "..".
std::vector<std::string> KADFolderEntries(const std::string& folder);
// What lies beside the asset folder `leaf` in a revision folder a change
// replaces (a folder a user put there, which a repair left in place): it
// leaves with the revision, into the trash. One line per entry tells the
// user where it went, since nothing else would.
std::vector<std::string> KADLeavesWithRevisionLines(const std::string& revisionFolder, const std::string& leaf);
// One entry of a folder listing and its type as the listing gave it (a
// symbolic link is neither a folder nor a file: it is never followed).
struct KADFolderEntry {
    enum class Type { Folder, File, Other };
    std::string name;
    Type type = Type::Other;
};
// Like KADFolderEntries, with each entry's type: taken from the listing
// itself where the file system gives it, so a walk over many folders costs
// no stat per entry. `error` (when given) is set to why the folder could
// not be listed, else 0: a folder that cannot be read is not an empty one.
std::vector<KADFolderEntry> KADTypedFolderEntries(const std::string& folder, int* error = nullptr);
// The files an asset folder's config is read from (the rule of
// PickAssetConfigFiles), from the folder's regular files only: a symbolic
// link is never a config.
using KADConfigFiles = AssetConfigFiles;
KADConfigFiles KADFindConfigFiles(const std::string& folder);
// The same, from a listing of the folder already made.
KADConfigFiles KADConfigFilesAmong(const std::vector<KADFolderEntry>& entries);
// Relative paths of the regular files below a folder, in name order
// (folders before their contents); symbolic links are left out.
void KADListFiles(const std::string& folder, std::vector<std::string>& relativePaths);

// Listing, measuring and removing folder trees: a symbolic link in them is never followed.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

// Opens a real folder, never a link to one, for listing; null when it is not one.
DIR* KADOpenFolderAt(int parentFolder, const char* name);
// Bytes a tree takes on disk; links count as themselves.
std::uint64_t KADTreeBytes(const std::string& path);
// The room a copy of a tree (KADCopyTree) takes on the disk under
// `destination`: every byte of each regular file, whatever blocks the
// source holds (a sparse file takes its whole size), rounded up to that
// disk's blocks, and a block for each folder. Links and the like below
// `source` are not copied and count nothing; `source` itself is measured
// where a link to it leads, as the copy reads it.
std::uint64_t KADCopiedTreeBytes(const std::string& source, const std::string& destination);
// KADTreeBytes of a tree in a folder, with the tree's own status, read
// once; false when it is not there.
bool KADMeasureTreeAt(int parentFolder, const char* name, struct stat& top, std::uint64_t& bytes);
// Removes a tree for good, never following a symbolic link (one is removed
// as a link). Only for a tree whose content lives on elsewhere (a copy
// already in place, an expired trash entry). When some of it stays, errno
// is the error of the first entry that could not go, and `failed` (when
// given) names that entry.
bool KADRemoveTreeAt(int parentFolder, const char* name);
bool KADRemoveTree(const std::string& path, std::string* failed = nullptr);
// Whether this process could remove the tree in a folder whole now: nothing
// in it is immutable or append-only, and each folder in it that holds
// anything may lose its entries. Not there counts as removable.
bool KADTreeCanBeRemovedAt(int parentFolder, const char* name);
// True when the folder and its sub-folders hold nothing but folders.
bool KADTreeHoldsNoFiles(const std::string& folder);
// Removes a folder that holds nothing but empty folders; false (and nothing
// removed) when it holds anything else.
bool KADRemoveEmptyTree(const std::string& folder);

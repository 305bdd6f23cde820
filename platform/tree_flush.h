// Making freshly written trees durable: every file and folder below them, flushed together.
#pragma once

#include <string>
#include <vector>

namespace Platform {

// Flushes the data of every regular file below each of `trees` and the
// entries of every folder there (the tree's own folder included), and the
// entries of each of `folders` (a folder above a tree that a rename or a
// new folder changed); symbolic links are neither followed nor flushed.
// Writeback of a group of files is started before any is waited for, and
// the waits run side by side, so the file system commits its journal for
// the group about once instead of once per file; nothing else written on
// the disk is waited for (as syncfs(2) would). False, with errno set, when
// any part could not be opened or flushed.
bool FlushTrees(const std::vector<std::string>& trees, const std::vector<std::string>& folders = {});

}  // namespace Platform

// Making a freshly written tree durable: every file and folder below a folder, flushed together.
#pragma once

#include <string>

namespace Platform {

// Flushes the data of every regular file below `folder` and the entries of
// every folder there, `folder` included; symbolic links are neither followed
// nor flushed. Writeback of all the files is started before the first is
// waited for, so the file system commits its journal for the whole tree
// about once instead of once per file, and nothing else written on the disk
// is waited for (as syncfs(2) would). False, with errno set, when any part
// could not be opened or flushed.
bool FlushTree(const std::string& folder);

}  // namespace Platform

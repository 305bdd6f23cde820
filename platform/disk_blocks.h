// The room a file takes on a disk: its bytes rounded up to the disk's blocks.
#pragma once

#include <cstdint>
#include <string>

namespace Platform {

// The block a disk under `path` hands out to files (its fragment size);
// 4096 when the disk cannot be asked.
std::uint64_t DiskBlockBytes(const std::string& path);

// The bytes a file of `bytes` takes on a disk of `blockBytes` blocks: a
// copy writes every byte of a file, so a sparse source takes its full size
// there. With `blockBytes` 0, the bytes themselves.
std::uint64_t BytesInBlocks(std::uint64_t bytes, std::uint64_t blockBytes);

}  // namespace Platform

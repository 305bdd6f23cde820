// What a disk under a path has free, where a path not made yet would land, and whether two paths share a disk.
#pragma once

#include <cstdint>
#include <string>

// Bytes an unprivileged writer may still use on the disk under `path` (and,
// with `diskBytes`, the disk's size); false when the disk cannot be asked.
bool KADFreeBytes(const std::string& path, std::uint64_t& freeBytes, std::uint64_t* diskBytes = nullptr);
// The nearest folder at or above `path` that is there: a write into a folder
// not made yet lands on that folder's disk. Empty when none is.
std::string KADNearestFolder(std::string path);
// Whether two paths that exist lie on one disk; false when either cannot be
// looked at.
bool KADOnOneDisk(const std::string& first, const std::string& second);

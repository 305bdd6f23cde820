// Making freshly written trees durable: every file and folder below them flushed together, or their whole file systems.
#pragma once

#include <cstdint>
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

// Whether syncfs(2) reports a write of the file system that failed in the
// background: kernels from 5.8 on do; earlier ones report nothing, so a
// flush that must know goes file by file there. Test builds take the
// release from KAD_TEST_KERNEL_RELEASE, when set, in place of the kernel's.
bool SyncfsReportsWriteErrors();
// The same for a kernel release as uname(2) gives it ("6.1.0-13-amd64");
// false for one that cannot be read.
bool SyncfsReportsWriteErrors(const char* release);

// Flushes whole file systems with syncfs(2), each once however many of the
// folders added lie on it: many new files then cost one commit of the file
// system's journal and one flush of the disk's cache, where FlushTrees pays
// a few per group of files, at the price of waiting for whatever else was
// written there too. A file system is held from the first folder added on
// it, so a write to it that fails from then on is reported by Flush even
// when another program's flush saw the failure first: add every folder a
// batch will write below before it writes. Where syncfs(2) cannot report
// a failed write (SyncfsReportsWriteErrors), Flush goes file by file.
class FileSystemFlush {
public:
    FileSystemFlush() = default;
    FileSystemFlush(const FileSystemFlush&) = delete;
    FileSystemFlush& operator=(const FileSystemFlush&) = delete;
    ~FileSystemFlush();

    // Holds the file system of the folder (symbolic links followed) and
    // keeps the folder for a flush that goes file by file; false, with
    // errno set, when the folder cannot be opened.
    bool Add(const std::string& folder);
    // The file systems held.
    std::size_t Count() const { return held.size(); }
    // Makes `trees` (every file and folder below them), the entries of
    // `folders` and those of every folder added before durable: the file
    // systems of all of them are flushed whole, all of them even after a
    // failure; or, where syncfs(2) cannot report a failed write, as
    // FlushTrees does with the trees, `folders` and every folder added. False,
    // with errno set to the first failure's, when any failed.
    bool Flush(const std::vector<std::string>& trees = {}, const std::vector<std::string>& folders = {});

private:
    struct Held {
        std::uint64_t device;
        int descriptor;
    };
    std::vector<Held> held;
    // Every folder added, once each, in the order added.
    std::vector<std::string> folders;
};

}  // namespace Platform

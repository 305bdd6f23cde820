// Listing, measuring and removing folder trees: a symbolic link in them is never followed.
#include "daemon/folder_trees.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "daemon/disk_space.h"
#include "platform/disk_blocks.h"

namespace {

// Deeper than any asset; a deeper tree is left for a person to look at.
constexpr int MaxDepth = 128;

std::vector<std::string> NamesIn(DIR* dir)
{
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    return names;
}

std::uint64_t BytesAt(int parent, const char* name, int depth, struct stat* top = nullptr)
{
    struct stat own {};
    struct stat& info = top != nullptr ? *top : own;
    if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    std::uint64_t bytes = static_cast<std::uint64_t>(info.st_blocks) * 512;
    if (!S_ISDIR(info.st_mode) || depth >= MaxDepth)
        return bytes;
    DIR* dir = KADOpenFolderAt(parent, name);
    if (dir == nullptr)
        return bytes;
    while (dirent* entry = readdir(dir)) {
        std::string_view child = entry->d_name;
        if (child != "." && child != "..")
            bytes += BytesAt(dirfd(dir), entry->d_name, depth + 1);
    }
    closedir(dir);
    return bytes;
}

std::uint64_t CopiedBytesAt(int parent, const char* name, int depth, std::uint64_t blockBytes)
{
    struct stat info {};
    if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (S_ISREG(info.st_mode))
        return Platform::BytesInBlocks(static_cast<std::uint64_t>(info.st_size), blockBytes);
    if (!S_ISDIR(info.st_mode))
        return 0;
    std::uint64_t bytes = blockBytes;
    DIR* dir = depth < MaxDepth ? KADOpenFolderAt(parent, name) : nullptr;
    if (dir == nullptr)
        return bytes;
    while (dirent* entry = readdir(dir)) {
        std::string_view child = entry->d_name;
        if (child != "." && child != "..")
            bytes += CopiedBytesAt(dirfd(dir), entry->d_name, depth + 1, blockBytes);
    }
    closedir(dir);
    return bytes;
}

// The first entry of a tree that could not be removed, with its own error:
// what fails later (its folder cannot go while it is there) says nothing of
// why.
struct RemoveFailure {
    std::string path;
    int code = 0;

    bool Note(const std::string& at, int error)
    {
        if (code == 0) {
            path = at;
            code = error;
        }
        return false;
    }
};

// With foldersOnly, nothing but folders is removed (rmdir): a tree that
// holds anything else keeps it, and whatever folders lead to it. `path`
// names the entry for the failure only.
bool RemoveAt(int parent, const char* name, const std::string& path, int depth, bool foldersOnly,
              RemoveFailure& failure)
{
    int unlinked = 0;
    if (!foldersOnly) {
        // A link or a file goes as it is; only a real folder is descended into.
        if (unlinkat(parent, name, 0) == 0 || errno == ENOENT)
            return true;
        unlinked = errno;
        if (unlinked != EISDIR && unlinked != EPERM)
            return failure.Note(path, unlinked);
    }
    if (depth >= MaxDepth)
        return failure.Note(path, ELOOP);
    DIR* dir = KADOpenFolderAt(parent, name);
    if (dir == nullptr) {
        // EPERM from unlink is a folder on some systems, a file that may not
        // go (immutable, or a sticky folder's) on others: that error is the
        // file's own, not the ENOTDIR of opening it as a folder.
        const int code = errno;
        return failure.Note(path, code == ENOTDIR && unlinked != 0 ? unlinked : code);
    }
    bool ok = true;
    for (const std::string& entryName : NamesIn(dir))
        ok = RemoveAt(dirfd(dir), entryName.c_str(), path + "/" + entryName, depth + 1, foldersOnly, failure) && ok;
    closedir(dir);
    if (!ok)
        return false;
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 || failure.Note(path, errno);
}

bool RemoveTree(int parent, const char* name, bool foldersOnly, std::string* failed)
{
    RemoveFailure failure;
    if (RemoveAt(parent, name, name, 0, foldersOnly, failure))
        return true;
    if (failed != nullptr)
        *failed = failure.path;
    errno = failure.code;
    return false;
}

bool HoldsNoFilesAt(int parent, const char* name, int depth)
{
    if (depth >= MaxDepth)
        return false;
    DIR* dir = KADOpenFolderAt(parent, name);
    if (dir == nullptr)
        return false;
    bool empty = true;
    for (const std::string& entryName : NamesIn(dir)) {
        struct stat info {};
        if (fstatat(dirfd(dir), entryName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
            !HoldsNoFilesAt(dirfd(dir), entryName.c_str(), depth + 1)) {
            empty = false;
            break;
        }
    }
    closedir(dir);
    return empty;
}

bool CanRemoveAt(int parent, const char* name, int depth)
{
    struct statx info {};
    if (statx(parent, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE, &info) != 0)
        return errno == ENOENT;
    // Not even root removes these, nor anything from such a folder.
    if ((info.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0)
        return false;
    if (!S_ISDIR(info.stx_mode))
        return true;
    if (depth >= MaxDepth)
        return false;
    DIR* dir = KADOpenFolderAt(parent, name);
    if (dir == nullptr)
        return false;
    const std::vector<std::string> names = NamesIn(dir);
    // Its entries go only from a folder this process may write and search.
    bool ok = names.empty() || faccessat(parent, name, W_OK | X_OK, AT_EACCESS) == 0;
    for (std::size_t i = 0; ok && i < names.size(); ++i)
        ok = CanRemoveAt(dirfd(dir), names[i].c_str(), depth + 1);
    closedir(dir);
    return ok;
}

}  // namespace

DIR* KADOpenFolderAt(int parentFolder, const char* name)
{
    int fd = openat(parentFolder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr)
        close(fd);
    return dir;
}

bool KADMeasureTreeAt(int parentFolder, const char* name, struct stat& top, std::uint64_t& bytes)
{
    // The tree's own status is read first: a tree that is not there is told
    // from an empty one.
    top.st_nlink = 0;
    bytes = BytesAt(parentFolder, name, 0, &top);
    return top.st_nlink != 0;
}

std::uint64_t KADTreeBytes(const std::string& path)
{
    return BytesAt(AT_FDCWD, path.c_str(), 0);
}

std::uint64_t KADCopiedTreeBytes(const std::string& source, const std::string& destination)
{
    // The copy's folder may not be made yet: its disk is the nearest
    // folder's that is there. The copy reads the source through a link to
    // it (a folder the user named so), as it reads every folder of its path.
    char* resolved = realpath(source.c_str(), nullptr);
    const std::string top = resolved != nullptr ? resolved : source;
    free(resolved);
    return CopiedBytesAt(AT_FDCWD, top.c_str(), 0, Platform::DiskBlockBytes(KADNearestFolder(destination)));
}

bool KADRemoveTreeAt(int parentFolder, const char* name)
{
    return RemoveTree(parentFolder, name, false, nullptr);
}

bool KADRemoveTree(const std::string& path, std::string* failed)
{
    return RemoveTree(AT_FDCWD, path.c_str(), false, failed);
}

bool KADTreeHoldsNoFiles(const std::string& folder)
{
    return HoldsNoFilesAt(AT_FDCWD, folder.c_str(), 0);
}

bool KADRemoveEmptyTree(const std::string& folder)
{
    // Checked first: removing folders only would still take the empty
    // sub-folders of a tree that holds a file.
    return KADTreeHoldsNoFiles(folder) && RemoveTree(AT_FDCWD, folder.c_str(), true, nullptr);
}

bool KADTreeCanBeRemovedAt(int parentFolder, const char* name)
{
    return CanRemoveAt(parentFolder, name, 0);
}

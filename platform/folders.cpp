// Program location, working folder, making and flushing folders on Linux.
#include "platform/folders.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

bool GetExecutablePath(std::string& out)
{
    char buffer[kPathBufferSize];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
    // A result that fills the buffer may have been cut.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer))
        return false;
    out.assign(buffer, static_cast<size_t>(length));
    return true;
}

bool GetCurrentFolder(std::string& out)
{
    char buffer[kPathBufferSize];
    if (!getcwd(buffer, sizeof(buffer)))
        return false;
    out = buffer;
    return true;
}

bool SetCurrentFolder(const char* path)
{
    if (!path || !*path)
        return false;
    return chdir(path) == 0;
}

std::string ParentFolder(const std::string& path)
{
    std::string::size_type end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return path.empty() ? std::string() : std::string("/");
    std::string::size_type slash = path.find_last_of('/', end);
    if (slash == std::string::npos)
        return std::string();
    std::string::size_type parentEnd = path.find_last_not_of('/', slash);
    return parentEnd == std::string::npos ? std::string("/") : path.substr(0, parentEnd + 1);
}

std::string LeafName(const std::string& path)
{
    const std::string::size_type end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return std::string();
    const std::string::size_type slash = path.find_last_of('/', end);
    const std::string::size_type start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(start, end + 1 - start);
}

bool FolderExists(const std::string& path)
{
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

// Makes a folder found missing, and the folders missing above it: those are
// looked at only when the folder cannot be made for want of one, so a new
// folder below existing ones costs one call, not a look at every level.
// The highest folder made is made first.
bool MakeMissingFolder(const std::string& path, std::string* highestMade)
{
    auto made = [&] {
        if (highestMade != nullptr && highestMade->empty())
            *highestMade = path;
        return true;
    };
    if (mkdir(path.c_str(), 0755) == 0)
        return made();
    if (errno == ENOENT) {
        std::string parent = ParentFolder(path);
        if (parent.empty() || parent == path || !MakeMissingFolder(parent, highestMade))
            return false;
        if (mkdir(path.c_str(), 0755) == 0)
            return made();
    }
    // Made meanwhile by someone else is as good; a file in the way is not.
    if (errno == EEXIST) {
        if (FolderExists(path))
            return true;
        errno = ENOTDIR;
    }
    return false;
}

}  // namespace

bool MakeFolders(const std::string& path, std::string* highestMade)
{
    if (highestMade != nullptr)
        highestMade->clear();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    return FolderExists(path) || MakeMissingFolder(path, highestMade);
}

bool SyncFolder(const std::string& folder)
{
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    // Callers name the system's reason: the close must not replace it.
    const int error = errno;
    close(fd);
    errno = error;
    return synced;
}

}  // namespace Platform

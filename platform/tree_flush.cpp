// Making a freshly written tree durable: every file and folder below a folder, flushed together.
#include "platform/tree_flush.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_io.h"

namespace Platform {

namespace {

// Descriptors held open at once: enough that a tree of many small files
// still starts its writeback in large groups, few enough for any limit.
constexpr std::size_t GroupSize = 64;

class TreeFlush {
public:
    ~TreeFlush()
    {
        for (const Open& open : group)
            close(open.descriptor);
    }

    // Lists the folder (its descriptor is taken), adding everything below it
    // and then itself to the groups.
    bool Folder(int descriptor)
    {
        int listed = dup(descriptor);
        DIR* listing = listed < 0 ? nullptr : fdopendir(listed);
        if (listing == nullptr) {
            if (listed >= 0)
                close(listed);
            return Drop(descriptor);
        }
        bool ok = true;
        for (;;) {
            errno = 0;
            dirent* entry = readdir(listing);
            if (entry == nullptr) {
                ok = errno == 0;
                break;
            }
            if (!Entry(dirfd(listing), *entry)) {
                ok = false;
                break;
            }
        }
        int code = errno;
        closedir(listing);
        errno = code;
        if (!ok)
            return Drop(descriptor);
        return Add(descriptor, true);
    }

    // Writeback of every file of the group first: each wait below then
    // finds its data under way, and the first wait's journal commit carries
    // the block allocations of the rest. Folders come last, so their
    // entries are committed with the files' inodes.
    bool Flush()
    {
        for (const Open& open : group)
            if (!open.folder)
                sync_file_range(open.descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
        bool ok = true;
        for (const Open& open : group)
            if (ok && !open.folder && fdatasync(open.descriptor) != 0)
                ok = false;
        for (const Open& open : group)
            if (ok && open.folder && fsync(open.descriptor) != 0)
                ok = false;
        int code = errno;
        for (const Open& open : group)
            close(open.descriptor);
        group.clear();
        errno = code;
        return ok;
    }

private:
    struct Open {
        int descriptor;
        bool folder;
    };

    bool Entry(int parent, const dirent& entry)
    {
        const char* name = entry.d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            return true;
        unsigned char type = entry.d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                return false;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        if (type != DT_DIR && type != DT_REG)
            return true;
        int flags = type == DT_DIR ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC
                                   : O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        int descriptor = openat(parent, name, flags);
        if (descriptor < 0)
            return false;
        return type == DT_DIR ? Folder(descriptor) : Add(descriptor, false);
    }

    bool Add(int descriptor, bool folder)
    {
        group.push_back(Open{descriptor, folder});
        return group.size() < GroupSize || Flush();
    }

    static bool Drop(int descriptor)
    {
        int code = errno;
        close(descriptor);
        errno = code;
        return false;
    }

    std::vector<Open> group;
};

}  // namespace

bool FlushTree(const std::string& folder)
{
    int descriptor = OpenFile(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    TreeFlush flush;
    return flush.Folder(descriptor) && flush.Flush();
}

}  // namespace Platform

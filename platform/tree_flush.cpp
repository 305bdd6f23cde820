// Making freshly written trees durable: every file and folder below them flushed together, or their whole file systems.
#include "platform/tree_flush.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_io.h"

namespace Platform {

namespace {

// Descriptors held open at once: enough that a tree of many small files
// still starts its writeback in large groups, few enough for any limit.
constexpr std::size_t GroupSize = 64;
// Threads besides the caller's that wait for flushes of a group.
constexpr std::size_t HelperThreads = 3;

// Closes a descriptor that failed, keeping the failure's errno: false.
bool Drop(int descriptor)
{
    int code = errno;
    close(descriptor);
    errno = code;
    return false;
}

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

    bool Add(int descriptor, bool folder)
    {
        group.push_back(Open{descriptor, folder});
        return group.size() < GroupSize || Flush();
    }

    // Writeback of every file of the group first: each wait below then
    // finds its data under way. The waits run on a few threads at once, so
    // the file system's journal commits for all of them together instead
    // of once after another (a wait alone costs a commit and a flush of the
    // disk's cache).
    bool Flush()
    {
        for (const Open& open : group)
            if (!open.folder)
                sync_file_range(open.descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
        std::atomic<std::size_t> next{0};
        std::atomic<int> failure{0};
        auto wait = [&] {
            for (std::size_t i = next++; i < group.size(); i = next++) {
                const Open& open = group[i];
                if ((open.folder ? fsync(open.descriptor) : fdatasync(open.descriptor)) != 0) {
                    int none = 0;
                    failure.compare_exchange_strong(none, errno);
                }
            }
        };
        std::vector<std::thread> helpers;
        const std::size_t wanted = std::min(HelperThreads, group.size() / 2);
        // Room first: growing the vector after a helper started could throw
        // with that helper unjoined, which ends the process.
        helpers.reserve(wanted);
        for (std::size_t i = 0; i < wanted; ++i) {
            try {
                helpers.emplace_back(wait);
            } catch (const std::system_error&) {
                break;
            }
        }
        wait();
        for (std::thread& helper : helpers)
            helper.join();
        for (const Open& open : group)
            close(open.descriptor);
        group.clear();
        errno = failure.load();
        return errno == 0;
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

    std::vector<Open> group;
};

#ifdef KORVEL_TEST_HOOKS
// Test builds write the trees and folders a file-by-file flush made
// durable, one path a line, to the file KAD_TEST_FLUSH_RECORD names: a
// test of a daemon process sees which folders' entries were synced.
void RecordFlushed(const std::vector<std::string>& trees, const std::vector<std::string>& folders)
{
    const char* path = std::getenv("KAD_TEST_FLUSH_RECORD");
    if (path == nullptr)
        return;
    std::FILE* record = std::fopen(path, "a");
    if (record == nullptr)
        return;
    for (const std::vector<std::string>* paths : {&trees, &folders})
        for (const std::string& one : *paths)
            std::fprintf(record, "%s\n", one.c_str());
    std::fclose(record);
}
#endif

}  // namespace

bool FlushTrees(const std::vector<std::string>& trees, const std::vector<std::string>& folders)
{
    TreeFlush flush;
    for (const std::string& tree : trees) {
        int descriptor = OpenFile(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0 || !flush.Folder(descriptor))
            return false;
    }
    for (const std::string& folder : folders) {
        int descriptor = OpenFile(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0 || !flush.Add(descriptor, true))
            return false;
    }
    if (!flush.Flush())
        return false;
#ifdef KORVEL_TEST_HOOKS
    RecordFlushed(trees, folders);
#endif
    return true;
}

FileSystemFlush::~FileSystemFlush()
{
    for (const Held& one : held)
        close(one.descriptor);
}

bool FileSystemFlush::Add(const std::string& folder)
{
    int descriptor = OpenFile(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat info {};
    if (fstat(descriptor, &info) != 0)
        return Drop(descriptor);
    const std::uint64_t device = info.st_dev;
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(folder);
    for (const Held& one : held) {
        if (one.device == device) {
            close(descriptor);
            return true;
        }
    }
    held.push_back(Held{device, descriptor});
    return true;
}

bool FileSystemFlush::Flush(const std::vector<std::string>& trees, const std::vector<std::string>& folders)
{
    if (!SyncfsReportsWriteErrors()) {
        // The folders held are flushed too: a caller holds the folders whose
        // entries a rename changed before it writes, and passes on only the
        // others.
        // One removed since it was added (an empty asset folder a failed
        // step took away) holds no entry to keep.
        std::vector<std::string> all;
        for (const std::string& folder : this->folders) {
            struct stat info {};
            if (lstat(folder.c_str(), &info) == 0 || errno != ENOENT)
                all.push_back(folder);
        }
        for (const std::string& folder : folders)
            if (std::find(all.begin(), all.end(), folder) == all.end())
                all.push_back(folder);
        return FlushTrees(trees, all);
    }
    int failure = 0;
    for (const std::vector<std::string>* paths : {&trees, &folders})
        for (const std::string& path : *paths)
            if (!Add(path) && failure == 0)
                failure = errno;
    // A path that could not be held fails the flush, but every file system
    // held is flushed all the same.
    for (const Held& one : held) {
        if (syncfs(one.descriptor) != 0 && failure == 0)
            failure = errno;
    }
    errno = failure;
    return failure == 0;
}

bool SyncfsReportsWriteErrors(const char* release)
{
    // "<major>.<minor>[.<patch>][-<local>]"
    char* end = nullptr;
    errno = 0;
    const long major = std::strtol(release, &end, 10);
    if (end == release || *end != '.' || errno != 0)
        return false;
    const char* minorText = end + 1;
    const long minor = std::strtol(minorText, &end, 10);
    if (end == minorText || errno != 0)
        return false;
    return major > 5 || (major == 5 && minor >= 8);
}

bool SyncfsReportsWriteErrors()
{
#ifdef KORVEL_TEST_HOOKS
    if (const char* release = std::getenv("KAD_TEST_KERNEL_RELEASE"); release != nullptr)
        return SyncfsReportsWriteErrors(release);
#endif
    static const bool reports = [] {
        utsname kernel{};
        return uname(&kernel) == 0 && SyncfsReportsWriteErrors(kernel.release);
    }();
    return reports;
}

}  // namespace Platform

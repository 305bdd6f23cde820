// Where an asset's folders lie in the user-data tree, and the file operations that keep changes atomic.
#include "daemon/asset_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>

#include "daemon/asset_store.h"
#include "platform/file_io.h"
#include "platform/folders.h"
#include "soup/free_space_allowance.h"

namespace {

// The reason names the file that failed; errno at the failing call is kept.
bool CopyFile(const std::string& source, const std::string& destination, bool flush, std::string* error,
              FreeSpaceAllowance* room)
{
    // Keeps errno from the failing call before the message is built, and restores it afterwards,
    // so a caller that reads errno after false sees that call's code. It returns false, so `ok =
    // fail(...)` both records the reason and ends the copy.
    auto fail = [&](const std::string& what) {
        int code = errno;
        if (error != nullptr)
            *error = KADSystemError(what, code);
        errno = code;
        return false;
    };
    // With O_NOFOLLOW, a symbolic link at the source fails the open instead of being followed.
    int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return fail("Unable to read " + source);
    // O_EXCL makes the copy fail if anything already exists at the destination, so a leftover file
    // is never overwritten or appended to.
    int out = open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        // The reason and errno are taken before close(in), which could otherwise change errno.
        bool failed = fail("Unable to write " + destination);
        close(in);
        return failed;
    }
    bool ok = true;
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        ssize_t got = Platform::ReadSome(in, buffer.data(), buffer.size());
        if (got < 0) {
            ok = fail("Unable to read " + source);
            break;
        }
        if (got == 0)
            break;
        const std::size_t count = static_cast<std::size_t>(got);
        // Before each chunk is written, the allowance is asked for room. A refusal is reported as
        // ENOSPC, as a full disk would be, with the allowance's note on what is kept free.
        if (room != nullptr && !room->Take(out, count)) {
            if (error != nullptr)
                *error = "Unable to write " + destination + ": " + std::strerror(ENOSPC) + room->KeptFreeNote() + ".";
            errno = ENOSPC;
            ok = false;
            break;
        }
        const bool written = Platform::WriteAll(out, buffer.data(), count);
        // Ended runs whether or not the write succeeded, so every successful Take is matched.
        if (room != nullptr)
            room->Ended(count);
        if (!written) {
            ok = fail("Unable to write " + destination);
            break;
        }
    }
    // The file is only flushed when the caller asked for it and nothing has failed yet.
    if (ok && flush && fsync(out) != 0)
        ok = fail("Unable to write " + destination);
    close(in);
    // A failure at close is reported only if nothing failed before it, so the first reason is the
    // one kept.
    if (close(out) != 0 && ok)
        ok = fail("Unable to write " + destination);
    return ok;
}

}  // namespace

// A folder that cannot be opened gives an empty list, just as an empty folder does. Sorting gives
// the same order on every run.
std::vector<std::string> KADFolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Staging folders are left out because they are the daemon's own. Every other name besides `leaf`
// gets one line.
std::vector<std::string> KADLeavesWithRevisionLines(const std::string& revisionFolder, const std::string& leaf)
{
    std::vector<std::string> lines;
    for (const std::string& name : KADFolderEntries(revisionFolder))
        if (name != leaf && !KADIsStagingFolder(revisionFolder + "/" + name))
            lines.push_back(revisionFolder + "/" + name +
                            " lay beside the asset folder of the revision this change replaced, and went with "
                            "that revision into the trash.");
    return lines;
}

// The error is read from errno right after opendir, before any other call can change it.
std::vector<KADFolderEntry> KADTypedFolderEntries(const std::string& folder, int* error)
{
    std::vector<KADFolderEntry> entries;
    DIR* dir = opendir(folder.c_str());
    if (error != nullptr)
        *error = dir == nullptr ? errno : 0;
    if (dir == nullptr)
        return entries;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        // Some file systems report DT_UNKNOWN, and only those entries cost a stat. It is done
        // relative to the open folder and does not follow links. If fstatat fails, the type stays
        // unknown and the entry becomes Other.
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        // Anything that is neither a folder nor a regular file (a link, fifo or socket) ends up as
        // Other.
        KADFolderEntry::Type kind = type == DT_DIR   ? KADFolderEntry::Type::Folder
                                    : type == DT_REG ? KADFolderEntry::Type::File
                                                     : KADFolderEntry::Type::Other;
        entries.push_back(KADFolderEntry{std::move(name), kind});
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const KADFolderEntry& a, const KADFolderEntry& b) { return a.name < b.name; });
    return entries;
}

namespace {

// Entries are checked with lstat, so symbolic links are neither followed nor listed. An entry
// whose lstat fails is skipped without a reason. The prefix builds relative paths, for example
// "textures/" + "a.tga".
void ListBelow(const std::string& folder, const std::string& prefix, std::vector<std::string>& out)
{
    for (const std::string& name : KADFolderEntries(folder)) {
        std::string path = folder + "/" + name;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            ListBelow(path, prefix + name + "/", out);
        else if (S_ISREG(info.st_mode))
            out.push_back(prefix + name);
    }
}

}  // namespace

std::string KADAssetKey(const KUID& id)
{
    // For example, user 1, content 2 and version 3 give "kuid_1_2_3".
    return "kuid_" + std::to_string(id.user) + "_" + std::to_string(id.content) + "_" + std::to_string(id.version);
}

std::string KADRevisionFolder(const std::string& userDataRoot, const KUID& id, std::int32_t revision)
{
    return userDataRoot + "/local/" + KADAssetKey(id) + "/r" + std::to_string(revision);
}

bool KADParseNumberedFolder(const std::string& name, char letter, std::int32_t& number)
{
    // Only the daemon's own spelling: "r01" beside "r1" would otherwise be
    // a second folder of one revision, and either could be taken for it.
    if (name.size() < 2 || name[0] != letter || name[1] < '1' || name[1] > '9')
        return false;
    // Tracing "r12": the value goes 1, then 12, and 12 is returned. "r2147483648" is refused by
    // the overflow test. The value is at most INT32_MAX before each multiply, so value * 10 fits
    // in int64.
    std::int64_t value = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        value = value * 10 + (name[i] - '0');
        if (value > std::numeric_limits<std::int32_t>::max())
            return false;
    }
    number = static_cast<std::int32_t>(value);
    return true;
}

namespace {

// Above `current` and every <letter><n> folder in `parent`; where no number
// is above the highest, the first free one above `current`.
std::int32_t NextNumberedFolder(const std::string& parent, char letter, std::int32_t current)
{
    // A negative `current` counts as 0. For example, current 3 with folders r2 and r5 gives 6.
    // Entries that are not folders, or whose names are not the daemon's spelling, are ignored.
    std::int32_t highest = std::max(current, 0);
    for (const KADFolderEntry& entry : KADTypedFolderEntries(parent)) {
        std::int32_t number = 0;
        if (entry.type == KADFolderEntry::Type::Folder && KADParseNumberedFolder(entry.name, letter, number))
            highest = std::max(highest, number);
    }
    if (highest < std::numeric_limits<std::int32_t>::max())
        return highest + 1;
    // This is reached only when the highest number is INT32_MAX. It scans upward from current + 1
    // for the first number with no folder.
    std::int32_t number = std::max(current, 0) + 1;
    while (KADFolderExists(parent + "/" + letter + std::to_string(number)))
        number += 1;
    return number;
}

}  // namespace

std::int32_t KADNextRevision(const std::string& userDataRoot, const KUID& id, std::int32_t current)
{
    return NextNumberedFolder(userDataRoot + "/local/" + KADAssetKey(id), 'r', current);
}

std::int32_t KADNextEditGeneration(const std::string& userDataRoot, const KUID& id, std::int32_t current)
{
    return NextNumberedFolder(userDataRoot + "/editing/" + KADAssetKey(id), 'e', current);
}

std::string KADEditGenerationFolder(const std::string& userDataRoot, const KUID& id, std::int32_t generation)
{
    return userDataRoot + "/editing/" + KADAssetKey(id) + "/e" + std::to_string(generation);
}

std::string KADCommittedFolder(const std::string& userDataRoot, const KADAssetRecord& record)
{
    // An empty result means there is no committed folder: either the revision is not positive or
    // the record lacks AssetInstalled.
    if (record.revision <= 0 || !record.Has(AssetInstalled))
        return std::string();
    return KADRevisionFolder(userDataRoot, record.id, record.revision) + "/" + record.leaf;
}

std::string KADEditFolder(const std::string& userDataRoot, const KADAssetRecord& record)
{
    // Both a positive generation and the AssetOpenForEdit flag are needed; otherwise the result is
    // empty.
    if (record.editGeneration <= 0 || !record.Has(AssetOpenForEdit))
        return std::string();
    return KADEditGenerationFolder(userDataRoot, record.id, record.editGeneration) + "/" + record.leaf;
}

std::string KADStagingFolder(const std::string& userDataRoot, const char* store, const KUID& id, const std::string& tag)
{
    return userDataRoot + "/" + store + "/" + KADAssetKey(id) + "/.staging-" + tag;
}

bool KADIsStagingFolder(const std::string& folder)
{
    // Only the last path component is tested, so folders above it may have any name.
    return Platform::LeafName(folder).starts_with(".staging-");
}

std::string KADNewOperationTag()
{
    // The static atomic counter keeps tags distinct between calls in one process within the same
    // second. The time and pid keep them distinct between runs.
    static std::atomic<std::uint32_t> counter{0};
    return std::to_string(static_cast<long long>(std::time(nullptr))) + "-" + std::to_string(getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

std::string KADStagedFolderName(const std::string& name)
{
    if (!KADIsStagingFolder(name))
        return name;
    // The tag is three numbers, each after a '-', the first after the one
    // of ".staging-".
    std::size_t at = name.find('-');
    // Tracing ".staging-100-42-7-trains": the first find lands on the hyphen of ".staging-", and
    // the loop then passes the hyphens after 100, 42 and 7, giving "trains". For
    // ".staging-100-42-7", the third search finds nothing and the result is empty. Hyphens inside
    // the name itself are kept.
    for (int field = 0; field < 3 && at != std::string::npos; ++field)
        at = name.find('-', at + 1);
    return at == std::string::npos ? std::string() : name.substr(at + 1);
}

std::string KADSystemError(const std::string& what, int error)
{
    return what + ": " + std::strerror(error) + ".";
}

bool KADFolderExists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool KADFileExists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

KADConfigFiles KADFindConfigFiles(const std::string& folder)
{
    return KADConfigFilesAmong(KADTypedFolderEntries(folder));
}

KADConfigFiles KADConfigFilesAmong(const std::vector<KADFolderEntry>& entries)
{
    std::vector<std::string> files;
    for (const KADFolderEntry& entry : entries)
        if (entry.type == KADFolderEntry::Type::File)
            files.push_back(entry.name);
    return PickAssetConfigFiles(files);
}

std::vector<std::string> KADFoldersAbove(const std::string& path, const std::string& userDataRoot)
{
    std::vector<std::string> folders;
    // Paths are compared with the root by length only. The walk also stops when a folder is its
    // own parent.
    for (std::string folder = Platform::ParentFolder(path); folder.size() >= userDataRoot.size();) {
        std::string parent = Platform::ParentFolder(folder);
        folders.push_back(std::move(folder));
        if (parent == folders.back())
            break;
        folder = std::move(parent);
    }
    return folders;
}

bool KADMakeFolders(const std::string& path, std::string* highestMade)
{
    return Platform::MakeFolders(path, highestMade);
}

bool KADCopyTree(const std::string& source, const std::string& destination, std::string* error, KADFlush flush,
                 FreeSpaceAllowance* room)
{
    // The destination is created first, so even an empty source leaves the folder in place.
    if (!KADMakeFolders(destination)) {
        if (error != nullptr)
            *error = KADSystemError("Unable to create " + destination, errno);
        return false;
    }
    for (const std::string& name : KADFolderEntries(source)) {
        std::string from = source + "/" + name;
        std::string to = destination + "/" + name;
        struct stat info {};
        // lstat lets links, devices and the like fall through both branches below and be skipped
        // without an error.
        if (lstat(from.c_str(), &info) != 0) {
            if (error != nullptr)
                *error = KADSystemError("Unable to read " + from, errno);
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            if (!KADCopyTree(from, to, error, flush, room))
                return false;
        } else if (S_ISREG(info.st_mode)) {
            if (!CopyFile(from, to, flush == KADFlush::EachFile, error, room))
                return false;
        }
    }
    // The folder is synced after all its entries, so the new names are durable too. With Later,
    // neither files nor folders are flushed here.
    if (flush == KADFlush::EachFile && !Platform::SyncFolder(destination)) {
        if (error != nullptr)
            *error = KADSystemError("Unable to write " + destination, errno);
        return false;
    }
    return true;
}

bool KADWriteFileSynced(const std::string& path, const void* bytes, std::size_t size, KADFlush flush)
{
    // An existing file at the path is truncated and rewritten. A link at the path fails the open.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = Platform::WriteAll(fd, static_cast<const std::uint8_t*>(bytes), size) &&
              (flush == KADFlush::Later || fsync(fd) == 0);
    // close runs even after a failed write, so the descriptor is always released. A failing close
    // also makes the result false.
    ok = close(fd) == 0 && ok;
    return ok;
}

bool KADReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::uint64_t limit)
{
    bytes.clear();
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // Non-regular files and files over `limit` give false with `bytes` left empty, before anything
    // is read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > limit) {
        close(fd);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    // `bytes` is resized to the count ReadUpTo returns, so it holds only the bytes read.
    std::size_t done = Platform::ReadUpTo(fd, bytes.data(), bytes.size());
    close(fd);
    bytes.resize(done);
    return true;
}

void KADListFiles(const std::string& folder, std::vector<std::string>& relativePaths)
{
    // An empty prefix makes every path relative to `folder`.
    ListBelow(folder, std::string(), relativePaths);
}

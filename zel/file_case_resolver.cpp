// Letter-case resolution of paths against cached folder listings.
//
// Assets made on Windows name their files in any case and parts of the
// program lower-case paths, so a path that does not exist as written is
// matched component by component without regard to ASCII case.
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "zel/ascii.h"
#include "zel/file_resolution.h"

namespace Zel {
namespace FileResolution {
namespace {

struct Listing {
    int64_t modified = 0;  // folder mtime in ns
    uint64_t inode = 0;
    // Read so soon after the folder's last change that a further change could
    // share its (coarse) time stamp: a miss must read the folder again.
    bool unsure = false;
    std::vector<std::string> names;
    // Per name: the listing said it is a folder.
    std::vector<bool> folders;
};

// File-system time stamps move in clock ticks of a few ms.
constexpr int64_t kTimestampSlackNs = 100LL * 1000000LL;
// A stamp of whole seconds may come from a file system that keeps no more
// (FAT rounds to two seconds, some network and FUSE ones to one): a change
// made up to two seconds after it can leave it as it is.
constexpr int64_t kCoarseTimestampSlackNs = 2100LL * 1000000LL;

// The reads of a folder that holds many entries.
constexpr size_t kLargeListingRead = 32768;

int64_t NanosecondsOf(const struct timespec& time)
{
    return static_cast<int64_t>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

constexpr size_t kMaxCachedListings = 4096;

std::mutex g_cacheLock;
std::unordered_map<std::string, Listing>& Cache()
{
    static std::unordered_map<std::string, Listing> cache;
    return cache;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Some file systems (XFS without ftype, network and FUSE ones) leave an
// entry's kind unknown; only a status call then tells a folder, seen as a
// link would be by the entry itself.
bool IsFolderEntry(int folder, const struct dirent64& entry)
{
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_DIR;
    struct stat info;
    return fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// Read with getdents64 into a buffer on the stack: opendir would allocate
// (and a short-lived process page in) 32 KB of heap for every folder listed.
bool ReadListing(const std::string& folder, const struct stat& info, Listing& out)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.names.clear();
    out.folders.clear();
    out.modified = NanosecondsOf(info.st_mtim);
    out.inode = info.st_ino;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t slack = info.st_mtim.tv_nsec == 0 ? kCoarseTimestampSlackNs : kTimestampSlackNs;
    out.unsure = NanosecondsOf(now) - out.modified < slack;
    // Most folders looked up are small: a small first read keeps the stack
    // within the pages it already has (a fresh page costs more than the
    // look-up), and a folder that fills most of it goes on in large reads.
    alignas(struct dirent64) char small[1536];
    std::unique_ptr<char[]> large;
    char* buffer = small;
    size_t size = sizeof small;
    // As with readdir, a read that fails part-way ends the listing there.
    for (ssize_t filled; (filled = getdents64(fd, buffer, size)) > 0;) {
        for (ssize_t at = 0; at < filled;) {
            const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
                continue;
            out.names.emplace_back(entry->d_name);
            out.folders.push_back(IsFolderEntry(fd, *entry));
        }
        if (!large && size_t(filled) > size / 2) {
            large = std::make_unique_for_overwrite<char[]>(kLargeListingRead);
            buffer = large.get();
            size = kLargeListingRead;
        }
    }
    close(fd);
    return true;
}

const std::string* FindFolded(const Listing& listing, const std::string& name)
{
    const std::string* best = nullptr;
    for (const std::string& candidate : listing.names) {
        if (!AsciiEqualIgnoreCase(candidate, name))
            continue;
        if (candidate == name)
            return &candidate;
        if (!best || candidate < *best)
            best = &candidate;  // std::string compares bytes unsigned
    }
    return best;
}

// The kept listing of key (a folder whose status is info), read again when
// there is none, the folder changed since, or again is asked; read tells
// whether it was. Null when the folder cannot be read. g_cacheLock is held.
const Listing* CachedListingLocked(const std::string& key, const struct stat& info, bool again, bool& read)
{
    auto& cache = Cache();
    auto found = cache.find(key);
    read = again || found == cache.end() || found->second.modified != NanosecondsOf(info.st_mtim) ||
           found->second.inode != info.st_ino;
    if (!read)
        return &found->second;
    if (cache.size() >= kMaxCachedListings)
        cache.clear();
    Listing listing;
    if (!ReadListing(key, info, listing))
        return nullptr;
    return &cache.insert_or_assign(key, std::move(listing)).first->second;
}

// What a look-up has learnt of the file system before its walk, so that the
// walk does not ask again: the path as written is missing, and the status of
// the folder the walk starts in.
struct WalkStart {
    std::string missing;  // empty: nothing known missing
    std::string folder;   // empty: no status held
    struct stat folderInfo = {};
    // Set by the walk: its last step found the entry as written, so the
    // result exists without asking again.
    bool lastStepSeen = false;
};

// Finds name in folder without regard to case. Several matches: the
// exact-case one, else the byte-wise smallest. With fresh, the cached
// listing is read again first. known, when it holds folder's status, spares
// asking for it again.
bool MatchInFolder(const std::string& folder, const std::string& name, bool fresh, std::string& match,
                   const WalkStart* known)
{
    std::string key = folder.empty() ? "." : folder;
    struct stat info;
    if (known && !known->folder.empty() && known->folder == key)
        info = known->folderInfo;
    else if (stat(key.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        return false;
    std::lock_guard<std::mutex> guard(g_cacheLock);
    bool read = false;
    for (int pass = 0; pass < 2; ++pass) {
        const Listing* listing = CachedListingLocked(key, info, fresh || pass > 0, read);
        if (!listing)
            return false;
        if (const std::string* best = FindFolded(*listing, name)) {
            match = *best;
            return true;
        }
        // A miss in a listing that may predate a change with the same time stamp.
        if (read || !listing->unsure)
            return false;
    }
    return false;
}

// Folders whose on-disk spelling was settled once: the installation root,
// which every caller asks for lower-cased, would otherwise be matched again,
// component by component from the file-system root, on every look-up.
struct Anchor {
    std::string asked;   // as callers spell it
    std::string onDisk;  // what it resolved to
};

constexpr size_t kMaxAnchors = 8;

std::mutex g_anchorLock;
std::vector<Anchor>& Anchors()
{
    static std::vector<Anchor> anchors;
    return anchors;
}

bool StartsWithFolder(const std::string& path, const std::string& folder)
{
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/' || folder.back() == '/');
}

// The path with an anchored folder at its start given its on-disk spelling;
// `settled` is the length of the part that needs no matching (0: none).
// With onDiskSeen given, whether the on-disk folder still exists is left to
// the caller, who learns it on the way (onDiskSeen false); otherwise it is
// asked here.
std::string Anchored(const std::string& path, size_t& settled, bool* onDiskSeen = nullptr)
{
    settled = 0;
    std::string onDisk;
    std::string asked;
    {
        std::lock_guard<std::mutex> guard(g_anchorLock);
        for (const Anchor& anchor : Anchors()) {
            if (anchor.asked.size() > asked.size() && StartsWithFolder(path, anchor.asked)) {
                asked = anchor.asked;
                onDisk = anchor.onDisk;
            }
        }
    }
    // A folder renamed since is matched again, the long way; one made since
    // under the very spelling asked for is the one meant, as it would be
    // for any other path that exists as written.
    if (asked.empty() || Exists(asked))
        return path;
    if (onDiskSeen)
        *onDiskSeen = false;
    else if (!Exists(onDisk))
        return path;
    settled = onDisk.size();
    return onDisk + path.substr(asked.size());
}

std::vector<std::string> SplitComponents(const std::string& path)
{
    std::vector<std::string> parts;
    size_t begin = 0;
    while (begin < path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        if (end > begin)
            parts.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

// Walks the components after the first `settled` characters (a folder that
// exists as written); stops at the first that matches nothing. Returns the
// index of that component (parts.size() when all resolved).
size_t Walk(const std::string& path, size_t settled, bool fresh, std::string& resolved, std::vector<std::string>& parts,
            WalkStart* known = nullptr)
{
    parts = SplitComponents(path.substr(settled));
    resolved = path.substr(0, settled);
    if (settled == 0 && !path.empty() && path[0] == '/')
        resolved.push_back('/');
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string candidate = JoinPath(resolved, part);
        if (known)
            known->lastStepSeen = false;
        if (part == "." || part == "..") {
            resolved = candidate;
            continue;
        }
        if (!(known && candidate == known->missing) && Exists(candidate)) {
            resolved = candidate;
            if (known)
                known->lastStepSeen = true;
            continue;
        }
        std::string match;
        if (!MatchInFolder(resolved, part, fresh, match, known))
            return i;
        resolved = JoinPath(resolved, match);
    }
    return parts.size();
}

// Where a walk of path may start: after an anchored folder, or after the
// path's own parent when that exists as written (the usual miss: a file that
// is not there in a folder that is), since then every component before it
// would match as written too. Empty when path exists as written: that is the
// answer. Below an anchor whose spelling as asked is not on disk, the path as
// asked cannot exist either, and is not asked for. known keeps what was learnt
// on the way for the walk: the parent's status, and that the path itself is
// missing when the walk would ask for it as written.
std::string StartOfWalk(const std::string& path, size_t& settled, WalkStart& known)
{
    bool onDiskSeen = true;
    std::string start = Anchored(path, settled, &onDiskSeen);
    std::string parent = ParentOf(start);
    // Below an anchored folder, the parent found says the folder is still
    // there; at it, or with no parent found, it is asked for itself.
    const bool parentBelowAnchor = settled > 0 && parent.size() >= settled;
    if (parentBelowAnchor && stat(parent.c_str(), &known.folderInfo) == 0) {
        settled = parent.size();
        known.folder = parent;
        return start;
    }
    if (!onDiskSeen) {
        if (Exists(start.substr(0, settled))) {
            // Asked for the anchored folder itself: seen just now.
            known.lastStepSeen = start.size() == settled;
        } else {
            // Renamed since: matched again, the long way.
            start = path;
            settled = 0;
            parent = ParentOf(start);
        }
    }
    if (settled == 0) {
        if (Exists(path))
            return std::string();
        known.missing = path;
    } else if (parentBelowAnchor) {
        return start;  // its parent is missing as written
    }
    if (parent.size() > settled && parent != "/" && stat(parent.c_str(), &known.folderInfo) == 0) {
        settled = parent.size();
        known.folder = parent;
    }
    return start;
}

}  // namespace

std::string ToNative(std::string_view path)
{
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

std::string JoinPath(std::string_view a, std::string_view b)
{
    if (a.empty())
        return std::string(b);
    if (b.empty())
        return std::string(a);
    std::string joined(a);
    if (joined.back() != '/')
        joined += '/';
    joined.append(b[0] == '/' ? b.substr(1) : b);
    return joined;
}

std::string ParentOf(const std::string& path)
{
    size_t at = path.rfind('/');
    if (at == std::string::npos)
        return std::string();
    if (at == 0)
        return "/";
    return path.substr(0, at);
}

std::string LastComponentOf(const std::string& path)
{
    size_t at = path.rfind('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string AnchoredForm(const std::string& path)
{
    size_t settled = 0;
    std::string start = Anchored(path, settled);
    return settled == 0 ? std::string() : start;
}

bool ResolveExisting(const std::string& path, std::string& out)
{
    bool found = false;
    if (ResolveInScope(path, out, found, nullptr))
        return found;
    return ResolveExistingDirect(path, out);
}

bool ResolveExistingDirect(const std::string& path, std::string& out)
{
    if (path.empty())
        return false;
    size_t settled = 0;
    WalkStart known;
    std::string start = StartOfWalk(path, settled, known);
    if (start.empty()) {
        out = path;
        return true;
    }
    std::string resolved;
    std::vector<std::string> parts;
    if (Walk(start, settled, false, resolved, parts, &known) != parts.size())
        return false;
    // A match from a cached listing may name an entry gone since.
    if (!known.lastStepSeen && !Exists(resolved) &&
        (Walk(start, settled, true, resolved, parts) != parts.size() || !Exists(resolved)))
        return false;
    out = resolved;
    return true;
}

std::string ResolveForCreate(const std::string& path)
{
    if (path.empty())
        return path;
    size_t settled = 0;
    WalkStart known;
    std::string start = StartOfWalk(path, settled, known);
    if (start.empty())
        return path;
    std::string resolved;
    std::vector<std::string> parts;
    for (size_t i = Walk(start, settled, false, resolved, parts, &known); i < parts.size(); ++i)
        resolved = JoinPath(resolved, parts[i]);
    if (!path.empty() && path.back() == '/' && !resolved.empty() && resolved.back() != '/')
        resolved += '/';
    return resolved;
}

bool ResolveFull(const char* container, const char* path, std::string& out, bool forCreate, EntryKind* kind)
{
    std::string substituted;
    if (!path || !ApplySubst(container, path, substituted) || substituted.empty())
        return false;
    if (forCreate) {
        out = ResolveForCreate(substituted);
        return true;
    }
    bool found = false;
    if (ResolveInScope(substituted, out, found, kind))
        return found;
    return ResolveExistingDirect(substituted, out);
}

bool ResolveNewFile(const char* container, const char* path, std::string& out)
{
    if (!ResolveFull(container, path, out, true))
        return false;
    const std::string given = LastComponentOf(ToNative(path));
    const std::string found = LastComponentOf(out);
    if (given.empty() || given == "." || given == ".." || found == given || !AsciiEqualIgnoreCase(found, given))
        return true;
    struct stat info;
    if (stat(out.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        out = JoinPath(ParentOf(out), given);
    return true;
}

void AnchorFolder(const std::string& folder, const std::string& known)
{
    {
        // An earlier answer must not answer for itself.
        std::lock_guard<std::mutex> guard(g_anchorLock);
        std::erase_if(Anchors(), [&](const Anchor& anchor) { return anchor.asked == folder; });
    }
    std::string onDisk = known;
    bool spelt = !known.empty() && AsciiEqualIgnoreCase(known, folder) && Exists(known);
    if (folder.empty() || folder == "/" || (!spelt && !ResolveExistingDirect(folder, onDisk)))
        return;
    std::lock_guard<std::mutex> guard(g_anchorLock);
    std::vector<Anchor>& anchors = Anchors();
    // Spelt as it is on disk, the folder needs no matching at all.
    if (onDisk == folder)
        return;
    if (anchors.size() >= kMaxAnchors)
        anchors.erase(anchors.begin());
    anchors.push_back({folder, onDisk});
}

bool ListFolder(const std::string& folder, std::vector<File::ListedEntry>& entries)
{
    entries.clear();
    std::string key = folder.empty() ? "." : folder;
    struct stat info;
    if (stat(key.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    std::lock_guard<std::mutex> guard(g_cacheLock);
    bool read = false;
    const Listing* listing = CachedListingLocked(key, info, false, read);
    // A kept listing that may predate a change with the same time stamp
    // cannot say what is not there.
    if (listing && !read && listing->unsure)
        listing = CachedListingLocked(key, info, true, read);
    if (!listing)
        return false;
    entries.reserve(listing->names.size());
    for (size_t i = 0; i < listing->names.size(); ++i)
        entries.push_back({listing->names[i], listing->folders[i]});
    return true;
}

void InvalidateFolder(const std::string& folder)
{
    ForgetInScope(&folder);
    std::lock_guard<std::mutex> guard(g_cacheLock);
    Cache().erase(folder.empty() ? "." : folder);
}

void InvalidateAll()
{
    ForgetInScope(nullptr);
    std::lock_guard<std::mutex> guard(g_cacheLock);
    Cache().clear();
}

}  // namespace FileResolution
}  // namespace Zel

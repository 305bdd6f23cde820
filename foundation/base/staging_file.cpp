// Files written beside a target: of no name where possible, else made exclusively under a name of their own.
#include "foundation/base/staging_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/streams/t_file.h"
#include "platform/folders.h"
#include "platform/test_hooks.h"
#include "zel/file.h"

namespace {

// Long target names are cut so the staging name stays within the 255 bytes
// a name may take.
constexpr std::size_t kLongestKeptName = 200;
constexpr int kAttempts = 100;

std::string RandomPart()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t draw[10] = {};
    if (getrandom(draw, sizeof draw, 0) != static_cast<ssize_t>(sizeof draw)) {
        // Without the kernel's source the process id and the clock still
        // separate two programs, and the count of draws separates this
        // program's attempts, so a taken name is not tried again; O_EXCL
        // settles the rest.
        static std::atomic<std::uint64_t> draws{0};
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::uint64_t mixed = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull;
        mixed ^= (draws.fetch_add(1) + 1) * 0xBF58476D1CE4E5B9ull;
        mixed ^= (static_cast<std::uint64_t>(now.tv_sec) << 30) ^ static_cast<std::uint64_t>(now.tv_nsec);
        mixed ^= mixed >> 31;
        mixed *= 0x94D049BB133111EBull;
        mixed ^= mixed >> 29;
        for (std::size_t i = 0; i < sizeof draw; ++i)
            draw[i] = static_cast<std::uint8_t>(mixed >> ((i % 8) * 8)) ^ static_cast<std::uint8_t>(i * 37);
    }
    std::string part;
    for (std::uint8_t byte : draw)
        part.push_back(kLetters[byte % (sizeof kLetters - 1)]);
    return part;
}

// The name a staged file takes beside target, made by the caller's test.
template <typename MakeName>
bool MakeUniqueName(const std::string& target, std::string& made, MakeName make)
{
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.size() > kLongestKeptName)
        name.resize(kLongestKeptName);
    int error = EEXIST;
    for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
        std::string candidate = folder + "." + name + "." + RandomPart() + ".part";
        if (make(candidate)) {
            made = std::move(candidate);
            return true;
        }
        error = errno;
    }
    made.clear();
    errno = error;
    return false;
}

}  // namespace

StagedFile::~StagedFile()
{
    if (fd >= 0)
        close(fd);
    if (!named.empty())
        unlink(named.c_str());
}

bool OpenStagedFile(const std::string& target, StagedFile& staged)
{
    // 0666 less the umask, as for a named one.
    int unnamed = -1;
    // Test builds run the named fallback on any file system.
    if (Platform::TestSwitchSet("KORVEL_TEST_NO_TMPFILE")) {
        errno = EOPNOTSUPP;
    } else {
        const std::string folder = Platform::ParentFolder(target);
        unnamed = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    }
    if (unnamed >= 0) {
        staged.fd = unnamed;
        staged.named.clear();
        staged.path = "/proc/self/fd/" + std::to_string(unnamed);
        // Without /proc the file could be neither opened again nor named.
        if (access(staged.path.c_str(), F_OK) == 0)
            return true;
        close(unnamed);
        staged.fd = -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return false;
    }
    std::string name;
    int fd = -1;
    const bool made = MakeUniqueName(target, name, [&fd](const std::string& candidate) {
        fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd >= 0;
    });
    if (!made)
        return false;
    staged.fd = fd;
    staged.named = name;
    staged.path = std::move(name);
    return true;
}

StagedPublish PublishStagedFile(StagedFile& staged, const std::string& target)
{
    if (staged.fd < 0) {
        errno = EBADF;
        return StagedPublish::Failed;
    }
    bool synced = fsync(staged.fd) == 0;
    if (synced && Platform::TestSwitchIs("KORVEL_TEST_STAGED_SYNC_FAILS", "file")) {
        errno = EIO;
        synced = false;
    }
    if (!synced)
        return StagedPublish::Failed;
    if (staged.named.empty()) {
        // The name is made only now, and exclusively: linkat never replaces
        // a name, so two writers of one target each rename their own file.
        const std::string self = staged.path;
        const bool linked = MakeUniqueName(target, staged.named, [&self](const std::string& candidate) {
            return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
        });
        if (!linked)
            return StagedPublish::Failed;
    }
    // Its bytes are on the disk already (fsync above): this descriptor
    // wrote nothing, and its close has nothing to report.
    close(staged.fd);
    staged.fd = -1;
    if (std::rename(staged.named.c_str(), target.c_str()) != 0)
        return StagedPublish::Failed;
    staged.named.clear();
    if (Platform::TestSwitchIs("KORVEL_TEST_STAGED_SYNC_FAILS", "folder")) {
        errno = EIO;
        return StagedPublish::FolderNotSynced;
    }
    return Platform::SyncFolder(Platform::ParentFolder(target)) ? StagedPublish::Published
                                                                : StagedPublish::FolderNotSynced;
}

bool OpenUnnamedFileBeside(const std::string& target, TFile& file)
{
    StagedFile staged;
    if (!OpenStagedFile(target, staged))
        return false;
    // The stream opens the file again by its path; the staged handle is
    // closed and any name removed when this returns.
    return file.Open(staged.path.c_str(), Zel::File::ModeWrite | Zel::File::ModeRead);
}

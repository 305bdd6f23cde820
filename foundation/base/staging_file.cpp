// Files made exclusively beside a target under a name of their own.
#include "foundation/base/staging_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "foundation/streams/t_file.h"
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
        // separate two programs; O_EXCL settles the rest.
        const auto mixed = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^
                           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&draw));
        for (std::size_t i = 0; i < sizeof draw; ++i)
            draw[i] = static_cast<std::uint8_t>(mixed >> ((i % 8) * 8)) ^ static_cast<std::uint8_t>(i * 37);
    }
    std::string part;
    for (std::uint8_t byte : draw)
        part.push_back(kLetters[byte % (sizeof kLetters - 1)]);
    return part;
}

}  // namespace

bool CreateStagingFile(const std::string& target, std::string& staging)
{
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.size() > kLongestKeptName)
        name.resize(kLongestKeptName);
    int error = EEXIST;
    for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
        std::string candidate = folder + "." + name + "." + RandomPart() + ".part";
        // 0666 less the umask: the file becomes the target, which keeps
        // the permissions a new file gets.
        const int made = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (made >= 0) {
            close(made);
            staging = std::move(candidate);
            return true;
        }
        error = errno;
    }
    staging.clear();
    errno = error;
    return false;
}

bool OpenUnnamedFileBeside(const std::string& target, TFile& file)
{
    std::string name;
    if (!CreateStagingFile(target, name))
        return false;
    const bool opened = file.Open(name.c_str(), Zel::File::ModeWrite | Zel::File::ModeRead);
    unlink(name.c_str());
    return opened;
}

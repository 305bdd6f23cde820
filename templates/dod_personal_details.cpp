// Reading and writing personalDetails.txt.
#include "templates/dod_personal_details.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/file_io.h"
#include "soup/soup_handle.h"
#include "soup/text_soup.h"
#include "zel/file.h"

namespace DODLib {

namespace {

// File-system time stamps move in clock ticks of a few ms: a file changed
// this recently could change again without a new stamp.
constexpr int64_t kTimestampSlackNs = 100LL * 1000000LL;

int64_t NanosecondsOf(const struct timespec& time)
{
    return static_cast<int64_t>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

// The path as written, else as the file layer finds it in another letter
// case: open for reading, or -1. Without waiting: a pipe in the file's place
// would hold start-up until some other process opened it for writing (a
// regular file reads the same either way, and nothing but one is read).
int OpenForReading(const char* path, std::string& opened)
{
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    opened = path;
    int descriptor = Platform::OpenFile(path, kFlags);
    if (descriptor >= 0 || errno != ENOENT)
        return descriptor;
    if (!Zel::File::Resolve(nullptr, path, opened))
        return -1;
    return Platform::OpenFile(opened.c_str(), kFlags);
}

// Where path leads when it is a link: details kept elsewhere (a synced
// folder) are written there, as renaming over the link would leave a copy
// that no longer follows the file it named. A link that leads nowhere is
// path itself.
std::string LinkTarget(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char* target = realpath(path.c_str(), nullptr);
    if (target == nullptr)
        return path;
    std::string followed(target);
    std::free(target);
    return followed;
}

bool FileHolds(const char* path, const std::string& text)
{
    Zel::File file;
    if (file.Open(path, Zel::File::ModeRead) != 0 || file.Size() != int64_t(text.size()))
        return false;
    std::string held(text.size(), '\0');
    return file.Read(held.data(), int64_t(held.size())) == int64_t(held.size()) && held == text;
}

}  // namespace

void PersonalDetails::Read(const char* path)
{
    readCopy_ = ReadCopy();
    unreadPath_.clear();
    std::string opened;
    const int descriptor = OpenForReading(path, opened);
    if (descriptor < 0 && Zel::File::Exists(path) != 0)
        return;
    // A file that is there but cannot be read gives every detail its empty
    // default, as an empty file does.
    std::string bytes;
    struct stat info;
    bool whole = false;
    if (descriptor >= 0 && fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.resize(static_cast<size_t>(info.st_size));
        whole = Platform::ReadUpTo(descriptor, bytes.data(), bytes.size()) == bytes.size();
        if (!whole)
            bytes.clear();
    }
    if (descriptor >= 0)
        close(descriptor);
    if (!whole)
        unreadPath_ = path;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (whole && NanosecondsOf(now) - NanosecondsOf(info.st_ctim) >= kTimestampSlackNs) {
        readCopy_.path = path;
        readCopy_.opened = opened;
        readCopy_.bytes = bytes;
        readCopy_.device = static_cast<uint64_t>(info.st_dev);
        readCopy_.inode = static_cast<uint64_t>(info.st_ino);
        readCopy_.size = static_cast<int64_t>(info.st_size);
        readCopy_.modifiedNs = NanosecondsOf(info.st_mtim);
        readCopy_.changedNs = NanosecondsOf(info.st_ctim);
    }
    SoupHandle soup;
    ReadTextSoup(soup, bytes.data(), bytes.size(), false);
    author = soup.GetNamedTag(Zel::PString("author"));
    organisation = soup.GetNamedTag(Zel::PString("organisation"));
    email = soup.GetNamedTag(Zel::PString("email"));
    website = soup.GetNamedTag(Zel::PString("website"));
    license = soup.GetNamedTag(Zel::PString("license"));
    isInputBoxOn = soup.GetNamedTagAsInt(Zel::PString("isinputboxon"), 0) != 0;
}

bool PersonalDetails::Write(const char* path) const
{
    if (!unreadPath_.empty() && unreadPath_ == path)
        return false;
    SoupHandle soup;
    soup.SetNamedTag(Zel::PString("author"), author);
    soup.SetNamedTag(Zel::PString("organisation"), organisation);
    soup.SetNamedTag(Zel::PString("email"), email);
    soup.SetNamedTag(Zel::PString("website"), website);
    soup.SetNamedTag(Zel::PString("license"), license);
    soup.SetNamedTagInt(Zel::PString("isinputboxon"), isInputBoxOn ? 1 : 0);

    std::string text;
    AppendTextSoup(soup, text);
    // Every command ends here; a file that already holds these bytes is left
    // alone rather than rewritten and synced each time.
    if (FileStillHolds(path, text))
        return true;

    std::string to;
    if (!Zel::File::Resolve(nullptr, path, to, true))
        return false;
    to = LinkTarget(to);
    // The temporary name carries the process id: client and command host
    // both write the file at their shutdown.
    const std::string temporary = to + "." + std::to_string(getpid()) + ".tmp";
    {
        Zel::File file;
        const bool written = file.Open(temporary.c_str(), Zel::File::ModeWrite) == 0 &&
                             file.Write(text.data(), int64_t(text.size())) == int64_t(text.size()) && file.Flush();
        file.Close();
        if (!written) {
            Zel::File::Unlink(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), to.c_str()) != 0) {
        Zel::File::Unlink(temporary.c_str());
        return false;
    }
    Zel::File::FlushListingCache();
    return true;
}

// Every change of a file moves its change time, which no program can set
// back; the read copy is taken only of a file whose last change was long
// enough before the read that a later one gets a later stamp.
bool PersonalDetails::FileStillHolds(const char* path, const std::string& text) const
{
    struct stat info;
    const bool unchanged =
        !readCopy_.path.empty() && readCopy_.path == path && stat(readCopy_.opened.c_str(), &info) == 0 &&
        static_cast<uint64_t>(info.st_dev) == readCopy_.device &&
        static_cast<uint64_t>(info.st_ino) == readCopy_.inode && static_cast<int64_t>(info.st_size) == readCopy_.size &&
        NanosecondsOf(info.st_mtim) == readCopy_.modifiedNs && NanosecondsOf(info.st_ctim) == readCopy_.changedNs;
    if (unchanged)
        return readCopy_.bytes == text;
    return FileHolds(path, text);
}

}  // namespace DODLib

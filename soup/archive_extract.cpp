// Extracting archive files: the walk over the files tree and the staged, link-refusing write of each file.
#include "soup/archive_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "foundation/base/file_utilities.h"
#include "platform/disk_blocks.h"
#include "platform/file_io.h"
#include "platform/mapped_file.h"
#include "soup/archive_names.h"
#include "soup/archive_reader.h"
#include "soup/extract_workers.h"
#include "soup/free_space_allowance.h"
#include "zel/lzss_compress.h"
#include "zel/file.h"

namespace {

const char* const kWriteFailed = "Unable to write content files to disk";
const char* const kDecompressFailed = "Failed to decompress data. Content package may be damaged";
const char* const kUnknownCompression = "Unknown compression type encountered. Content package may be damaged";
const char* const kUnknownDataType = "Unknown data type encountered. Content package may be damaged";
const char* const kCutShort = "The archive file was cut short while it was read.";
const char* const kChanged = "The archive file changed while it was read.";

// Compressed payloads begin with a 4-byte prefix that readers skip.
constexpr int32_t kPayloadPrefix = 4;

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    // Hands the descriptor over; this object no longer closes it.
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The writer's sink over a descriptor we opened ourselves, bounded by the
// extraction's allowance. Remembers why a write fell short.
class DescriptorIOSlave : public Zel::IOSlave {
public:
    DescriptorIOSlave(int fd, FreeSpaceAllowance& allowance) : fd_(fd), allowance_(allowance) {}
    size_t Read(void*, size_t) override { return 0; }
    size_t Write(const void* data, size_t count) override
    {
        if (!allowance_.Take(fd_, count)) {
            overReserve_ = allowance_.KeepFree() > 0;
            error_ = ENOSPC;
            return 0;
        }
        const char* bytes = static_cast<const char*>(data);
        size_t done = 0;
        while (done < count) {
            const ssize_t put = Platform::WriteSome(fd_, bytes + done, count - done);
            if (put < 0)
                error_ = errno;
            if (put <= 0)
                break;
            done += size_t(put);
        }
        allowance_.Ended(count);
        // write(2) that takes nothing without an error is a full device.
        if (done < count && error_ == 0)
            error_ = ENOSPC;
        position_ += int64_t(done);
        return done;
    }
    int64_t Tell() const override { return position_; }
    bool Seek(int64_t) override { return false; }
    // The errno of the write that fell short; 0 when none did.
    int Error() const { return error_; }
    // The write refused was refused for the bytes kept free, not by the disk.
    bool OverReserve() const { return overReserve_; }

private:
    int fd_;
    FreeSpaceAllowance& allowance_;
    int64_t position_ = 0;
    bool overReserve_ = false;
    int error_ = 0;
};

// "Unable to write content files to disk", with the system's reason when
// there is one (a full disk must be called that, not damage).
std::string WriteFailure(int error)
{
    if (error == 0)
        return kWriteFailed;
    return std::string(kWriteFailed) + ": " + strerror(error);
}

std::string WriteFailure(const DescriptorIOSlave& sink, const FreeSpaceAllowance& allowance)
{
    std::string text = WriteFailure(sink.Error());
    if (sink.OverReserve())
        text += allowance.KeptFreeNote();
    return text;
}

// What a compressed payload's prefix holds: only exports of our own that
// went wrong are told by it (below).
uint32_t PrefixValue(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The file-system path of (folder name, path): through the engine's
// substitution when the name is registered there, else below the folder's
// root, else the path itself; letter case resolved against what exists.
// A file (newFile) is never one of another spelling.
bool ResolveContentPath(const Zel::PString& folderName, const char* path, std::string& out, bool newFile)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    const auto resolve = [&](const char* container, const char* within) {
        return newFile ? Zel::File::ResolveNewFile(container, within, out)
                       : Zel::File::Resolve(container, within, out, true);
    };
    if (folderName.IsEmpty())
        return resolve(nullptr, path);
    std::string target;
    if (Zel::File::GetSubst(folderName.c_str(), target))
        return resolve(folderName.c_str(), path);
    Zel::File::Path full;
    return BuildFolderPath(folderName, path, full) && resolve(nullptr, full.c_str());
}

std::vector<std::string> SplitComponents(const std::string& relative)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= relative.size()) {
        const size_t end = relative.find('/', start);
        const size_t stop = end == std::string::npos ? relative.size() : end;
        if (stop > start)
            parts.push_back(relative.substr(start, stop - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

// Opens the folder `top` (the caller's own, followed as given), then each
// component below it without following symbolic links, creating missing
// folders when asked. -1 when any step fails.
int OpenFolderBelow(const std::string& top, const std::vector<std::string>& components, size_t count, bool create)
{
    Descriptor folder(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
        return -1;
    for (size_t i = 0; i < count; ++i) {
        const char* name = components[i].c_str();
        if (create && mkdirat(folder.Get(), name, 0777) == 0)
            Zel::File::FlushListingCache();
        const int next = openat(folder.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return -1;
        folder.Reset(next);
    }
    return folder.Release();
}

// A name in the same folder that no content name can take (content names
// never begin with '.'), unique within the process. Its length is fixed
// (24 bytes): built from the final name it would fail the name limit for
// files whose own name is close to it.
std::string StagingName()
{
    static std::atomic<uint32_t> counter{0};
    char name[32];
    snprintf(name, sizeof(name), ".~%08x-%08x.part", unsigned(getpid()), unsigned(counter.fetch_add(1)));
    return name;
}

// The level nibble of an LZSS stream's first byte; level 0 is the stored form.
constexpr uint8_t kLevelMask = 0x0F;
// Earlier exports of files that do not compress wrote the stored form
// followed by the abandoned coded attempt's tail: exactly this many bytes
// (a block 64 bytes larger than the file, less the stored copy's own 1 + the
// file), with the file's true length in the prefix. That pairing, and only
// it, marks such an export; any other prefix says nothing.
constexpr uint64_t kOldExportStrayBytes = 63;

bool IsOldExportOfStoredFile(const uint8_t* bytes, uint64_t streamLength)
{
    return streamLength > kOldExportStrayBytes && (bytes[kPayloadPrefix] & kLevelMask) == 0 &&
           streamLength - 1 - kOldExportStrayBytes == PrefixValue(bytes);
}

// A payload read as the decoder asks for it; what lies behind is given back
// when it is a mapped archive's, so a file of any size keeps a piece resident.
class PayloadSource : public Zel::MemoryIOSlave {
public:
    PayloadSource(const uint8_t* bytes, size_t length) : MemoryIOSlave(bytes, length), bytes_(bytes) {}
    size_t Read(void* buffer, size_t count) override
    {
        const size_t got = MemoryIOSlave::Read(buffer, count);
        const size_t at = size_t(Tell());
        if (at - released_ >= kReleaseStep) {
            Platform::ReleaseMappedPages(bytes_ + released_, at - released_);
            released_ = at;
        }
        return got;
    }

private:
    static constexpr size_t kReleaseStep = size_t(8) << 20;
    const uint8_t* bytes_;
    size_t released_ = 0;
};

// Writes the bytes in pieces (see PayloadSource); false when the sink
// took fewer.
bool WritePayload(Zel::IOSlave& sink, const uint8_t* bytes, size_t count)
{
    bool whole = true;
    Platform::UseInPieces(bytes, count, [&](const uint8_t* piece, size_t length) {
        whole = whole && sink.Write(piece, length) == length;
    });
    return whole;
}

// Decodes the payload into `sink`: empty when it is whole, the content's
// own fault (damage, an unknown compression) as its text, or, with
// `sinkShort` set, empty when the sink took less than it was given. `note`
// gets why the file differs from what the archive holds, when it does.
std::string DecodePayload(Zel::IOSlave& sink, const RawDataRef& block, const Zel::PString& compression,
                          std::string& note, bool& sinkShort)
{
    const uint8_t* bytes = BlockData(block);
    const int32_t size = BlockSize(block);
    sinkShort = false;
    if (compression.IsEmpty()) {
        sinkShort = size > 0 && !WritePayload(sink, bytes, size_t(size));
        return std::string();
    }
    if (compression != ArchiveNames().lzss)
        return kUnknownCompression;
    if (size < kPayloadPrefix)
        return kDecompressFailed;
    const uint64_t streamLength = uint64_t(size - kPayloadPrefix);
    if (IsOldExportOfStoredFile(bytes, streamLength)) {
        const uint64_t length = streamLength - 1 - kOldExportStrayBytes;
        sinkShort = length > 0 && !WritePayload(sink, bytes + kPayloadPrefix + 1, size_t(length));
        if (!sinkShort)
            note =
                "holds " + std::to_string(kOldExportStrayBytes) + " bytes past its declared length; they were dropped";
        return std::string();
    }
    Zel::LZSSCompress coder;
    PayloadSource source(bytes + kPayloadPrefix, size_t(streamLength));
    const bool decoded = coder.DecompressStream(sink, source, size_t(streamLength));
    Platform::ReleaseMappedPages(bytes, size_t(size));
    return decoded ? std::string() : kDecompressFailed;
}

// Fills the staged file; an error text, empty on success.
std::string FillContentFile(int fd, const RawDataRef& block, const Zel::PString& compression,
                            FreeSpaceAllowance& allowance, std::string& note)
{
    DescriptorIOSlave sink(fd, allowance);
    bool sinkShort = false;
    const std::string error = DecodePayload(sink, block, compression, note, sinkShort);
    // A decoder stopped by a write that fell short reads as damage: the
    // write's own reason is the one to tell.
    if (sinkShort || (!error.empty() && sink.Error() != 0))
        return WriteFailure(sink, allowance);
    return error;
}

// Writes the file `relative` (components below top, the last one the file
// name): staged beside its final name, renamed into place when complete,
// removed otherwise. The error text, empty on success. Touches nothing
// shared but the allowance, so files are written side by side; the
// caller drops the listings it cached of the folders written.
std::string WriteFileBelow(const RawDataRef& block, const std::string& top, const std::vector<std::string>& components,
                           const Zel::PString& compression, FreeSpaceAllowance& allowance, std::string& note)
{
    if (components.empty())
        return kWriteFailed;
    Descriptor folder(OpenFolderBelow(top, components, components.size() - 1, false));
    if (folder.Get() < 0)
        return kWriteFailed;
    const std::string& name = components.back();
    const std::string staging = StagingName();
    Descriptor file(openat(folder.Get(), staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.Get() < 0)
        return WriteFailure(errno);
    std::string error;
    try {
        error = FillContentFile(file.Get(), block, compression, allowance, note);
    } catch (...) {
        // Out of memory while decoding: the half-written file goes with it,
        // whoever catches the failure.
        file.Reset(-1);
        unlinkat(folder.Get(), staging.c_str(), 0);
        throw;
    }
    // Extracted files are kept (an install flushes them before it counts):
    // their writing starts now, while the other files decode, so the flush
    // finds it done.
    if (error.empty())
        sync_file_range(file.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    // A file system may report a failed write only when the file is closed.
    if (close(file.Release()) != 0 && error.empty())
        error = WriteFailure(errno);
    // rename replaces a link of the final name itself, never its target.
    if (error.empty() && renameat(folder.Get(), staging.c_str(), folder.Get(), name.c_str()) != 0)
        error = WriteFailure(errno);
    if (!error.empty())
        unlinkat(folder.Get(), staging.c_str(), 0);
    return error;
}

// The part of `full` below `top`, split; false when full is not below top.
bool ComponentsBelow(const std::string& top, const std::string& full, std::vector<std::string>& out)
{
    std::string base = top;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (full.compare(0, base.size(), base) != 0 ||
        (full.size() > base.size() && full[base.size()] != '/' && base != "/"))
        return false;
    out = SplitComponents(full.substr(base.size()));
    return true;
}

// The walk extraction makes over a files tree, in index order: the folders
// and files it keeps, the tags it cannot write, and what it leaves out.
// `below` is an entry's path as the archive spells it, `target` the path
// it is written to (another spelling inside a merged folder).
class ContentTreeVisitor {
public:
    virtual ~ContentTreeVisitor() = default;
    // A kept folder, or the earlier one a folder is merged into; false when
    // it cannot be entered.
    virtual bool EnterFolder(const std::string& target) = 0;
    virtual void File(const std::string& below, const std::string& target, const RawDataRef& block) = 0;
    virtual void OtherTag(const std::string& below) = 0;
    virtual void Skipped(const std::string& below, const std::string& reason) = 0;
    // A folder whose entries go into the earlier folder `into`.
    virtual void Merged(const std::string& below, const std::string& into) = 0;
};

void WalkContentTree(const SoupHandle& files, const std::string& folder, const std::string& target,
                     ContentTreeNames& names, ContentTreeVisitor& visitor)
{
    using Kind = ContentTreeNames::Placement::Kind;
    const int32_t count = files.CountTags();
    for (int32_t index = 0; index < count; ++index) {
        const Zel::PString name = files.GetIndexedTagName(index);
        const std::string below = folder.empty() ? std::string(name.c_str()) : folder + "/" + name.c_str();
        const int32_t type = files.GetNamedTagType(name);
        if (type == SoupTypeContainer) {
            std::string reason = ContentFolderSkipReason(name.c_str());
            // The archive's own names decide; the destination may be any path.
            if (reason.empty() && !IsSafeRelativePath((below + "/").c_str()))
                reason = "its path leaves the asset's folder";
            if (!reason.empty()) {
                visitor.Skipped(below, reason);
                continue;
            }
            const ContentTreeNames::Placement place = names.Place(folder, target, name.c_str(), true);
            if (place.kind == Kind::LeftOut) {
                visitor.Skipped(below, place.reason);
                continue;
            }
            if (place.kind == Kind::Merged)
                visitor.Merged(below, place.into);
            if (visitor.EnterFolder(place.target))
                WalkContentTree(files.GetNamedSoup(name), below, place.target, names, visitor);
            continue;
        }
        if (!IsValidContentName(name.c_str())) {
            visitor.Skipped(below, ContentFileSkipReason(name.c_str()));
            continue;
        }
        if (type != SoupTypeRaw) {
            visitor.OtherTag(below);
            continue;
        }
        const std::string reason = ContentFileSkipReason(name.c_str());
        if (!reason.empty()) {
            visitor.Skipped(below, reason);
            continue;
        }
        const ContentTreeNames::Placement place = names.Place(folder, target, name.c_str(), false);
        if (place.kind == Kind::Kept)
            visitor.File(below, place.target, files.GetNamedTagBlock(name));
        else
            visitor.Skipped(below, place.reason);
    }
}

void WalkContentTree(const SoupHandle& files, const char* configName, ContentTreeVisitor& visitor)
{
    ContentTreeNames names(configName);
    WalkContentTree(files, std::string(), std::string(), names, visitor);
}

// Files are written by workers while the walk goes on; what each step
// met (an error, an entry left out or changed) is kept in walk order and
// reported in that order once every file is written, as a walk writing one
// file after the other reports it.
class ExtractVisitor : public ContentTreeVisitor {
public:
    ExtractVisitor(const std::string& top, const Zel::PString& compression, uint64_t keepFree)
        : top_(top), compression_(compression), allowance_(keepFree)
    {}

    bool EnterFolder(const std::string& target) override
    {
        std::vector<std::string> components;
        if (!ResolveBelowTop(target, components))
            return false;
        Descriptor made(OpenFolderBelow(top_, components, components.size(), true));
        return true;
    }

    void File(const std::string& below, const std::string& target, const RawDataRef& block) override
    {
        Step& step = steps_.emplace_back();
        step.below = below;
        std::vector<std::string> components;
        if (!ResolveBelowTop(target, components)) {
            step.error = kWriteFailed;
            return;
        }
        workers_.Post([this, &step, block, components = std::move(components)] {
            try {
                step.error = WriteFileBelow(block, top_, components, compression_, allowance_, step.note);
            } catch (const std::bad_alloc&) {
                step.error = kWriteFailed;
            }
        });
    }

    void OtherTag(const std::string&) override { steps_.emplace_back().error = kUnknownDataType; }

    void Skipped(const std::string& below, const std::string& reason) override
    {
        Step& step = steps_.emplace_back();
        step.below = below;
        step.skipped = reason;
    }

    void Merged(const std::string& below, const std::string& into) override
    {
        Step& step = steps_.emplace_back();
        step.below = below;
        step.into = into;
    }

    // Waits for the files and reports, in walk order.
    void Finish(Zel::PString& outError, std::vector<SkippedContentEntry>* skipped)
    {
        workers_.Finish();
        Zel::File::FlushListingCache();
        for (const Step& step : steps_) {
            if (!step.error.empty())
                outError = step.error.c_str();
            if (skipped == nullptr)
                continue;
            if (!step.skipped.empty())
                skipped->push_back(SkippedContentEntry{step.below, step.skipped});
            if (!step.note.empty())
                skipped->push_back(SkippedContentEntry{step.below, step.note, true});
            if (!step.into.empty())
                skipped->push_back(SkippedContentEntry{step.below, std::string(), true, step.into});
        }
    }

private:
    struct Step {
        std::string below;
        std::string error;
        std::string skipped;  // why it was left out
        std::string note;     // how the file written differs from the archive's
        std::string into;     // the earlier folder its files went into
    };

    // The walk keeps no two names of a folder that differ only in letter
    // case, so no two files written side by side resolve to one. A name
    // already in the destination in other letter case is that entry: the
    // content refers to its files in any case.
    bool ResolveBelowTop(const std::string& below, std::vector<std::string>& components) const
    {
        std::string resolved;
        return Zel::File::Resolve(nullptr, (top_ + "/" + below).c_str(), resolved, true) &&
               ComponentsBelow(top_, resolved, components);
    }

    const std::string& top_;
    const Zel::PString& compression_;
    FreeSpaceAllowance allowance_;
    // A deque: a step stays where it is while a worker fills it.
    std::deque<Step> steps_;
    // Last: its destructor waits for the work that uses the members above.
    ExtractWorkers workers_;
};

// Sums the sizes the archive itself states: stored payloads, and LZSS
// payloads in the stored form; a coded stream's size is known only by
// decoding it.
class StatedSizeVisitor : public ContentTreeVisitor {
public:
    explicit StatedSizeVisitor(const Zel::PString& compression) : compression_(compression) {}

    bool EnterFolder(const std::string&) override { return true; }
    void File(const std::string&, const std::string&, const RawDataRef& block) override
    {
        const int32_t size = BlockSize(block);
        if (compression_.IsEmpty())
            total_ += uint64_t(size > 0 ? size : 0);
        else if (compression_ == ArchiveNames().lzss && size > kPayloadPrefix &&
                 (BlockData(block)[kPayloadPrefix] & kLevelMask) == 0)
            total_ += uint64_t(size - kPayloadPrefix - 1);
    }
    void OtherTag(const std::string&) override {}
    void Skipped(const std::string&, const std::string&) override {}
    void Merged(const std::string&, const std::string&) override {}
    uint64_t Total() const { return total_; }

private:
    const Zel::PString& compression_;
    uint64_t total_ = 0;
};

// A sink that keeps nothing and counts what it is given.
class CountingSink : public Zel::IOSlave {
public:
    size_t Read(void*, size_t) override { return 0; }
    size_t Write(const void*, size_t count) override
    {
        position_ += int64_t(count);
        return count;
    }
    int64_t Tell() const override { return position_; }
    bool Seek(int64_t) override { return false; }

private:
    int64_t position_ = 0;
};

// Decodes each file extraction writes, writing nothing: the bytes it would
// write, and the last fault of the content met (what extraction would
// report had the disk room for all of it).
class DecodeOnlyVisitor : public ContentTreeVisitor {
public:
    DecodeOnlyVisitor(const Zel::PString& compression, uint64_t blockBytes)
        : compression_(compression), blockBytes_(blockBytes)
    {}

    bool EnterFolder(const std::string&) override
    {
        total_ += blockBytes_;
        return true;
    }
    void File(const std::string&, const std::string&, const RawDataRef& block) override
    {
        CountingSink sink;
        std::string note;
        bool sinkShort = false;
        const std::string fault = DecodePayload(sink, block, compression_, note, sinkShort);
        if (!fault.empty())
            fault_ = fault;
        total_ += Platform::BytesInBlocks(uint64_t(sink.Tell()), blockBytes_);
    }
    void OtherTag(const std::string&) override { fault_ = kUnknownDataType; }
    void Skipped(const std::string&, const std::string&) override {}
    void Merged(const std::string&, const std::string&) override {}
    uint64_t Total() const { return total_; }
    const std::string& Fault() const { return fault_; }

private:
    const Zel::PString& compression_;
    uint64_t blockBytes_;
    uint64_t total_ = 0;
    std::string fault_;
};

// An archive read from its file as the files are written: one cut short
// meanwhile gave zeros for the bytes it lost, which are no content, and
// whatever else failed failed for it. One rewritten in place gave the new
// bytes to pages read after the change: the caller's check of the content
// and the files written may have read two versions.
void TellArchiveFileChanged(const SoupHandle& files, Zel::PString& outError)
{
    if (SoupFileCutShort(files))
        outError = kCutShort;
    else if (SoupFileChanged(files))
        outError = kChanged;
}

}  // namespace

void ExtractArchiveFiles(Zel::PString& outError, const SoupHandle& files, const Zel::PString& folderName,
                         const char* destination, const Zel::PString& compression,
                         std::vector<SkippedContentEntry>* skipped, uint64_t keepFree,
                         const std::function<void()>& meanwhile, const char* configName)
{
    std::string top;
    if (!ResolveContentPath(folderName, destination, top, false)) {
        if (files.CountTags() > 0)
            outError = kWriteFailed;
        if (meanwhile)
            meanwhile();
        return;
    }
    Zel::File::Md(top.c_str());
    Zel::File::FlushListingCache();
    ExtractVisitor visitor(top, compression, keepFree);
    WalkContentTree(files, configName, visitor);
    if (meanwhile)
        meanwhile();
    visitor.Finish(outError, skipped);
    TellArchiveFileChanged(files, outError);
}

uint64_t StatedContentBytes(const SoupHandle& files, const Zel::PString& compression)
{
    StatedSizeVisitor visitor(compression);
    WalkContentTree(files, kTextConfigName, visitor);
    return visitor.Total();
}

uint64_t DecodedContentBytes(Zel::PString& outError, const SoupHandle& files, const Zel::PString& compression,
                             const char* configName, uint64_t blockBytes)
{
    DecodeOnlyVisitor visitor(compression, blockBytes);
    WalkContentTree(files, configName, visitor);
    if (!visitor.Fault().empty())
        outError = visitor.Fault().c_str();
    TellArchiveFileChanged(files, outError);
    // The folder the files go into is made too.
    return visitor.Total() + blockBytes;
}

void WriteContentFile(Zel::PString& outError, const RawDataRef& block, const Zel::PString& folderName, const char* path,
                      const Zel::PString& compression, std::string* note)
{
    std::string full;
    if (!ResolveContentPath(folderName, path, full, true)) {
        outError = kWriteFailed;
        return;
    }
    const size_t slash = full.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : full.substr(0, slash));
    const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    std::string changed;
    FreeSpaceAllowance allowance(0);
    const std::string error =
        WriteFileBelow(block, folder, std::vector<std::string>{name}, compression, allowance, changed);
    Zel::File::FlushListingCache();
    if (!error.empty())
        outError = error.c_str();
    if (note != nullptr)
        *note = changed;
}

// An asset as an archive entry: config tags, "kuid", its files LZSS-coded, "compression" and "dsid".
#include "daemon/asset_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "assetdb/protocol/kad_protocol.h"
#include "daemon/asset_folders.h"
#include "foundation/streams/t_buffer.h"
#include "soup/archive_extract.h"
#include "soup/archive_names.h"
#include "soup/binary_soup.h"
#include "soup/binary_soup_entries.h"
#include "soup/content_signature.h"
#include "zel/ioslave.h"
#include "zel/lzss_compress.h"

namespace {

constexpr int PayloadPrefix = 4;
// Room the coder is given beyond the file before it falls back to the
// stored form; part of the format, since it decides which form is written.
constexpr std::uint64_t CoderRoom = 64;
constexpr std::size_t PieceSize = 4 << 20;

// A binary soup entry's bytes before its value: the size word, the name
// length, the name and its zero, the type.
std::uint64_t EntryHeadSize(const std::string& name)
{
    return 4 + 1 + (name.empty() ? 0 : name.size() + 1) + 1;
}

void PutWord(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutEntryHead(std::vector<std::uint8_t>& out, const std::string& name, std::uint8_t type, std::uint64_t valueSize)
{
    PutWord(out, static_cast<std::uint32_t>(EntryHeadSize(name) - 4 + valueSize));
    if (name.empty()) {
        out.push_back(0);
    } else {
        out.push_back(static_cast<std::uint8_t>(name.size() + 1));
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    out.push_back(type);
}

std::string Reason(int error)
{
    return std::strerror(error);
}

// The file, read where it is asked for.
class FileSource : public Zel::IOSlave {
public:
    explicit FileSource(int fd) : fd(fd) {}
    size_t Read(void* buffer, size_t count) override
    {
        size_t done = 0;
        while (done < count) {
            ssize_t got =
                pread(fd, static_cast<std::uint8_t*>(buffer) + done, count - done, static_cast<off_t>(position + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                if (got < 0)
                    failure = errno;
                break;
            }
            done += static_cast<size_t>(got);
        }
        position += done;
        return done;
    }
    size_t Write(const void*, size_t) override { return 0; }
    int64_t Tell() const override { return static_cast<int64_t>(position); }
    bool Seek(int64_t to) override
    {
        position = static_cast<std::uint64_t>(to);
        return to >= 0;
    }
    int failure = 0;

private:
    int fd;
    std::uint64_t position = 0;
};

// A window of the spool file that takes at most `room` bytes, as the
// coder's memory block did: a write that does not fit falls short.
class SpoolWindow : public Zel::IOSlave {
public:
    SpoolWindow(int fd, std::uint64_t start, std::uint64_t room) : fd(fd), start(start), room(room) {}
    size_t Read(void*, size_t) override { return 0; }
    size_t Write(const void* data, size_t count) override
    {
        const std::uint64_t fits = position < room ? room - position : 0;
        size_t want = count < fits ? count : static_cast<size_t>(fits);
        size_t done = 0;
        while (done < want) {
            ssize_t put = pwrite(fd, static_cast<const std::uint8_t*>(data) + done, want - done,
                                 static_cast<off_t>(start + position + done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                failure = put < 0 ? errno : ENOSPC;
                break;
            }
            done += static_cast<size_t>(put);
        }
        position += done;
        return done;
    }
    int64_t Tell() const override { return static_cast<int64_t>(position); }
    bool Seek(int64_t to) override
    {
        if (to < 0 || static_cast<std::uint64_t>(to) > room)
            return false;
        position = static_cast<std::uint64_t>(to);
        return true;
    }
    int failure = 0;

private:
    int fd;
    std::uint64_t start;
    std::uint64_t room;
    std::uint64_t position = 0;
};

bool ReadSpool(int fd, std::uint64_t at, std::uint8_t* into, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = pread(fd, into + done, count - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

int OpenSpool(const std::string& folder, std::string& error)
{
    mkdir(folder.c_str(), 0700);
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string pattern = folder + "/export-XXXXXX";
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) {
        unlink(pattern.c_str());
        return fd;
    }
    error = "Unable to make a spool file in " + folder + ": " + Reason(errno) + ".";
    return -1;
}

}  // namespace

// Sized to what the files need (at most a piece), never initialised: each
// byte is read into before it is used.
struct KADAssetExport::Scratch {
    Zel::LZSSCompress coder;
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::vector<std::uint8_t> piece;

    std::uint8_t* Bytes(std::size_t wanted)
    {
        if (capacity < wanted) {
            bytes.reset();
            bytes.reset(new std::uint8_t[wanted]);
            capacity = wanted;
        }
        return bytes.get();
    }
};

namespace {

using Scratch = KADAssetExport::Scratch;

// What an idle daemon keeps: the buffers of small exports, whose reuse is
// what saves, and not the pieces of a large one, whose pages the next large
// export pays again either way beside its coding. At most four sets of two
// buffers of up to 256 KiB and a coder's tables (about 160 KiB): about
// 2.6 MiB in all.
constexpr std::size_t KeptScratchBytes = 256 << 10;
constexpr std::size_t KeptScratches = 4;

class ScratchPool {
public:
    std::unique_ptr<Scratch> Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (idle.empty())
            return std::make_unique<Scratch>();
        std::unique_ptr<Scratch> taken = std::move(idle.back());
        idle.pop_back();
        return taken;
    }

    void Give(std::unique_ptr<Scratch> scratch)
    {
        if (!scratch)
            return;
        if (scratch->capacity > KeptScratchBytes) {
            scratch->bytes.reset();
            scratch->capacity = 0;
        }
        if (scratch->piece.capacity() > KeptScratchBytes)
            std::vector<std::uint8_t>().swap(scratch->piece);
        std::lock_guard<std::mutex> guard(lock);
        if (idle.size() < KeptScratches)
            idle.push_back(std::move(scratch));
    }

private:
    std::mutex lock;
    std::vector<std::unique_ptr<Scratch>> idle;
};

ScratchPool& Scratches()
{
    static ScratchPool pool;
    return pool;
}

}  // namespace

struct KADAssetExport::Node {
    std::string name;
    bool folder = false;
    std::string path;
    std::uint64_t fileSize = 0;
    std::vector<Node> children;
    // A file's payload in the spool.
    std::uint64_t spoolAt = 0;
    std::uint64_t payloadSize = 0;
    Dsid signature;
    // The value's bytes: the payload, or a folder's entries.
    std::uint64_t valueSize = 0;
};

namespace {

using Node = KADAssetExport::Node;

// The tree as the in-memory export built it: sorted names, symbolic links
// and other non-files left out, names the archive cannot carry left out.
void ListFolder(const std::string& folder, bool top, Node& into, std::uint64_t& total, std::size_t& files)
{
    into.folder = true;
    // The config goes out as the entry's tags, whatever the case of its name.
    const KADConfigFiles config = top ? KADFindConfigFiles(folder) : KADConfigFiles();
    for (const std::string& name : KADFolderEntries(folder)) {
        std::string path = folder + "/" + name;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0)
            continue;
        // The archive's binary form cannot carry the name: its writer would
        // drop the tag after the signature was made over it (the export
        // warns of it).
        if (name.size() > kLongestArchiveName)
            continue;
        Node child;
        child.name = name;
        child.path = path;
        if (S_ISDIR(info.st_mode)) {
            ListFolder(path, false, child, total, files);
            into.children.push_back(std::move(child));
            continue;
        }
        if (!S_ISREG(info.st_mode) || (top && config.Holds(name)))
            continue;
        child.fileSize = static_cast<std::uint64_t>(info.st_size);
        total += child.fileSize;
        ++files;
        into.children.push_back(std::move(child));
    }
}

// The most any file's payload can take: the prefix, the stored form's
// level byte and the file.
std::uint64_t LargestEntry(const Node& node)
{
    std::uint64_t size = 0;
    for (const Node& child : node.children)
        size += EntryHeadSize(child.name) + (child.folder ? LargestEntry(child) : PayloadPrefix + 1 + child.fileSize);
    return size;
}

std::string Megabytes(std::uint64_t bytes)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// The limit as the refusals name it: 1024 MiB.
std::string LimitText()
{
    const std::uint64_t limit = KADExportLimit();
    if (limit % (std::uint64_t(1) << 20) != 0)
        return std::to_string(limit) + " bytes";
    return std::to_string(limit >> 20) + " MiB";
}

class Coder {
public:
    Coder(int spool, std::uint64_t& spoolEnd, Scratch& scratch) : spool(spool), spoolEnd(spoolEnd), scratch(scratch) {}

    bool Code(Node& node, std::string& error)
    {
        node.valueSize = 0;
        for (Node& child : node.children) {
            if (child.folder) {
                if (!Code(child, error))
                    return false;
                // A folder signs as its own total, added to its parent's.
                node.signature = Dsid::Combine(node.signature, child.signature);
            } else {
                if (!CodeFile(child, error))
                    return false;
                node.signature = Dsid::Combine(node.signature, child.signature);
            }
            node.valueSize += EntryHeadSize(child.name) + child.valueSize;
        }
        return true;
    }

private:
    bool CodeFile(Node& file, std::string& error)
    {
        int fd = open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            error = "Unable to read " + file.path + ": " + Reason(errno) + ".";
            return false;
        }
        const std::uint64_t room = file.fileSize + CoderRoom;
        std::uint8_t prefix[PayloadPrefix];
        for (int i = 0; i < PayloadPrefix; ++i)
            prefix[i] = static_cast<std::uint8_t>(file.fileSize >> (8 * i));
        SpoolWindow out(spool, spoolEnd, PayloadPrefix + room);
        FileSource in(fd);
        bool coded = out.Write(prefix, PayloadPrefix) == PayloadPrefix;
        if (coded) {
            SpoolWindow stream(spool, spoolEnd + PayloadPrefix, room);
            coded = scratch.coder.CompressStream(stream, in, static_cast<size_t>(file.fileSize),
                                                 Zel::LZSSCompress::kDefaultLevel);
            out.failure = out.failure != 0 ? out.failure : stream.failure;
            // The stream ends where the coder left it, not at the furthest
            // byte written: a stored copy that replaced the coded form
            // leaves the abandoned coded tail behind it.
            file.payloadSize = PayloadPrefix + static_cast<std::uint64_t>(stream.Tell());
        }
        close(fd);
        if (!coded) {
            if (in.failure != 0 || static_cast<std::uint64_t>(in.Tell()) < file.fileSize)
                error = "Unable to read " + file.path + (in.failure != 0 ? ": " + Reason(in.failure) : "") + ".";
            else
                error = "Unable to write the export of " + file.path +
                        " to the spool file: " + Reason(out.failure != 0 ? out.failure : ENOSPC) + ".";
            return false;
        }
        file.spoolAt = spoolEnd;
        file.valueSize = file.payloadSize;
        spoolEnd += file.payloadSize;
        return Sign(file, error);
    }

    // The signature counts the stored payload, prefix included, by whole
    // words; read back from the spool in pieces.
    bool Sign(Node& file, std::string& error)
    {
        DsidAccumulator sum;
        std::uint8_t* buffer =
            scratch.Bytes(static_cast<std::size_t>(std::min<std::uint64_t>(PieceSize, file.payloadSize)));
        for (std::uint64_t done = 0; done < file.payloadSize;) {
            std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(PieceSize, file.payloadSize - done));
            if (!ReadSpool(spool, file.spoolAt + done, buffer, count)) {
                error = "Unable to read back the export of " + file.path + ".";
                return false;
            }
            sum.Add(buffer, count);
            done += count;
        }
        file.signature = sum.Result();
        return true;
    }

    int spool;
    std::uint64_t& spoolEnd;
    Scratch& scratch;
};

std::vector<std::uint8_t> TagBytes(const ChunkRef& chunk, const Zel::PString& name)
{
    TBuffer bytes;
    WriteBinaryTag(chunk, name, bytes);
    return std::vector<std::uint8_t>(bytes.Data(), bytes.Data() + bytes.DataLength());
}

}  // namespace

std::uint64_t KADExportLimit()
{
#ifdef KORVEL_TEST_HOOKS
    // An end-to-end test meets the limit without a file of a GiB.
    if (const char* limit = std::getenv("KAD_TEST_EXPORT_LIMIT"); limit != nullptr && *limit != '\0')
        return std::strtoull(limit, nullptr, 10);
#endif
    return static_cast<std::uint64_t>(KADProtocol::MaxFrameLength);
}

KADAssetExport::KADAssetExport() = default;

KADAssetExport::~KADAssetExport()
{
    if (spool >= 0)
        close(spool);
    Scratches().Give(std::move(scratch));
}

bool KADAssetExport::Prepare(const std::string& folder, const SoupHandle& config, const KUID& id,
                             const std::string& spoolFolder, std::string& error)
{
    files = std::make_unique<Node>();
    std::uint64_t total = 0;
    std::size_t count = 0;
    ListFolder(folder, true, *files, total, count);
    // Told before a byte is coded: the coder may shrink the files, but an
    // entry that fits only when it does would fit or not by the content.
    if (LargestEntry(*files) + (std::uint64_t(64) << 10) > KADExportLimit()) {
        error = "The asset's files hold " + Megabytes(total) + "; an exported asset holds at most " + LimitText() +
                " (" + std::to_string(KADExportLimit()) + " bytes) with its files stored whole.";
        return false;
    }
    spool = OpenSpool(spoolFolder, error);
    if (spool < 0)
        return false;
    std::uint64_t spoolEnd = 0;
    if (!scratch)
        scratch = Scratches().Take();
    Coder coder(spool, spoolEnd, *scratch);
    if (!coder.Code(*files, error))
        return false;

    // The entry as the in-memory export made it, the files container empty:
    // its place among the root's tags is where the spool goes out.
    SoupHandle entry;
    entry.Copy(config);
    entry.SetNamedTagKUID(Zel::PString("kuid"), id);
    SoupHandle placeholder;
    placeholder.EnsureContainer();
    entry.SetNamedSoup(ArchiveNames().files, placeholder);
    entry.SetNamedTag(ArchiveNames().compression, "LZSS");
    entry.SetNamedTag(ArchiveNames().dsid, files->signature.Format());

    pieces.clear();
    bodySize = 0;
    const ACSChunk& root = *entry.Root();
    for (std::int32_t i = 0; i < root.CountTags(); ++i) {
        Zel::PString name;
        ChunkRef chunk;
        if (!root.GetIndexedTag(i, name, chunk))
            continue;
        RootPiece piece;
        if (chunk.Get() == placeholder.Root().Get()) {
            piece.files = true;
            files->name = name.c_str();
            bodySize += EntryHeadSize(files->name) + files->valueSize;
        } else {
            piece.bytes = TagBytes(chunk, name);
            bodySize += piece.bytes.size();
        }
        pieces.push_back(std::move(piece));
    }
    if (kBinarySoupHeaderSize + bodySize > KADExportLimit()) {
        error = "The exported asset takes " + Megabytes(kBinarySoupHeaderSize + bodySize) +
                "; an exported asset holds at most " + LimitText() + ".";
        return false;
    }
    return true;
}

std::uint64_t KADAssetExport::Size() const
{
    return kBinarySoupHeaderSize + bodySize;
}

bool KADAssetExport::WriteNode(const Node& node, const Sink& send, std::vector<std::uint8_t>& piece) const
{
    PutEntryHead(piece, node.name, node.folder ? BinaryTypeContainer : BinaryTypeRaw, node.valueSize);
    if (node.folder) {
        for (const Node& child : node.children) {
            if (!WriteNode(child, send, piece))
                return false;
        }
        return true;
    }
    for (std::uint64_t done = 0; done < node.payloadSize;) {
        if (piece.size() >= PieceSize) {
            if (!send(piece.data(), piece.size()))
                return false;
            piece.clear();
        }
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(PieceSize - piece.size(), node.payloadSize - done));
        const std::size_t at = piece.size();
        piece.resize(at + count);
        if (!ReadSpool(spool, node.spoolAt + done, piece.data() + at, count))
            return false;
        done += count;
    }
    return true;
}

bool KADAssetExport::Write(const Sink& send) const
{
    std::vector<std::uint8_t> kept;
    std::vector<std::uint8_t>& piece = scratch ? scratch->piece : kept;
    piece.clear();
    // A piece holds what the entry needs, not more: a small asset's reply
    // does not fault in (and the next one reuse) megabytes it never fills.
    piece.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(PieceSize + (64 << 10), Size())));
    PutWord(piece, kBinarySoupMagic);
    PutWord(piece, kBinarySoupVersion);
    PutWord(piece, 0);
    PutWord(piece, static_cast<std::uint32_t>(bodySize));
    for (const RootPiece& root : pieces) {
        if (root.files) {
            if (!WriteNode(*files, send, piece))
                return false;
        } else {
            piece.insert(piece.end(), root.bytes.begin(), root.bytes.end());
        }
    }
    return piece.empty() || send(piece.data(), piece.size());
}

bool KADExportAssetFolder(const std::string& folder, const SoupHandle& config, const KUID& id, SoupHandle& entry,
                          std::string& error)
{
    KADAssetExport exported;
    TBuffer bytes;
    if (!exported.Prepare(folder, config, id, std::filesystem::temp_directory_path().string(), error) ||
        !exported.Write([&](const std::uint8_t* data, std::size_t count) {
            bytes.Write(data, static_cast<std::int64_t>(count));
            return true;
        })) {
        entry.Clear();
        return false;
    }
    bytes.Rewind();
    return ReadBinarySoup(entry, bytes);
}

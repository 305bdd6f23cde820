// The ".texture" body layout, its format names and the checked reader.
#include "zel/texture_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zel/file.h"
#include "zel/jirf.h"
#include "zel/texture_resource.h"

namespace Zel {

namespace {

// Writes the value low byte first, four bytes in all: 0x01020304 appends 04 03 02 01, the order
// Cursor::Read32 reads back.
void Append32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// Reads little-endian 32-bit words forward from a position in a byte vector it only refers to, so
// the vector must outlive the cursor.
class Cursor {
public:
    Cursor(const std::vector<uint8_t>& bytes, size_t position) : bytes_(bytes), position_(position) {}

    bool Read32(uint32_t& value)
    {
        // Comparing what is left, rather than position_ + 4 against the size, cannot wrap while
        // the position stays within the bytes.
        if (bytes_.size() - position_ < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(bytes_[position_ + i]) << (8 * i);
        position_ += 4;
        return true;
    }
    size_t Left() const { return bytes_.size() - position_; }
    size_t Position() const { return position_; }
    // Copies count bytes and moves past them; the caller must first check count against Left(), as
    // ParseTextureFile does with each level's size.
    void Take(size_t count, std::vector<uint8_t>& out)
    {
        out.assign(bytes_.begin() + std::ptrdiff_t(position_), bytes_.begin() + std::ptrdiff_t(position_ + count));
        position_ += count;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t position_;
};

}  // namespace

// Seven 4-byte fields, 28 bytes, in the order ParseTextureHead reads them back.
void AppendTextureBodyHeader(std::vector<uint8_t>& out, const TextureBodyHeader& header)
{
    for (uint32_t value :
         {header.version, header.width, header.height, header.depth, header.format, header.flags, header.mipCount})
        Append32(out, value);
}

// Each level is width, height and byte count, then the bytes: the 12-byte level header that
// ParseTextureFile's level-count check relies on.
void AppendTextureMip(std::vector<uint8_t>& out, uint32_t width, uint32_t height, const std::vector<uint8_t>& bytes)
{
    Append32(out, width);
    Append32(out, height);
    Append32(out, uint32_t(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The alpha flag only changes the name for DXT1.
const char* TextureFormatName(uint32_t format, bool alpha)
{
    switch (format) {
    case TextureAlpha32:
        return "uncompressed ARGB";
    case TextureOpaque32:
        return "uncompressed XRGB";
    case TextureDXT1:
        return alpha ? "DXT1a" : "DXT1";
    case TextureDXT3:
        return "DXT3";
    case TextureDXT5:
        return "DXT5";
    default:
        return "unknown";
    }
}

// Rounds each side up to 4-pixel blocks: DXT1 at 5x3 is 2 blocks, 16 bytes, while ARGB at 5x3 is
// 5*3*4 = 60 bytes. An unknown format gives 0.
uint64_t TextureLevelBytes(uint32_t format, uint32_t width, uint32_t height)
{
    uint64_t blocks = uint64_t((width + 3) / 4) * uint64_t((height + 3) / 4);
    switch (format) {
    case TextureAlpha32:
    case TextureOpaque32:
        return uint64_t(width) * uint64_t(height) * 4;
    case TextureDXT1:
        return blocks * 8;
    case TextureDXT3:
    case TextureDXT5:
        return blocks * 16;
    default:
        return 0;
    }
}

// The container header and the body header, from the file's first bytes
// (the whole file or just its start), against the file's size.
static constexpr size_t TextureHeadBytes = 12 + 7 * 4;

// The fields are reset first, so a failed parse leaves nothing from an earlier call. The
// container's content end is checked against fileSize, not against bytes.size(), so a head read of
// only the first bytes still catches a file of the wrong length. On success position is just past
// the body header.
static bool ParseTextureHead(const std::vector<uint8_t>& bytes, int64_t fileSize, TextureFileContents& out,
                             size_t& position, std::string& error)
{
    out = TextureFileContents();
    position = 0;
    JIRFHeader container;
    if (!JIRFReadHeader(bytes.data(), bytes.size(), position, container)) {
        error = "not a JIRF file";
        return false;
    }
    out.magic = "JIRF";
    out.fileType.assign(reinterpret_cast<const char*>(bytes.data() + 8), 4);
    out.size = uint32_t(container.contentEnd - 8);
    if (container.contentEnd != fileSize) {
        error = "the content size does not match the file";
        return false;
    }
    if (container.type != JIRFTag("MMTF")) {
        error = "not a texture (file type '" + out.fileType + "')";
        return false;
    }
    Cursor cursor(bytes, position);
    TextureBodyHeader& header = out.header;
    for (uint32_t* field : {&header.version, &header.width, &header.height, &header.depth, &header.format,
                            &header.flags, &header.mipCount}) {
        if (!cursor.Read32(*field)) {
            error = "the texture header is cut short";
            return false;
        }
    }
    position = cursor.Position();
    if (header.version != TextureBodyVersion) {
        error = "unknown texture body version " + std::to_string(header.version);
        return false;
    }
    // Every known format gives a 4x4 level more than 0 bytes, so 0 marks the format as unknown.
    if (TextureLevelBytes(header.format, 4, 4) == 0) {
        error = "unknown texture format " + std::to_string(header.format);
        return false;
    }
    return true;
}

// Takes the whole file, container header included, and checks its head again against the vector's
// own size before reading the levels.
bool ParseTextureFile(const std::vector<uint8_t>& bytes, TextureFileContents& out, std::string& error)
{
    size_t position = 0;
    if (!ParseTextureHead(bytes, int64_t(bytes.size()), out, position, error))
        return false;
    Cursor cursor(bytes, position);
    TextureBodyHeader& header = out.header;
    out.alpha = (header.flags & TextureFlagAlpha) != 0;
    // Each level takes at least its 12-byte header: a count the bytes cannot
    // hold is refused before anything is reserved.
    uint64_t levels = uint64_t(header.depth) * header.mipCount;
    // The product is taken in 64 bits, so depth times mipCount cannot wrap. With 120 bytes left at
    // most 10 levels fit, and any larger count is refused here.
    if (levels > cursor.Left() / 12) {
        error = "the mip count does not fit the file";
        return false;
    }
    for (uint64_t i = 0; i < levels; ++i) {
        TextureFileMip mip;
        uint32_t size = 0;
        // The level's size is checked against what is left before Take copies it.
        if (!cursor.Read32(mip.width) || !cursor.Read32(mip.height) || !cursor.Read32(size) || size > cursor.Left()) {
            error = "mip " + std::to_string(i) + " is cut short";
            return false;
        }
        // A level must hold exactly the bytes its format and size need; a 5x3 DXT1 level with 15
        // bytes is refused.
        if (size != TextureLevelBytes(header.format, mip.width, mip.height)) {
            error = "mip " + std::to_string(i) + " has " + std::to_string(size) + " bytes for its size";
            return false;
        }
        cursor.Take(size, mip.bytes);
        out.mips.push_back(std::move(mip));
    }
    // The file must end with the last level's bytes.
    if (cursor.Left() != 0) {
        error = "bytes after the last mip";
        return false;
    }
    return true;
}

bool ReadTextureFile(const char* path, TextureFileContents& out, std::string& error)
{
    File file;
    if (path == nullptr || file.Open(path, File::ModeRead) != 0) {
        error = std::string("cannot open '") + (path ? path : "") + "'";
        return false;
    }
    int64_t size = file.Size();
    // The headers first: a file that is no texture is told so without
    // reading all of it into memory.
    std::vector<uint8_t> head(size > 0 ? size_t(std::min<int64_t>(size, int64_t(TextureHeadBytes))) : 0);
    size_t headEnd = 0;
    // A negative size is reported as a read failure.
    if (size < 0 || (!head.empty() && file.Read(head.data(), int64_t(head.size())) != int64_t(head.size()))) {
        error = "cannot read the file";
        return false;
    }
    if (!ParseTextureHead(head, size, out, headEnd, error))
        return false;
    // The file is read again from offset 0, because ParseTextureFile parses the container header
    // as well.
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (file.Seek(0, SEEK_SET) != 0 || file.Read(bytes.data(), size) != size) {
        error = "cannot read the file";
        return false;
    }
    return ParseTextureFile(bytes, out, error);
}

}  // namespace Zel

namespace Zel {

// Writes into target plus ".part", then renames it over the target, so a failed write never leaves
// a half texture under the real name. The error text names the path as given, not the resolved
// target.
bool WriteTextureFile(TextureResource& texture, const char* container, const char* path, std::string* error)
{
    auto fail = [&](const char* what, int code) {
        if (error)
            *error = std::string("Unable to ") + what + " '" + path + "': " + std::strerror(code);
        return false;
    };
    // The file of this very name, or a new one: a file whose name differs in
    // letter case is another file, and is neither removed nor replaced.
    std::string target;
    if (!File::ResolveNewFile(container != nullptr && *container != '\0' ? container : nullptr, path, target))
        return fail("create", ENOENT);
    const std::string part = target + ".part";
    // A leftover ".part" from an earlier attempt is removed before the new one is opened.
    File::Unlink(part.c_str());
    File file;
    int opened = file.Open(part.c_str(), File::ModeWrite);
    if (opened != 0)
        return fail("create", opened);
    // errno is cleared, so after a failure it holds the failing step's code; when that step set
    // none, EIO is reported instead.
    errno = 0;
    int64_t mark = JIRFWriteHeader(file, JIRFTag("MMTF"));
    // Header, body, size patch and flush run in order, and the first step that fails stops the
    // rest.
    bool written = mark >= 0 && texture.SaveLockedInternal(file) && JIRFPatchSize(file, mark) && file.Flush();
    int writeError = errno != 0 ? errno : EIO;
    file.Close();
    if (!written) {
        File::Unlink(part.c_str());
        return fail("write", writeError);
    }
    // rename() replaces the old texture of this name in one step; File::Rename
    // refuses an existing target and would match one of another spelling.
    if (std::rename(part.c_str(), target.c_str()) != 0) {
        // The rename's errno is kept before Unlink can change it.
        const int renameError = errno;
        File::Unlink(part.c_str());
        return fail("rename the new texture to", renameError);
    }
    // The listing cache is flushed so later lookups see the new file.
    File::FlushListingCache();
    return true;
}

}  // namespace Zel

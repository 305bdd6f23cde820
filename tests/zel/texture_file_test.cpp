// The ".texture" writer and reader: a round trip of header and mip chain, the reader's refusals, and no half-written file on a failed write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_tmpfs.h"
#include "support/temp_folder.h"
#include "zel/file.h"
#include "zel/texture_file.h"
#include "zel/texture_resource.h"

namespace {

// A DXT5 texture of fixed levels, as a compressor would hand them over.
class FixedTexture : public Zel::TextureResource {
public:
    // The constructor fills the protected sizes directly and sets wrapT_ to clamp. The round trip
    // later expects only the alpha and S-wrap flags.
    FixedTexture(uint32_t width, uint32_t height, uint32_t levels) : TextureResource("fixed", nullptr), levels_(levels)
    {
        width_ = width;
        height_ = height;
        depth_ = 1;
        wrapT_ = Zel::TextureClamp;
    }
    uint32_t GetOutputFormat() override { return Zel::TextureDXT5; }
    // Serves slice 0 only, for levels below levels_. Each level halves both sides with a floor of
    // 1, and its bytes are filled with level + 1 so the levels can be told apart.
    std::unique_ptr<Zel::Bitmap> GetMip(uint32_t level, uint32_t slice) override
    {
        if (slice != 0 || level >= levels_)
            return nullptr;
        uint32_t w = std::max(1u, width_ >> level);
        uint32_t h = std::max(1u, height_ >> level);
        auto mip = std::make_unique<Zel::Bitmap>();
        mip->Init(w, h, Zel::Bitmap::FormatCompressed, int64_t(Zel::TextureLevelBytes(Zel::TextureDXT5, w, h)));
        std::fill(mip->MutablePixels().begin(), mip->MutablePixels().end(), uint8_t(level + 1));
        return mip;
    }

private:
    uint32_t levels_;
};

// Reads the whole file as raw bytes.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(TextureFileTest, WrittenTextureReadsBackFieldForField)
{
    KorvelTest::TempFolder folder;
    FixedTexture texture(16, 8, 3);
    const std::string path = folder / "out.texture";
    // A successful write leaves no ".part" file next to the target.
    ASSERT_TRUE(Zel::WriteTextureFile(texture, nullptr, path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));

    Zel::TextureFileContents contents;
    std::string error;
    ASSERT_TRUE(Zel::ReadTextureFile(path.c_str(), contents, error)) << error;
    EXPECT_EQ(contents.magic, "JIRF");
    EXPECT_EQ(contents.fileType, "MMTF");
    // The stored size excludes the first 8 bytes of the file.
    EXPECT_EQ(contents.size, std::filesystem::file_size(path) - 8);
    EXPECT_EQ(contents.header.version, 1u);
    EXPECT_EQ(contents.header.width, 16u);
    EXPECT_EQ(contents.header.height, 8u);
    EXPECT_EQ(contents.header.depth, 1u);
    EXPECT_EQ(contents.header.format, uint32_t(Zel::TextureDXT5));
    EXPECT_EQ(contents.header.flags, uint32_t(Zel::TextureFlagAlpha | Zel::TextureFlagWrapS));
    ASSERT_EQ(contents.header.mipCount, 3u);
    // The expected byte counts fit DXT5's 16 bytes per 4 x 4 block, with partial blocks rounded
    // up: 16 x 8 is 8 blocks (128), 8 x 4 is 2 (32), and 4 x 2 still needs 1 (16).
    const uint32_t sizes[][3] = {{16, 8, 128}, {8, 4, 32}, {4, 2, 16}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(contents.mips[i].width, sizes[i][0]);
        EXPECT_EQ(contents.mips[i].height, sizes[i][1]);
        EXPECT_EQ(contents.mips[i].bytes.size(), sizes[i][2]);
    }
    // The body starts at byte 12 with version 1, width and height.
    std::vector<uint8_t> bytes = ReadAll(path);
    // Each field is a little-endian 32-bit word, its low byte first.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 24),
              (std::vector<uint8_t>{1, 0, 0, 0, 16, 0, 0, 0, 8, 0, 0, 0}));
}

TEST(TextureFileTest, ReaderRefusesDamagedFiles)
{
    KorvelTest::TempFolder folder;
    FixedTexture texture(8, 8, 2);
    const std::string path = folder / "good.texture";
    ASSERT_TRUE(Zel::WriteTextureFile(texture, nullptr, path.c_str()));
    const std::vector<uint8_t> good = ReadAll(path);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Writes v as a little-endian 32-bit word at offset at.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    // Each case breaks one thing in a copy of a good 8 x 8 file, at the offset its name points to.
    // The two length cases show the parser wants the content to end exactly where the file does.
    const Case cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"other magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"other file type", [](std::vector<uint8_t>& b) { b[8] = 'L'; }},
        {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
        {"byte after the end", [](std::vector<uint8_t>& b) { b.push_back(0); }},
        {"body version 2", [&](std::vector<uint8_t>& b) { put32(b, 12, 2); }},
        {"unknown format", [&](std::vector<uint8_t>& b) { put32(b, 28, 7); }},
        {"huge mip count", [&](std::vector<uint8_t>& b) { put32(b, 36, 0x40000000); }},
        {"huge depth", [&](std::vector<uint8_t>& b) { put32(b, 24, 0xFFFFFFFF); }},
        {"mip size past the end", [&](std::vector<uint8_t>& b) { put32(b, 48, 0x7FFFFFFF); }},
        {"mip size wrong for its side", [&](std::vector<uint8_t>& b) { put32(b, 40, 12); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        Zel::TextureFileContents contents;
        std::string error;
        // Every refusal must also come with a message.
        EXPECT_FALSE(Zel::ParseTextureFile(bytes, contents, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// A file far larger than memory whose start says it is no texture (or no
// texture this size) is refused from its headers: nothing is read beyond
// them. The files are sparse, so they take no room.
TEST(TextureFileTest, HeadersAreCheckedBeforeTheFileIsRead)
{
    KorvelTest::TempFolder folder;
    struct Case {
        const char* name;
        std::string head;
        const char* error;
    };
    const std::string sizeWord("\xf8\xff\xff\x00", 4);
    // Each head is written, then the file is grown sparsely behind it. The exact error text tells
    // the magic check apart from the size check.
    const Case cases[] = {
        {"no JIRF file", "PK\x03\x04", "not a JIRF file"},
        {"another file type", "JIRF" + sizeWord + "IDXM", "the content size does not match the file"},
        {"a size the file does not have", std::string("JIRF\x10\0\0\0MMTF", 12),
         "the content size does not match the file"},
    };
    for (const Case& c : cases) {
        const std::string path = folder / "huge.texture";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(c.head.data(), std::streamsize(c.head.size()));
        }
        // Grows the file to 2^40 bytes behind the short head.
        std::filesystem::resize_file(path, std::uintmax_t(1) << 40);
        Zel::TextureFileContents contents;
        std::string error;
        EXPECT_FALSE(Zel::ReadTextureFile(path.c_str(), contents, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// The texture written is the file of the name given: one whose name differs
// only in letter case is another file, and is neither removed nor replaced;
// the file of the name itself is replaced.
TEST(TextureFileTest, AFileOfAnotherSpellingIsNeitherRemovedNorReplaced)
{
    KorvelTest::TempFolder folder;
    {
        // A file whose name differs from the target only in letter case, with known content.
        std::ofstream(folder / "WOOD.texture", std::ios::binary) << "theirs";
    }
    const std::string path = folder / "wood.texture";
    // Two writes, 2 levels then 3, so the second must replace the first; the mip count read back
    // shows which write is on disk.
    for (uint32_t levels : {2u, 3u}) {
        FixedTexture texture(8, 8, levels);
        ASSERT_TRUE(Zel::WriteTextureFile(texture, nullptr, path.c_str())) << levels;
        Zel::TextureFileContents contents;
        std::string error;
        ASSERT_TRUE(Zel::ReadTextureFile(path.c_str(), contents, error)) << error;
        EXPECT_EQ(contents.header.mipCount, levels);
        std::vector<uint8_t> theirs = ReadAll(folder / "WOOD.texture");
        EXPECT_EQ(std::string(theirs.begin(), theirs.end()), "theirs");
    }
    std::vector<std::string> names;
    // Exactly these two names remain, so neither write left a temporary file behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Root()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"WOOD.texture", "wood.texture"}));
}

TEST(TextureFileTest, FailedWriteLeavesNoFileAndKeepsNoPart)
{
    KorvelTest::TempFolder folder;
    // A small scratch filesystem under the folder; where it cannot be mounted, the test is skipped
    // with the reason.
    KorvelTest::ScratchTmpfs disk(folder / "small", 16 << 10);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason();
    // 512 x 512 DXT5 levels need about 350 KB: the disk is full half-way.
    FixedTexture texture(512, 512, 10);
    const std::string path = folder / "small/full.texture";
    std::string error;
    // The error text ends with the system's message for a full device, and neither the target nor
    // its ".part" file remains.
    EXPECT_FALSE(Zel::WriteTextureFile(texture, nullptr, path.c_str(), &error));
    EXPECT_EQ(error, "Unable to write '" + path + "': No space left on device");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

}  // namespace

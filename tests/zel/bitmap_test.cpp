// Zel::Bitmap: BMP, TGA and JPEG decoding, and refusal of cut-short, damaged and oversized images.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "support/test_images.h"
#include "zel/bitmap.h"

namespace {

// Gives the decoder the string's bytes as an unsigned buffer, with the extension as the format
// hint; the result is whatever LoadFromMemory reports.
bool Decode(Zel::Bitmap& bitmap, const std::string& bytes, const char* extension)
{
    return bitmap.LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), extension);
}

void ExpectPixel(const Zel::Bitmap& bitmap, int x, int y, int tolerance = 0)
{
    uint8_t rgb[3];
    TestImages::PixelColour(x, y, rgb);
    // Decoded pixels are four bytes each, row after row, so (x, y) starts at (y * width + x) * 4;
    // only the first three bytes are checked against the colour TestImages draws at that point.
    const uint8_t* p = bitmap.Pixels().data() + (size_t(y) * size_t(bitmap.Width()) + size_t(x)) * 4;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int(p[c]), int(rgb[c]), tolerance) << "pixel " << x << "," << y << " channel " << c;
}

TEST(BitmapTest, DecodesTrueColourBmpBothWaysUp)
{
    // The same picture is stored with its rows in both orders; the decoder must put each row back
    // in its place, so (0, 0) and (4, 2) have the same colour either way.
    for (bool topDown : {false, true}) {
        Zel::Bitmap bitmap;
        ASSERT_TRUE(Decode(bitmap, TestImages::Bmp24(5, 3, topDown), "bmp"));
        EXPECT_EQ(bitmap.Width(), 5);
        EXPECT_EQ(bitmap.Height(), 3);
        ExpectPixel(bitmap, 0, 0);
        ExpectPixel(bitmap, 4, 2);
        ExpectPixel(bitmap, 3, 1);
    }
}

TEST(BitmapTest, DecodesPaletteBmp)
{
    Zel::Bitmap bitmap;
    ASSERT_TRUE(Decode(bitmap, TestImages::Bmp8(6, 2), "bmp"));
    const uint8_t* p = bitmap.Pixels().data() + (size_t(1) * 6 + 2) * 4;  // (2, 1): entry 3
    EXPECT_EQ(p[0], 180);
    EXPECT_EQ(p[1], 60);
    EXPECT_EQ(p[2], 30);
}

TEST(BitmapTest, DecodesTgaPlainAndRunLength)
{
    // All four pairs of 24 or 32 bits and plain or run-length packets must give the same pixels; a
    // mistake in packet handling would shift later pixels such as (6, 3).
    for (auto [depth, rle] : {std::pair{24, false}, std::pair{32, false}, std::pair{24, true}, std::pair{32, true}}) {
        Zel::Bitmap bitmap;
        ASSERT_TRUE(Decode(bitmap, TestImages::Tga(7, 4, depth, rle), "tga")) << depth << rle;
        EXPECT_EQ(bitmap.Width(), 7);
        ExpectPixel(bitmap, 6, 3);
        ExpectPixel(bitmap, 2, 1);
    }
}

TEST(BitmapTest, DecodesJpeg)
{
    Zel::Bitmap bitmap;
    ASSERT_TRUE(Decode(bitmap, TestImages::Jpeg(64, 32), "jpg"));
    EXPECT_EQ(bitmap.Width(), 64);
    EXPECT_EQ(bitmap.Height(), 32);
}

TEST(BitmapTest, RefusesCutShortImagesOfEveryFormat)
{
    struct Case {
        std::string bytes;
        const char* extension;
    };
    // One case per format and variant; the whole image is decoded first, so any failure on a cut
    // copy comes from the missing bytes and not from the image itself.
    const Case cases[] = {
        {TestImages::Bmp24(16, 16), "bmp"},         {TestImages::Bmp8(16, 16), "bmp"}, {TestImages::Tga(16, 16), "tga"},
        {TestImages::Tga(16, 16, 32, true), "tga"}, {TestImages::Jpeg(64, 64), "jpg"},
    };
    for (const Case& test : cases) {
        Zel::Bitmap whole;
        ASSERT_TRUE(Decode(whole, test.bytes, test.extension));
        // The cut lengths cover an empty input, a partial signature, a partial header, half the
        // data and all but the last byte.
        for (size_t keep :
             {size_t(0), size_t(1), size_t(10), size_t(20), test.bytes.size() / 2, test.bytes.size() - 1}) {
            Zel::Bitmap cut;
            EXPECT_FALSE(Decode(cut, test.bytes.substr(0, keep), test.extension)) << test.extension << " " << keep;
            // A refused image must leave the bitmap empty, not half filled.
            EXPECT_EQ(cut.Width(), 0);
            EXPECT_TRUE(cut.Pixels().empty());
        }
    }
}

TEST(BitmapTest, RefusesUnknownFormatsAndHugeClaims)
{
    Zel::Bitmap bitmap;
    EXPECT_FALSE(Decode(bitmap, "GIF89a....", "gif"));
    EXPECT_FALSE(Decode(bitmap, TestImages::Tga(4, 4), "bmp"));  // no signature, not named .tga
    std::string huge = TestImages::Bmp24(2, 2);
    // Sets the width field of the BMP info header to 0x7FFFFFFF, a size that only four pixels'
    // worth of data follows.
    huge[18] = '\xFF';
    huge[19] = '\xFF';
    huge[20] = '\xFF';
    huge[21] = '\x7F';
    EXPECT_FALSE(Decode(bitmap, huge, "bmp"));
    std::string wide = TestImages::Tga(2, 2);
    // The TGA width and height fields, at bytes 12 to 15, both become 65535.
    wide[12] = '\xFF';
    wide[13] = '\xFF';
    wide[14] = '\xFF';
    wide[15] = '\xFF';
    EXPECT_FALSE(Decode(bitmap, wide, "tga"));
}

// The address space this process has mapped so far, in bytes.
uint64_t MappedBytes()
{
    unsigned long long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr)
        return 0;
    // The first field of statm is the total program size in pages; if it can't be read the result
    // is 0, which the caller treats as unusable.
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    return read ? uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

// The JPEG with its frame header claiming side x side pixels.
std::string JpegOfSize(std::string jpeg, int side)
{
    // The frame marker is followed by a two-byte length, a precision byte, then height at +5 and
    // width at +7, each two bytes big-endian; the +9 check keeps the write to +8 in range.
    const size_t frame = jpeg.find("\xFF\xC0");
    if (frame == std::string::npos || frame + 9 > jpeg.size())
        return std::string();
    for (size_t at : {frame + 5, frame + 7}) {
        jpeg[at] = char(side >> 8);
        jpeg[at + 1] = char(side & 0xFF);
    }
    return jpeg;
}

// A header of a few bytes may claim an image of up to a gigabyte of pixels
// (16384 x 16384): the decoder must find the file too small for them before
// it makes room for them. The decode runs in a child that cannot map a
// quarter of that, so making room fails it.
TEST(BitmapTest, RefusesSizesItsFileCannotHoldBeforeMakingRoom)
{
    // Writes 16384 into both the width and the following height field: two little-endian bytes
    // 0x00, 0x40 for TGA, four big-endian bytes 0x00004000 for PNG.
    auto withSize = [](std::string image, size_t widthAt, bool png) {
        for (size_t at : {widthAt, widthAt + (png ? 4 : 2)}) {
            if (png) {
                image[at] = 0, image[at + 1] = 0, image[at + 2] = char(0x40), image[at + 3] = 0;
            } else {
                image[at] = 0, image[at + 1] = char(0x40);
            }
        }
        if (png) {
            // The header chunk's check sum covers its type and data.
            uint32_t crc = 0xFFFFFFFFu;
            // Bytes 12 to 28 are the chunk type and its 13 data bytes; the standard PNG CRC-32
            // runs over them with the reflected polynomial 0xEDB88320.
            for (size_t i = 12; i < 29; ++i) {
                crc ^= uint8_t(image[i]);
                for (int bit = 0; bit < 8; ++bit)
                    crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
            crc = ~crc;
            // The CRC is stored big-endian in the four bytes after the data, 29 to 32, so the
            // decoder sees a valid header and must refuse on size alone.
            for (int k = 0; k < 4; ++k)
                image[29 + size_t(k)] = char(crc >> (24 - 8 * k));
        }
        return image;
    };
    std::vector<uint8_t> rgba(8 * 8 * 4, 0x55);
    struct Case {
        const char* what;
        std::string bytes;
        const char* extension;
    };
    // 16384 x 16384 at four bytes a pixel is 1 GiB, four times the 256 MiB the child may map above
    // what it already has.
    const Case cases[] = {
        {"plain TGA", withSize(TestImages::Tga(8, 8, 32), 12, false), "tga"},
        {"run-length TGA", withSize(TestImages::Tga(8, 8, 32, true), 12, false), "tga"},
        {"PNG", withSize(TestImages::Png(8, 8, rgba), 16, true), "png"},
        {"JPEG", JpegOfSize(TestImages::Jpeg(64, 64), 16384), "jpg"},
    };
    for (const Case& c : cases) {
        // Exit code 3 means the limit could not be set and 2 means the image was accepted; both
        // fail the test, as does a crash from running out of memory, so only a clean refusal
        // passes.
        EXPECT_EXIT(
            {
                const uint64_t mapped = MappedBytes();
                rlimit limit{};
                limit.rlim_cur = limit.rlim_max = rlim_t(mapped + (uint64_t(256) << 20));
                if (mapped == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
                    std::_Exit(3);
                Zel::Bitmap bitmap;
                std::_Exit(Decode(bitmap, c.bytes, c.extension) ? 2 : 0);
            },
            ::testing::ExitedWithCode(0), "")
            << c.what;
    }
}

// Run-length coding and deflate make small files of large images: those
// still decode.
TEST(BitmapTest, DecodesLargeImagesOfSmallFiles)
{
    // Only the 18-byte header of a one-pixel run-length image is kept; its size fields are then
    // rewritten and new packet data appended.
    std::string tga = TestImages::Tga(1, 1, 32, true);
    tga.resize(18);
    tga[12] = 0, tga[13] = char(0x04);  // 1024 x 1024
    tga[14] = 0, tga[15] = char(0x04);
    // Each packet header 0xFF is a run of 128 copies of the four bytes after it, so 8192 packets
    // of 5 bytes, 40960 bytes in all, fill 1024 x 1024 pixels.
    for (int packet = 0; packet < 1024 * 1024 / 128; ++packet)
        tga += std::string{char(0xFF), char(10), char(20), char(30), char(40)};
    std::vector<uint8_t> rgba(size_t(2048) * 2048 * 4, 0x80);
    const std::string png = TestImages::Png(2048, 2048, rgba);
    // The flat 2048 x 2048 image is 16 MiB of pixels; requiring the PNG to be under 1/200 of that
    // makes sure the test really feeds a small file.
    ASSERT_LT(png.size(), rgba.size() / 200);
    for (auto [bytes, extension, side] : {std::tuple{tga, "tga", 1024}, std::tuple{png, "png", 2048}}) {
        Zel::Bitmap bitmap;
        ASSERT_TRUE(Decode(bitmap, bytes, extension)) << extension;
        EXPECT_EQ(bitmap.Width(), side) << extension;
        EXPECT_EQ(bitmap.Height(), side) << extension;
    }
}

TEST(BitmapTest, LoadsFromAFileAndFailsOnAMissingOne)
{
    const std::string path = ::testing::TempDir() + "bitmap-test.tga";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string bytes = TestImages::Tga(8, 8);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    Zel::Bitmap bitmap;
    EXPECT_TRUE(bitmap.Load(path.c_str()));
    EXPECT_EQ(bitmap.Height(), 8);
    std::remove(path.c_str());
    // The bitmap already holds the 8 x 8 image, so the width check shows that a failed load also
    // clears what was there before.
    EXPECT_FALSE(bitmap.Load(path.c_str()));
    EXPECT_EQ(bitmap.Width(), 0);
}

}  // namespace

namespace {

TEST(BitmapTest, DecodesPngWithItsAlphaAndRefusesADamagedOne)
{
    // Bytes are i * 7 modulo 256, so every channel, alpha included, differs from its neighbours
    // and any reordering or dropped alpha shows up in the exact comparison.
    std::vector<uint8_t> rgba(6 * 3 * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i * 7);
    const std::string png = TestImages::Png(6, 3, rgba);
    Zel::Bitmap bitmap;
    ASSERT_TRUE(Decode(bitmap, png, "png"));
    EXPECT_EQ(bitmap.Width(), 6);
    EXPECT_EQ(bitmap.Height(), 3);
    EXPECT_EQ(bitmap.GetFormat(), Zel::Bitmap::FormatAlpha32);
    EXPECT_EQ(bitmap.Pixels(), rgba);
    // Cut inside the image data, and a header claiming a size past the limits.
    std::string huge = png;
    // Byte 16 is the high byte of the PNG width, which now claims at least 0x7F000000 pixels
    // across.
    huge[16] = char(0x7F);
    for (const std::string& bad : {png.substr(0, png.size() / 2), huge}) {
        EXPECT_FALSE(Decode(bitmap, bad, "png"));
        EXPECT_EQ(bitmap.Width(), 0);
    }
}

TEST(BitmapTest, ScaleGivesTheAskedSizeAndKeepsAFlatColour)
{
    struct Case {
        int fromWidth, fromHeight, toWidth, toHeight;
    };
    // The cases shrink, shrink by a ratio that doesn't divide evenly, enlarge, change the aspect
    // and keep the size.
    const Case cases[] = {{2048, 1024, 512, 256}, {7, 5, 3, 2}, {3, 3, 8, 8}, {16, 4, 4, 16}, {1, 1, 1, 1}};
    for (const Case& c : cases) {
        Zel::Bitmap source;
        ASSERT_TRUE(source.Allocate(c.fromWidth, c.fromHeight));
        for (size_t i = 0; i < source.Pixels().size(); i += 4) {
            uint8_t* p = source.MutablePixels().data() + i;
            p[0] = 10, p[1] = 200, p[2] = 77, p[3] = 128;
        }
        Zel::Bitmap scaled;
        ASSERT_TRUE(source.Scale(c.toWidth, c.toHeight, scaled));
        EXPECT_EQ(scaled.Width(), c.toWidth);
        EXPECT_EQ(scaled.Height(), c.toHeight);
        // With a flat source every sample equals the fill colour, so the last pixel, the one most
        // likely to be read past an edge, must keep it exactly, alpha included.
        const uint8_t* last = scaled.Pixels().data() + scaled.Pixels().size() - 4;
        EXPECT_EQ(std::vector<uint8_t>(last, last + 4), (std::vector<uint8_t>{10, 200, 77, 128}));
    }
    Zel::Bitmap compressed;
    // Neither a bitmap in the compressed format nor an empty one can be scaled.
    ASSERT_TRUE(compressed.Init(4, 4, Zel::Bitmap::FormatCompressed, 8));
    Zel::Bitmap out;
    EXPECT_FALSE(compressed.Scale(2, 2, out));
    EXPECT_FALSE(Zel::Bitmap().Scale(2, 2, out));
}

}  // namespace

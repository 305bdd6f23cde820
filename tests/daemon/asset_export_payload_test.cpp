// Exported file payloads: the length prefix and an LZSS stream that gives back exactly the file, compressible or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "daemon/asset_export.h"
#include "foundation/streams/t_buffer.h"
#include "soup/binary_soup.h"
#include "soup/content_signature.h"
#include "zel/lzss_compress.h"
#include "soup/acs_raw_data.h"
#include "kuid/kuid.h"
#include "support/lzss_test_support.h"
#include "support/temp_folder.h"
#include "soup/soup_handle.h"

namespace {

namespace fs = std::filesystem;
using LZSSTest::Bytes;
using LZSSTest::Noise;

class ExportFolder : public KorvelTest::TempFolderTest {
protected:
    void Write(const std::string& name, const Bytes& bytes)
    {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(out.good());
    }

    const fs::path folder = folder_.Root();
    KorvelTest::TempFolder spool{"KadExportSpool"};
};

// Sizes around the point where random bytes stop fitting the export's
// block (the input plus 64 bytes) in their coded form and the coder falls
// back to the stored form.
TEST_F(ExportFolder, EveryPayloadDecodesToExactlyTheFile)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"empty.dat", {}},
        {"noise-100.jpg", Noise(100, 1)},
        {"noise-15000.jpg", Noise(15000, 2)},
        {"noise-16383.jpg", Noise(16383, 3)},
        {"noise-16384.jpg", Noise(16384, 4)},
        {"noise-40000.mp3", Noise(40000, 5)},
        {"noise-2000000.texture", Noise(2000000, 6)},
        {"zeros-40000.dat", Bytes(40000, 0)},
        {"text-1000000.txt", LZSSTest::SampleText(1000000)},
    };
    for (const Case& sample : cases)
        Write(sample.name, sample.bytes);

    SoupHandle config;
    config.SetNamedTag(Zel::PString("kind"), "scenery");
    SoupHandle entry;
    std::string error;
    ASSERT_TRUE(KADExportAssetFolder(folder.string(), config, KUID{424242, 17, 0}, entry, error)) << error;
    SoupHandle files = entry.GetNamedSoup(Zel::PString("files"));

    for (const Case& sample : cases) {
        SCOPED_TRACE(sample.name);
        RawDataRef block = files.GetNamedTagBlock(Zel::PString(sample.name));
        ASSERT_TRUE(block);
        const std::uint8_t* payload = block->Data();
        const std::size_t size = std::size_t(block->Size());
        ASSERT_GE(size, 5u);
        const std::uint32_t declared = std::uint32_t(payload[0]) | std::uint32_t(payload[1]) << 8 |
                                       std::uint32_t(payload[2]) << 16 | std::uint32_t(payload[3]) << 24;
        EXPECT_EQ(declared, sample.bytes.size());
        // Room for more than the file: stray bytes after the stream would
        // show as a longer output.
        Bytes out;
        ASSERT_TRUE(LZSSTest::Decompress(Bytes(payload + 4, payload + size), out, sample.bytes.size() + 4096));
        EXPECT_EQ(out.size(), sample.bytes.size());
        EXPECT_TRUE(out == sample.bytes);
        // A stored stream is the file after one zero byte, nothing more.
        if (payload[4] == 0) {
            EXPECT_EQ(size, 4 + 1 + sample.bytes.size());
        }
    }
}

// The entry as it was built whole in memory before the export streamed:
// each file read whole and coded into a block of its size plus 64 bytes,
// set into the soup, the soup written at once.
SoupHandle EntryBuiltWhole(const fs::path& folder, bool top)
{
    SoupHandle files;
    files.EnsureContainer();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const fs::path path = folder / name;
        if (fs::is_symlink(path))
            continue;
        if (fs::is_directory(path)) {
            SoupHandle sub = EntryBuiltWhole(path, false);
            files.SetNamedSoup(Zel::PString(name.c_str()), sub);
            continue;
        }
        if (!fs::is_regular_file(path) || (top && (name == "config.txt" || name == "config.chump")))
            continue;
        std::ifstream in(path, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Bytes out(bytes.size() + 64 + 4);
        for (int i = 0; i < 4; ++i)
            out[std::size_t(i)] = std::uint8_t(bytes.size() >> (8 * i));
        Zel::LZSSCompress coder;
        const std::size_t written =
            coder.CompressBlock(out.data() + 4, bytes.size() + 64, bytes.data(), bytes.size(), 5);
        files.SetNamedTagBlock(Zel::PString(name.c_str()), SoupTypeRaw,
                               ACSRawDataCore::Copy(out.data(), std::int32_t(written + 4)));
    }
    return files;
}

Bytes Streamed(const KADAssetExport& exported)
{
    Bytes bytes;
    EXPECT_TRUE(exported.Write([&](const std::uint8_t* data, std::size_t count) {
        bytes.insert(bytes.end(), data, data + count);
        return true;
    }));
    EXPECT_EQ(bytes.size(), exported.Size());
    return bytes;
}

TEST_F(ExportFolder, TheStreamedEntryIsByteForByteTheOneBuiltWhole)
{
    Write("noise.jpg", Noise(70000, 9));
    Write("zeros.dat", Bytes(300000, 0));
    Write("text.txt", LZSSTest::SampleText(200000));
    Write("tiny", Bytes{1, 2, 3});
    Write("config.txt", Bytes{'k', 'i', 'n', 'd', ' ', 'x'});
    fs::create_directories(folder / "sub" / "deeper");
    fs::create_directories(folder / "empty");
    Write("sub/config.txt", LZSSTest::SampleText(5000));
    Write("sub/deeper/noise.bin", Noise(20000, 10));
    fs::create_symlink(folder / "text.txt", folder / "link.txt");

    SoupHandle config;
    config.SetNamedTag(Zel::PString("kind"), "scenery");
    config.SetNamedTag(Zel::PString("dsid"), "stale");
    config.SetNamedTagInt(Zel::PString("korvel-build"), 33);
    const KUID id{424242, 17, 2};

    SoupHandle expected;
    expected.Copy(config);
    expected.SetNamedTagKUID(Zel::PString("kuid"), id);
    SoupHandle files = EntryBuiltWhole(folder, true);
    expected.SetNamedSoup(Zel::PString("files"), files);
    expected.SetNamedTag(Zel::PString("compression"), "LZSS");
    StoreAssetDsid(expected);
    TBuffer whole;
    WriteBinarySoup(whole, expected);

    // Exports reuse the coder and buffers the one before left, a larger one
    // (pieces of MBs) among them: what came before never shows.
    KorvelTest::TempFolder larger{"KadExportLarger"};
    {
        std::ofstream out(larger.Root() + "/big.texture", std::ios::binary);
        const Bytes big = Noise(5 << 20, 11);
        out.write(reinterpret_cast<const char*>(big.data()), std::streamsize(big.size()));
    }
    for (const char* before : {"nothing", "a larger asset"}) {
        SCOPED_TRACE(before);
        KADAssetExport exported;
        std::string error;
        ASSERT_TRUE(exported.Prepare(folder.string(), config, id, spool.Root(), error)) << error;
        const Bytes streamed = Streamed(exported);
        ASSERT_EQ(streamed.size(), std::size_t(whole.DataLength()));
        EXPECT_TRUE(std::equal(streamed.begin(), streamed.end(), whole.Data()));
        // The spool is unnamed: nothing is left behind in its folder.
        EXPECT_TRUE(fs::is_empty(spool.Root()));
        KADAssetExport large;
        ASSERT_TRUE(large.Prepare(larger.Root(), config, KUID{424242, 18, 0}, spool.Root(), error)) << error;
        EXPECT_GT(Streamed(large).size(), std::size_t(5 << 20));
    }
}

// Files beyond what a reply can carry are refused by their sizes, before
// any is read: a sparse file of 1.5 GB takes no time to refuse.
TEST_F(ExportFolder, FilesBeyondWhatAnEntryHoldsAreRefusedBeforeTheyAreRead)
{
    Write("small.txt", LZSSTest::SampleText(1000));
    {
        int fd = open((folder / "huge.texture").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(1536) << 20), 0);
        close(fd);
    }
    SoupHandle config;
    config.SetNamedTag(Zel::PString("kind"), "scenery");
    KADAssetExport exported;
    std::string error;
    EXPECT_FALSE(exported.Prepare(folder.string(), config, KUID{424242, 18, 0}, spool.Root(), error));
    EXPECT_NE(error.find("1610.6 MB"), std::string::npos) << error;
    EXPECT_NE(error.find("at most 1024 MiB"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(spool.Root()));
}

}  // namespace

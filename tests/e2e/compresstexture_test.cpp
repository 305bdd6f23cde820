// compresstexture end to end: real folders converted by the real utility, read back with texinfo.
#include "e2e/harness/e2e_harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/texture_e2e_support.h"
#include "support/dxt_decode.h"
#include "support/scratch_tmpfs.h"
#include "support/test_hooks_needed.h"
#include "support/test_images.h"
#include "zel/ascii.h"
#include "zel/texture_file.h"

namespace {

namespace fs = std::filesystem;
using TextureE2E::ExpectedTexInfo;
using TextureE2E::Rgba;
using TextureE2E::TexInfo;

// Fixture shared by the compresstexture tests. gtest builds a new fixture for each TEST_F, so
// every test starts from an installation of its own and nothing carries over between tests.
class CompressTexture : public ::testing::Test {
protected:
    // The path is relative to the installation root; test folders are spelt "UserData/local/Pack/"
    // and the like.
    void Write(const std::string& relative, const std::string& bytes) const { installation.WriteFile(relative, bytes); }

    // Converts the folder; the run must succeed without an error line.
    void ConvertCleanly(const std::string& folder) const
    {
        // Error lines in this utility's output begin with "- ", as the expected messages further
        // down show. A clean run is therefore exit status 0 with no "- " anywhere in standard
        // output; both streams are printed when it fails.
        E2E::RunResult run = installation.Run({"compresstexture", folder});
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(run.out.find("- "), std::string::npos) << run.out;
    }

    // Names below a folder that a conversion must never leave behind.
    std::vector<std::string> Leftovers(const std::string& relative) const
    {
        std::vector<std::string> found;
        // recursive_directory_iterator throws when the folder cannot be opened, so callers pass
        // only folders that exist. A name is caught by substring, so "bad.convert-tex.txt" and any
        // "*.part" file count at any depth.
        for (const auto& entry : fs::recursive_directory_iterator(installation.PathOf(relative))) {
            std::string name = entry.path().filename().string();
            if (name.find(".convert-tex") != std::string::npos || name.find(".part") != std::string::npos)
                found.push_back(name);
        }
        return found;
    }

    // Owned by the fixture, so every Run, Write and PathOf in one test works on the same root.
    E2E::Installation installation;
};

// One tree covers several source kinds. There is a plain BMP, a PNG with its own alpha, a BMP with
// a separate alpha PNG, a 30 x 30 BMP, upper-case and CRLF descriptions, and a long UTF-8 name.
// Each must come back from texinfo in the format listed.
TEST_F(CompressTexture, ConvertsAFolderTreeIntoTexturesTexinfoReadsBack)
{
    const std::string pack = "UserData/local/Pack/";
    Write(pack + "wood.bmp", TestImages::Bmp24(256, 128));
    Write(pack + "wood.texture.txt", "Primary=wood.bmp\n");
    Write(pack + "Sub/Leaf.png", TestImages::Png(128, 128, Rgba(128, 128, 2)));
    // The description is named in capitals, so its texture is expected as "Sub/LEAF.TEXTURE": the
    // output keeps the description's spelling.
    Write(pack + "Sub/LEAF.TEXTURE.TXT", "Primary=Leaf.png\n");
    Write(pack + "Sub/Deep/fence.bmp", TestImages::Bmp24(64, 128));
    Write(pack + "Sub/Deep/fence_a.png", TestImages::Png(64, 128, Rgba(64, 128, 3)));
    // CRLF line ends must parse the same as the LF ends used elsewhere.
    Write(pack + "Sub/Deep/fence.texture.txt", "Primary=fence.bmp\r\nAlpha=fence_a.png\r\n");
    Write(pack + "Sub/odd.bmp", TestImages::Bmp24(30, 30));
    Write(pack + "Sub/odd.texture.txt", "Primary=odd.bmp\n");
    // The name is 23 visible characters, several of them two-byte UTF-8, followed by 150 'x'. That
    // checks that long names with spaces and non-ASCII letters survive conversion.
    const std::string longName = "Brücke über die Straße " + std::string(150, 'x');
    Write(pack + longName + ".bmp", TestImages::Bmp24(128, 128));
    Write(pack + longName + ".texture.txt", "Primary=" + longName + ".bmp\nMipFilter=none\n");

    // Absolute, then relative to the program folder (a second conversion replaces the first).
    for (const std::string& folder : {installation.PathOf(pack), std::string("../") + pack}) {
        SCOPED_TRACE(folder);
        ConvertCleanly(folder);

        EXPECT_EQ(TexInfo(installation, pack + "wood.texture"),
                  ExpectedTexInfo(pack + "wood.texture", installation, "DXT1", 10, 256, 128));
        EXPECT_EQ(TexInfo(installation, pack + "Sub/LEAF.TEXTURE"),
                  ExpectedTexInfo(pack + "Sub/LEAF.TEXTURE", installation, "DXT5", 12, 128, 128));
        EXPECT_EQ(TexInfo(installation, pack + "Sub/Deep/fence.texture"),
                  ExpectedTexInfo(pack + "Sub/Deep/fence.texture", installation, "DXT1a", 10, 64, 128));
        EXPECT_EQ(TexInfo(installation, pack + "Sub/odd.texture"),
                  ExpectedTexInfo(pack + "Sub/odd.texture", installation, "uncompressed XRGB", 3, 30, 30));
        EXPECT_EQ(TexInfo(installation, pack + longName + ".texture"),
                  ExpectedTexInfo(pack + longName + ".texture", installation, "DXT1", 10, 128, 128, false));
        // The description itself must stay in place after its texture is written.
        EXPECT_TRUE(installation.Exists(pack + "Sub/LEAF.TEXTURE.TXT"));
        EXPECT_EQ(Leftovers(pack), std::vector<std::string>());
    }

    // Level 0 decodes close to the source image.
    Zel::TextureFileContents contents;
    std::string error;
    // ASSERT rather than EXPECT, because mips[0] below would be read from empty contents if the
    // file could not be parsed.
    ASSERT_TRUE(Zel::ReadTextureFile(installation.PathOf(pack + "Sub/LEAF.TEXTURE").c_str(), contents, error));
    // Level 0 is decoded as DXT5 at 128 x 128. It is compared with a freshly generated copy of the
    // same source image; an RMS error under 4.0 counts as close.
    std::vector<uint8_t> decoded = TestDxt::Decode(TestDxt::DXT5, contents.mips[0].bytes, 128, 128);
    EXPECT_LT(TestDxt::RmsError(decoded, Rgba(128, 128, 2)), 4.0);
}

// The texture is written under the description's own name: a file whose
// name differs only in letter case is another file, and stays as it was.
TEST_F(CompressTexture, AnOutputNeverReplacesAFileOfAnotherSpelling)
{
    const std::string pack = "UserData/local/Pack/";
    Write(pack + "wood.bmp", TestImages::Bmp24(256, 128));
    Write(pack + "wood.texture.txt", "Primary=wood.bmp\n");
    // A case-sensitive file system lets "WOOD.texture" and "wood.texture" exist side by side. The
    // content "theirs" proves the first was never opened for writing.
    Write(pack + "WOOD.texture", "theirs");
    ConvertCleanly(installation.PathOf(pack));
    EXPECT_EQ(installation.ReadFile(pack + "WOOD.texture"), "theirs");
    EXPECT_EQ(TexInfo(installation, pack + "wood.texture"),
              ExpectedTexInfo(pack + "wood.texture", installation, "DXT1", 10, 256, 128));
}

// A folder directly in UserData is no store of its own; its name may even
// be one the installation root holds ("data"), which must stay untouched.
TEST_F(CompressTexture, AFolderDirectlyInUserDataIsConvertedInPlace)
{
    Write("data/tex128.texture.txt", "untouched");
    // This covers a plain name, one with a space and mixed case, and "data", which matches a root
    // folder's name. Each must be converted only where it is.
    for (const std::string folder : {"UserData/mytex/", "UserData/Mixed Case/", "UserData/data/"}) {
        SCOPED_TRACE(folder);
        Write(folder + "tex128.tga", TestImages::Tga(128, 128));
        Write(folder + "tex128.texture.txt", "Primary=tex128.tga\n");
        Write(folder + "Sub/leaf.bmp", TestImages::Bmp24(64, 64));
        Write(folder + "Sub/leaf.texture.txt", "Primary=leaf.bmp\n");
        ConvertCleanly(installation.PathOf(folder));
        EXPECT_EQ(TexInfo(installation, folder + "tex128.texture"),
                  ExpectedTexInfo(folder + "tex128.texture", installation, "DXT1", 10, 128, 128));
        EXPECT_EQ(TexInfo(installation, folder + "Sub/leaf.texture"),
                  ExpectedTexInfo(folder + "Sub/leaf.texture", installation, "uncompressed XRGB", 3, 64, 64));
        // The description must be byte-for-byte as written after a successful conversion.
        EXPECT_EQ(installation.ReadFile(folder + "tex128.texture.txt"), "Primary=tex128.tga\n");
        EXPECT_EQ(Leftovers(folder), std::vector<std::string>());
    }
    EXPECT_EQ(installation.ReadFile("data/tex128.texture.txt"), "untouched");
    EXPECT_FALSE(installation.Exists("data/tex128.texture"));
}

TEST_F(CompressTexture, BadInputsReportTheirLineAndLeaveTheSourcesAsTheyWere)
{
    struct Case {
        const char* name;
        std::string description;  // of Pack/bad.texture.txt
        std::function<void()> setUp;
        std::string environment;
        std::vector<std::string> lines;
        bool goodConverted;
    };
    // These are the first 100 bytes of a 64 x 64 BMP: the header is there, the pixels are cut off.
    std::string truncated = TestImages::Bmp24(64, 64).substr(0, 100);
    std::string zeroSized = TestImages::Bmp24(4, 4);
    // In a BMP header the width is stored at byte 18 and the height at byte 22. Zeroing the low
    // two bytes of each turns this 4 x 4 image into 0 x 0.
    zeroSized[18] = zeroSized[19] = zeroSized[22] = zeroSized[23] = 0;
    // Paths below the store are as the command line gave them; a description
    // is named as the user knows it, with what it could not read.
    const auto loadError = [](const std::string& reason) {
        // An empty reason drops the ": reason" part. For example, loadError("") gives "- <NULL> :
        // Unable to load the texture 'Pack/bad.texture.txt' in 'local'."
        return "- <NULL> : Unable to load the texture 'Pack/bad.texture.txt' in 'local'" +
               (reason.empty() ? std::string() : ": " + reason) + ".";
    };
    const std::string writeError = "- <NULL> : Unable to write output file 'Pack/bad.texture'";
    // goodConverted is false only in the three library cases, where the library misbehaves for
    // good.bmp as well. In the "not ANSI text" case, the explicit length 18 keeps the embedded NUL
    // bytes of the UTF-16 text after its FF FE byte order mark.
    const Case cases[] = {
        {"missing image", "Primary=gone.bmp\n", nullptr, "", {loadError("the image 'gone.bmp' cannot be read")}, true},
        {"corrupt image",
         "Primary=cut.bmp\n",
         [&] { Write("UserData/local/Pack/cut.bmp", truncated); },
         "",
         {loadError("the image 'cut.bmp' cannot be read")},
         true},
        {"0 x 0 image",
         "Primary=zero.bmp\n",
         [&] { Write("UserData/local/Pack/zero.bmp", zeroSized); },
         "",
         {loadError("the image 'zero.bmp' cannot be read")},
         true},
        {"not ANSI text", std::string("\xFF\xFEP\0r\0i\0m\0a\0r\0y\0=\0", 18), nullptr, "", {loadError("")}, true},
        {"temporary name taken",
         "Primary=good.bmp\n",
         [&] { Write("UserData/local/Pack/bad.convert-tex.txt", "stale"); },
         "",
         {"- <NULL> : Unable to rename file 'Pack/bad.texture.txt' in subst 'local'"},
         true},
        {"library fails",
         "Primary=good.bmp\n",
         nullptr,
         "KORVEL_TEST_NVTT=fail",
         {writeError, "; <NULL> : Invalid input"},
         false},
        {"library throws",
         "Primary=good.bmp\n",
         nullptr,
         "KORVEL_TEST_NVTT=throw",
         {writeError, "; <NULL> : Assertion failed"},
         false},
        {"library overflows",
         "Primary=good.bmp\n",
         nullptr,
         "KORVEL_TEST_NVTT=overflow",
         {writeError, "; <NULL> : Texture compression wrote more than the image size it announced."},
         false},
    };
    // This collects the names of the cases skipped for want of test hooks, so that one skip
    // message after the loop can list them all.
    std::string hookedCases;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A library that misbehaves on purpose exists only where the test
        // hooks are built; the other cases still run.
        if (!c.environment.empty() && !KorvelTest::TestHooksBuilt) {
            hookedCases += std::string(hookedCases.empty() ? "" : ", ") + c.name;
            continue;
        }
        // The whole Pack folder is removed first, so no output or stale file from the previous
        // case is there.
        installation.Remove("UserData/local/Pack");
        Write("UserData/local/Pack/good.bmp", TestImages::Bmp24(128, 128));
        Write("UserData/local/Pack/good.texture.txt", "Primary=good.bmp\n");
        Write("UserData/local/Pack/bad.texture.txt", c.description);
        // An earlier conversion's output must not survive a failed one.
        Write("UserData/local/Pack/bad.texture", "old output");
        // setUp runs after the common files are written. This lets a case overwrite them or add
        // the file that blocks the conversion.
        if (c.setUp)
            c.setUp();
        E2E::RunOptions options;
        if (!c.environment.empty())
            options.environment.push_back(c.environment);
        // Every case must end with exit status 255.
        E2E::RunResult run = installation.Run({"compresstexture", installation.PathOf("UserData/local/Pack")}, options);
        EXPECT_EQ(run.exitStatus, 255) << run.out << run.err;
        for (const std::string& line : c.lines)
            EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << run.out;
        // The stale "old output" written above must be gone, not kept.
        EXPECT_FALSE(installation.Exists("UserData/local/Pack/bad.texture"));
        // After a failure the description must stay as it was written.
        EXPECT_EQ(installation.ReadFile("UserData/local/Pack/bad.texture.txt"), c.description);
        EXPECT_EQ(installation.Exists("UserData/local/Pack/good.texture"), c.goodConverted);
        EXPECT_TRUE(installation.Exists("UserData/local/Pack/good.texture.txt"));
    }
    if (!hookedCases.empty())
        GTEST_SKIP() << "the cases " << hookedCases << " were not run: " << KorvelTest::NoTestHooks;
}

// Makes a chain of folders below base whose deepest path is longer than the
// system allows to open, working from descriptors so that making it never
// needs the long path itself. Returns the shallow part's relative path.
std::string MakeTooDeepFolder(const std::string& base)
{
    // Twenty-two levels of 200-byte names add 22 × (200 + 1) = 4422 bytes below base. That is
    // longer than the 4096-byte path limit on Linux.
    const std::string part(200, 'd');
    // If any open fails, fd is negative and the loop stops; the chain is then only as deep as it
    // got.
    int fd = open(base.c_str(), O_DIRECTORY | O_RDONLY);
    for (int depth = 0; depth < 22 && fd >= 0; ++depth) {
        mkdirat(fd, part.c_str(), 0755);
        int next = openat(fd, part.c_str(), O_DIRECTORY | O_RDONLY);
        // The parent is closed once the child is open, so at most two descriptors are held at
        // once.
        close(fd);
        fd = next;
    }
    if (fd >= 0)
        close(fd);
    return part;
}

TEST_F(CompressTexture, FoldersAndPathsItCannotUseAreReportedAndTheRestConverted)
{
    const std::string pack = "UserData/local/Pack/";
    Write(pack + "good.bmp", TestImages::Bmp24(128, 128));
    Write(pack + "good.texture.txt", "Primary=good.bmp\n");
    MakeTooDeepFolder(installation.PathOf(pack));
    E2E::RunResult run = installation.Run({"compresstexture", installation.PathOf(pack)});
    EXPECT_EQ(run.exitStatus, 255) << run.out;
    // The path is shown as the command line spelt it.
    EXPECT_NE(run.out.find("- <NULL> : Unable to search path: '" + installation.PathOf(pack)), std::string::npos)
        << run.out;
    EXPECT_TRUE(installation.Exists(pack + "good.texture"));

    // Outside the installation: no folder name can be found for it.
    const std::string outside = installation.PathOf("Elsewhere");
    Write("Elsewhere/a.bmp", TestImages::Bmp24(8, 8));
    Write("Elsewhere/a.texture.txt", "Primary=a.bmp\n");
    run = installation.Run({"compresstexture", outside});
    EXPECT_EQ(run.exitStatus, 255) << run.out;
    // An exact comparison: the refusal and the summary line must be the only output, with nothing
    // converted first.
    EXPECT_EQ(run.out, "- <NULL> : Unable to convert the textures of '" + outside +
                           "': the folder must lie inside the installation's UserData folder '" +
                           installation.PathOf("UserData") + "', its builtin folder '" +
                           installation.PathOf("builtin") + "', or its base or data folder ('" +
                           installation.PathOf("base") + "', '" + installation.PathOf("data") +
                           "').\nOK (1 Errors, 0 Warnings)\n");
    EXPECT_TRUE(installation.Exists("Elsewhere/a.texture.txt"));
    EXPECT_FALSE(installation.Exists("Elsewhere/a.texture"));

    // A tree without texture sources, and a folder that is not there.
    Write("UserData/local/Plain/readme.txt", "nothing to convert");
    // A tree holding no description is no error: exit status 0 and no "- " line.
    run = installation.Run({"compresstexture", installation.PathOf("UserData/local/Plain")});
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(run.out.find("- "), std::string::npos) << run.out;
    // A folder that does not exist fails the search, just like the deep chain above.
    run = installation.Run({"compresstexture", installation.PathOf("UserData/local/Absent")});
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_NE(run.out.find("- <NULL> : Unable to search path: '"), std::string::npos) << run.out;
}

// Besides UserData, the builtin folders and the base and data folders of
// the installation hold sources that convert.
TEST_F(CompressTexture, FoldersOfBuiltinBaseAndDataConvertToo)
{
    for (const std::string folder : {"builtin/Pack/", "base/Pack/", "data/Pack/"}) {
        SCOPED_TRACE(folder);
        Write(folder + "good.bmp", TestImages::Bmp24(64, 64));
        Write(folder + "good.texture.txt", "Primary=good.bmp\n");
        // The absolute path is passed, just as for UserData folders.
        E2E::RunResult run = installation.Run({"compresstexture", installation.PathOf(folder)});
        EXPECT_EQ(run.exitStatus, 0) << run.out;
        EXPECT_TRUE(installation.Exists(folder + "good.texture")) << run.out;
    }
}

TEST_F(CompressTexture, FullDiskLeavesNoTextureAndSaysWhy)
{
    // The asset folder is a small file system of its own: the sources fit,
    // the texture does not.
    KorvelTest::ScratchTmpfs disk(installation.PathOf("UserData/local/Full"), 48 << 10);
    // Without a mount there is no way to fill the disk, so the test is skipped with the reason the
    // scratch file system gives.
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason();
    Write("UserData/local/Full/big.png", TestImages::Png(512, 512, Rgba(512, 512, 0)));
    Write("UserData/local/Full/big.texture.txt", "Primary=big.png\n");
    E2E::RunResult run = installation.Run({"compresstexture", installation.PathOf("UserData/local/Full")});
    EXPECT_EQ(run.exitStatus, 255) << run.out;
    // There are two lines: the general write failure, then a "; " detail line ending in the
    // system's text for a full device.
    EXPECT_NE(run.out.find("- <NULL> : Unable to write output file 'Full/big.texture'\n; <NULL> : Unable to write "
                           "'Full/big.texture': No space left on device\n"),
              std::string::npos)
        << run.out;
    // A failed write must leave neither a partial file nor a temporary name behind.
    EXPECT_EQ(Leftovers("UserData/local/Full"), std::vector<std::string>());
    EXPECT_FALSE(installation.Exists("UserData/local/Full/big.texture"));
    EXPECT_TRUE(installation.Exists("UserData/local/Full/big.texture.txt"));
}

TEST_F(CompressTexture, TexinfoReportsFilesItCannotReadAndItsUsage)
{
    // The file starts with "JIRF" but is far shorter than what it declares, so texinfo rejects it
    // on size rather than on the magic.
    Write("junk.texture", "JIRF but nothing more");
    Write("empty.texture", "");
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string out;
    };
    const Case cases[] = {
        {{}, 2, ""},
        {{installation.PathOf("absent.texture")},
         1,
         "error cannot open '" + installation.PathOf("absent.texture") + "'\n"},
        {{installation.PathOf("junk.texture")}, 1, "error the content size does not match the file\n"},
        {{installation.PathOf("empty.texture")}, 1, "error not a JIRF file\n"},
    };
    for (const Case& c : cases) {
        // texinfo is started directly by its built path, without the installation's utility.
        E2E::RunResult run = E2E::RunProcess(KORVEL_TEXINFO, c.arguments);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out;
        EXPECT_EQ(run.out, c.out);
        // Only the no-argument case is expected to write to standard error, where the usage line
        // goes.
        if (c.exitStatus == 2) {
            EXPECT_EQ(run.err, "usage: texinfo FILE.texture\n");
        }
    }
}

}  // namespace

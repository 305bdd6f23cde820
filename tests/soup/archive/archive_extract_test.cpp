// Extracting archive files: the name tests, what gets written where, compressed payloads, links and failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "archive_test_support.h"
#include "support/lzss_test_support.h"
#include "soup/archive_extract.h"
#include "support/scratch_tmpfs.h"

using namespace ArchiveTest;

namespace {

// Tests of the content-name checks and of the two extractors, ExtractArchiveFiles for a whole tree
// and WriteContentFile for one file. Each case builds an in-memory soup with SetFile and
// SetNamedSoup, extracts it into its own TemporaryFolder, and then reads back the tree with
// ListTree and ReadBytes. The cases cover which entries are written, how "LZSS" payloads decode,
// which error text is set, and the SkippedContentEntry list, which is in archive order. They also
// cover links, disk limits, the caller's callback, and an archive file that changes on disk after
// it was loaded. No state is shared between tests.
const Zel::PString kNone;
// The compression name that asks for decoding; the "lzss" case in WriteContentFileCompressionTexts
// shows the match is exact, because lower case is refused as unknown.
const Zel::PString kLZSS("LZSS");

}  // namespace

// A valid name uses only ASCII letters, digits and " $&'()+,-._~", does not begin with a blank,
// '.' or '~', and does not end with a blank. So separators, a drive colon, a tab, UTF-8 bytes and
// '*' all fail, and so does the empty name.
TEST(ArchiveNames, ContentNames)
{
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"readme.txt", true},  {"Mesh (2).pm", true}, {"a$&'()+,-._~b", true},    {"x", true},
        {"", false},           {" lead.txt", false},  {"trail.txt ", false},      {".hidden", false},
        {"~backup", false},    {"..", false},         {"a/b.txt", false},         {"a\\b.txt", false},
        {"c:evil.txt", false}, {"tab\there", false},  {"caf\xc3\xa9.txt", false}, {"star*.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidContentName(c.name), c.valid) << c.name;
    // A null pointer is answered false like any bad name, so callers need no separate null check.
    EXPECT_FALSE(IsValidContentName(nullptr));
}

// Only the extension of the last path component counts, compared without regard to case.
// "dir.exe/d.gse" passes and "dir.txt/noext" fails, "a.txt.bak" is judged by ".bak", and "a." has
// an empty extension and fails.
TEST(ArchiveNames, FileTypes)
{
    for (const char* allowed : {"a.txt", "b.TGA", "c.texture", "dir.exe/d.gse", "x.y.SRT", "m.jpeg"})
        EXPECT_TRUE(IsAllowedContentFileType(allowed)) << allowed;
    for (const char* refused : {"setup.exe", "noext", "dir.txt/noext", "lib.so", "a.txt.bak", "a.", ""})
        EXPECT_FALSE(IsAllowedContentFileType(refused)) << refused;
}

// Absolute paths with either separator fail, and so do leading "." or ".." components, a ".."
// between components, "..." components and empty components from doubled or mixed separators. The
// empty path counts as safe.
TEST(ArchiveNames, SafeRelativePaths)
{
    struct Case {
        const char* path;
        bool safe;
    };
    const Case cases[] = {
        {"a/b/c.txt", true}, {"a\\b\\", true}, {"a/..", true},     {"a..b/c", true},  {"", true},
        {"/etc/", false},    {"\\x\\", false}, {"../x", false},    {"a/../b", false}, {"a//b", false},
        {"a\\..\\b", false}, {"./a", false},   {"a/.../b", false}, {"a\\/b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeRelativePath(c.path), c.safe) << c.path;
}

// Each refused file shows one rule: a disallowed type, a leading '.', a trailing blank, and a
// backslash or slash in the name. The folder named ".." is never entered, so escape.txt appears
// nowhere. The empty folder "empty folder" is still created.
TEST(ArchiveExtract, WritesOnlyValidNamesOfAllowedTypes)
{
    TemporaryFolder folder;
    SoupHandle files;
    SetFile(files, "readme.txt", "read me");
    SetFile(files, "setup.exe", "MZ");
    SetFile(files, ".profile.txt", "hidden");
    SetFile(files, "trailing.txt ", "blank");
    SetFile(files, "..\\up.txt", "up");
    SetFile(files, "/etc/abs.txt", "abs");
    SoupHandle parent;
    SetFile(parent, "escape.txt", "escaped");
    files.SetNamedSoup(Name(".."), parent);
    SoupHandle art;
    SetFile(art, "wood.tga", "pixels");
    SoupHandle empty;
    art.SetNamedSoup(Name("empty folder"), empty);
    files.SetNamedSoup(Name("Art"), art);

    Zel::PString error;
    // The destination "asset" does not exist beforehand; the extraction creates it.
    ExtractArchiveFiles(error, files, kNone, (folder / "asset").c_str(), kNone);
    // Entries that are left out are not errors, so the error text stays empty.
    EXPECT_STREQ(error.c_str(), "");
    // ListTree gives folders as well as files, as relative paths, which is how the empty folder
    // shows up here.
    EXPECT_EQ(ListTree(folder.Root()), (std::vector<std::string>{"asset", "asset/Art", "asset/Art/empty folder",
                                                                 "asset/Art/wood.tga", "asset/readme.txt"}));
    EXPECT_EQ(ReadBytes(folder / "asset/readme.txt"), "read me");
    EXPECT_EQ(ReadBytes(folder / "asset/Art/wood.tga"), "pixels");
}

// A named tag holding text instead of file bytes sets the error, but the walk goes on and writes
// the file after it.
TEST(ArchiveExtract, OtherTagTypesAreReportedAndTheWalkGoesOn)
{
    TemporaryFolder folder;
    SoupHandle files;
    files.SetNamedTag(Name("notes.txt"), "a text tag, not file bytes");
    SetFile(files, "kept.txt", "kept");
    Zel::PString error;
    ExtractArchiveFiles(error, files, kNone, folder.Root().c_str(), kNone);
    EXPECT_STREQ(error.c_str(), "Unknown data type encountered. Content package may be damaged");
    EXPECT_EQ(ReadBytes(folder / "kept.txt"), "kept");
    EXPECT_FALSE(Exists(folder / "notes.txt"));
}

TEST(ArchiveExtract, CompressedPayloads)
{
    TemporaryFolder folder;
    const std::string text(5000, 'k');
    SoupHandle files;
    // Level 5 and level 9 streams of 5000 repeated bytes are decoded with kLZSS below.
    SetFile(files, "flag.txt", Compressed(text, 5));
    SetFile(files, "huff.txt", Compressed(text + "tail", 9));
    SetFile(files, "stored.txt", Compressed("tiny", 5));
    SoupHandle sub;
    // Three bytes are too short to be an LZSS payload, as the "three.txt" case of the next test
    // also shows.
    SetFile(sub, "bad.txt", "abc");
    // The first 12 bytes of a valid stream, so decoding runs out of input.
    SetFile(sub, "cut.txt", Compressed(text + "xyz", 9).substr(0, 12));
    files.SetNamedSoup(Name("sub"), sub);
    // Added after the failing folder, to show that the walk still writes later files after a
    // decode error.
    SetFile(files, "after.txt", Compressed("after the errors", 1));

    Zel::PString error;
    ExtractArchiveFiles(error, files, kNone, folder.Root().c_str(), kLZSS);
    // Both failures in "sub" set the same text, so one message stands for them.
    EXPECT_STREQ(error.c_str(), "Failed to decompress data. Content package may be damaged");
    EXPECT_EQ(ReadBytes(folder / "flag.txt"), text);
    EXPECT_EQ(ReadBytes(folder / "huff.txt"), text + "tail");
    EXPECT_EQ(ReadBytes(folder / "stored.txt"), "tiny");
    EXPECT_EQ(ReadBytes(folder / "after.txt"), "after the errors");
    // Failed files leave nothing behind, not even a partial or staging file.
    EXPECT_EQ(ListTree(folder / "sub"), std::vector<std::string>{});
}

TEST(ArchiveExtract, WriteContentFileCompressionTexts)
{
    TemporaryFolder folder;
    struct Case {
        const char* name;
        std::string block;
        const char* compression;
        const char* error;
        bool written;
    };
    // An empty compression name writes the bytes as they are. Any name other than exact "LZSS" is
    // unknown. LZSS payloads of 0, 3 or 4 bytes fail to decode, and no failed case leaves a file.
    const Case cases[] = {
        {"plain.txt", "bytes", "", "", true},
        {"empty.txt", "", "", "", true},
        {"lower.txt", Compressed("abcdefgh", 5), "lzss",
         "Unknown compression type encountered. Content package may be damaged", false},
        {"zip.txt", "xx", "ZIP", "Unknown compression type encountered. Content package may be damaged", false},
        {"three.txt", "abc", "LZSS", "Failed to decompress data. Content package may be damaged", false},
        {"four.txt", "abcd", "LZSS", "Failed to decompress data. Content package may be damaged", false},
        {"missing.txt", "", "LZSS", "Failed to decompress data. Content package may be damaged", false},
    };
    for (const Case& c : cases) {
        Zel::PString error;
        // An empty case string stands for a default RawDataRef, a missing block, and not for a
        // block of zero bytes.
        const RawDataRef block = c.block.empty() ? RawDataRef() : Block(c.block);
        WriteContentFile(error, block, kNone, (folder / c.name).c_str(), Zel::PString(c.compression));
        EXPECT_STREQ(error.c_str(), c.error) << c.name;
        EXPECT_EQ(Exists(folder / c.name), c.written) << c.name;
    }
    EXPECT_EQ(ReadBytes(folder / "plain.txt"), "bytes");
    EXPECT_EQ(ReadBytes(folder / "empty.txt"), "");
    Zel::PString error;
    // The one-file writer does not create missing parent folders; the open fails and gives the
    // disk-write error.
    WriteContentFile(error, Block("x"), kNone, (folder / "no-such-folder/file.txt").c_str(), kNone);
    EXPECT_STREQ(error.c_str(), "Unable to write content files to disk");
}

TEST(ArchiveExtract, FailedRewriteKeepsTheOldFile)
{
    TemporaryFolder folder;
    Zel::PString error;
    WriteContentFile(error, Block("old"), kNone, (folder / "keep.txt").c_str(), kNone);
    // The same path again, now with a payload too short to decode, so the rewrite fails after
    // "old" is already on disk.
    WriteContentFile(error, Block("abc"), kNone, (folder / "keep.txt").c_str(), kLZSS);
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_EQ(ReadBytes(folder / "keep.txt"), "old");
    // Only keep.txt remains, so the failed rewrite left no staging file beside it.
    EXPECT_EQ(ListTree(folder.Root()), std::vector<std::string>{"keep.txt"});
}

TEST(ArchiveExtract, NeverFollowsSymbolicLinks)
{
    TemporaryFolder folder;
    TemporaryFolder outside;
    const std::string destination = folder / "asset";
    // The destination is made by hand so that links can be planted in it before the extraction
    // runs.
    ASSERT_EQ(mkdir(destination.c_str(), 0777), 0);
    // "linked" is a link to a folder outside the destination, placed where the archive has a
    // sub-folder of that name.
    ASSERT_EQ(symlink(outside.Root().c_str(), (destination + "/linked").c_str()), 0);
    const std::string victim = outside / "victim.txt";
    FILE* file = fopen(victim.c_str(), "wb");
    fputs("untouched", file);
    fclose(file);
    // "file.txt" is a link to a file outside, placed where the archive has a file of that name.
    ASSERT_EQ(symlink(victim.c_str(), (destination + "/file.txt").c_str()), 0);

    SoupHandle files;
    SoupHandle linked;
    SetFile(linked, "planted.txt", "planted");
    SoupHandle deeper;
    SetFile(deeper, "deep.txt", "deep");
    linked.SetNamedSoup(Name("deeper"), deeper);
    files.SetNamedSoup(Name("linked"), linked);
    SetFile(files, "file.txt", "replaced the link");

    Zel::PString error;
    ExtractArchiveFiles(error, files, kNone, destination.c_str(), kNone);
    // Entering the linked folder is refused with the disk-write error, but the walk still writes
    // "file.txt".
    EXPECT_STREQ(error.c_str(), "Unable to write content files to disk");
    // Neither planted.txt nor deeper/deep.txt lands in the outside folder.
    EXPECT_EQ(ListTree(outside.Root()), std::vector<std::string>{"victim.txt"});
    EXPECT_EQ(ReadBytes(victim), "untouched");
    // The link named like a file was replaced by the file, not written through.
    EXPECT_EQ(ReadBytes(destination + "/file.txt"), "replaced the link");
}

// The store takes names that differ only in letter case as one: of such
// entries of one folder, the first keeps its name and its content,
// whichever spelling comes first, and each later one is left out and told;
// a later folder is merged into the earlier one by the same rule, so its
// files that collide with nothing are written there.
TEST(ArchiveExtract, OfNamesDifferingOnlyInCaseTheFirstIsWrittenWhole)
{
    // Builds the expected pair of a skipped path and the reason that names the earlier spelling it
    // collided with.
    const auto twin = [](const char* path, const char* earlier) {
        return std::make_pair(std::string(path), ContentTwinSkipReason(earlier));
    };
    struct Case {
        const char* first;
        const char* second;
        const char* folder;
    };
    // The two rows swap which spelling comes first. In each row the folder name collides with the
    // first file and not with an exact spelling.
    for (const Case& c :
         {Case{"Readme.txt", "README.TXT", "readme.TXT"}, Case{"readme.txt", "Readme.txt", "README.TXT"}}) {
        SCOPED_TRACE(c.first);
        TemporaryFolder folder;
        SoupHandle files;
        SetFile(files, c.first, "first");
        SetFile(files, c.second, "second");
        SoupHandle art;
        SetFile(art, "Wood.tga", "first wood");
        SetFile(art, "wood.tga", "second wood");
        SetFile(art, "bark.tga", "first bark");
        files.SetNamedSoup(Name("Art"), art);
        SoupHandle otherArt;
        SetFile(otherArt, "bark.tga", "second bark");
        SetFile(otherArt, "leaf.tga", "only in the second folder");
        SoupHandle deeper;
        SetFile(deeper, "vein.tga", "deeper in the second folder");
        otherArt.SetNamedSoup(Name("Detail"), deeper);
        // "art" follows "Art" in the same folder, so its files are merged into Art. bark.tga
        // collides there and is left out, while leaf.tga and Detail/vein.tga are written into Art.
        files.SetNamedSoup(Name("art"), otherArt);
        // A folder spelt like a file before it.
        SoupHandle folderLikeFile;
        SetFile(folderLikeFile, "inner.txt", "inside");
        files.SetNamedSoup(Name(c.folder), folderLikeFile);

        Zel::PString error;
        std::vector<SkippedContentEntry> skipped;
        // The arguments after the compression are the list of entries left out and told, and later
        // in this file the bytes kept free, a callback and the config name.
        ExtractArchiveFiles(error, files, kNone, folder.Root().c_str(), kNone, &skipped);
        EXPECT_STREQ(error.c_str(), "");
        // Nothing is made under the lower-case "art", and the folder named like the first file is
        // not created at all.
        EXPECT_EQ(ListTree(folder.Root()),
                  (std::vector<std::string>{"Art", "Art/Detail", "Art/Detail/vein.tga", "Art/Wood.tga", "Art/bark.tga",
                                            "Art/leaf.tga", std::string(c.first)}));
        EXPECT_EQ(ReadBytes(folder / c.first), "first");
        EXPECT_EQ(ReadBytes(folder / "Art/Wood.tga"), "first wood");
        EXPECT_EQ(ReadBytes(folder / "Art/bark.tga"), "first bark");
        EXPECT_EQ(ReadBytes(folder / "Art/leaf.tga"), "only in the second folder");
        std::vector<std::pair<std::string, std::string>> got;
        for (const SkippedContentEntry& entry : skipped)
            got.emplace_back(entry.path, entry.into.empty() ? entry.reason : "into " + entry.into);
        // The order is the walk's: depth first in archive order. Art's wood.tga comes before the
        // "art" merge, and the merged file keeps its archive spelling "art/bark.tga".
        EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{twin(c.second, c.first),
                                                                         twin("Art/wood.tga", "Art/Wood.tga"),
                                                                         {"art", "into Art"},
                                                                         twin("art/bark.tga", "Art/bark.tga"),
                                                                         twin(c.folder, c.first)}));
    }
    // An entry built with just a path and a reason renders as the "was not installed" sentence.
    const SkippedContentEntry left{"art/bark.tga", ContentTwinSkipReason("Art/bark.tga")};
    EXPECT_EQ(SkippedContentLine(left), "\"art/bark.tga\" was not installed: it differs only in letter case from "
                                        "\"Art/bark.tga\" before it, and the store takes such names as one.");
    // An entry with an empty reason and an `into` target renders as the merge sentence instead.
    const SkippedContentEntry merged{"art", "", true, "Art"};
    EXPECT_EQ(SkippedContentLine(merged), "The files of \"art\" were installed into \"Art\": the names differ only "
                                          "in letter case, and the store takes such names as one.");
}

// At the top of an asset the store takes "config.txt" and "config.chump"
// for its config, whichever of them the install writes: an entry of either
// name, in any spelling, is left out and told, and so is a second entry of
// one exact name (a lookup by name finds the first only).
TEST(ArchiveExtract, EntriesNamedLikeTheConfigOrTwiceAreToldAsLeftOut)
{
    // The loop runs once for each config name the install may write. Both runs expect the same
    // entries left out, and only the reason text names the one written.
    for (const char* written : {"config.txt", "config.chump"}) {
        SCOPED_TRACE(written);
        TemporaryFolder folder;
        SoupHandle files;
        for (const char* name : {"config.txt", "Config.Txt", "config.chump", "CONFIG.CHUMP", "readme.txt"})
            SetFile(files, name, std::string("file ") + name);
        // AddNamedTag adds a second entry of an existing name. It is left out as a duplicate, and
        // the first readme.txt keeps its content.
        files.AddNamedTag(Name("readme.txt"), "second of one name");
        SoupHandle sub;
        // The config rule holds only at the top of an asset, so this config.txt inside "sub" is
        // written.
        SetFile(sub, "config.txt", "not at the top");
        files.SetNamedSoup(Name("sub"), sub);
        SoupHandle secondSub;
        SetFile(secondSub, "second.txt", "in the second folder of one name");
        // A second folder named "sub" is left out whole, so second.txt is never written.
        files.AddNamedSoup(Name("sub"), secondSub);

        Zel::PString error;
        std::vector<SkippedContentEntry> skipped;
        // Passing 0 keeps no bytes free, and nullptr gives no callback; `written` names the config
        // file the install writes.
        ExtractArchiveFiles(error, files, kNone, folder.Root().c_str(), kNone, &skipped, 0, nullptr, written);
        EXPECT_STREQ(error.c_str(), "");
        EXPECT_EQ(ListTree(folder.Root()), (std::vector<std::string>{"readme.txt", "sub", "sub/config.txt"}));
        EXPECT_EQ(ReadBytes(folder / "readme.txt"), "file readme.txt");
        const std::string config = ContentConfigNameSkipReason(written);
        const std::string same = "the archive holds an entry of this same name before it";
        std::vector<std::pair<std::string, std::string>> got;
        for (const SkippedContentEntry& entry : skipped)
            got.emplace_back(entry.path, entry.reason);
        EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"config.txt", config},
                                                                         {"Config.Txt", config},
                                                                         {"config.chump", config},
                                                                         {"CONFIG.CHUMP", config},
                                                                         {"readme.txt", same},
                                                                         {"sub", same}}));
    }
    EXPECT_EQ(SkippedContentLine(SkippedContentEntry{"Config.txt", ContentConfigNameSkipReason("config.chump")}),
              "\"Config.txt\" was not installed: at the top of an asset the store takes this name for the asset's "
              "config, which the install writes as \"config.chump\".");
}

TEST(ArchiveExtract, EveryEntryLeftOutIsListedWithItsReason)
{
    TemporaryFolder folder;
    // The reason text for a name holding any character outside the allowed set. The non-ASCII,
    // control-character and backslash cases below all share it.
    const std::string badName = "the name holds a character other than ASCII letters, digits and \" $&'()+,-._~\"";
    const std::string leading = "the name begins with a blank, '.' or '~'";
    SoupHandle files;
    SetFile(files, "readme.txt", "kept");
    SetFile(files, "model.bin", "x");
    SetFile(files, "caf\xc3\xa9.txt", "x");
    // This name begins with '.', so it gets the leading-character reason and not the separator
    // one.
    SetFile(files, "../x.txt", "x");
    SetFile(files, "ctl\x01.txt", "x");
    SetFile(files, " lead.txt", "x");
    SetFile(files, "trail.txt ", "x");
    SetFile(files, "noext", "x");
    SetFile(files, "~tmp.txt", "x");
    SetFile(files, "a\\b.txt", "x");
    SoupHandle inner;
    SetFile(inner, "inner.txt", "x");
    // Folders are judged by the same name rules as files; the same soup is attached under two
    // refused names.
    files.SetNamedSoup(Name(".."), inner);
    files.SetNamedSoup(Name("caf\xc3\xa9"), inner);
    SoupHandle art;
    SetFile(art, "source.psd", "x");
    SetFile(art, "wood.tga", "kept");
    files.SetNamedSoup(Name("art"), art);

    Zel::PString error;
    std::vector<SkippedContentEntry> skipped;
    ExtractArchiveFiles(error, files, kNone, folder.Root().c_str(), kNone, &skipped);
    EXPECT_STREQ(error.c_str(), "");
    // The expected list is in archive order: all top-level entries come before the entries inside
    // "art", and there are no duplicates even though `inner` is attached twice.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"model.bin", "files of type \".bin\" are not installed"},
        {"caf\xc3\xa9.txt", badName},
        {"../x.txt", leading},
        {"ctl\x01.txt", badName},
        {" lead.txt", leading},
        {"trail.txt ", "the name ends with a blank"},
        {"noext", "files without an extension are not installed"},
        {"~tmp.txt", leading},
        {"a\\b.txt", badName},
        {"..", leading},
        {"caf\xc3\xa9", badName},
        {"art/source.psd", "files of type \".psd\" are not installed"},
    };
    std::vector<std::pair<std::string, std::string>> got;
    for (const SkippedContentEntry& entry : skipped)
        got.emplace_back(entry.path, entry.reason);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(ListTree(folder.Root()), (std::vector<std::string>{"art", "art/wood.tga", "readme.txt"}));
    // The line a user reads shows control characters escaped.
    EXPECT_EQ(SkippedContentLine(skipped[3]), "\"ctl\\x01.txt\" was not installed: " + badName + ".");
}

TEST(ArchiveExtract, NamesUpToTheFileSystemLimitAreWritten)
{
    TemporaryFolder folder;
    SoupHandle files;
    std::vector<std::string> names;
    for (size_t length : {240u, 245u, 250u, 254u}) {
        // Each name is exactly `length` bytes: for 240, that is 236 'n' and ".txt".
        names.push_back(std::string(length - 4, 'n') + ".txt");
        // The content records the name's length, so the read-back check below can rebuild it from
        // name.size().
        SetFile(files, names.back().c_str(), "long " + std::to_string(length));
    }
    Zel::PString error;
    ExtractArchiveFiles(error, files, kNone, folder.Root().c_str(), kNone);
    EXPECT_STREQ(error.c_str(), "");
    for (const std::string& name : names)
        EXPECT_EQ(ReadBytes(folder / name), "long " + std::to_string(name.size())) << name.size();
    // 255 bytes, the most a Linux name holds, through the one-file writer.
    const std::string longest = std::string(251, 'm') + ".txt";
    WriteContentFile(error, Block("longest"), kNone, (folder / longest).c_str(), kNone);
    EXPECT_STREQ(error.c_str(), "");
    EXPECT_EQ(ReadBytes(folder / longest), "longest");
    // Four names from the loop plus the 255-byte one, so five entries and nothing extra such as
    // staging files.
    EXPECT_EQ(ListTree(folder.Root()).size(), names.size() + 1);
}

// The prefix is anyone's to fill: whatever it holds, the stream decodes whole.
TEST(ArchiveExtract, ThePrefixOfACompressedPayloadIsIgnored)
{
    TemporaryFolder folder;
    // A linear congruential generator keeps the top byte of each state, giving 20000 bytes that
    // barely compress.
    std::string random(20000, '\0');
    uint32_t state = 99;
    for (char& c : random) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    // One text that compresses very well and one that barely compresses, each tried at level 0 and
    // level 5.
    const std::string texts[] = {std::string(100000, 'z'), random};
    for (const std::string& text : texts) {
        for (int level : {0, 5}) {
            // The prefixes tried are zero, one, an arbitrary 999, the true size and all ones. None
            // of them may change the decoded bytes.
            for (uint32_t prefix : {0u, 1u, 999u, uint32_t(text.size()), 0xFFFFFFFFu}) {
                SCOPED_TRACE(std::to_string(text.size()) + " bytes, level " + std::to_string(level) + ", prefix " +
                             std::to_string(prefix));
                std::string payload = Compressed(text, level);
                // The prefix is the first four bytes, little-endian: 999 = 0x3E7 becomes E7 03 00
                // 00.
                for (int i = 0; i < 4; ++i)
                    payload[size_t(i)] = char(prefix >> (8 * i));
                SoupHandle sub;
                SetFile(sub, "file.txt", payload);
                SoupHandle files;
                files.SetNamedSoup(Name("sub"), sub);
                Zel::PString error;
                std::vector<SkippedContentEntry> notes;
                ExtractArchiveFiles(error, files, kNone, folder.Root().c_str(), kLZSS, &notes);
                EXPECT_STREQ(error.c_str(), "");
                // A wrong prefix alone raises no note; only the stray-bytes pairing in the next
                // test does.
                EXPECT_TRUE(notes.empty());
                // EXPECT_TRUE with == keeps gtest from printing 100000-byte strings when the check
                // fails.
                EXPECT_TRUE(ReadBytes(folder / "sub/file.txt") == text);
            }
        }
    }
}

// Earlier exports wrote a file that does not compress as its stored copy
// followed by 63 stray bytes; the prefix held the true length.
TEST(ArchiveExtract, AStoredCopyWithStrayBytesGivesTheDeclaredFileAndAWarning)
{
    TemporaryFolder folder;
    std::string random(20000, '\0');
    uint32_t state = 12345;
    for (char& c : random) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    std::string faulty;
    // Little-endian length 20000 = 0x4E20, written as 20 4E 00 00.
    for (int i = 0; i < 4; ++i)
        faulty.push_back(char(random.size() >> (8 * i)));
    // Then one zero byte and the random bytes as they are, the same layout that `coded` measures
    // below as 4 + 1 header bytes.
    faulty.push_back('\0');
    faulty += random;
    // The 63 stray bytes that follow the declared length.
    faulty += std::string(63, '\x5a');
    SoupHandle files;
    SoupHandle sub;
    SetFile(sub, "photo.jpg", faulty);
    files.SetNamedSoup(Name("sub"), sub);
    // Only that pairing is told apart: a coded stream whose prefix is 63
    // short, and a stored copy with other stray bytes, decode whole.
    std::string coded = Compressed(std::string(5000, 'c'), 5);
    // The prefix is set to exactly 63 less than the coded body, to show that this count alone does
    // not trigger recovery on a coded stream.
    const uint32_t short63 = uint32_t(coded.size() - 4 - 1 - 63);
    for (int i = 0; i < 4; ++i)
        coded[size_t(i)] = char(short63 >> (8 * i));
    SoupHandle codedFiles;
    SetFile(codedFiles, "coded.txt", coded);
    // 64 stray bytes instead of 63, so this copy is decoded whole, "!" included.
    SetFile(codedFiles, "stored.txt", faulty + "!");

    Zel::PString error;
    std::vector<SkippedContentEntry> notes;
    ExtractArchiveFiles(error, files, kNone, folder.Root().c_str(), kLZSS, &notes);
    EXPECT_STREQ(error.c_str(), "");
    EXPECT_EQ(ReadBytes(folder / "sub/photo.jpg"), random);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(SkippedContentLine(notes[0]),
              "\"sub/photo.jpg\" holds 63 bytes past its declared length; they were dropped.");

    // `error` and `notes` are reused without clearing; notes still holding one entry shows that
    // this call added none.
    ExtractArchiveFiles(error, codedFiles, kNone, folder.Root().c_str(), kLZSS, &notes);
    EXPECT_STREQ(error.c_str(), "");
    EXPECT_EQ(ReadBytes(folder / "coded.txt"), std::string(5000, 'c'));
    EXPECT_TRUE(ReadBytes(folder / "stored.txt") == random + std::string(63, '\x5a') + "!");
    EXPECT_EQ(notes.size(), 1u);

    // The one-file writer recovers the same way and says so.
    std::string note;
    Zel::PString single;
    // The one-file writer takes an optional note string in place of the skipped list and gets the
    // same text without the path.
    WriteContentFile(single, Block(faulty), kNone, (folder / "single.jpg").c_str(), kLZSS, &note);
    EXPECT_STREQ(single.c_str(), "");
    EXPECT_EQ(ReadBytes(folder / "single.jpg"), random);
    EXPECT_EQ(note, "holds 63 bytes past its declared length; they were dropped");
}

TEST(ArchiveExtract, StatedContentBytesCountsWhatTheArchiveStates)
{
    SoupHandle stored;
    SetFile(stored, "a.txt", std::string(300, 'a'));
    SetFile(stored, "left-out.bin", std::string(5000, 'b'));
    SoupHandle sub;
    SetFile(sub, "c.im", std::string(20, 'c'));
    stored.SetNamedSoup(Name("sub"), sub);
    stored.SetNamedSoup(Name(".hidden"), sub);
    // 300 + 20 = 320. left-out.bin is not an allowed type and ".hidden" is a refused name, so
    // their bytes do not count, although ".hidden" holds the same soup as "sub".
    EXPECT_EQ(StatedContentBytes(stored, kNone), 320u);

    // A stored-form stream states its size; a coded one does not, and a
    // prefix claiming 256 MiB counts for nothing.
    SoupHandle compressed;
    // At level 0 the stream is in stored form, and its 700 bytes are counted.
    SetFile(compressed, "plain.txt", Compressed(std::string(700, 'p'), 0));
    std::string huge = Compressed(std::string(1000, 'x'), 5);
    // Setting the top prefix byte to 0x10 makes the prefix claim at least 0x10000000 bytes.
    huge[3] = 0x10;
    SetFile(compressed, "huge.txt", huge);
    // Two bytes are too short to state anything; they count nothing and raise no error here.
    SetFile(compressed, "short.txt", "ab");
    // Only plain.txt's 700 bytes count: the coded stream states no size.
    EXPECT_EQ(StatedContentBytes(compressed, kLZSS), 700u);
}

// The check before room is made for an extraction: what it would write,
// coded streams decoded whatever their prefix claims, and the content's
// own fault wherever in the tree it lies.
TEST(ArchiveExtract, DecodedContentBytesCountsEveryStreamAndTellsDamage)
{
    SoupHandle sound;
    SetFile(sound, "plain.txt", Compressed(std::string(700, 'p'), 0));
    std::string coded = Compressed(std::string(1000, 'x'), 5);
    coded[3] = 0x10;
    SetFile(sound, "coded.txt", coded);
    SetFile(sound, "left-out.bin", Compressed(std::string(5000, 'b'), 5));
    Zel::PString error;
    // Every allowed stream is decoded, whatever its prefix claims: 700 + 1000 = 1700, and
    // left-out.bin is still excluded.
    EXPECT_EQ(DecodedContentBytes(error, sound, kLZSS), 1700u);
    EXPECT_STREQ(error.c_str(), "");
    // As a disk of 512-byte blocks takes them: 2 and 2 blocks, a sub-folder
    // of one 10-byte file, and the folder they all go into.
    SoupHandle sub;
    SetFile(sub, "small.txt", Compressed(std::string(10, 's'), 0));
    sound.SetNamedSoup(Name("sub"), sub);
    // 700 and 1000 bytes round up to 2 blocks each, small.txt to 1 block, and the sub-folder and
    // the destination folder take 1 block each, so 7 × 512 = 3584.
    EXPECT_EQ(DecodedContentBytes(error, sound, kLZSS, kTextConfigName, 512), (2 + 2 + 1 + 1 + 1) * 512u);
    EXPECT_STREQ(error.c_str(), "");

    const struct {
        const char* name;
        const char* file;
        std::string payload;
        const char* compression;
        const char* error;
    } cases[] = {
        {"a stream cut short", "bad.txt", "ab", "LZSS", "Failed to decompress data. Content package may be damaged"},
        {"an unknown compression", "any.txt", "abcd", "XYZ",
         "Unknown compression type encountered. Content package may be damaged"},
    };
    // Each damaged payload sits in a sub-folder and a sound file follows it at the top, so the
    // fault must be carried out of the sub-folder and must survive a later success.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoupHandle files;
        SoupHandle sub;
        SetFile(sub, c.file, c.payload);
        files.SetNamedSoup(Name("sub"), sub);
        // A sound file after the damaged one: the fault is told all the same.
        SetFile(files, "after.txt", Compressed(std::string(10, 'a'), 0));
        Zel::PString fault;
        DecodedContentBytes(fault, files, Name(c.compression));
        EXPECT_STREQ(fault.c_str(), c.error);
    }
}

// The disk bounds what a stream decodes to: a file that would eat into the
// bytes kept free is stopped, removed, and called a full disk.
TEST(ArchiveExtract, AFileThatWouldUseTheBytesKeptFreeIsStopped)
{
    TemporaryFolder folder;
    SoupHandle files;
    SetFile(files, "zeros.txt", Compressed(std::string(1 << 20, '\0'), 5));
    Zel::PString error;
    // 2^60 bytes is more than the disk holds, so the first bytes written already breach the limit.
    // The message prints keepFree >> 20 = 2^40 MiB.
    const uint64_t keepFree = uint64_t(1) << 60;
    ExtractArchiveFiles(error, files, kNone, folder.Root().c_str(), kLZSS, nullptr, keepFree);
    EXPECT_EQ(std::string(error.c_str()), "Unable to write content files to disk: " + std::string(strerror(ENOSPC)) +
                                              " (the last " + std::to_string(keepFree >> 20) +
                                              " MiB of the disk are kept free)");
    // The stopped file is removed, so nothing at all is left.
    EXPECT_EQ(ListTree(folder.Root()), std::vector<std::string>{});
    error = Zel::PString();
    // Keeping only 1 MiB free lets the same 1 MiB file be written whole.
    ExtractArchiveFiles(error, files, kNone, folder.Root().c_str(), kLZSS, nullptr, 1 << 20);
    EXPECT_STREQ(error.c_str(), "");
    EXPECT_EQ(ReadBytes(folder / "zeros.txt"), std::string(1 << 20, '\0'));
}

TEST(ArchiveExtract, AFullDiskIsCalledThatNotDamage)
{
    TemporaryFolder folder;
    // A 64 KiB tmpfs mounted under the temporary folder. Where it cannot be mounted, the test is
    // skipped with the helper's reason.
    KorvelTest::ScratchTmpfs disk(folder / "disk", 64 << 10);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason();
    const std::string big(1 << 20, 'q');
    // Plain and compressed payloads both run out of room, through different write paths, and both
    // must report the same text.
    for (const Zel::PString& compression : {kNone, kLZSS}) {
        SCOPED_TRACE(compression.c_str());
        SoupHandle files;
        SetFile(files, "big.txt", compression.IsEmpty() ? big : Compressed(big, 1));
        Zel::PString error;
        ExtractArchiveFiles(error, files, kNone, disk.Folder().c_str(), compression);
        // With no bytes kept free, the message has no keep-free suffix.
        EXPECT_STREQ(error.c_str(), "Unable to write content files to disk: No space left on device");
        // Nothing is left behind, not even the staged part.
        EXPECT_EQ(ListTree(disk.Folder()), std::vector<std::string>{});
    }
}

namespace {

// Bytes that compress somewhat, different for every seed.
std::string MixedText(uint32_t seed, size_t size)
{
    // Builds exactly `size` bytes; the resize at the end trims the last phrase.
    std::string text;
    text.reserve(size);
    // Each seed starts the generator at a different state; seed 0 starts at 1.
    uint32_t state = seed * 2654435761u + 1;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        // (state >> 28) < 3 holds for 3 of 16 states. Then a repeating phrase is added, which
        // gives the text something to compress, and otherwise a single byte is added.
        if ((state >> 28) < 3)
            text += "track segment " + std::to_string(state % 997) + " signal aspect green\n";
        else
            text.push_back(char(state >> 16));
    }
    text.resize(size);
    return text;
}

}  // namespace

TEST(ArchiveExtract, ManyFilesComeOutWholeWithTheirReportsInArchiveOrder)
{
    // Files of many sizes and levels in folders, with entries left out and
    // one damaged payload among them: every file written is the archive's,
    // and what the walk met is reported in its order, the last error
    // deciding, whichever file finished first.
    const struct {
        const char* name;
        bool damagedFirst;
        const char* lastError;
    } cases[] = {
        {"damaged payload before a tag of another type", true,
         "Unknown data type encountered. Content package may be damaged"},
        {"tag of another type before a damaged payload", false,
         "Failed to decompress data. Content package may be damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        std::map<std::string, std::string> expected;
        std::vector<std::string> expectedSkipped;
        SoupHandle files;
        SoupHandle art;
        SoupHandle sounds;
        auto addDamaged = [&](SoupHandle& where, const char* name) {
            SetFile(where, name, Compressed(MixedText(7, 9000), 9).substr(0, 40));
        };
        auto addOther = [&](SoupHandle& where, const char* name) {
            where.SetNamedTag(Name(name), "a text where a file belongs");
        };
        // Files rotate through three places by i % 3: the top (0), art (1) and sounds (2).
        for (uint32_t i = 0; i < 48; ++i) {
            const std::string name = "file" + std::to_string(i) + ".txt";
            // The size is (i % 7) × 12000 + i × 13 + 1, never zero: i = 5 gives 60066 bytes and i
            // = 7 gives 92.
            const std::string text = MixedText(i, size_t(i % 7) * 12000 + i * 13 + 1);
            SoupHandle& where = i % 3 == 0 ? files : i % 3 == 1 ? art : sounds;
            const std::string path = (i % 3 == 0 ? "" : i % 3 == 1 ? "art/" : "sounds/") + name;
            // Even i uses level 9 and odd i uses 1 + i % 9: i = 3 uses 4 and i = 9 uses 1.
            SetFile(where, name.c_str(), Compressed(text, i % 2 == 0 ? 9 : 1 + int(i % 9)));
            expected[path] = text;
            if (i == 4) {
                SetFile(files, "skipped4.bin", "x");
                expectedSkipped.push_back("skipped4.bin");
            }
            // At i = 10 the art folder gets one kind of bad entry. At i = 40 sounds gets the
            // other, and since sounds is walked after art, its error is the last one and decides
            // the text.
            if (i == 10)
                c.damagedFirst ? addDamaged(art, "damaged.txt") : addOther(art, "other.txt");
            if (i == 40)
                c.damagedFirst ? addOther(sounds, "other.txt") : addDamaged(sounds, "damaged.txt");
            if (i == 44) {
                SetFile(sounds, "skipped44.psd", "x");
                expectedSkipped.push_back("sounds/skipped44.psd");
            }
        }
        // Attached after the loop, so both folders follow every top-level file in archive order.
        files.SetNamedSoup(Name("art"), art);
        files.SetNamedSoup(Name("sounds"), sounds);

        Zel::PString error;
        std::vector<SkippedContentEntry> skipped;
        ExtractArchiveFiles(error, files, kNone, folder.Root().c_str(), kLZSS, &skipped);
        EXPECT_STREQ(error.c_str(), c.lastError);
        std::vector<std::string> skippedPaths;
        for (const SkippedContentEntry& entry : skipped)
            skippedPaths.push_back(entry.path);
        // Damaged payloads and text tags are errors, not left-out entries, so only the two refused
        // types are listed.
        EXPECT_EQ(skippedPaths, expectedSkipped);
        std::vector<std::string> written;
        // The two folders are dropped so that only files are compared with the expected map's
        // keys, which std::map keeps sorted.
        for (const std::string& path : ListTree(folder.Root()))
            if (path != "art" && path != "sounds")
                written.push_back(path);
        std::vector<std::string> expectedPaths;
        for (const auto& [path, text] : expected) {
            expectedPaths.push_back(path);
            EXPECT_EQ(ReadBytes(folder / path), text) << path;
        }
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, expectedPaths);
    }
}

TEST(ArchiveExtract, ALaterSpellingLeavesTheFileBeingWrittenAlone)
{
    // However many files come between, while the first is still being
    // written, a name differing only in case neither lands on it nor is made
    // beside it, be it a file or a folder.
    TemporaryFolder folder;
    SoupHandle files;
    // 200000 bytes at level 9, so that Readme.txt may still be in progress while the entries after
    // it are reached.
    SetFile(files, "Readme.txt", Compressed(MixedText(1, 200000), 9));
    for (int i = 0; i < 12; ++i)
        SetFile(files, ("between" + std::to_string(i) + ".txt").c_str(), Compressed(MixedText(uint32_t(i), 30000), 9));
    SetFile(files, "README.TXT", Compressed("second", 5));
    SetFile(files, "Notes.txt", Compressed(MixedText(2, 100000), 9));
    SoupHandle inner;
    SetFile(inner, "inner.txt", "x");
    // A folder spelled like Notes.txt, to show that a folder is held off as a later file spelling
    // is.
    files.SetNamedSoup(Name("NOTES.TXT"), inner);

    Zel::PString error;
    std::vector<SkippedContentEntry> skipped;
    ExtractArchiveFiles(error, files, kNone, folder.Root().c_str(), kLZSS, &skipped);
    EXPECT_STREQ(error.c_str(), "");
    EXPECT_EQ(ReadBytes(folder / "Readme.txt"), MixedText(1, 200000));
    EXPECT_EQ(ReadBytes(folder / "Notes.txt"), MixedText(2, 100000));
    const std::vector<std::string> tree = ListTree(folder.Root());
    EXPECT_EQ(std::count(tree.begin(), tree.end(), "README.TXT"), 0);
    EXPECT_EQ(std::count(tree.begin(), tree.end(), "NOTES.TXT"), 0);
    // Readme.txt, the 12 between files and Notes.txt: 14 entries, and no folder.
    EXPECT_EQ(tree.size(), 14u);
    std::vector<std::string> skippedPaths;
    for (const SkippedContentEntry& entry : skipped)
        skippedPaths.push_back(entry.path);
    EXPECT_EQ(skippedPaths, (std::vector<std::string>{"README.TXT", "NOTES.TXT"}));
}

TEST(ArchiveExtract, FilesWrittenTogetherKeepTheBytesKeptFreeAsOne)
{
    // Eight files of 1 MiB written side by side on a disk of 8 MiB that must
    // keep 4 MiB free: together they stop at the limit, as one after the
    // other would.
    TemporaryFolder folder;
    KorvelTest::ScratchTmpfs disk(folder / "disk", 8 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason();
    SoupHandle files;
    for (int i = 0; i < 8; ++i)
        SetFile(files, ("zeros" + std::to_string(i) + ".txt").c_str(), Compressed(std::string(1 << 20, char(i)), 9));
    const uint64_t keepFree = 4 << 20;
    Zel::PString error;
    ExtractArchiveFiles(error, files, kNone, disk.Folder().c_str(), kLZSS, nullptr, keepFree);
    EXPECT_EQ(std::string(error.c_str()), "Unable to write content files to disk: " + std::string(strerror(ENOSPC)) +
                                              " (the last 4 MiB of the disk are kept free)");
    struct statvfs info {};
    ASSERT_EQ(statvfs(disk.Folder().c_str(), &info), 0);
    // However the writes ran together, at least the 4 MiB kept free is still free afterwards.
    EXPECT_GE(uint64_t(info.f_bavail) * info.f_frsize, keepFree);
    const std::vector<std::string> written = ListTree(disk.Folder());
    EXPECT_GE(written.size(), 1u);
    // An 8 MiB disk that keeps 4 MiB free leaves room for at most 4 whole files of 1 MiB; at least
    // one must get through.
    EXPECT_LE(written.size(), 4u);
    for (const std::string& name : written)
        EXPECT_EQ(ReadBytes(disk / name).size(), size_t(1) << 20) << name;
}

TEST(ArchiveExtract, TheCallersWorkRunsOnceOnItsThreadWhateverTheWalkMeets)
{
    TemporaryFolder folder;
    SoupHandle some;
    for (int i = 0; i < 6; ++i)
        SetFile(some, ("f" + std::to_string(i) + ".txt").c_str(), Compressed(MixedText(uint32_t(i), 40000), 9));
    const SoupHandle none;
    const struct {
        const char* name;
        const SoupHandle& files;
        std::string destination;
        const char* error;
    } cases[] = {
        {"files", some, folder / "some", ""},
        {"no files", none, folder / "none", ""},
        {"no destination", some, "", "Unable to write content files to disk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        std::thread::id ranOn;
        Zel::PString error;
        // The callback comes after the skipped list and the bytes kept free. It must run exactly
        // once on the calling thread, even with no files or no destination.
        ExtractArchiveFiles(error, c.files, kNone, c.destination.c_str(), kLZSS, nullptr, 0, [&] {
            ++runs;
            ranOn = std::this_thread::get_id();
        });
        EXPECT_STREQ(error.c_str(), c.error);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(ranOn, std::this_thread::get_id());
    }
    // Only the case with files wrote anything; its last file is checked whole.
    EXPECT_EQ(ReadBytes(folder / "some/f5.txt"), MixedText(5, 40000));
}

// An archive file cut short while its files are written gave zeros for the
// bytes it lost: the extraction fails and says so, whoever asked for it.
TEST(ArchiveExtract, AnArchiveFileCutShortWhileItIsReadFails)
{
    TemporaryFolder folder;
    const std::string path = folder / "cut.chump";
    SoupHandle files;
    SetFile(files, "payload.txt", std::string(4 << 20, 'p'));
    // The soup is saved and loaded back before the cut, so the loaded soup is tied to the file on
    // disk.
    ASSERT_TRUE(files.SaveToFile(Zel::PString(), path.c_str()));
    SoupHandle loaded;
    ASSERT_TRUE(loaded.LoadFromFile(Zel::PString(), path.c_str()));
    // Cut from 4 MiB to 1 MiB after loading, so the lost bytes can only show up during extraction.
    ASSERT_EQ(truncate(path.c_str(), 1 << 20), 0);

    Zel::PString error;
    // No compression is named, so the payload is copied as stored and any shortfall comes from the
    // file itself.
    ExtractArchiveFiles(error, loaded, Zel::PString(), (folder / "out").c_str(), Zel::PString());
    EXPECT_STREQ(error.c_str(), "The archive file was cut short while it was read.");
}

// An archive file rewritten in place while its files are written gives the
// new bytes to the pages read after the change: a check of its content and
// the files written may have read two versions. The extraction fails and
// says so, whatever changed.
TEST(ArchiveExtract, AnArchiveFileChangedWhileItIsReadFails)
{
    const std::string payload(4 << 20, 'p');
    const struct {
        const char* name;
        std::function<void(int fd)> change;
        const char* error;
    } cases[] = {
        {"unchanged", [](int) {}, ""},
        {"rewritten at the same size",
         [](int fd) {
             // Overwrites the last 1 MiB with 'q' and leaves the length as it was, so a size check
             // alone would not see the change.
             const std::string other(1 << 20, 'q');
             const off_t end = lseek(fd, 0, SEEK_END);
             ASSERT_EQ(pwrite(fd, other.data(), other.size(), end - off_t(other.size())), ssize_t(other.size()));
         },
         "The archive file changed while it was read."},
        {"grown",
         [](int fd) {
             const off_t end = lseek(fd, 0, SEEK_END);
             // Appends 4 bytes at the end, so the file grows while its old contents stay as they
             // were.
             ASSERT_EQ(pwrite(fd, "more", 4, end), 4);
         },
         "The archive file changed while it was read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string path = folder / "changing.chump";
        SoupHandle files;
        SetFile(files, "payload.txt", payload);
        ASSERT_TRUE(files.SaveToFile(Zel::PString(), path.c_str()));
        // Times in the past: a change within the clock tick of the writing
        // still shows.
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        // Both timestamps are set to a fixed time far in the past, so the later write changes the
        // modification time visibly.
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
        SoupHandle loaded;
        ASSERT_TRUE(loaded.LoadFromFile(Zel::PString(), path.c_str()));
        // The file is opened for writing only after loading, so each change happens between the
        // load and the extraction.
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        c.change(fd);
        close(fd);

        Zel::PString error;
        ExtractArchiveFiles(error, loaded, Zel::PString(), (folder / "out").c_str(), Zel::PString());
        // The unchanged case must succeed; only a real change sets the error.
        EXPECT_STREQ(error.c_str(), c.error);
    }
}

// Building archives: entries, the id tables and their order, refusals, saving.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "foundation/streams/t_buffer.h"
#include "foundation/streams/t_file.h"
#include "archive_test_support.h"
#include "soup/archive_builder.h"
#include "soup/archive_extract.h"
#include "soup/archive_reader.h"
#include "soup/binary_soup.h"
#include "soup/content_signature.h"
#include "support/file_text.h"
#include "support/staged_files.h"
#include "support/untouched_bytes.h"
#include "support/test_hooks_needed.h"

using namespace ArchiveTest;

namespace {

const std::vector<std::string> kTopLevelOrder = {"assets",         "contents-table", "kuid-table",
                                                 "obsolete-table", "kind",           "package-version"};

// Half of what takes an archive past what it can hold.
constexpr size_t kHalfOfTooLarge = size_t(1) << 30;

// An entry of two files of `bytes` each (kHalfOfTooLarge long, never touched).
SoupHandle EntryPastTheArchiveLimit(const KorvelTest::UntouchedBytes& bytes, const KUID& id)
{
    SoupHandle files;
    for (const char* name : {"a.dat", "b.dat"})
        files.SetNamedTagBlock(Name(name), 2, ACSRawDataCore::View(bytes.Data(), int32_t(kHalfOfTooLarge), nullptr));
    SoupHandle entry = Entry(id);
    entry.SetNamedSoup(Name("files"), files);
    return entry;
}

}  // namespace

TEST(ArchiveBuilder, NewEntryAsksForCompression)
{
    CDPAssetEntry entry;
    EXPECT_FALSE(entry.modified);
    EXPECT_STREQ(entry.GetCompression().c_str(), "LZSS");
    EXPECT_EQ(entry.soup.CountTags(), 1);
    EXPECT_FALSE(entry.HasKUID());
}

TEST(ArchiveBuilder, AddsEntriesAndTables)
{
    SoupHandle archive;
    SoupHandle first = Entry(KUID(5, 100, 0));
    SoupHandle second = Entry(KUID(5, 101, 2));
    second.SetNamedTagKUID(Name("bogey"), KUID(5, 100, 0));
    second.SetNamedTagKUID(Name("enginespec"), KUID(6, 1, 0));
    EXPECT_STREQ(AddAssetToArchive(archive, first).c_str(), "");
    EXPECT_EQ(TagNames(archive), kTopLevelOrder);
    EXPECT_STREQ(AddAssetToArchive(archive, second).c_str(), "");
    EXPECT_EQ(TagNames(archive), kTopLevelOrder);

    EXPECT_EQ(TagNames(archive.GetNamedSoup(Name("assets"))),
              (std::vector<std::string>{"<kuid:5:100>", "<kuid2:5:101:2>"}));
    EXPECT_EQ(TagNames(archive.GetNamedSoup(Name("contents-table"))), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(TableIds(archive.GetNamedSoup(Name("contents-table"))), (std::vector<KUID>{{5, 100, 0}, {5, 101, 2}}));
    EXPECT_EQ(TableIds(archive.GetNamedSoup(Name("kuid-table"))), (std::vector<KUID>{{6, 1, 0}}));
    EXPECT_EQ(archive.GetNamedTagType(Name("obsolete-table")), SoupTypeContainer);
    EXPECT_EQ(archive.GetNamedSoup(Name("obsolete-table")).CountTags(), 0);
    EXPECT_STREQ(archive.GetNamedTag(Name("kind")).c_str(), "archive");
    EXPECT_EQ(archive.GetNamedTagType(Name("package-version")), SoupTypeInt);
    EXPECT_EQ(archive.GetNamedTagAsInt(Name("package-version"), 0), 1);

    EXPECT_EQ(CountArchiveAssets(archive), 2);
    EXPECT_EQ(FindArchiveAsset(archive, KUID(5, 101, 2)), 1);
    EXPECT_EQ(FindArchiveAsset(archive, KUID(5, 101, 0)), -1);
    CDPAssetEntry shared = GetArchiveAsset(archive, 0);
    shared.soup.SetNamedTag(Name("username"), "changed through the archive");
    EXPECT_STREQ(first.GetNamedTag(Name("username")).c_str(), "changed through the archive");
}

TEST(ArchiveBuilder, RefusesEntriesWithoutIdOrAlreadyPresent)
{
    SoupHandle archive;
    SoupHandle entry = Entry(KUID(5, 100, 0));
    ASSERT_STREQ(AddAssetToArchive(archive, entry).c_str(), "");
    const std::string before = [&] {
        TBuffer buffer;
        WriteSoupToStream(archive, buffer);
        return std::string(reinterpret_cast<const char*>(buffer.Data()), size_t(buffer.DataLength()));
    }();

    SoupHandle again = Entry(KUID(5, 100, 0));
    EXPECT_STREQ(AddAssetToArchive(archive, again).c_str(),
                 "Unable to add content as an item with KUID <kuid:5:100> is already present");
    SoupHandle nameless;
    nameless.SetNamedTag(Name("kind"), "scenery");
    EXPECT_STREQ(AddAssetToArchive(archive, nameless).c_str(),
                 "Unable to add content as it doesnt not contain a valid KUID");

    TBuffer after;
    WriteSoupToStream(archive, after);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.Data()), size_t(after.DataLength())), before);
}

TEST(ArchiveBuilder, ObsoletesAreListed)
{
    SoupHandle archive;
    SoupHandle entry = Entry(KUID(7, 1, 1));
    entry.SetNamedTagKUID(Name("obsoletes-kuid"), KUID(7, 1, 0));
    ASSERT_STREQ(AddAssetToArchive(archive, entry).c_str(), "");
    EXPECT_EQ(TableIds(archive.GetNamedSoup(Name("obsolete-table"))), (std::vector<KUID>{{7, 1, 0}}));
}

TEST(ArchiveBuilder, WritesAndReopens)
{
    TemporaryFolder folder;
    SoupHandle archive;
    SoupHandle entry = Entry(KUID(5, 100, 0));
    SoupHandle files;
    SetFile(files, "config.txt", "kind scenery\r\n");
    entry.SetNamedSoup(Name("files"), files);
    entry.SetNamedTag(Name("compression"), "");
    StoreAssetDsid(entry);
    ASSERT_STREQ(AddAssetToArchive(archive, entry).c_str(), "");

    EXPECT_STREQ(WriteArchiveFile(archive, (folder / "out.zip").c_str()).c_str(),
                 "Unable to write archive file. Needs to be .cdp file extension");
    EXPECT_FALSE(Exists(folder / "out.zip"));
    // A file that cannot be made says why, not that its extension is wrong.
    EXPECT_EQ(std::string(WriteArchiveFile(archive, (folder / "None/Out.cdp").c_str()).c_str()),
              "Unable to write archive file \"" + (folder / "None/Out.cdp") + "\": the folder \"" + (folder / "None") +
                  "\" does not exist");
    ASSERT_STREQ(WriteArchiveFile(archive, (folder / "out.cdp").c_str()).c_str(), "");

    SoupHandle reopened;
    ASSERT_STREQ(OpenArchive(reopened, Zel::PString(), (folder / "out.cdp").c_str()).c_str(), "");
    ASSERT_EQ(CountArchiveAssets(reopened), 1);
    const CDPAssetEntry read = GetArchiveAsset(reopened, 0);
    EXPECT_EQ(read.GetKUID(), KUID(5, 100, 0));
    EXPECT_TRUE(VerifyAssetDsid(read.soup));
    const RawDataRef bytes = read.GetFilesSoup().GetNamedTagBlock(Name("config.txt"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(BlockData(bytes)), size_t(BlockSize(bytes))),
              "kind scenery\r\n");
}

// An archive whose files come to more than a binary soup can hold (readers
// refuse a body over 2 GiB - 1 bytes) would be written whole and then never
// open: it is refused with the reason, and an archive of that name is kept.
TEST(ArchiveBuilder, AnArchiveTooLargeToOpenIsNotWritten)
{
    TemporaryFolder folder;
    KorvelTest::UntouchedBytes bytes(kHalfOfTooLarge);
    ASSERT_NE(bytes.Data(), nullptr);
    SoupHandle entry = EntryPastTheArchiveLimit(bytes, KUID(5, 100, 0));
    SoupHandle archive;
    ASSERT_STREQ(AddAssetToArchive(archive, entry).c_str(), "");
    const uint64_t body = BinarySoupBodyLength(archive);
    ASSERT_GT(body, 2 * kHalfOfTooLarge);

    const std::string path = folder / "big.cdp";
    KorvelTest::WriteFileText(path, "older");
    EXPECT_EQ(std::string(WriteArchiveFile(archive, path.c_str()).c_str()),
              "Unable to write archive file \"" + path + "\": it would hold " + std::to_string(body) +
                  " bytes, more than the 2147483647 one archive can hold; pack the assets into several archives");
    EXPECT_EQ(KorvelTest::ReadFileText(path), "older");
    EXPECT_TRUE(KorvelTest::StagedFilesOf(folder / "big.cdp").empty());
}

TEST(ArchiveBuilder, FormatsErrors)
{
    EXPECT_STREQ(FormatArchiveError("%s-%d", "a", 5).c_str(), "a-5");
    const std::string longText(1000, 'x');
    EXPECT_EQ(FormatArchiveError("%s!", longText.c_str()).View(), longText + "!");
}

namespace {

std::string BinaryOf(const SoupHandle& soup)
{
    TBuffer buffer;
    WriteSoupToStream(soup, buffer);
    return std::string(reinterpret_cast<const char*>(buffer.Data()), size_t(buffer.DataLength()));
}

// Entries that use one another, ids outside the archive, obsoletes, a
// repeated id and one without an id, in an order that exercises each table.
std::vector<SoupHandle> MixedEntries(int count)
{
    std::vector<SoupHandle> entries;
    for (int i = 0; i < count; ++i) {
        SoupHandle entry = Entry(KUID(9, 1000 + i, i % 3));
        if (i > 0)
            entry.SetNamedTagKUID(Name("bogey"), KUID(9, 1000 + i - 1, (i - 1) % 3));
        entry.SetNamedTagKUID(Name("enginespec"), KUID(11, i % 17, 0));
        if (i % 5 == 0)
            entry.SetNamedTagKUID(Name("obsoletes-kuid"), KUID(9, 1000 + i, 7));
        SoupHandle files;
        SetFile(files, "model.im", std::string(size_t(100 + i), char('a' + i % 26)));
        entry.SetNamedSoup(Name("files"), files);
        entries.push_back(entry);
        if (i == count / 2)
            entries.push_back(Entry(KUID(9, 1000 + i, i % 3)));
        if (i == count / 3) {
            SoupHandle nameless;
            nameless.SetNamedTag(Name("kind"), "scenery");
            entries.push_back(nameless);
        }
    }
    return entries;
}

}  // namespace

TEST(ArchiveBuilder, BuilderGivesTheBytesOfAddingOneByOne)
{
    for (int count : {0, 1, 2, 130}) {
        SCOPED_TRACE(count);
        std::vector<SoupHandle> entries = MixedEntries(count);
        SoupHandle archive;
        ArchiveBuilder builder;
        int refused = 0;
        for (SoupHandle& entry : entries) {
            const Zel::PString old = AddAssetToArchive(archive, entry);
            const Zel::PString now = builder.Add(entry);
            EXPECT_STREQ(now.c_str(), old.c_str());
            refused += old.IsEmpty() ? 0 : 1;
        }
        EXPECT_EQ(refused, count > 0 ? 2 : 0);
        EXPECT_EQ(builder.Count(), count);
        SoupHandle built;
        ASSERT_STREQ(builder.Finish(built).c_str(), "");
        // Adding nothing leaves the soup empty; the builder still gives an
        // archive, its tables with nothing in them.
        if (count == 0)
            RebuildArchiveTables(archive);
        EXPECT_EQ(BinaryOf(built), BinaryOf(archive));
        if (count > 0)
            EXPECT_EQ(TagNames(built), kTopLevelOrder);
        else
            EXPECT_EQ(CountArchiveAssets(built), 0);
    }
}

namespace {

// An asset entry of a few MB: text lines and noise in nested folders and
// many small files, LZSS-coded or stored; `plain` gets each file's bytes.
SoupHandle LargeEntry(const KUID& id, size_t bytes, bool coded, std::map<std::string, std::string>& plain)
{
    plain.clear();
    std::string lines;
    while (lines.size() < bytes / 2)
        lines += "track segment " + std::to_string(lines.size() % 977) + ", signal aspect green\r\n";
    plain["notes.txt"] = lines;
    plain["art/big.texture"] = LZSSTest::NoiseString(bytes / 2, uint32_t(id.content));
    for (int i = 0; i < 60; ++i)
        plain["art/small/part" + std::to_string(i) + ".dat"] =
            LZSSTest::NoiseString(size_t(100 + 37 * i), uint32_t(i + 1));
    SoupHandle entry = Entry(id);
    SoupHandle files;
    SoupHandle art;
    SoupHandle small;
    const auto stored = [&](const std::string& bytesOf) { return coded ? Compressed(bytesOf, 5) : bytesOf; };
    SetFile(files, "notes.txt", stored(plain["notes.txt"]));
    SetFile(art, "big.texture", stored(plain["art/big.texture"]));
    for (int i = 0; i < 60; ++i) {
        const std::string name = "part" + std::to_string(i) + ".dat";
        SetFile(small, name.c_str(), stored(plain["art/small/" + name]));
    }
    art.SetNamedSoup(Name("small"), small);
    files.SetNamedSoup(Name("art"), art);
    entry.SetNamedSoup(Name("files"), files);
    entry.SetNamedTag(Name("compression"), coded ? "LZSS" : "");
    StoreAssetDsid(entry);
    return entry;
}

}  // namespace

// Built for a file, the archive goes to its file entry by entry and holds
// the bytes the archive built in memory and saved whole holds, refusals
// alike: none, small entries with every table, and entries of MBs.
TEST(ArchiveBuilder, AnArchiveWrittenAsItComesHoldsTheBytesOfOneBuiltInMemory)
{
    std::map<std::string, std::string> plain;
    const std::vector<std::pair<const char*, std::vector<SoupHandle>>> cases = {
        {"none", {}},
        {"130 mixed", MixedEntries(130)},
        {"MBs, coded and stored",
         {LargeEntry(KUID(9, 1, 0), 2 << 20, true, plain), LargeEntry(KUID(9, 2, 0), 2 << 20, false, plain)}},
    };
    TemporaryFolder folder;
    for (KorvelTest::StagingWay way : KorvelTest::StagingWays)
        for (const auto& [label, entries] : cases) {
            KorvelTest::StagingWayScope staging(way);
            SCOPED_TRACE(std::string(KorvelTest::StagingWayName(way)) + ", " + label);
            const std::string inMemory = folder / (std::string(label) + " memory.cdp");
            const std::string asItComes = folder / (std::string(label) + ".cdp");
            ArchiveBuilder memory;
            ArchiveBuilder file(asItComes.c_str());
            for (SoupHandle entry : entries) {
                const Zel::PString expected = memory.Add(entry);
                EXPECT_STREQ(file.Add(entry).c_str(), expected.c_str());
                EXPECT_STREQ(file.FileError().c_str(), "");
            }
            SoupHandle built;
            ASSERT_STREQ(memory.Finish(built).c_str(), "");
            ASSERT_STREQ(WriteArchiveFile(built, inMemory.c_str()).c_str(), "");
            ASSERT_STREQ(file.Save().c_str(), "");
            EXPECT_TRUE(ReadBytes(asItComes) == ReadBytes(inMemory));
            EXPECT_TRUE(KorvelTest::StagedFilesOf(asItComes).empty());
        }
}

// Two writers of one archive name at once (an export run again while the
// first is slow, two scripts) each write a file of their own: each save
// gives the name its own archive whole, and the other writer's entries
// never end up in it.
TEST(ArchiveBuilder, TwoWritersOfOneNameEachSaveTheirOwnArchive)
{
    enum class Second { Builder, WholeArchive };
    for (KorvelTest::StagingWay way : KorvelTest::StagingWays)
        for (Second second : {Second::Builder, Second::WholeArchive}) {
            KorvelTest::StagingWayScope staging(way);
            SCOPED_TRACE(std::string(KorvelTest::StagingWayName(way)) + ", " +
                         (second == Second::Builder ? "builder" : "whole archive"));
            TemporaryFolder folder;
            const std::string path = folder / "shared.cdp";
            const std::string firstAlone = folder / "first alone.cdp";
            const std::string secondAlone = folder / "second alone.cdp";
            SoupHandle firstEntry = Entry(KUID(5, 1, 0));
            SoupHandle secondEntry = Entry(KUID(5, 2, 0));
            for (const auto& [alone, entry] :
                 {std::pair{firstAlone, firstEntry}, std::pair{secondAlone, secondEntry}}) {
                ArchiveBuilder builder(alone.c_str());
                SoupHandle added = entry;
                ASSERT_STREQ(builder.Add(added).c_str(), "");
                ASSERT_STREQ(builder.Save().c_str(), "");
            }
            ArchiveBuilder first(path.c_str());
            ASSERT_STREQ(first.Add(firstEntry).c_str(), "");
            if (second == Second::Builder) {
                ArchiveBuilder other(path.c_str());
                ASSERT_STREQ(other.Add(secondEntry).c_str(), "");
                // Each writes a file of its own, which has no name while it is
                // written where the file system allows.
                EXPECT_EQ(KorvelTest::FilesBeingWrittenFor(path).size(), 2u);
                ASSERT_STREQ(other.Save().c_str(), "");
            } else {
                SoupHandle archive;
                ASSERT_STREQ(AddAssetToArchive(archive, secondEntry).c_str(), "");
                ASSERT_STREQ(WriteArchiveFile(archive, path.c_str()).c_str(), "");
            }
            EXPECT_TRUE(ReadBytes(path) == ReadBytes(secondAlone));
            ASSERT_STREQ(first.Save().c_str(), "");
            EXPECT_TRUE(ReadBytes(path) == ReadBytes(firstAlone));
            EXPECT_TRUE(KorvelTest::StagedFilesOf(path).empty());
        }
}

namespace {

enum class Writer { Builder, WholeArchive };

// Saves one entry to `path` through the builder or as a whole archive,
// with the environment entry `failure` ("NAME=value") set meanwhile; the
// save's error text.
std::string SaveWith(Writer writer, const std::string& path, const std::string& failure)
{
    const std::string name = failure.substr(0, failure.find('='));
    setenv(name.c_str(), failure.substr(failure.find('=') + 1).c_str(), 1);
    SoupHandle entry = Entry(KUID(5, 1, 0));
    std::string saved;
    if (writer == Writer::Builder) {
        ArchiveBuilder builder(path.c_str());
        saved = builder.Add(entry).c_str();
        if (saved.empty())
            saved = builder.Save().c_str();
    } else {
        SoupHandle archive;
        saved = AddAssetToArchive(archive, entry).c_str();
        if (saved.empty())
            saved = WriteArchiveFile(archive, path.c_str()).c_str();
    }
    unsetenv(name.c_str());
    return saved;
}

}  // namespace

// An archive is written through to the disk before it takes the name: when
// that fails (a failing disk, made to fail here), or the writer's close
// reports a write lost on the way (a file system that writes back late),
// the save is a failed write, the file that stood under the name stays,
// and nothing is left beside it; staged of no name or under one alike.
TEST(ArchiveBuilder, AnArchiveThatCannotBeWrittenThroughIsNotSaved)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    const struct {
        const char* label;
        const char* failure;
    } failures[] = {
        {"the file's write-through", "KORVEL_TEST_STAGED_SYNC_FAILS=file"},
        {"the writer's close", "KORVEL_TEST_WRITTEN_CLOSE_FAILS=1"},
    };
    for (KorvelTest::StagingWay way : KorvelTest::StagingWays) {
        KorvelTest::StagingWayScope staging(way);
        for (const auto& failure : failures) {
            for (Writer writer : {Writer::Builder, Writer::WholeArchive}) {
                SCOPED_TRACE(std::string(KorvelTest::StagingWayName(way)) + ", " + failure.label + ", " +
                             (writer == Writer::Builder ? "builder" : "whole archive"));
                TemporaryFolder folder;
                const std::string path = folder / "synced.cdp";
                KorvelTest::WriteFileText(path, "older");
                EXPECT_EQ(SaveWith(writer, path, failure.failure),
                          "Unable to write archive file \"" + path +
                              "\": the file cannot be written there (the disk may be full, or the folder read-only)");
                EXPECT_EQ(KorvelTest::ReadFileText(path), "older");
                EXPECT_TRUE(KorvelTest::FilesBeingWrittenFor(path).empty());
            }
        }
    }
}

// When only the folder cannot be written through after the rename, the new
// archive already stands under the name: the save says so, and does not
// say that the file could not be written.
TEST(ArchiveBuilder, AFolderNotWrittenThroughIsToldAfterTheArchiveReplacedTheOld)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    for (KorvelTest::StagingWay way : KorvelTest::StagingWays) {
        KorvelTest::StagingWayScope staging(way);
        for (Writer writer : {Writer::Builder, Writer::WholeArchive}) {
            SCOPED_TRACE(std::string(KorvelTest::StagingWayName(way)) + ", " +
                         (writer == Writer::Builder ? "builder" : "whole archive"));
            TemporaryFolder folder;
            const std::string path = folder / "synced.cdp";
            KorvelTest::WriteFileText(path, "older");
            EXPECT_EQ(SaveWith(writer, path, "KORVEL_TEST_STAGED_SYNC_FAILS=folder"),
                      "The archive file \"" + path +
                          "\" was written and replaced the file of that name, but its folder could not be written "
                          "through to the disk: a crash now may lose the change");
            SoupHandle archive;
            ASSERT_STREQ(OpenArchive(archive, Zel::PString(), path.c_str()).c_str(), "");
            EXPECT_EQ(CountArchiveAssets(archive), 1);
            EXPECT_TRUE(KorvelTest::FilesBeingWrittenFor(path).empty());
        }
    }
}

// Built for a file, the entries are not kept: asking for the archive as a
// soup is refused, not answered with an empty archive.
TEST(ArchiveBuilder, AnArchiveBuiltForAFileIsNotGivenAsASoup)
{
    TemporaryFolder folder;
    const std::string path = folder / "out.cdp";
    ArchiveBuilder builder(path.c_str());
    SoupHandle entry = Entry(KUID(5, 1, 0));
    ASSERT_STREQ(builder.Add(entry).c_str(), "");
    SoupHandle archive = Entry(KUID(5, 9, 0));
    EXPECT_EQ(std::string(builder.Finish(archive).c_str()), "Unable to give the archive for \"" + path +
                                                                "\" as a soup: its assets were written to the file as "
                                                                "they came");
    EXPECT_EQ(archive.CountTags(), 0);
    // The file is still written whole.
    ASSERT_STREQ(builder.Save().c_str(), "");
    SoupHandle reopened;
    ASSERT_STREQ(OpenArchive(reopened, Zel::PString(), path.c_str()).c_str(), "");
    EXPECT_EQ(CountArchiveAssets(reopened), 1);
}

// An archive of MBs read back from its file: every entry signs as it did,
// its files come out byte for byte, and saving the archive read gives its
// file's bytes again.
TEST(ArchiveBuilder, ALargeArchiveComesBackFromItsFile)
{
    TemporaryFolder folder;
    const std::string path = folder / "large.cdp";
    std::map<std::string, std::string> codedFiles;
    std::map<std::string, std::string> storedFiles;
    {
        ArchiveBuilder builder(path.c_str());
        SoupHandle coded = LargeEntry(KUID(9, 1, 0), 3 << 20, true, codedFiles);
        SoupHandle stored = LargeEntry(KUID(9, 2, 0), 2 << 20, false, storedFiles);
        ASSERT_STREQ(builder.Add(coded).c_str(), "");
        ASSERT_STREQ(builder.Add(stored).c_str(), "");
        ASSERT_STREQ(builder.Save().c_str(), "");
    }
    SoupHandle archive;
    ASSERT_STREQ(OpenArchive(archive, Zel::PString(), path.c_str()).c_str(), "");
    ASSERT_EQ(CountArchiveAssets(archive), 2);
    for (int32_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        const CDPAssetEntry entry = GetArchiveAsset(archive, index);
        EXPECT_TRUE(VerifyAssetDsid(entry.soup));
        const std::string into = folder / ("out" + std::to_string(index));
        Zel::PString error;
        ExtractArchiveFiles(error, entry.GetFilesSoup(), Zel::PString(), into.c_str(), entry.GetCompression());
        EXPECT_STREQ(error.c_str(), "");
        for (const auto& [name, bytes] : index == 0 ? codedFiles : storedFiles)
            EXPECT_TRUE(ReadBytes(into + "/" + name) == bytes) << name;
    }
    EXPECT_FALSE(SoupFileCutShort(archive));
    const std::string again = folder / "again.cdp";
    ASSERT_STREQ(WriteArchiveFile(archive, again.c_str()).c_str(), "");
    EXPECT_TRUE(ReadBytes(again) == ReadBytes(path));
}

// An entry that would take the archive past what one archive holds is
// refused from the sizes it states, before a byte of it is written (its 2
// GiB of files are never read), and the archive of that name is kept, also
// when the builder ends without saving.
TEST(ArchiveBuilder, AnEntryPastTheLimitIsRefusedBeforeItIsWritten)
{
    TemporaryFolder folder;
    KorvelTest::UntouchedBytes bytes(kHalfOfTooLarge);
    ASSERT_NE(bytes.Data(), nullptr);
    SoupHandle large = EntryPastTheArchiveLimit(bytes, KUID(5, 100, 0));
    SoupHandle small = Entry(KUID(5, 101, 0));
    SoupHandle archive;
    ASSERT_STREQ(AddAssetToArchive(archive, small).c_str(), "");
    ASSERT_STREQ(AddAssetToArchive(archive, large).c_str(), "");

    const std::string path = folder / "big.cdp";
    KorvelTest::WriteFileText(path, "older");
    {
        ArchiveBuilder builder(path.c_str());
        ASSERT_STREQ(builder.Add(small).c_str(), "");
        const std::string expected = "Unable to write archive file \"" + path + "\": it would hold " +
                                     std::to_string(BinarySoupBodyLength(archive)) +
                                     " bytes, more than the 2147483647 one archive can hold; pack the assets into "
                                     "several archives";
        EXPECT_EQ(std::string(builder.Add(large).c_str()), expected);
        EXPECT_EQ(std::string(builder.FileError().c_str()), expected);
        EXPECT_EQ(builder.Count(), 1);
        // The header, the head of "assets" and the small entry only.
        const std::vector<std::string> staged = KorvelTest::FilesBeingWrittenFor(path);
        ASSERT_EQ(staged.size(), 1u);
        EXPECT_EQ(ReadBytes(staged[0]).size(), 16 + 13 + BinarySoupBodyLength(archive.GetNamedSoup(Name("assets"))) -
                                                   BinaryTagLength(large.Root(), Name("<kuid:5:100>")));
    }
    EXPECT_EQ(KorvelTest::ReadFileText(path), "older");
    EXPECT_TRUE(KorvelTest::StagedFilesOf(path).empty());
}

// The body of a large soup file is read from the file as it is used: when
// the file is cut short meanwhile, the lost bytes read as zeros, nothing
// crashes, and the soup says so. A file that states a body longer than it
// holds is refused without reading.
TEST(ArchiveBuilder, ASoupFileCutShortUnderItsReaderIsTold)
{
    TemporaryFolder folder;
    const std::string path = folder / "cut.chump";
    const std::string payload(4 << 20, '\xAB');
    SoupHandle soup;
    SetFile(soup, "payload.dat", payload);
    ASSERT_TRUE(soup.SaveToFile(Zel::PString(), path.c_str()));
    SoupHandle loaded;
    ASSERT_TRUE(loaded.LoadFromFile(Zel::PString(), path.c_str()));
    EXPECT_FALSE(SoupFileCutShort(loaded));
    ASSERT_EQ(truncate(path.c_str(), 1 << 20), 0);
    const RawDataRef block = loaded.GetNamedTagBlock(Name("payload.dat"));
    ASSERT_EQ(BlockSize(block), int32_t(payload.size()));
    const uint8_t* data = BlockData(block);
    EXPECT_EQ(data[1000], 0xAB);
    EXPECT_EQ(data[payload.size() - 1], 0);
    EXPECT_TRUE(SoupFileCutShort(loaded));

    TFile file;
    ASSERT_TRUE(file.Open(path.c_str(), Zel::File::ModeRead));
    SoupHandle refused;
    EXPECT_FALSE(ReadBinarySoup(refused, file));
    EXPECT_TRUE(refused.IsEmpty());
}

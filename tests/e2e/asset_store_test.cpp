// The everyday asset commands end to end: real KorvelUtil processes, the real daemon and its store, archives built here.
#include "e2e/harness/e2e_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "soup/acs_chunk.h"
#include "soup/acs_raw_data.h"
#include "soup/archive_builder.h"
#include "soup/archive_reader.h"
#include "soup/content_signature.h"
#include "kuid/kuid.h"
#include "soup/soup_handle.h"

namespace fs = std::filesystem;

namespace {

// One asset as the sample archive stores it: the id, kind, display name and author become tags of
// its entry, and the files map becomes its "files" folder.
struct SampleAsset {
    KUID id;
    const char* kind;
    const char* name;
    const char* author;
    // File name to content; a name with '/' lies in a sub-folder.
    std::map<std::string, std::string> files;
};

// Splits at the first '/' only, so "art/picture.jpg" makes the sub-folder "art" and then stores
// "picture.jpg" in it; deeper paths recurse one level per slash.
void AddFile(SoupHandle& folder, const std::string& relative, const std::string& content)
{
    size_t slash = relative.find('/');
    if (slash != std::string::npos) {
        Zel::PString sub(relative.substr(0, slash).c_str());
        // The child is fetched, filled by the recursive call, and then set back under the same
        // name, so the folder holds what the recursion added even when the sub-folder already
        // existed.
        SoupHandle child = folder.GetNamedSoup(sub);
        child.EnsureContainer();
        AddFile(child, relative.substr(slash + 1), content);
        folder.SetNamedSoup(sub, child);
        return;
    }
    // A name with no slash is the leaf, stored as a raw tag block holding a copy of the bytes; the
    // size is cast to int32_t, which limits one file to what that type holds.
    folder.SetNamedTagBlock(Zel::PString(relative.c_str()), SoupTypeRaw,
                            ACSRawDataCore::Copy(content.data(), int32_t(content.size())));
}

// A content archive of the samples, files stored without compression and
// signed, as an older tool would have written it.
void WriteSampleArchive(const std::string& path, const std::vector<SampleAsset>& samples)
{
    // Builds every entry in memory and writes the file once at the end, so nothing is on disk if
    // an entry fails.
    SoupHandle archive;
    for (const SampleAsset& sample : samples) {
        SoupHandle entry;
        entry.SetNamedTagKUID(Zel::PString("kuid"), sample.id);
        entry.SetNamedTag(Zel::PString("kind"), sample.kind);
        entry.SetNamedTag(Zel::PString("username"), sample.name);
        entry.SetNamedTag(Zel::PString("author"), sample.author);
        // The build number is stored as a float tag, matching the "korvel-build" line the other
        // tests put in config.txt.
        entry.SetNamedTagFloat(Zel::PString("korvel-build"), 3.5f);
        SoupHandle files;
        files.EnsureContainer();
        for (const auto& [name, content] : sample.files)
            AddFile(files, name, content);
        entry.SetNamedSoup(Zel::PString("files"), files);
        // Runs once every tag and the "files" folder are set on the entry, and before the entry is
        // added to the archive.
        StoreAssetDsid(entry);
        Zel::PString error = AddAssetToArchive(archive, entry);
        // An ASSERT in a helper returns only from this helper, so SetUp keeps going after a
        // failure here; the test still fails, since the failure is recorded.
        ASSERT_TRUE(error.IsEmpty()) << error.c_str();
    }
    Zel::PString error = WriteArchiveFile(archive, path.c_str());
    ASSERT_TRUE(error.IsEmpty()) << error.c_str();
}

// 3000 bytes where byte i is (i * 7) & 0xFF, e.g. i = 37 gives 259 & 255 = 3. Byte 0 is a zero, so
// text handling that stops at a NUL would show up as a mismatch.
std::string BinaryText()
{
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes.push_back(char((i * 7) & 0xFF));
    return bytes;
}

const KUID Loco{12345, 100, 0};
const KUID House{23456, 7, 1};
const KUID Shed{523, 9, 0};

// Three assets: the loco has a file in a sub-folder, and the house's content holds a zero byte,
// which is why its string is built with an explicit length of 5.
std::vector<SampleAsset> Samples()
{
    return {
        {Loco,
         "traincar",
         "Sample Loco",
         "Ann Author",
         {{"readme.txt", "A sample loco.\r\n"}, {"art/picture.jpg", BinaryText()}}},
        {House, "scenery", "Sample House", "Bob Builder", {{"house.im", std::string("IM\0\1\2", 5)}}},
        {Shed, "scenery", "Sample Shed", "Somebody", {{"shed.im", "shed"}}},
    };
}

// The id's tag text, used both as the command-line argument and to match the lines the tool
// prints.
std::string StoredTag(const KUID& id)
{
    return id.ToTagString().c_str();
}

// Every regular file below a folder, relative path to content.
std::map<std::string, std::string> FilesBelow(const std::string& folder)
{
    // A folder that does not exist gives an empty map instead of an exception from the directory
    // iterator.
    std::map<std::string, std::string> files;
    if (!fs::is_directory(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Folders and other non-regular entries are skipped, so only file contents are compared.
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        // Keys are paths relative to the folder, so two folders with the same tree give equal
        // maps.
        files[fs::relative(entry.path(), folder).string()] = content.str();
    }
    return files;
}

// Leaves out the config files, which the store may rewrite.
std::map<std::string, std::string> ContentFiles(const std::string& folder)
{
    // Only the top-level config files are dropped; a config.txt in a sub-folder stays.
    std::map<std::string, std::string> files = FilesBelow(folder);
    files.erase("config.txt");
    files.erase("config.chump");
    return files;
}

// Sorting makes the comparison ignore line order; duplicate lines are kept, so counts must still
// match.
std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Each test gets a new installation with the three samples already installed by SetUp.
class AssetStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // New ids are drawn for this user (the daemon reads its configuration at start).
        installation.WriteFile("UserData/assets.tdx/kaddaemon.cfg",
                               "kuid-user-id                            12345\r\n");
        // The archive is written and installed only after the configuration file exists, so the
        // daemon started by the first run sees the user id.
        archivePath = installation.PathOf("samples.cdp");
        WriteSampleArchive(archivePath, Samples());
        E2E::RunResult install = installation.Run({"installcdp", archivePath});
        ASSERT_EQ(install.exitStatus, 0) << install.out << install.err;
    }

    // The folder `edit` prints for the asset ("+ <tag> : <folder>").
    std::string EditFolder(const KUID& id)
    {
        // Running edit opens an edit copy; the tests that call this end it with commit or revert.
        E2E::RunResult run = installation.Run({"edit", StoredTag(id)});
        EXPECT_EQ(run.exitStatus, 0) << run.out;
        std::string prefix = "+ " + StoredTag(id) + " : ";
        size_t at = run.out.find(prefix);
        if (at == std::string::npos)
            return std::string();
        // If the folder is the last thing printed with no newline, end is npos and substr takes
        // the rest. For "+ <tag> : /a/b\n" the result is "/a/b".
        size_t end = run.out.find('\n', at);
        return run.out.substr(at + prefix.size(), end - at - prefix.size());
    }

    E2E::Installation installation;
    std::string archivePath;
};

// One flow: print, edit and commit, export, delete, reinstall from the export, and compare the
// content files and config with their state before export.
TEST_F(AssetStore, PrintEditCommitExportDeleteAndReinstallKeepEveryByte)
{
    E2E::RunResult config = installation.Run({"printconfig", StoredTag(Loco)});
    EXPECT_EQ(config.exitStatus, 0) << config.out;
    EXPECT_EQ(config.out.rfind("+ Start of " + StoredTag(Loco) + " dump\n", 0), 0u) << config.out;
    EXPECT_NE(config.out.find("Sample Loco"), std::string::npos);
    EXPECT_NE(config.out.find("+ End of " + StoredTag(Loco) + " dump\n"), std::string::npos);

    // Edit: change one file of the edit copy, then commit it.
    std::string folder = EditFolder(Loco);
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(fs::exists(folder + "/readme.txt")) << folder;
    // Appends in binary mode so "\n" is written as one byte, matching the text expected after
    // commit.
    std::ofstream(folder + "/readme.txt", std::ios::binary | std::ios::app) << "Edited.\n";
    E2E::RunResult commit = installation.Run({"commit", StoredTag(Loco)});
    ASSERT_EQ(commit.exitStatus, 0) << commit.out;

    // A second edit after commit gives a copy of the committed state, which becomes the baseline
    // for the reinstall check.
    std::string committed = EditFolder(Loco);
    std::map<std::string, std::string> before = ContentFiles(committed);
    EXPECT_EQ(before["readme.txt"], "A sample loco.\r\nEdited.\n");
    EXPECT_EQ(before["art/picture.jpg"], BinaryText());
    // Reverting ends the edit opened just above, so the config printed next and the export come
    // from the committed asset.
    ASSERT_EQ(installation.Run({"revert", StoredTag(Loco)}).exitStatus, 0);
    std::string configBefore = installation.Run({"printconfig", StoredTag(Loco)}).out;

    std::string exported = installation.PathOf("exported.cdp");
    // Two assets go into the export; only the loco is deleted and reinstalled, so the house must
    // not disturb the reinstall.
    E2E::RunResult create = installation.Run({"createcdp", exported, StoredTag(Loco), StoredTag(House)});
    ASSERT_EQ(create.exitStatus, 0) << create.out << create.err;
    ASSERT_TRUE(fs::exists(exported));

    ASSERT_EQ(installation.Run({"delete", StoredTag(Loco)}).exitStatus, 0);
    E2E::RunResult gone = installation.Run({"printconfig", StoredTag(Loco)});
    // Errors end with exit status 255 and a final line counting them.
    EXPECT_EQ(gone.exitStatus, 255);
    EXPECT_EQ(gone.out, "- " + StoredTag(Loco) + " : Asset is not local.\nOK (1 Errors, 0 Warnings)\n");

    E2E::RunResult reinstall = installation.Run({"installcdp", exported});
    ASSERT_EQ(reinstall.exitStatus, 0) << reinstall.out;
    // The store may re-set "kuid" on export, which moves it to the end; the
    // config holds the same tags with the same values.
    EXPECT_EQ(SortedLines(installation.Run({"printconfig", StoredTag(Loco)}).out), SortedLines(configBefore));
    std::string again = EditFolder(Loco);
    EXPECT_EQ(ContentFiles(again), before);
    EXPECT_EQ(installation.Run({"revert", StoredTag(Loco)}).exitStatus, 0);
}

// An output path alone writes an archive of no assets and succeeds; an asset
// id is read leniently (here without its closing bracket). Installing the
// archive of no assets installs nothing, which is a failure that says why.
TEST_F(AssetStore, CreateCdpWritesAnEmptyArchiveAndReadsItsIdsLeniently)
{
    // Each case writes its own archive and checks how many assets it holds after opening it
    // directly.
    const struct {
        const char* name;
        std::vector<std::string> ids;
        int assets;
    } cases[] = {
        {"none.cdp", {}, 0},
        {"lenient.cdp", {StoredTag(Loco).substr(0, StoredTag(Loco).size() - 1)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archivePath = installation.PathOf(c.name);
        std::vector<std::string> arguments = {"createcdp", archivePath};
        arguments.insert(arguments.end(), c.ids.begin(), c.ids.end());
        E2E::RunResult create = installation.Run(arguments);
        EXPECT_EQ(create.exitStatus, 0) << create.out << create.err;
        // Both cases print only the summary line: no per-asset lines on success.
        EXPECT_EQ(create.out, "OK (0 Errors, 0 Warnings)\n");
        SoupHandle archive;
        const Zel::PString opened = OpenArchive(archive, Zel::PString(), archivePath.c_str());
        ASSERT_TRUE(opened.IsEmpty()) << opened.c_str();
        EXPECT_EQ(CountArchiveAssets(archive), c.assets);
    }
    // none.cdp was written by the first case of the loop above.
    E2E::RunResult install = installation.Run({"installcdp", installation.PathOf("none.cdp")});
    EXPECT_EQ(install.exitStatus, 255);
    EXPECT_EQ(install.out, "- <NULL> : The archive holds no assets.\nOK (1 Errors, 0 Warnings)\n");
}

TEST_F(AssetStore, SearchByCategoryAndAuthorsOverTheSamples)
{
    // Only the loco has the category matched by "tr", so exactly one match is listed.
    E2E::RunResult trains = installation.Run({"searchbycategory", "tr"});
    EXPECT_EQ(trains.exitStatus, 0);
    EXPECT_EQ(trains.out, "+ 1 : assets matching the specified criteria\n+ #0 : " + StoredTag(Loco) +
                              "\nOK (0 Errors, 0 Warnings)\n");

    // Two of the samples are scenery, so two matches are expected.
    E2E::RunResult scenery = installation.Run({"searchbycategory", "-a", "sy"});
    EXPECT_EQ(scenery.exitStatus, 0);
    EXPECT_NE(scenery.out.find("+ 2 : assets matching the specified criteria\n"), std::string::npos) << scenery.out;

    E2E::RunResult none = installation.Run({"searchbycategory", "bd"});
    // No match gives exit status 255 even though the summary counts no errors.
    EXPECT_EQ(none.exitStatus, 255);
    EXPECT_EQ(none.out, "OK (0 Errors, 0 Warnings)\n");
    // With "bd|tr" at least one match is found, so the run succeeds.
    EXPECT_EQ(installation.Run({"searchbycategory", "-a", "bd|tr"}).exitStatus, 0);

    // Fixed names come as they are; names from the daemon lower-cased; the
    // order is byte-wise.
    E2E::RunResult authors = installation.Run({"authors"});
    EXPECT_EQ(authors.exitStatus, 0);
    // Byte-wise order puts the fixed name, which starts with an upper-case letter, before the
    // lower-cased author names, since upper-case letters have lower byte values.
    EXPECT_EQ(authors.out, "Quelm\nann author\nbob builder\nOK (0 Errors, 0 Warnings)\n");
}

TEST_F(AssetStore, KeywordBackupAndImport)
{
    // With no file name the backup goes to bin/KeywordsBackup.dat, read just below.
    ASSERT_EQ(installation.Run({"backupkeywords"}).exitStatus, 0);
    std::string backup = installation.ReadFile("bin/KeywordsBackup.dat");
    EXPECT_NE(backup.find(StoredTag(Loco)), std::string::npos) << backup;
    EXPECT_NE(backup.find(StoredTag(House)), std::string::npos);

    // The house gets a short keyword text; the loco gets 70000 'k' characters, more than the wire
    // carries.
    installation.WriteFile("KeywordsDump.dat", StoredTag(House) + " \"SY;SCEN;#shiny;#red\"\r\n" + StoredTag(Loco) +
                                                   " \"" + std::string(70000, 'k') + "\"\r\n");
    ASSERT_EQ(installation.Run({"importkeywords"}).exitStatus, 0);
    // A second backup to a named file is compared, so the import's effect is read from what the
    // store now holds.
    ASSERT_EQ(installation.Run({"backupkeywords", "again.dat"}).exitStatus, 0);
    std::string after = installation.ReadFile("bin/again.dat");
    EXPECT_NE(after.find("#shiny"), std::string::npos) << after;
    // The text too long for the wire changed nothing.
    EXPECT_EQ(after.find("kkkk"), std::string::npos);
}

TEST_F(AssetStore, ListBuildsWritesTheBuildsSeen)
{
    // A relative output name is written under bin/, as with the keyword backup.
    E2E::RunResult builds = installation.Run({"listbuilds", "builds.txt"});
    EXPECT_EQ(builds.exitStatus, 0) << builds.out;
    EXPECT_NE(installation.ReadFile("bin/builds.txt").find("44088"), std::string::npos);
    // A path in a folder that does not exist fails before anything is written, with one error
    // line.
    E2E::RunResult unwritable = installation.Run({"listbuilds", "/no/such/folder/builds.txt"});
    EXPECT_EQ(unwritable.exitStatus, 255);
    EXPECT_EQ(unwritable.out, "- <NULL> : Failed to open output file.\nOK (1 Errors, 0 Warnings)\n");
}

TEST_F(AssetStore, GenerateKuidDrawsForTheConfiguredUser)
{
    // Both ids begin with the user id written to kaddaemon.cfg in SetUp, and two draws give
    // different ids.
    E2E::RunResult first = installation.Run({"generatekuid"});
    E2E::RunResult second = installation.Run({"generatekuid"});
    EXPECT_EQ(first.exitStatus, 0);
    EXPECT_EQ(first.out.rfind("<KUID2:12345:", 0), 0u) << first.out;
    EXPECT_EQ(second.out.rfind("<KUID2:12345:", 0), 0u) << second.out;
    EXPECT_NE(first.out, second.out);
}

TEST_F(AssetStore, ImportConsistsMakesOneConsistPerNewTrainName)
{
    // Two trains: train-0 has a list of three cars, two of them the same loco; train-1 has no
    // list. Only one consist is expected, so the train without a list makes none.
    installation.WriteFile("consists.txt", "train-0\r\n{\r\n  name \"My Train\"\r\n  list\r\n  {\r\n"
                                           "    car-0 <kuid:12345:100>\r\n    num-0 1\r\n    dir-0 1\r\n"
                                           "    car-1 <kuid2:23456:7:1>\r\n    num-1 2\r\n"
                                           "    car-2 <kuid:12345:100>\r\n  }\r\n}\r\n"
                                           "train-1\r\n{\r\n  name \"No list\"\r\n}\r\n");
    std::string list = installation.PathOf("consists.txt");
    // The first import creates the consist; the search by "cn" below finds it.
    E2E::RunResult first = installation.Run({"importconsists", list});
    ASSERT_EQ(first.exitStatus, 0) << first.out;
    E2E::RunResult consists = installation.Run({"searchbycategory", "cn"});
    ASSERT_EQ(consists.exitStatus, 0) << consists.out;
    EXPECT_EQ(consists.out.rfind("+ 1 : assets matching the specified criteria\n", 0), 0u) << consists.out;

    // The same name again makes nothing new.
    ASSERT_EQ(installation.Run({"importconsists", list}).exitStatus, 0);
    EXPECT_EQ(installation.Run({"searchbycategory", "cn"}).out, consists.out);

    // Skips the 7 characters of "+ #0 : " to reach the first match's tag, then cuts at the
    // newline.
    std::string tagLine = consists.out.substr(consists.out.find("+ #0 : ") + 7);
    std::string consist = tagLine.substr(0, tagLine.find('\n'));
    E2E::RunResult config = installation.Run({"printconfig", consist});
    EXPECT_NE(config.out.find("consist-list"), std::string::npos) << config.out;
    EXPECT_NE(config.out.find("My Train"), std::string::npos);
    EXPECT_NE(config.out.find("kuid-table"), std::string::npos);

    // A list file that does not exist is an error with the <NULL> id.
    E2E::RunResult missing = installation.Run({"importconsists", installation.PathOf("none.txt")});
    EXPECT_EQ(missing.exitStatus, 255);
    EXPECT_EQ(missing.out, "- <NULL> : Invalid input path.\nOK (1 Errors, 0 Warnings)\n");
}

// These hold whether or not the store knows any asset: unknown and malformed
// ids get their lines and nothing is created.
TEST(AssetCommands, BadAssetIdsGiveTheirLinesAndChangeNothing)
{
    // A fresh installation without the fixture, so no samples are installed.
    E2E::Installation installation;
    const std::string unknown = "<kuid:99:99>";
    E2E::RunResult edit = installation.Run({"edit", unknown});
    EXPECT_EQ(edit.exitStatus, 255);
    EXPECT_EQ(edit.out, "- " + unknown + " : Unknown AssetID.\nOK (1 Errors, 0 Warnings)\n");

    // An id that does not parse is reported as <NULL>, not with its text.
    E2E::RunResult malformed = installation.Run({"printconfig", "<kuid:12345"});
    EXPECT_EQ(malformed.exitStatus, 255);
    EXPECT_EQ(malformed.out, "- <NULL> : Asset is not local.\nOK (1 Errors, 0 Warnings)\n");

    E2E::RunResult deleted = installation.Run({"delete", unknown});
    EXPECT_EQ(deleted.exitStatus, 255);
    EXPECT_EQ(deleted.out, "- " + unknown + " : Unknown AssetID.\nOK (1 Errors, 0 Warnings)\n");
    EXPECT_EQ(installation.Run({"commit", unknown}).exitStatus, 255);
    EXPECT_EQ(installation.Run({"revert", unknown}).exitStatus, 255);

    std::string output = installation.PathOf("bad.cdp");
    // One malformed id fails the whole run with "Invalid AssetID", and the unknown id after it is
    // not reported.
    E2E::RunResult invalid = installation.Run({"createcdp", output, "nonsense", unknown});
    EXPECT_EQ(invalid.exitStatus, 255);
    EXPECT_EQ(invalid.out, "- <NULL> : Invalid AssetID.\nOK (1 Errors, 0 Warnings)\n");
    E2E::RunResult notLocal = installation.Run({"createcdp", output, unknown});
    EXPECT_EQ(notLocal.exitStatus, 255);
    EXPECT_EQ(notLocal.out, "- " + unknown + " : Asset is not local.\nOK (1 Errors, 0 Warnings)\n");
    // Neither failed run leaves an archive at the output path.
    EXPECT_FALSE(fs::exists(output));

    // A category too long for the wire matches nothing (it would travel as
    // the empty value, which matches everything).
    E2E::RunResult huge = installation.Run({"searchbycategory", std::string(70000, 'x')});
    EXPECT_EQ(huge.exitStatus, 255);
    EXPECT_EQ(huge.out, "OK (0 Errors, 0 Warnings)\n");
}

TEST(AssetCommands, GenerateKuidLanguageAndAccount)
{
    // A fresh installation with no kaddaemon.cfg written, unlike the fixture.
    E2E::Installation installation;
    // No "kuid-user-id" is configured: the daemon has no range to draw from,
    // says so, and no id (not even the null id's numbers) is printed.
    E2E::RunResult generated = installation.Run({"generatekuid"});
    EXPECT_EQ(generated.exitStatus, 255);
    EXPECT_EQ(generated.out, "- <NULL> : Unable to generate a new AssetID: no \"kuid-user-id\" is set in "
                             "kaddaemon.cfg.\nOK (1 Errors, 0 Warnings)\n");

    // Both commands succeed on an installation that holds no assets.
    EXPECT_EQ(installation.Run({"setlanguage", "FR"}).exitStatus, 0);
    EXPECT_EQ(installation.Run({"registeraccount", "Someone", "secret"}).exitStatus, 0);
}

}  // namespace

// The asset store through the real daemon: install, look up, edit, commit, revert, export, delete, search.
#include <sys/stat.h>

#include <filesystem>

#include "asset_test_support.h"
#include "assetdb/kad_filter_element.h"
#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_requests.h"
#include "soup/archive_builder.h"
#include "soup/binary_soup.h"
#include "daemon/asset_folders.h"
#include "soup/content_signature.h"

namespace {

using Code = KADRequestCode;

// Loco's config as both install tests and edits write it; the class "AH" and region "DE" are what
// the daemon turns into the category "TR;TV;LOC;DIES", and "Jane" is the name the author lookup
// must later return for author 1234.
std::string LocoConfig()
{
    return "kuid <kuid2:1234:100:0>\n"
           "kind \"traincar\"\n"
           "username \"Fast Loco\"\n"
           "category-class \"AH\"\n"
           "category-region \"DE\"\n"
           "author \"Jane\"\n";
}

// Serializes the filter tree into a buffer and hands back its bytes; the filter is only read, so
// tests can pass the address of a stack object.
KADBytes FilterPayload(const KADFilterElement* filter)
{
    TBuffer buffer;
    WriteFilterElement(buffer, filter);
    return BytesOfBuffer(buffer);
}

// Store tests that run against a started daemon; each test calls Start itself, and a few pass
// configuration text to it.
class AssetRequestsTest : public AssetStoreTest {
protected:
    // Installs Loco from a scratch folder with a nested file under art/, so that copies must keep
    // subfolders; an install that succeeds reports exactly one line, of kind 4.
    KUID InstallLoco()
    {
        WriteAssetFolder(Scratch() + "/loco", LocoConfig(),
                         {{"body.im", "mesh bytes"}, {"art/skin.texture.txt", "skin"}});
        std::vector<std::pair<std::int32_t, std::string>> lines;
        KUID id = InstallFolder(Scratch() + "/loco", &lines);
        EXPECT_EQ(id, Loco);
        EXPECT_EQ(lines.size(), 1u);
        if (!lines.empty()) {
            EXPECT_EQ(lines[0].first, 4);
        }
        // The id is returned even when it differs from Loco, so that the failed expectation is
        // reported and the test goes on.
        return id;
    }

    // Writes the entry alone into an archive and deletes the installed
    // asset, so that installing the archive brings it back; the archive's path.
    std::string ArchiveAfterDelete(SoupHandle& entry)
    {
        SoupHandle archive;
        EXPECT_STREQ(AddAssetToArchive(archive, entry).c_str(), "");
        std::string path = Scratch() + "/loco.cdp";
        EXPECT_STREQ(WriteArchiveFile(archive, path.c_str()).c_str(), "");
        ReplyBuffer deleted(Call(Code::DeleteAsset, KuidPayload(Loco, {1})));
        EXPECT_TRUE(deleted.ReadBool(false));
        // The delete must really remove the row, or installing the archive afterwards could
        // succeed without installing anything.
        EXPECT_FALSE(Info(Loco).found);
        return path;
    }
};

TEST_F(AssetRequestsTest, InstalledFolderIsKnownWithItsDerivedMetadata)
{
    Start();
    InstallLoco();
    AssetInfo info = Info(Loco);
    EXPECT_TRUE(info.found);
    EXPECT_EQ(info.name, "Fast Loco");
    // The category is derived from category-class and category-region, not copied from the config.
    EXPECT_EQ(info.category, "TR;TV;LOC;DIES");
    EXPECT_EQ(info.status0 & 0x0d, 0x0d);  // b0, L, I
    // Zero here means not open for edit: bit 1 of status1 is E, set by an edit copy and cleared by
    // commit or revert.
    EXPECT_EQ(info.status1, 0);
    EXPECT_EQ(info.authorId, 1234);
    EXPECT_EQ(info.storeName, "local");
    // 255 is what a new asset reports before anything sets its rating; marking it a favourite
    // later makes it 5.
    EXPECT_EQ(info.rating, 255);

    std::string folder = FolderOf(Loco);
    // rfind with position 0 can match only at the start, so this checks that the folder lies under
    // the user data's local store.
    EXPECT_EQ(folder.rfind(UserData() + "/local/", 0), 0u) << folder;
    EXPECT_EQ(ReadFileText(folder + "/body.im"), "mesh bytes");
    EXPECT_EQ(ReadFileText(folder + "/art/skin.texture.txt"), "skin");

    // The config comes back as a binary soup whose kuid tag must round-trip to the same id.
    ReplyBuffer config(Call(Code::GetAssetConfig, KuidPayload(Loco)));
    SoupHandle soup;
    ASSERT_TRUE(ReadBinarySoup(soup, config));
    EXPECT_EQ(soup.GetNamedTagAsKUID(Zel::PString("kuid"), NullKUID), Loco);

    // Known after a restart: the index, not the process, holds the store.
    Stop();
    Start();
    // The same folder after a restart shows the daemon did not move or copy it while it was
    // starting.
    EXPECT_TRUE(Info(Loco).found);
    EXPECT_EQ(FolderOf(Loco), folder);
}

TEST_F(AssetRequestsTest, UnknownAssetHasTheEmptyRecord)
{
    Start();
    AssetInfo info = Info(KUID(5, 6, 0));
    EXPECT_FALSE(info.found);
    // An unknown id still gets a record: status0 is 1 and the id is echoed back as it was asked
    // for.
    EXPECT_EQ(info.status0, 1);
    EXPECT_EQ(info.id, KUID(5, 6, 0));
    Opened opened = Open(KUID(5, 6, 0), true);
    EXPECT_EQ(opened.slot, -1);
    EXPECT_EQ(opened.nonce, -1);
    ReplyBuffer deleted(Call(Code::DeleteAsset, KuidPayload(KUID(5, 6, 0), {1})));
    // The default of true means that a reply with no bool in it would also fail this check.
    EXPECT_FALSE(deleted.ReadBool(true));
}

TEST_F(AssetRequestsTest, EditCopyIsCommittedAsTheNextRevision)
{
    Start();
    InstallLoco();
    std::string committed = FolderOf(Loco);
    Opened edit = Open(Loco, true);
    ASSERT_NE(edit.slot, -1);
    EXPECT_EQ(edit.storeName, "editing");
    EXPECT_NE(edit.folder, committed);
    EXPECT_EQ(ReadFileText(edit.folder + "/body.im"), "mesh bytes");
    WriteFileText(edit.folder + "/body.im", "new mesh");
    // The edit copy is a separate folder: writing to it leaves the committed revision unchanged
    // until commit.
    EXPECT_EQ(ReadFileText(committed + "/body.im"), "mesh bytes");
    EXPECT_EQ(Info(Loco).status1 & 1, 1);  // E

    // Flag 8: the loco's texture source ("skin") is committed as it is; no
    // command host converts it here.
    ReplyBuffer reply(Call(Code::CommitAsset, HandlePayload(edit, {CommitKeepTextures})));
    EXPECT_TRUE(reply.ReadBool(false));
    EXPECT_TRUE(reply.ReadBool(false));  // replaced the first revision
    std::string now = FolderOf(Loco);
    EXPECT_NE(now, committed);
    EXPECT_EQ(ReadFileText(now + "/body.im"), "new mesh");
    EXPECT_FALSE(std::filesystem::exists(committed));  // moved to the trash, not deleted
    EXPECT_FALSE(std::filesystem::is_empty(UserData() + "/trash"));
    EXPECT_EQ(Info(Loco).status1 & 1, 0);
}

// An install over an open edit copy moves the copy to the trash with a
// warning, and leaves no empty folder of the asset under editing/.
TEST_F(AssetRequestsTest, AnInstallOverAnOpenEditCopyTrashesItAndItsFolder)
{
    Start();
    InstallLoco();
    Opened edit = Open(Loco, true);
    ASSERT_NE(edit.slot, -1);
    WriteFileText(edit.folder + "/body.im", "edited");
    std::vector<std::pair<std::int32_t, std::string>> lines;
    EXPECT_EQ(InstallFolder(Scratch() + "/loco", &lines), Loco);
    // The first line is a warning (kind 2) about the edit copy, and the success line (kind 4)
    // comes last.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::make_pair(2, std::string("The open edit copy of the asset was moved to the trash.")));
    EXPECT_EQ(lines[1].first, 4);
    EXPECT_EQ(Info(Loco).status1 & 1, 0);
    EXPECT_FALSE(std::filesystem::exists(UserData() + "/editing/" + KADAssetKey(Loco)));
    bool kept = false;
    // The edit copy is looked for by content anywhere under the trash, since its folder name there
    // is not fixed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(UserData() + "/trash"))
        kept = kept || (entry.path().filename() == "body.im" && ReadFileText(entry.path().string()) == "edited");
    EXPECT_TRUE(kept);
    EXPECT_EQ(ReadFileText(FolderOf(Loco) + "/body.im"), "mesh bytes");
}

// A content-service asset whose folder is gone stays known (the repair
// keeps its row): opened for writing, as an archive install opens a known
// asset, it gets a new edit folder seeded with its id, and its commit
// installs it again.
TEST_F(AssetRequestsTest, AKnownAssetWithoutAFolderOpensForEditLikeANewOne)
{
    Start();
    InstallLoco();
    // Setting a download size makes the asset a content-service item, which is why the repair
    // keeps its row after its folder goes.
    Call(Code::SetAssetDownloadSize, KuidPayload(Loco, {4096}));
    std::filesystem::remove_all(UserData() + "/local/" + KADAssetKey(Loco));
    RepairLines(KADRepairModeNormal);
    AssetInfo known = Info(Loco);
    ASSERT_TRUE(known.found);
    ASSERT_EQ(known.status0 & 0x48, 0x40);  // D, not I

    Opened edit = Open(Loco, true);
    ASSERT_NE(edit.slot, -1);
    EXPECT_EQ(edit.storeName, "editing");
    SoupHandle seeded;
    ASSERT_TRUE(seeded.LoadFromFile(Zel::PString(), (edit.folder + "/config.txt").c_str()));
    EXPECT_EQ(seeded.GetNamedTagAsKUID(Zel::PString("kuid"), NullKUID), Loco);
    EXPECT_EQ(Info(Loco).status1 & 1, 1);  // E

    WriteFileText(edit.folder + "/config.txt", LocoConfig());
    WriteFileText(edit.folder + "/body.im", "from the archive");
    ReplyBuffer reply(Call(Code::CommitAsset, HandlePayload(edit, {CommitKeepTextures})));
    EXPECT_TRUE(reply.ReadBool(false));
    // False: there was no installed folder for the commit to replace.
    EXPECT_FALSE(reply.ReadBool(true));
    AssetInfo installed = Info(Loco);
    EXPECT_EQ(installed.status0 & 0x48, 0x48);  // I, and still D
    EXPECT_EQ(installed.status1 & 1, 0);
    EXPECT_EQ(ReadFileText(FolderOf(Loco) + "/body.im"), "from the archive");
}

// The folder named for an install may be a link to the asset's folder, as
// the utility's walk takes it; the installed copy holds the files, not a link.
TEST_F(AssetRequestsTest, AnInstallFromALinkToAnAssetFolderCopiesTheFolder)
{
    Start();
    WriteAssetFolder(Scratch() + "/loco", LocoConfig(), {{"body.im", "mesh bytes"}});
    // The install is given the link's path, not the real folder's.
    std::filesystem::create_directory_symlink(Scratch() + "/loco", Scratch() + "/link");
    std::vector<std::pair<std::int32_t, std::string>> lines;
    EXPECT_EQ(InstallFolder(Scratch() + "/link", &lines), Loco);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 4);
    const std::string folder = FolderOf(Loco);
    EXPECT_FALSE(std::filesystem::is_symlink(folder));
    EXPECT_EQ(ReadFileText(folder + "/body.im"), "mesh bytes");
}

TEST_F(AssetRequestsTest, CommitOfTextureSourcesWithoutACommandHostFailsAndKeepsTheEditCopy)
{
    Start();
    InstallLoco();
    Opened edit = Open(Loco, true);
    ASSERT_NE(edit.slot, -1);
    // This installation has no utility to start as a command host.
    std::vector<KADTestMessage> notes;
    // Without CommitKeepTextures the texture source has to be converted, which needs a command
    // host this installation cannot start.
    ReplyBuffer reply(Call(Code::CommitAsset, HandlePayload(edit, {0}), &notes));
    EXPECT_FALSE(reply.ReadBool(true));
    auto lines = ResultLinesOf(notes);
    ASSERT_EQ(lines.size(), 1u);
    // Kind 3 is an error line; only its beginning is checked, because the text after it carries
    // the reason for the start failure.
    EXPECT_EQ(lines[0].first, 3);
    EXPECT_EQ(lines[0].second.rfind("Unable to commit asset: Unable to start a command host", 0), 0u)
        << lines[0].second;
    EXPECT_EQ(Info(Loco).status1 & 1, 1);  // still E
    EXPECT_EQ(ReadFileText(edit.folder + "/art/skin.texture.txt"), "skin");
}

// A link or a FIFO in the edit copy is not committed: it is told, as an
// install from a folder tells it, and the revision has regular files only.
TEST_F(AssetRequestsTest, LinksAndFifosOfTheEditCopyAreLeftOutOfTheCommitWithAWarning)
{
    Start();
    InstallLoco();
    Opened edit = Open(Loco, true);
    ASSERT_NE(edit.slot, -1);
    // The link points outside the edit copy; if it were followed, that file's contents would end
    // up in the revision.
    std::filesystem::create_symlink("/etc/passwd", edit.folder + "/passwd.txt");
    std::filesystem::create_directories(edit.folder + "/art/deep");
    ASSERT_EQ(mkfifo((edit.folder + "/art/deep/pipe.dat").c_str(), 0600), 0);
    std::vector<KADTestMessage> notes;
    ReplyBuffer reply(Call(Code::CommitAsset, HandlePayload(edit, {CommitKeepTextures}), &notes));
    EXPECT_TRUE(reply.ReadBool(false));
    EXPECT_EQ(
        WarningLinesOf(notes),
        (std::vector<std::string>{"\"art/deep/pipe.dat\" was not installed: it is neither a regular file nor a folder.",
                                  "\"passwd.txt\" was not installed: it is neither a regular file nor a folder."}));
    const std::string now = FolderOf(Loco);
    // symlink_status looks at the entry itself, so even a link whose target is gone would count as
    // present.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(now + "/passwd.txt")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(now + "/art/deep/pipe.dat")));
    EXPECT_EQ(ReadFileText(now + "/body.im"), "mesh bytes");
}

TEST_F(AssetRequestsTest, RevertDropsTheEditCopyAndKeepsTheRevision)
{
    Start();
    InstallLoco();
    Opened edit = Open(Loco, true);
    WriteFileText(edit.folder + "/body.im", "scratch");
    ReplyBuffer reply(Call(Code::RevertAsset, HandlePayload(edit)));
    EXPECT_TRUE(reply.ReadBool(false));
    EXPECT_FALSE(std::filesystem::exists(edit.folder));
    EXPECT_EQ(ReadFileText(FolderOf(Loco) + "/body.im"), "mesh bytes");
    EXPECT_EQ(Info(Loco).status1 & 1, 0);
    // Nothing left to revert.
    Opened read = Open(Loco, false);
    ReplyBuffer again(Call(Code::RevertAsset, HandlePayload(read)));
    EXPECT_FALSE(again.ReadBool(true));
}

// An install flushes the folders the renames of the installs before it
// changed; one of them may be gone since (its asset deleted), and the
// install still succeeds, from a folder or from an archive.
TEST_F(AssetRequestsTest, AnInstallAfterAnEarlierAssetWasDeletedSucceeds)
{
    Start();
    InstallLoco();
    // The entry is exported once, before the loop, so that every round can put Loco back from the
    // same bytes.
    ReplyBuffer exported(Call(Code::ExportAssetChunk, KuidPayload(Loco, {3})));
    SoupHandle entry;
    ASSERT_TRUE(ReadBinarySoup(entry, exported));
    const KUID others[] = {KUID(1234, 101, 0), KUID(1234, 102, 0)};
    for (const KUID& other : others) {
        SCOPED_TRACE(other.ToTagString().c_str());
        ReplyBuffer deleted(Call(Code::DeleteAsset, KuidPayload(Loco, {1})));
        EXPECT_TRUE(deleted.ReadBool(false));
        // Loco's folder is gone, so each later install has a folder to flush that no longer
        // exists.
        EXPECT_FALSE(std::filesystem::exists(UserData() + "/local/" + KADAssetKey(Loco)));
        const std::string folder = Scratch() + "/" + KADAssetKey(other);
        WriteAssetFolder(folder, "kuid " + std::string(other.ToTagString().c_str()) + "\nkind \"scenery\"\n",
                         {{"body.im", "other"}});
        EXPECT_EQ(InstallFolder(folder), other);
        EXPECT_EQ(ReadFileText(FolderOf(other) + "/body.im"), "other");
        // Loco again, from an archive, for the next round.
        std::string path = Scratch() + "/loco.cdp";
        SoupHandle archive;
        ASSERT_STREQ(AddAssetToArchive(archive, entry).c_str(), "");
        ASSERT_STREQ(WriteArchiveFile(archive, path.c_str()).c_str(), "");
        ReplyBuffer installed(Call(Code::InstallArchive, TextAndWord(path, 2)));
        // Mode 2 installs the archive; the first value read is the number of assets installed,
        // which is 1 here.
        EXPECT_EQ(installed.ReadUInt32(0), 1u);
    }
}

TEST_F(AssetRequestsTest, ExportedEntryReinstallsByteForByte)
{
    Start();
    InstallLoco();
    std::vector<KADTestMessage> notes;
    ReplyBuffer exported(Call(Code::ExportAssetChunk, KuidPayload(Loco, {3}), &notes));
    EXPECT_TRUE(ResultLinesOf(notes).empty());
    SoupHandle loaded;
    ASSERT_TRUE(ReadBinarySoup(loaded, exported));
    SoupHandle entry;
    entry.Copy(loaded);
    // An exported entry names LZSS as its compression and carries a dsid, the content signature
    // checked when it is installed again.
    EXPECT_STREQ(entry.GetNamedTag(Zel::PString("compression")).c_str(), "LZSS");
    EXPECT_FALSE(entry.GetNamedTag(Zel::PString("dsid")).IsEmpty());
    std::string path = ArchiveAfterDelete(entry);

    notes.clear();
    ReplyBuffer installed(Call(Code::InstallArchive, TextAndWord(path, 2), &notes));
    EXPECT_EQ(installed.ReadUInt32(0), 1u);
    EXPECT_FALSE(installed.ReadBool(true));
    auto lines = ResultLinesOf(notes);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 4);
    std::string folder = FolderOf(Loco);
    EXPECT_EQ(ReadFileText(folder + "/body.im"), "mesh bytes");
    EXPECT_EQ(ReadFileText(folder + "/art/skin.texture.txt"), "skin");
    AssetInfo info = Info(Loco);
    EXPECT_EQ(info.status0 & 0x04, 0);  // signature verified: not locally modified
    EXPECT_EQ(info.category, "TR;TV;LOC;DIES");
}

// The signature is checked while the files are written; what it decides
// reaches the index and the lines as before: a mismatch installs the asset
// as locally modified with a warning, and the content service's mode adds
// its own flags either way.
TEST_F(AssetRequestsTest, ASignatureDecidesTheFlagsOfAnArchiveInstall)
{
    Start();
    InstallLoco();
    ReplyBuffer exported(Call(Code::ExportAssetChunk, KuidPayload(Loco, {3})));
    SoupHandle loaded;
    ASSERT_TRUE(ReadBinarySoup(loaded, exported));
    const struct {
        const char* name;
        bool tampered;
        std::int32_t mode;
        std::uint8_t status0;  // L 0x04, content-service item 0x20, D 0x40
        std::size_t lines;
    } cases[] = {
        {"signed", false, 2, 0x00, 1},
        {"tampered", true, 2, 0x04, 2},
        {"signed from the service", false, 6, 0x60, 1},
        {"tampered from the service", true, 6, 0x64, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoupHandle entry;
        entry.Copy(loaded);
        // Overwriting the dsid makes the signature disagree with the unchanged files; the install
        // still goes ahead.
        if (c.tampered)
            entry.SetNamedTag(Zel::PString("dsid"), "stale");
        std::string path = ArchiveAfterDelete(entry);

        std::vector<KADTestMessage> notes;
        ReplyBuffer installed(Call(Code::InstallArchive, TextAndWord(path, c.mode), &notes));
        EXPECT_EQ(installed.ReadUInt32(0), 1u);
        auto lines = ResultLinesOf(notes);
        // A tampered entry gives two lines, the signature warning and then the success line.
        ASSERT_EQ(lines.size(), c.lines);
        if (c.tampered) {
            EXPECT_EQ(lines[0].first, 2);
            EXPECT_EQ(lines[0].second, "The asset's content signature does not match its files.");
        }
        EXPECT_EQ(lines.back().first, 4);
        // The mask 0x64 covers L, the content-service bit and D. Mode 6 adds 0x60 whatever the
        // signature says, and only a mismatch adds 0x04, so 0x60 | 0x04 gives 0x64 in the last
        // case.
        EXPECT_EQ(Info(Loco).status0 & 0x64, c.status0);
        EXPECT_EQ(ReadFileText(FolderOf(Loco) + "/body.im"), "mesh bytes");
    }
}

// A file larger than a reply can carry: one line with the real reason, the
// empty soup, and the asset exports again once the file is gone.
TEST_F(AssetRequestsTest, AnAssetTooLargeToExportIsRefusedWithTheReason)
{
    Start();
    InstallLoco();
    const std::string huge = FolderOf(Loco) + "/huge.texture";
    WriteFileText(huge, "");
    // A sparse file of 1536 << 20 bytes, that is 1,610,612,736 bytes, which the message shows as
    // 1610.6 MB; this is above the 1024 MiB limit the message states.
    std::filesystem::resize_file(huge, std::uintmax_t(1536) << 20);
    std::vector<KADTestMessage> notes;
    KADBytes refused = Call(Code::ExportAssetChunk, KuidPayload(Loco, {3}), &notes);
    // A refusal still returns a reply: 16 bytes, the empty soup, and no partial entry.
    EXPECT_EQ(refused.size(), 16u);
    auto lines = ResultLinesOf(notes);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 3);
    EXPECT_NE(lines[0].second.find("1610.6 MB"), std::string::npos) << lines[0].second;
    EXPECT_NE(lines[0].second.find("at most 1024 MiB"), std::string::npos) << lines[0].second;

    std::filesystem::remove(huge);
    notes.clear();
    ReplyBuffer exported(Call(Code::ExportAssetChunk, KuidPayload(Loco, {3}), &notes));
    EXPECT_TRUE(ResultLinesOf(notes).empty());
    SoupHandle entry;
    ASSERT_TRUE(ReadBinarySoup(entry, exported));
    EXPECT_EQ(entry.GetNamedTagAsKUID(Zel::PString("kuid"), NullKUID), Loco);
    // Once the file is gone, the new export carries a dsid that matches its files.
    EXPECT_TRUE(VerifyAssetDsid(entry));
}

TEST_F(AssetRequestsTest, GenerateKUIDUsesTheConfiguredUser)
{
    Start("kuid-user-id 4321\n");
    ReplyBuffer first(Call(Code::GenerateKUID, {}));
    ReplyBuffer second(Call(Code::GenerateKUID, {}));
    EXPECT_EQ(first.ReadKUID(), KUID(4321, 0, 0));
    // Ids from the configured user count up from 0, one for each request.
    EXPECT_EQ(second.ReadKUID(), KUID(4321, 1, 0));
}

TEST_F(AssetRequestsTest, GenerateKUIDWithoutAUserIsNull)
{
    Start();
    ReplyBuffer reply(Call(Code::GenerateKUID, {}));
    // With no kuid-user-id configured the daemon generates no id and replies with the null KUID.
    EXPECT_TRUE(reply.ReadKUID().IsNull());
}

TEST_F(AssetRequestsTest, NewAssetForEditBecomesInstalledOnCommit)
{
    Start("kuid-user-id 77\n");
    KUID id;
    // The new asset takes the first generated id of user 77, and the name given is written into
    // the seeded config.
    const Opened edit = OpenNewForEdit("Consist", &id);
    ASSERT_NE(edit.slot, -1);
    EXPECT_EQ(id, KUID(77, 0, 0));
    EXPECT_EQ(edit.storeName, "editing");
    EXPECT_NE(ReadFileText(edit.folder + "/config.txt").find("Consist"), std::string::npos);
    EXPECT_EQ(Info(id).status0 & 0x08, 0);  // not installed yet

    ReplyBuffer committed(Call(Code::CommitAsset, HandlePayload(edit, {0})));
    EXPECT_TRUE(committed.ReadBool(false));
    // False: a new asset has no earlier revision to replace.
    EXPECT_FALSE(committed.ReadBool(true));
    EXPECT_EQ(Info(id).status0 & 0x08, 0x08);
}

TEST_F(AssetRequestsTest, SearchEvaluatesTheFilterTree)
{
    Start();
    InstallLoco();
    WriteAssetFolder(Scratch() + "/house", "kuid <kuid:1234:200>\nkind \"buildable\"\nusername \"House\"\n", {});
    KUID house = InstallFolder(Scratch() + "/house");
    ASSERT_EQ(house, KUID(1234, 200, 0));

    // An int payload of zero, which holds no filter element, lists both assets, Loco first.
    EXPECT_EQ(Search(Int32Payload({0})), (std::vector<KUID>{Loco, house}));
    KADFilterElementString train(FilterStringCategoryList, Zel::PString("TR"));
    EXPECT_EQ(Search(FilterPayload(&train)), std::vector<KUID>{Loco});
    // A category list with a minus entry finds the house but not the loco, which is in TR.
    KADFilterElementString building(FilterStringCategoryList, Zel::PString("BD;-TR"));
    EXPECT_EQ(Search(FilterPayload(&building)), std::vector<KUID>{house});
    // An empty category list, like an empty group, rules nothing out.
    KADFilterElementString everything(FilterStringCategoryList, Zel::PString(""));
    EXPECT_EQ(Search(FilterPayload(&everything)).size(), 2u);
    KADFilterElementGroup all;
    EXPECT_EQ(Search(FilterPayload(&all)).size(), 2u);
    // A negated group turns the TR match around, so only the house is left.
    KADFilterElementGroup notTrains(new KADFilterElementString(FilterStringCategoryList, Zel::PString("TR")));
    notTrains.SetNegated(true);
    EXPECT_EQ(Search(FilterPayload(&notTrains)), std::vector<KUID>{house});
    KADFilterElementString name(FilterStringAssetName, Zel::PString("loco"));
    EXPECT_EQ(Search(FilterPayload(&name)), std::vector<KUID>{Loco});
    // "loco" finds "Fast Loco", but the same word in quotes finds nothing.
    KADFilterElementString exactName(FilterStringAssetName, Zel::PString("\"loco\""));
    EXPECT_TRUE(Search(FilterPayload(&exactName)).empty());
    KADFilterElementInt author(1, 1234, 1234, true, true);
    EXPECT_EQ(Search(FilterPayload(&author)).size(), 2u);
    // An asset-id filter matches only the ids put into it.
    KADFilterElementAssetID ids;
    ids.Insert(house);
    EXPECT_EQ(Search(FilterPayload(&ids)), std::vector<KUID>{house});
}

TEST_F(AssetRequestsTest, KeywordsFavouriteAndAuthor)
{
    Start();
    InstallLoco();
    TBuffer keywords;
    keywords.WriteKUID(Loco);
    // Entries starting with # are kept as tags next to the categories, and the record shows both
    // together.
    keywords.WriteString(Zel::String("TR;TV;LOC;DIES;#fast;#red"));
    Call(Code::SetAssetKeywords, BytesOfBuffer(keywords));
    EXPECT_EQ(Info(Loco).categoryWithTags, "TR;TV;LOC;DIES;#fast;#red");
    KADFilterElementString tagged(FilterStringCategoryList, Zel::PString("#fast"));
    EXPECT_EQ(Search(FilterPayload(&tagged)), std::vector<KUID>{Loco});
    // The keyword filter finds "red" even though the stored tag is "#red".
    KADFilterElementString keyword(FilterStringKeywordList, Zel::PString("red"));
    EXPECT_EQ(Search(FilterPayload(&keyword)), std::vector<KUID>{Loco});

    TBuffer favourite;
    favourite.WriteKUID(Loco);
    favourite.WriteUInt8(1);
    Call(Code::SetAssetFavorite, BytesOfBuffer(favourite));
    // Setting the favourite flag to 1 changes the rating from 255 to 5.
    EXPECT_EQ(Info(Loco).rating, 5);

    ReplyBuffer author(Call(Code::GetAuthorName, Int32Payload({1234})));
    EXPECT_EQ(author.ReadInt32(0), 1234);
    EXPECT_STREQ(author.ReadPString().c_str(), "Jane");
    ReplyBuffer nobody(Call(Code::GetAuthorName, Int32Payload({99})));
    // An unknown author id gives -1 in place of the id.
    EXPECT_EQ(nobody.ReadInt32(0), -1);
}

TEST_F(AssetRequestsTest, ResolveAndDependencies)
{
    Start();
    InstallLoco();
    ReplyBuffer resolved(Call(Code::ResolveAssetID, KuidPayload(KUID(1234, 100, 0))));
    EXPECT_EQ(resolved.ReadKUID(), Loco);
    ReplyBuffer unknown(Call(Code::ResolveAssetID, KuidPayload(KUID(9, 9, 0))));
    // An id with no installed asset resolves to itself unchanged.
    EXPECT_EQ(unknown.ReadKUID(), KUID(9, 9, 0));
    ReplyBuffer builds(Call(Code::ListBuilds, {}));
    // The build list is read as one string, and only the presence of that text is checked.
    EXPECT_NE(std::string(builds.ReadPString().c_str()).find("44088"), std::string::npos);
}

}  // namespace

// status, validate, installfrompath, chbdeleteall and InstallArchiveAsset against a scripted daemon: requests sent, output and lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/base/install_paths.h"
#include "results/results_log.h"
#include "assetdb/client_test_environment.h"
#include "assetdb/install_archive_asset.h"
#include "assetdb/kad_asset_info.h"
#include "assetdb/kad_client.h"
#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/kad_command_bodies.h"
#include "assetdb/kad_failure_report.h"
#include "soup/archive/archive_test_support.h"
#include "soup/archive_extract.h"
#include "soup/content_signature.h"
#include "support/fake_daemon.h"
#include "support/kad_wire_bytes.h"
#include "support/nested_soups.h"
#include "support/temp_folder.h"

namespace {

using namespace KorvelTest;
using Kind = ResultsLog::MessageKind;
using ArchiveTest::ReadFile;

// The 20 fields of a reply to GetAssetInfo.
KADBytes InfoRecord(const KUID& id, const std::string& name, const std::string& category, uint8_t status0,
                    uint8_t status1, bool found = true)
{
    // Writes the record's fields in one fixed order. The tests vary only the id, name, category,
    // the two status bytes and found; every other field is a constant. The unknown-asset tests
    // pair NullKUID with found false, which makes the last byte 0.
    KADBytes bytes;
    AppendKUID(bytes, id);
    AppendStr(bytes, name);
    AppendStr(bytes, "");
    AppendStr(bytes, category);
    AppendBits(bytes, status0, 8);
    AppendBits(bytes, status1, 8);
    AppendBits(bytes, 0, 2);
    KADAppendInt32(bytes, 0);
    AppendPStr(bytes, "");
    AppendStr(bytes, "");
    KADAppendInt32(bytes, 0);
    AppendPStr(bytes, "local");
    AppendStr(bytes, category);
    AppendBits(bytes, 0, 3);
    KADAppendInt32(bytes, 255);
    // The float goes in as its four raw bytes in host byte order. It is copied from memory rather
    // than passed through KADAppendInt32.
    float build = 3.5f;
    KADAppendBytes(bytes, &build, 4);
    for (int i = 0; i < 4; ++i)
        KADAppendInt32(bytes, 0);
    AppendKUID(bytes, NullKUID);
    bytes.push_back(found ? 1 : 0);
    return bytes;
}

// The reply of OpenAssetForEdit: handle, id, store name and folder.
KADBytes OpenForEditReply(const KUID& id, const std::string& folder)
{
    // Any non-negative pair serves as the two leading fields.
    // NoHandleGivesTheWriteErrorAndNothingElse answers -1, -1 instead, to refuse the open. The
    // folder is where the install then writes, so each test points it under scratch.
    KADBytes bytes;
    KADAppendInt32(bytes, 8);
    KADAppendInt32(bytes, 9);
    AppendKUID(bytes, id);
    AppendPStr(bytes, "editing");
    AppendStr(bytes, folder);
    return bytes;
}

using Request = FakeDaemonRequest;

// A daemon that answers each request through the test's responder (empty
// when there is none) and keeps every request but start-up's.
class CommandBodiesTest : public FakeDaemonTest {
protected:
    using Responder = std::function<KADBytes(const KADBytes& payload)>;

    void SetUp() override
    {
        StartAnswering(ClientTestDatabasePath());
        // The roots are kept lower-cased; the folders on disk are not.
        std::string editing;
        // Resolve gives the editing root as it is spelled on disk, and scratch is made inside it.
        // The install tests' folders therefore lie in the user-data tree, which
        // FolderOutsideTheUserDataTreeIsNeverDeleted shows is required before a folder is cleared.
        ASSERT_TRUE(Zel::File::Resolve(nullptr, GetRootFolderPath("editing").c_str(), editing));
        scratchFolder.emplace("bodies", editing);
        // An empty root means the temporary folder could not be made. ASSERT stops SetUp so that
        // no test builds paths such as scratch + "/Incoming" from an empty string, which would
        // give "/Incoming" at the file system root.
        ASSERT_FALSE(scratchFolder->Root().empty());
        scratch = scratchFolder->Root();
    }
    void TearDown() override
    {
        // The base class's teardown runs first, and only then is the scratch folder released.
        FakeDaemonTest::TearDown();
        scratchFolder.reset();
    }

    bool Respond(FakeDaemonConnection& connection, int32_t code, int32_t id, const KADBytes& payload,
                 KADBytes& reply) override
    {
        // The responder is copied out under the lock and called after the lock is released. A
        // responder therefore never runs while holding the lock, and Answer can replace the map
        // entry without touching the copy in use.
        Responder responder;
        {
            std::lock_guard<std::mutex> hold(lock);
            auto found = responders.find(code);
            if (found != responders.end())
                responder = found->second;
        }
        // With no responder the reply is empty. CHBDeleteAllIsTrueWhenNothingIsFound relies on
        // this to get an empty search result.
        reply = responder ? responder(payload) : KADBytes{};
        // Only ValidateAssetFolder gets a note, and only once a test has filled validateNote. The
        // note is sent during Respond, before the daemon does anything with the reply handed back
        // through reply.
        if (code == KADRequestNumber(KADRequestCode::ValidateAssetFolder) && !validateNote.empty()) {
            KADBytes note;
            // The note starts with the request's id, followed by validateNote's bytes as they
            // stand.
            KADAppendInt32(note, id);
            KADAppendBytes(note, validateNote.data(), validateNote.size());
            connection.Send(KADEncodeNote(static_cast<int32_t>(KADNoteType::ResultLines), note.data(), note.size()));
        }
        return true;
    }

    // Replaces any responder already set for the code. The looping tests rely on this when they
    // answer the same codes again on each iteration.
    void Answer(KADRequestCode code, Responder responder)
    {
        std::lock_guard<std::mutex> hold(lock);
        responders[KADRequestNumber(code)] = std::move(responder);
    }
    void Answer(KADRequestCode code, const KADBytes& reply)
    {
        // The reply is captured by value, so the caller's bytes may go out of scope.
        Answer(code, [reply](const KADBytes&) { return reply; });
    }
    // Keeps the order of Seen, so index 0 is the first request of that code.
    std::vector<Request> SeenWith(KADRequestCode code)
    {
        std::vector<Request> matching;
        for (const Request& request : Seen())
            if (request.code == KADRequestNumber(code))
                matching.push_back(request);
        return matching;
    }

    // Guards responders: Answer writes it from the test, and Respond reads it when a request
    // arrives.
    std::mutex lock;
    std::map<int32_t, Responder> responders;
    // Bytes placed after the request id in the ResultLines note. Respond reads them without the
    // lock, so tests fill them before running the command.
    KADBytes validateNote;
    std::optional<KorvelTest::TempFolder> scratchFolder;
    // Root path of scratchFolder as a string; the install and path tests build their folders under
    // it.
    std::string scratch;
};

KADAssetInfo InfoWith(uint8_t status0, uint8_t status1)
{
    // Only the status bytes vary. Name and category are fixed so the status line can be checked as
    // "TR;LOCO" and "Loco".
    KADAssetInfo info;
    info.statusByte0 = status0;
    info.statusByte1 = status1;
    info.name = "Loco";
    info.categoryText = "TR;LOCO";
    return info;
}

TEST(StatusLineTest, LettersFollowTheFlagsInTheirFixedOrder)
{
    struct Case {
        uint8_t status0;
        uint8_t status1;
        bool missing;
        bool faulty;
        const char* letters;
    };
    const Case cases[] = {
        {0x01, 0x00, false, false, "eiadlmf"},
        {0x08, 0x00, false, false, "eIadlmf"},
        {0x0C, 0x01, false, false, "EIadLmf"},
        {0xC0, 0x00, true, false, "eiADlMf"},
        {0xFF, 0xFF, true, true, "EIADLMF"},
        // Bits the letters do not show change nothing.
        {0x30, 0xF4, false, true, "eiadlmF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatStatusFlags(InfoWith(c.status0, c.status1), c.missing, c.faulty), c.letters);
    // Version 0 prints as <kuid:123:456>, while the status test's version-2 KUID prints as
    // <kuid2:2000:31:2>. The line is "+", the id, the letters, the category and the name, joined
    // by " : " and ended with a newline.
    EXPECT_EQ(FormatStatusLine(KUID(123, 456, 0), InfoWith(0x08, 0), false, false),
              "+ <kuid:123:456> : eIadlmf : TR;LOCO : Loco\n");
}

TEST_F(CommandBodiesTest, StatusPrintsOneLineAndAsksTwiceMoreForMAndF)
{
    KUID id(2000, 31, 2);
    // Installed, modified, missing dependencies (status 1 bit 3).
    Answer(KADRequestCode::GetAssetInfo, InfoRecord(id, "Blue Loco", "TR;LOCO", 0x0D, 0x08));
    ResultsLog log;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(RunStatusCommand(id, log));
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "+ <kuid2:2000:31:2> : eIadLMf : TR;LOCO : Blue Loco\n");
    // Success prints to stdout and adds nothing to the log.
    EXPECT_EQ(log.LineCount(), 0);
    std::vector<Request> requests = SeenWith(KADRequestCode::GetAssetInfo);
    // The fake answers all three GetAssetInfo requests with the same record; the test name ties
    // the two later ones to M and F.
    ASSERT_EQ(requests.size(), 3u);
    // The requests are told apart only by the tails of their payloads: the first ends in 0xFF, the
    // second in 0 with 8 four bytes before the end.
    EXPECT_EQ(requests[0].payload.back(), 0xFF);
    EXPECT_EQ(requests[1].payload.back(), 0);
    EXPECT_EQ(requests[1].payload[requests[1].payload.size() - 4], 8);
}

TEST_F(CommandBodiesTest, StatusOfAnUnknownAssetPrintsNothingAndLogsItsId)
{
    KUID id(77, 88, 0);
    // NullKUID with found false is how the fake says the id is unknown.
    Answer(KADRequestCode::GetAssetInfo, InfoRecord(NullKUID, "", "", 1, 0, false));
    ResultsLog log;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RunStatusCommand(id, log));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::vector<ResultsLogEntry> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, int32_t(Kind::Error));
    EXPECT_STREQ(lines[0].text.c_str(), "Unknown AssetID.");
    // The error line carries the asked id as its property even though the reply's id is NullKUID.
    EXPECT_STREQ(lines[0].property.GetValueText().c_str(), id.ToTagString().c_str());
    // Only one request is sent: an unknown asset is not asked about again for M and F.
    EXPECT_EQ(SeenCodes(), RequestNumbers({KADRequestCode::GetAssetInfo}));
}

TEST_F(CommandBodiesTest, ValidateAsksForTheOpenedFolderUnderTheAssetAndTakesTheDaemonsLines)
{
    KUID id(5, 6, 0);
    Answer(KADRequestCode::OpenAsset, HandleReply(3, 4, "local", "/store/local/asset"));
    Answer(KADRequestCode::ValidateAssetFolder, KADBytes{0});
    // The daemon's line: one error line without a property.
    KADAppendInt32(validateNote, 0);
    KADAppendInt32(validateNote, 1);
    KADAppendInt32(validateNote, 3);
    AppendStr(validateNote, "Unable to validate asset: no validator is available.");
    KADAppendInt32(validateNote, 0);

    ResultsLog log;
    // The command returns true although the daemon's line is an error. That line reaches the log
    // through the note sent in Respond.
    EXPECT_TRUE(RunValidateCommand(id, log));
    // CloseAssetHandle comes last, after validation, and releases the handle that OpenAsset gave.
    EXPECT_EQ(SeenCodes(), RequestNumbers({KADRequestCode::OpenAsset, KADRequestCode::ValidateAssetFolder,
                                           KADRequestCode::CloseAssetHandle}));
    KADBytes expected;
    AppendPStr(expected, "local");
    AppendStr(expected, "/store/local/asset");
    // The validation payload is the opened store name followed by the opened folder, both taken
    // from the OpenAsset reply.
    EXPECT_EQ(SeenWith(KADRequestCode::ValidateAssetFolder)[0].payload, expected);
    EXPECT_EQ(SeenWith(KADRequestCode::OpenAsset)[0].payload.back(), 0);  // read-only
    std::vector<ResultsLogEntry> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, int32_t(Kind::Error));
    EXPECT_EQ(log.ErrorCount(), 1);
    // The current asset is given back: a later line carries none.
    log.AddMessage(Kind::Info, "after");
    EXPECT_TRUE(log.Lines().back().property.IsNull());
}

TEST_F(CommandBodiesTest, ValidateOfAnAssetTheDaemonCannotOpenSendsNoValidation)
{
    // A handle of -1, -1 is a refused open. Neither validation nor a close is sent, since there is
    // no handle to release.
    Answer(KADRequestCode::OpenAsset, HandleReply(-1, -1, "", ""));
    ResultsLog log;
    EXPECT_FALSE(RunValidateCommand(KUID(5, 6, 0), log));
    EXPECT_EQ(SeenCodes(), RequestNumbers({KADRequestCode::OpenAsset}));
}

TEST_F(CommandBodiesTest, InstallFromPathInstallsConfigFoldersOnlyAndNeverFollowsLinks)
{
    namespace fs = std::filesystem;
    // Alpha holds a config plus a nested config folder, and Beta has one only at Beta/Inner. Empty
    // and loose.txt have none. LinkOut points outside root, and Empty/LoopBack points back at
    // root.
    std::string root = scratch + "/Incoming";
    fs::create_directories(root + "/Alpha/Nested");
    std::ofstream(root + "/Alpha/config.txt") << "kuid <kuid:1:1>\n";
    std::ofstream(root + "/Alpha/Nested/config.txt") << "kuid <kuid:1:2>\n";
    fs::create_directories(root + "/Beta/Inner");
    std::ofstream(root + "/Beta/Inner/config.chump") << "x";
    fs::create_directories(root + "/Empty");
    std::ofstream(root + "/loose.txt") << "x";
    fs::create_directories(scratch + "/Elsewhere");
    std::ofstream(scratch + "/Elsewhere/config.txt") << "kuid <kuid:1:9>\n";
    fs::create_directory_symlink(scratch + "/Elsewhere", root + "/LinkOut");
    fs::create_directory_symlink(root, root + "/Empty/LoopBack");

    // The daemon installs Alpha and refuses Beta's.
    Answer(KADRequestCode::InstallFolder, [](const KADBytes& payload) {
        // The reply is the installed KUID and a trailing 0 byte. NullKUID for anything but Alpha
        // makes the daemon refuse Beta/Inner.
        KADBytes reply;
        // Cutting four bytes from each end leaves the folder path, the same slice the checks below
        // take.
        std::string text(payload.begin() + 4, payload.end() - 4);
        AppendKUID(reply, text.find("Alpha") != std::string::npos ? KUID(1, 1, 0) : NullKUID);
        reply.push_back(0);
        return reply;
    });
    ResultsLog log;
    bool flag = true;
    // The command's argument arrives lower-cased.
    std::string lowered = root;
    // Lower-casing the argument checks that the requests still carry the folders' on-disk
    // spelling, such as root + "/Alpha".
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), ::tolower);
    // The result 1 counts the one folder the daemon installed: Alpha is accepted, while Beta/Inner
    // is sent but refused.
    EXPECT_EQ(InstallFromPathRecursive(Zel::File::Path(lowered.c_str()), log, 0, &flag, nullptr), 1);

    std::vector<std::string> folders;
    for (const Request& request : SeenWith(KADRequestCode::InstallFolder)) {
        folders.emplace_back(request.payload.begin() + 4, request.payload.end() - 4);
        // Every InstallFolder payload ends in four zero bytes.
        EXPECT_EQ(std::vector<uint8_t>(request.payload.end() - 4, request.payload.end()), KADBytes(4, 0));
    }
    std::sort(folders.begin(), folders.end());
    // Alpha/Nested is never sent because Alpha already has a config. Neither Elsewhere, reached
    // through LinkOut, nor root again, reached through LoopBack, appears.
    EXPECT_EQ(folders, (std::vector<std::string>{root + "/Alpha", root + "/Beta/Inner"}));
    // Two requests in all: nothing but the two installs was sent.
    EXPECT_EQ(SeenCodes().size(), 2u);
}

TEST_F(CommandBodiesTest, InstallFromPathOfAnEmptyPathOrAFolderWithoutConfigsInstallsNothing)
{
    ResultsLog log;
    // An empty path returns 0 without sending anything.
    EXPECT_EQ(InstallFromPathRecursive(Zel::File::Path(), log, 0, nullptr, nullptr), 0);
    std::filesystem::create_directories(scratch + "/Nothing/Here");
    // Folders without a config produce no request and count 0.
    EXPECT_EQ(InstallFromPathRecursive(Zel::File::Path((scratch + "/Nothing").c_str()), log, 0, nullptr, nullptr), 0);
    EXPECT_TRUE(Seen().empty());
}

TEST_F(CommandBodiesTest, CHBDeleteAllDeletesEveryLocalAssetWithFlagOne)
{
    KADBytes found;
    // The search reply is a count, here 2, followed by that many KUIDs.
    KADAppendInt32(found, 2);
    AppendKUID(found, KUID(1, 2, 0));
    AppendKUID(found, KUID(3, 4, 5));
    Answer(KADRequestCode::SearchAssets, found);
    // Each delete is answered with 1.
    Answer(KADRequestCode::DeleteAsset, KADBytes{1});
    ResultsLog log;
    EXPECT_TRUE(RunCHBDeleteAllCommand(log));
    std::vector<Request> requests = Seen();
    // One search plus one delete per found KUID gives 1 + 2 = 3 requests, in the found order.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].code, KADRequestNumber(KADRequestCode::SearchAssets));
    EXPECT_EQ(requests[0].payload, (KADBytes{'l', 'o', 'o', 'b', 0, 0, 0, 0}));
    KADBytes second;
    AppendKUID(second, KUID(3, 4, 5));
    second.push_back(1);
    // Each delete sends the KUID followed by the flag byte 1.
    EXPECT_EQ(requests[2].payload, second);
    EXPECT_EQ(log.LineCount(), 0);
}

TEST_F(CommandBodiesTest, CHBDeleteAllIsTrueWhenNothingIsFound)
{
    ResultsLog log;
    // The empty reply to the unanswered search counts as no assets, which is success, and no
    // delete is sent.
    EXPECT_TRUE(RunCHBDeleteAllCommand(log));
    EXPECT_EQ(SeenCodes(), RequestNumbers({KADRequestCode::SearchAssets}));
}

// ----- InstallArchiveAsset -----

SoupHandle ArchiveEntry(const KUID& id)
{
    // StoreAssetDsid runs after the entry's last change. EntryWith and the config-name test call
    // it again after they add files.
    SoupHandle entry = ArchiveTest::Entry(id);
    entry.SetNamedTag(Zel::PString("username"), "Test Asset");
    SoupHandle files;
    ArchiveTest::SetFile(files, "mesh.im", "mesh bytes");
    SoupHandle textures;
    ArchiveTest::SetFile(textures, "body.tga", "tga bytes");
    files.SetNamedSoup(Zel::PString("textures"), textures);
    entry.SetNamedSoup(Zel::PString("files"), files);
    StoreAssetDsid(entry);
    return entry;
}

class AnswerWith : public KADPromptHandler {
public:
    // Ask ignores its arguments, counts the call in asked and returns the fixed answer.
    explicit AnswerWith(int32_t answer) : answer_(answer) {}
    int32_t Ask(const Zel::String&, const Zel::String&, const KUID&, ResultsLog*) override
    {
        ++asked;
        return answer_;
    }
    int asked = 0;

private:
    int32_t answer_;
};

std::set<std::string> TopNames(const std::string& folder)
{
    std::set<std::string> names;
    // Lists only the folder's first level, so textures shows as a name while body.tga does not.
    // directory_iterator throws if the folder is missing.
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

std::vector<std::string> LineTexts(const ResultsLog& log)
{
    std::vector<std::string> texts;
    for (const ResultsLogEntry& line : log.Lines())
        texts.push_back(line.text.c_str());
    return texts;
}

std::vector<int32_t> LineKinds(const ResultsLog& log)
{
    // Kinds come in log order and are compared as whole vectors, so an extra or missing line
    // fails.
    std::vector<int32_t> kinds;
    for (const ResultsLogEntry& line : log.Lines())
        kinds.push_back(line.kind);
    return kinds;
}

TEST_F(CommandBodiesTest, UnknownAssetIsOpenedForEditUnderItsNameAndWrittenWithATextConfig)
{
    KUID id(900, 1, 0);
    std::string folder = scratch + "/new-asset";
    Answer(KADRequestCode::GetAssetInfo, InfoRecord(NullKUID, "", "", 1, 0, false));
    Answer(KADRequestCode::OpenAssetForEdit, OpenForEditReply(id, folder));
    // The handler would answer 1 but is never asked: an unknown asset has nothing to overwrite.
    AnswerWith prompt(1);

    ResultsLog log;
    EXPECT_EQ(InstallArchiveAsset(ArchiveEntry(id), log, 0, nullptr, &prompt), id);
    EXPECT_EQ(prompt.asked, 0);
    // The asset is opened for edit, its handle closed, and then it is marked favorite. No commit
    // is sent, since mode 0 does not include InstallModeCommit.
    EXPECT_EQ(SeenCodes(), RequestNumbers({KADRequestCode::GetAssetInfo, KADRequestCode::OpenAssetForEdit,
                                           KADRequestCode::CloseAssetHandle, KADRequestCode::SetAssetFavorite}));
    KADBytes expectedOpenForEdit;
    // The open-for-edit payload is the KUID, a 0 byte and the entry's username.
    AppendKUID(expectedOpenForEdit, id);
    expectedOpenForEdit.push_back(0);
    AppendStr(expectedOpenForEdit, "Test Asset");
    EXPECT_EQ(SeenWith(KADRequestCode::OpenAssetForEdit)[0].payload, expectedOpenForEdit);
    std::string bytes;
    EXPECT_TRUE(ReadFile(folder + "/mesh.im", bytes));
    EXPECT_EQ(bytes, "mesh bytes");
    EXPECT_TRUE(ReadFile(folder + "/textures/body.tga", bytes));
    // Mode 0 writes the text config, not the binary one.
    EXPECT_TRUE(ArchiveTest::Exists(folder + "/config.txt"));
    EXPECT_FALSE(ArchiveTest::Exists(folder + "/config.chump"));
    EXPECT_EQ(LineKinds(log), std::vector<int32_t>{int32_t(Kind::Success)});
    EXPECT_STREQ(log.Lines()[0].property.GetValueText().c_str(), id.ToTagString().c_str());
    KADBytes favorite;
    AppendKUID(favorite, id);
    // The favorite payload is the KUID with flag 1.
    favorite.push_back(1);
    EXPECT_EQ(SeenWith(KADRequestCode::SetAssetFavorite)[0].payload, favorite);
}

TEST_F(CommandBodiesTest, CommitModeWritesABinaryConfigAndCommitsWithTheSignatureFlags)
{
    KUID id(900, 2, 0);
    std::string folder = scratch + "/committed";
    Answer(KADRequestCode::GetAssetInfo, InfoRecord(NullKUID, "", "", 1, 0, false));
    Answer(KADRequestCode::OpenAssetForEdit, OpenForEditReply(id, folder));
    Answer(KADRequestCode::CommitAsset, KADBytes{1, 0});
    ResultsLog log;
    // committed starts true here; the test checks the commit request, not the flag.
    bool committed = true;
    EXPECT_EQ(
        InstallArchiveAsset(ArchiveEntry(id), log, InstallModeCommit | InstallModeCommitFlag8, &committed, nullptr),
        id);
    // Commit mode writes the binary config.chump instead.
    EXPECT_TRUE(ArchiveTest::Exists(folder + "/config.chump"));
    std::vector<Request> commits = SeenWith(KADRequestCode::CommitAsset);
    ASSERT_EQ(commits.size(), 1u);
    // Signature verified (6) with the caller's 8.
    EXPECT_EQ(commits[0].payload[8], 14);
}

// At the top of an asset the store takes "config.txt" and "config.chump"
// for its config, whichever the install writes: entries of either name are
// left out with a warning naming the one written, which holds the asset's
// own config.
TEST_F(CommandBodiesTest, EntriesNamedLikeTheConfigAreToldAsLeftOutWhicheverConfigIsWritten)
{
    // Mode 0 writes config.txt and commit mode writes config.chump; each case uses its own KUID
    // and folder.
    const struct {
        int32_t mode;
        const char* written;
        KUID id;
    } cases[] = {{0, "config.txt", KUID(900, 11, 0)}, {InstallModeCommit, "config.chump", KUID(900, 12, 0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string folder = scratch + "/" + c.written;
        // Answer replaces the previous iteration's responders, so each case sees its own KUID in
        // the open-for-edit reply.
        Answer(KADRequestCode::GetAssetInfo, InfoRecord(NullKUID, "", "", 1, 0, false));
        Answer(KADRequestCode::OpenAssetForEdit, OpenForEditReply(c.id, folder));
        Answer(KADRequestCode::CommitAsset, KADBytes{1, 0});
        SoupHandle entry = ArchiveEntry(c.id);
        SoupHandle files = entry.GetNamedSoup(Zel::PString("files"));
        ArchiveTest::SetFile(files, "config.txt", "not the config");
        // The upper-case name is caught too, so the name match ignores case.
        ArchiveTest::SetFile(files, "CONFIG.CHUMP", "nor this");
        // The signature is stored again after the two files are added.
        StoreAssetDsid(entry);

        ResultsLog log;
        bool committed = false;
        EXPECT_EQ(InstallArchiveAsset(entry, log, c.mode, &committed, nullptr), c.id);
        // Neither added file is at the top level; only the written config, mesh.im and textures
        // are.
        EXPECT_EQ(TopNames(folder), (std::set<std::string>{c.written, "mesh.im", "textures"}));
        SoupHandle config;
        ASSERT_TRUE(config.LoadFromFile(Zel::PString(), (folder + "/" + c.written).c_str()));
        // The written config holds the entry's own kuid, not the added file's text.
        EXPECT_EQ(config.GetNamedTagAsKUID(Zel::PString("kuid"), NullKUID), c.id);
        std::vector<std::string> warnings;
        for (const ResultsLogEntry& line : log.Lines())
            if (line.kind == int32_t(Kind::Warning))
                warnings.emplace_back(line.text.c_str());
        const std::string reason = ContentConfigNameSkipReason(c.written);
        // There is one warning per left-out entry, in the order the entries were added, and both
        // give the reason for the written name.
        EXPECT_EQ(warnings, (std::vector<std::string>{SkippedContentLine({"config.txt", reason}),
                                                      SkippedContentLine({"CONFIG.CHUMP", reason})}));
    }
}

TEST_F(CommandBodiesTest, InstalledAssetIsOverwrittenWithoutAHandlerAndLeftOpenForEdit)
{
    KUID id(900, 3, 0);
    std::string folder = scratch + "/edit-copy";
    // A stale file from an earlier copy. Overwriting clears the folder, so this file must be gone
    // afterwards.
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/stale.txt") << "old";
    // With a found record of status 0x09 and no prompt handler, the overwrite goes ahead without
    // asking.
    Answer(KADRequestCode::GetAssetInfo, InfoRecord(id, "Old", "", 0x09, 0));
    Answer(KADRequestCode::OpenAsset, HandleReply(4, 5, "editing", folder));
    ResultsLog log;
    EXPECT_EQ(InstallArchiveAsset(ArchiveEntry(id), log, InstallModeCommit, nullptr, nullptr), id);
    EXPECT_FALSE(ArchiveTest::Exists(folder + "/stale.txt"));
    EXPECT_TRUE(ArchiveTest::Exists(folder + "/mesh.im"));
    EXPECT_TRUE(ArchiveTest::Exists(folder + "/config.txt"));
    // Commit mode is given, yet no commit is sent: the asset is left open for edit.
    EXPECT_TRUE(SeenWith(KADRequestCode::CommitAsset).empty());
    EXPECT_EQ(SeenWith(KADRequestCode::OpenAsset)[0].payload.back(), 1);  // writable
}

// A config that cannot be written fails the install: nothing is committed
// on the store's stub config and nothing is left saying installed.
TEST_F(CommandBodiesTest, AConfigThatCannotBeWrittenFailsTheInstallAndReverts)
{
    const struct {
        int32_t mode;
        const char* blocked;
        KUID id;
    } cases[] = {{0, "config.txt", KUID(900, 21, 0)}, {InstallModeCommit, "config.chump", KUID(900, 22, 0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocked);
        // Each case gets its own folder, named by its mode.
        const std::string folder = scratch + "/blocked-" + std::to_string(c.mode);
        // A folder where the config goes: no file can be written there.
        std::filesystem::create_directories(folder + "/" + c.blocked);
        Answer(KADRequestCode::GetAssetInfo, InfoRecord(NullKUID, "", "", 1, 0, false));
        Answer(KADRequestCode::OpenAssetForEdit, OpenForEditReply(c.id, folder));
        Answer(KADRequestCode::CommitAsset, KADBytes{1, 0});
        // Counts are taken before the run because Seen still holds the requests from the earlier
        // case.
        const size_t revertsBefore = SeenWith(KADRequestCode::RevertAsset).size();
        const size_t commitsBefore = SeenWith(KADRequestCode::CommitAsset).size();
        ResultsLog log;
        bool committed = false;
        EXPECT_TRUE(InstallArchiveAsset(ArchiveEntry(c.id), log, c.mode, &committed, nullptr).IsNull());
        // An error line comes first, then an info line giving the file name and the system's
        // EISDIR text.
        EXPECT_EQ(LineKinds(log), (std::vector<int32_t>{int32_t(Kind::Error), int32_t(Kind::Info)}));
        ASSERT_EQ(LineTexts(log).size(), 2u);
        EXPECT_NE(LineTexts(log)[1].find(std::string(c.blocked) + ": " + std::strerror(EISDIR)), std::string::npos)
            << LineTexts(log)[1];
        // The failed install reverts the edit once and never commits.
        EXPECT_EQ(SeenWith(KADRequestCode::RevertAsset).size(), revertsBefore + 1);
        EXPECT_EQ(SeenWith(KADRequestCode::CommitAsset).size(), commitsBefore);
    }
}

// The folder ends up holding the config the install wrote and no other:
// readers take config.chump first, so a stale one beside it would win or be
// committed along.
TEST_F(CommandBodiesTest, TheConfigWrittenIsTheOnlyConfigInTheFolder)
{
    const struct {
        const char* what;
        int32_t mode;
        bool known;
        std::vector<std::string> stale;
        const char* written;
        KUID id;
    } cases[] = {
        {"new asset committed over the store's stub",
         InstallModeCommit,
         false,
         {"config.txt", "CONFIG.TXT"},
         "config.chump",
         KUID(900, 31, 0)},
        {"open asset with an older binary config",
         0,
         true,
         {"config.chump", "Config.Chump"},
         "config.txt",
         KUID(900, 32, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is named by mode, so the two cases do not share stale files.
        const std::string folder = scratch + "/only-" + std::to_string(c.mode);
        std::filesystem::create_directories(folder);
        // Each stale config is written in two spellings, so its removal has to ignore case.
        for (const std::string& name : c.stale)
            std::ofstream(folder + "/" + name) << "kuid <kuid:1:1>\n";
        if (c.known) {
            // Known and open for edit, not installed: the folder is kept.
            Answer(KADRequestCode::GetAssetInfo, InfoRecord(c.id, "Old", "", 0x01, 0x01));
            Answer(KADRequestCode::OpenAsset, HandleReply(4, 5, "editing", folder));
        } else {
            Answer(KADRequestCode::GetAssetInfo, InfoRecord(NullKUID, "", "", 1, 0, false));
            Answer(KADRequestCode::OpenAssetForEdit, OpenForEditReply(c.id, folder));
        }
        Answer(KADRequestCode::CommitAsset, KADBytes{1, 0});
        ResultsLog log;
        bool committed = false;
        EXPECT_EQ(InstallArchiveAsset(ArchiveEntry(c.id), log, c.mode, &committed, nullptr), c.id);
        // Both stale spellings are gone, and only the written config remains beside the content.
        EXPECT_EQ(TopNames(folder), (std::set<std::string>{c.written, "mesh.im", "textures"}));
    }
}

TEST_F(CommandBodiesTest, PromptAnswersOtherThanTwoOrThreeSkipSilently)
{
    KUID id(900, 4, 0);
    std::string folder = scratch + "/prompted";
    // A found record with status 0x09, 0x01 makes the install ask the handler before overwriting.
    Answer(KADRequestCode::GetAssetInfo, InfoRecord(id, "Old", "", 0x09, 0x01));
    Answer(KADRequestCode::OpenAsset, HandleReply(4, 5, "editing", folder));
    struct Case {
        int32_t answer;
        bool installs;
    };
    // Only answers 2 and 3 install; 0, 1 and 4 return a null KUID without a log line.
    for (Case c : {Case{1, false}, Case{0, false}, Case{4, false}, Case{2, true}, Case{3, true}}) {
        AnswerWith prompt(c.answer);
        ResultsLog log;
        KUID result = InstallArchiveAsset(ArchiveEntry(id), log, 0, nullptr, &prompt);
        // The handler is asked exactly once per run, whatever the answer.
        EXPECT_EQ(prompt.asked, 1);
        EXPECT_EQ(result == id, c.installs) << c.answer;
        EXPECT_EQ(log.LineCount(), c.installs ? 1 : 0) << c.answer;
    }
}

TEST_F(CommandBodiesTest, FolderOutsideTheUserDataTreeIsNeverDeleted)
{
    KUID id(900, 5, 0);
    ArchiveTest::TemporaryFolder outside;
    std::ofstream(outside / "keep.txt") << "mine";
    Answer(KADRequestCode::GetAssetInfo, InfoRecord(id, "Old", "", 0x09, 0));
    // The daemon reports a folder outside the user-data tree, and the install refuses to clear it.
    Answer(KADRequestCode::OpenAsset, HandleReply(4, 5, "editing", outside.Root()));
    ResultsLog log;
    EXPECT_TRUE(InstallArchiveAsset(ArchiveEntry(id), log, 0, nullptr, nullptr).IsNull());
    EXPECT_TRUE(ArchiveTest::Exists(outside / "keep.txt"));
    // The refusal gives one error line and sends no favorite request.
    EXPECT_EQ(LineKinds(log), std::vector<int32_t>{int32_t(Kind::Error)});
    EXPECT_EQ(SeenWith(KADRequestCode::SetAssetFavorite).size(), 0u);

    // Nor is the user-data root itself.
    Answer(KADRequestCode::OpenAsset, HandleReply(4, 5, "editing", GetUserDataRoot().Str()));
    ResultsLog rootLog;
    EXPECT_TRUE(InstallArchiveAsset(ArchiveEntry(id), rootLog, 0, nullptr, nullptr).IsNull());
    EXPECT_EQ(Zel::File::Exists(GetRootFolderPath("editing").c_str()), 0);
    EXPECT_EQ(LineKinds(rootLog), std::vector<int32_t>{int32_t(Kind::Error)});
}

TEST_F(CommandBodiesTest, NoHandleGivesTheWriteErrorAndNothingElse)
{
    KUID id(900, 6, 0);
    Answer(KADRequestCode::GetAssetInfo, InfoRecord(NullKUID, "", "", 1, 0, false));
    KADBytes openReply;
    // -1, -1 as the two leading fields means no handle.
    KADAppendInt32(openReply, -1);
    KADAppendInt32(openReply, -1);
    Answer(KADRequestCode::OpenAssetForEdit, openReply);
    ResultsLog log;
    EXPECT_TRUE(InstallArchiveAsset(ArchiveEntry(id), log, InstallModeCommit, nullptr, nullptr).IsNull());
    EXPECT_EQ(LineKinds(log), std::vector<int32_t>{int32_t(Kind::Error)});
    // No close or revert follows, since no handle was opened.
    EXPECT_EQ(SeenCodes(), RequestNumbers({KADRequestCode::GetAssetInfo, KADRequestCode::OpenAssetForEdit}));
}

// An entry whose files hold the extra files, or whose config nests `depth`
// containers under "extra".
SoupHandle EntryWith(const KUID& id, const std::vector<std::pair<std::string, std::string>>& extraFiles, int depth = 0)
{
    // Starts from ArchiveEntry's files and adds each extra file under its name.
    SoupHandle entry = ArchiveEntry(id);
    SoupHandle files = entry.GetNamedSoup(Zel::PString("files"));
    for (const auto& [name, bytes] : extraFiles)
        ArchiveTest::SetFile(files, name.c_str(), bytes);
    // The files soup is stored back under "files" before the signature is stored.
    entry.SetNamedSoup(Zel::PString("files"), files);
    if (depth > 0) {
        // depth containers nested under "extra" drive the config-depth limit test.
        SoupHandle nested = TestSupport::NestedSoup(depth);
        entry.SetNamedSoup(Zel::PString("extra"), nested);
    }
    StoreAssetDsid(entry);
    return entry;
}

TEST_F(CommandBodiesTest, EntriesLeftOutAreWarnedAndTheRestInstalls)
{
    KUID id(900, 7, 0);
    std::string folder = scratch + "/with-skips";
    Answer(KADRequestCode::GetAssetInfo, InfoRecord(NullKUID, "", "", 1, 0, false));
    Answer(KADRequestCode::OpenAssetForEdit, OpenForEditReply(id, folder));
    ResultsLog log;
    // model.bin is left out for its extension and the second name for a character outside ASCII;
    // mesh.im still installs.
    SoupHandle entry = EntryWith(id, {{"model.bin", "x"}, {"caf\xc3\xa9.txt", "x"}});
    EXPECT_EQ(InstallArchiveAsset(entry, log, 0, nullptr, nullptr), id);
    // Both warnings come before the success line.
    EXPECT_EQ(LineKinds(log),
              (std::vector<int32_t>{int32_t(Kind::Warning), int32_t(Kind::Warning), int32_t(Kind::Success)}));
    std::vector<std::string> texts = LineTexts(log);
    EXPECT_EQ(texts[0], "\"model.bin\" was not installed: files of type \".bin\" are not installed.");
    EXPECT_EQ(texts[1], "\"caf\xc3\xa9.txt\" was not installed: the name holds a character other than ASCII "
                        "letters, digits and \" $&'()+,-._~\".");
    EXPECT_TRUE(ArchiveTest::Exists(folder + "/mesh.im"));
    EXPECT_FALSE(ArchiveTest::Exists(folder + "/model.bin"));
}

TEST_F(CommandBodiesTest, AConfigBeyondTheLimitsIsNeitherOpenedNorWritten)
{
    KUID id(900, 8, 0);
    Answer(KADRequestCode::GetAssetInfo, InfoRecord(NullKUID, "", "", 1, 0, false));
    Answer(KADRequestCode::OpenAssetForEdit, OpenForEditReply(id, scratch + "/too-deep"));
    ResultsLog log;
    // 150 nested levels exceeds the 100-level limit named in the info line.
    EXPECT_TRUE(InstallArchiveAsset(EntryWith(id, {}, 150), log, 0, nullptr, nullptr).IsNull());
    // The depth is checked before the asset is opened for edit. Only GetAssetInfo goes out, and
    // the folder is never made.
    EXPECT_EQ(SeenCodes(), RequestNumbers({KADRequestCode::GetAssetInfo}));
    EXPECT_EQ(LineKinds(log), (std::vector<int32_t>{int32_t(Kind::Error), int32_t(Kind::Info)}));
    EXPECT_EQ(LineTexts(log)[1], "The config nests containers deeper than 100 levels.");
    EXPECT_FALSE(ArchiveTest::Exists(scratch + "/too-deep"));
}

TEST_F(CommandBodiesTest, AFailedExtractionSaysWhyAndReverts)
{
    KUID id(900, 9, 0);
    Answer(KADRequestCode::GetAssetInfo, InfoRecord(NullKUID, "", "", 1, 0, false));
    Answer(KADRequestCode::OpenAssetForEdit, OpenForEditReply(id, scratch + "/bad-payload"));
    ResultsLog log;
    // Every payload read as LZSS; three bytes cannot even hold the prefix.
    SoupHandle entry = EntryWith(id, {{"short.txt", "abc"}});
    // The compression tag makes every payload read as LZSS.
    entry.SetNamedTag(Zel::PString("compression"), "LZSS");
    EXPECT_TRUE(InstallArchiveAsset(entry, log, 0, nullptr, nullptr).IsNull());
    EXPECT_EQ(LineKinds(log), (std::vector<int32_t>{int32_t(Kind::Error), int32_t(Kind::Info)}));
    // The stored bytes do not decode: said as it is, not only the key's text.
    EXPECT_EQ(LineTexts(log)[1], "Failed to decompress data. Content package may be damaged");
    // The asset was opened for edit before extraction failed, so one revert is sent.
    EXPECT_EQ(SeenWith(KADRequestCode::RevertAsset).size(), 1u);
}

}  // namespace

// A change the daemon refused without a line of its own: whether the asset
// is known decides the line, so a known asset is never called unknown.
TEST_F(CommandBodiesTest, RefusalWithoutADaemonLineAsksWhetherTheAssetIsKnown)
{
    struct Case {
        bool known;
        const char* line;
    };
    // Both cases pass the same refusal text; only whether the asset is known changes the line.
    const Case cases[] = {{true, "Unable to delete the asset."}, {false, "Unknown AssetID."}};
    KUID id(77, 88, 0);
    for (const Case& test : cases) {
        // Answered again on each iteration. A known asset comes back with its id and found true,
        // an unknown one with NullKUID and found false.
        Answer(KADRequestCode::GetAssetInfo, InfoRecord(test.known ? id : NullKUID, "", "", 1, 0, test.known));
        ResultsLog log;
        KADFailureReport failure(log);
        // ExplainRefusal asks the daemon about id before choosing between its own text and
        // "Unknown AssetID.".
        failure.ExplainRefusal(id, "Unable to delete the asset.");
        std::vector<ResultsLogEntry> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].kind, int32_t(Kind::Error));
        EXPECT_STREQ(lines[0].text.c_str(), test.line);
        // The id is the line's property either way.
        EXPECT_STREQ(lines[0].property.GetValueText().c_str(), id.ToTagString().c_str());
    }
}

TEST_F(CommandBodiesTest, RefusalTheDaemonExplainedGetsNoLineOfTheCommand)
{
    KUID id(77, 88, 0);
    ResultsLog log;
    KADFailureReport failure(log);
    // Stands for the daemon's own line, arrived with the refused request.
    log.AddAssetMessage(Kind::Error, id, "Unable to open the asset for editing: the disk is full.");
    // The log already holds an error line for id, so neither call adds a line or sends a request.
    failure.ExplainRefusal(id, "Unable to open the asset for editing.");
    failure.Explain(id, "Unknown AssetID.");
    EXPECT_EQ(log.LineCount(), 1);
    // Not even the GetAssetInfo query is sent.
    EXPECT_TRUE(SeenCodes().empty());
}

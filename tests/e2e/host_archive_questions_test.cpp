// Archive save and install through a host the real daemon starts: the private request asks, the host talks back to the daemon.
#include "e2e/harness/e2e_harness.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "assetdb/kad_command_host_question.h"
#include "assetdb/protocol/kad_ipc_block_view.h"
#include "assetdb/protocol/kad_ipc_names.h"
#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_requests.h"
#include "assetdb/protocol/kad_wire.h"
#include "foundation/streams/t_buffer.h"
#include "kuid/kuid.h"
#include "support/discovery_block.h"
#include "results/results_log.h"
#include "support/lzss_test_support.h"
#include "support/scratch_tmpfs.h"
#include "support/test_hooks_needed.h"
#include "zel/ascii.h"

namespace {

const KUID Lamp(424242, 3201, 0);
const KUID Bench(424242, 3202, 0);

// One connection to the daemon, speaking the link directly (no utility
// sends the private request).
class Link {
public:
    // The socket is closed only if Open created one; a Link that never opened keeps -1 and closes
    // nothing.
    ~Link()
    {
        if (socket_ >= 0)
            close(socket_);
    }

    // Reads the daemon's port from the discovery block for the database, connects over loopback,
    // sends a handshake with version 1 and the database path, and accepts the link only if the
    // 12-byte answer starts with the int32 DaemonCode. The && chain stops at the first failing
    // step, so a refused connect never sends the handshake.
    bool Open(const std::string& root)
    {
        // The lowercased root gives one path, used both to find the discovery block and in the
        // handshake.
        const std::string databasePath = Zel::AsciiLowerCopy(root) + "/UserData/assets.tdx";
        KADTestBlockBytes block;
        if (!ReadDiscoveryBlock(databasePath, block))
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(block.View().Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A broken daemon fails the test instead of hanging it.
        timeval limit{120, 0};
        // The receive limit covers every later Receive on this link, including each one in Call's
        // loop.
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // Only the first four bytes of the answer are checked; the rest are read so the stream
        // stays in step.
        std::uint8_t answer[12];
        return socket_ >= 0 && ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               Send(KADEncodeHandshake(1, databasePath)) && Receive(answer, sizeof answer) &&
               KADLoadInt32(answer) == KADProtocol::DaemonCode;
    }

    // Sends the request and reads up to its reply; the result lines sent
    // for it before the reply are gathered into `lines`.
    bool Call(KADRequestCode code, const TBuffer& payload, TBuffer& reply, ResultsLog& lines)
    {
        // Ids count up from 1 on each link, so a frame's id tells this request's frames from
        // others.
        const std::int32_t id = ++lastId_;
        if (!Send(KADEncodeRequest(KADRequestNumber(code), id, payload.Data(),
                                   static_cast<std::size_t>(payload.DataLength()))))
            return false;
        // Each frame is a 12-byte header of three int32s (tag, word, body length) and then the
        // body. Frames are read until the first reply; every other frame's body is still read
        // whole, so the next header starts where expected.
        for (;;) {
            std::uint8_t header[12];
            if (!Receive(header, sizeof header))
                return false;
            const std::int32_t tag = KADLoadInt32(header);
            const std::int32_t word = KADLoadInt32(header + 4);
            const std::int32_t length = KADLoadInt32(header + 8);
            // A length the protocol refuses ends the call before anything is allocated for it.
            if (!KADIsValidFrameLength(length))
                return false;
            std::vector<std::uint8_t> body(static_cast<std::size_t>(length));
            // A zero-length body reads nothing and leaves an empty buffer.
            if (length > 0 && !Receive(body.data(), body.size()))
                return false;
            TBuffer read;
            read.WriteBytes(body.data(), static_cast<std::int64_t>(body.size()));
            read.Rewind();
            // The first reply ends the call either way; it counts as success only if its word is
            // this request's id.
            if (tag == KADProtocol::ReplyTag) {
                reply.Reset();
                reply.WriteBytes(body.data(), static_cast<std::int64_t>(body.size()));
                reply.Rewind();
                return word == id;
            }
            // A note is kept only if it is a result-lines note whose leading uint32 is this id.
            // That read consumes the id, so ReadFrom starts at the lines themselves.
            if (word == static_cast<std::int32_t>(KADNoteType::ResultLines) &&
                read.ReadUInt32(0) == static_cast<std::uint32_t>(id))
                lines.ReadFrom(read);
        }
    }

private:
    // Succeeds only if one send takes every byte; MSG_NOSIGNAL turns a closed peer into a failed
    // send instead of SIGPIPE.
    bool Send(const KADBytes& bytes) const
    {
        return ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // MSG_WAITALL waits for all count bytes; a close, error or the receive limit gives a short
    // count and false.
    bool Receive(void* bytes, std::size_t count) const
    {
        return ::recv(socket_, bytes, count, MSG_WAITALL) == static_cast<ssize_t>(count);
    }

    int socket_ = -1;
    std::int32_t lastId_ = 0;
};

// The list goes out as a uint32 count followed by each KUID, which is the form ReadIds expects.
void WriteIds(TBuffer& out, const std::vector<KUID>& ids)
{
    out.WriteUInt32(static_cast<std::uint32_t>(ids.size()));
    for (const KUID& id : ids)
        out.WriteKUID(id);
}

std::vector<KUID> ReadIds(TBuffer& in)
{
    // The count is capped at 1000, and a failed read gives 0, so a bad count cannot make a huge
    // vector.
    std::vector<KUID> ids(std::min<std::uint32_t>(in.ReadUInt32(0), 1000));
    for (KUID& id : ids)
        id = in.ReadKUID();
    return ids;
}

// One private request's outcome. called means the link carried the request and the whole reply was
// read without error; the other fields are the reply's own values, left at zero when Ask gives up
// early.
struct Asked {
    bool called = false;
    bool answered = false;
    std::uint32_t tag = 0;
    std::uint32_t result = 0;
    std::vector<KUID> notInstalled;
    // The result lines, by kind and text.
    std::vector<std::pair<std::int32_t, std::string>> lines;

    // Counts only the lines of the Error kind; other kinds do not affect this count.
    int ErrorCount() const
    {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.first == static_cast<std::int32_t>(ResultsLog::MessageKind::Error);
        }));
    }
};

class HostArchiveQuestions : public ::testing::Test {
protected:
    // The question is put by a request only a test build's daemon answers.
    void SetUp() override { KORVEL_SKIP_WITHOUT_TEST_HOOKS(); }

    // Writes a scenery config and a payload file named after the asset into Incoming/<name>/, then
    // installs that folder with installfrompath.
    void Install(const KUID& id, const std::string& name, const std::string& payload)
    {
        const std::string folder = "Incoming/" + name + "/";
        installation.WriteFile(folder + "config.txt",
                               "kuid " + Tag(id) + "\nkind \"scenery\"\nusername \"" + name + "\"\nkorvel-build 3.5\n");
        installation.WriteFile(folder + name + ".im", payload);
        E2E::RunResult run = installation.Run({"installfrompath", installation.PathOf(folder)});
        ASSERT_EQ(run.exitStatus, 0) << run.out;
    }

    // The id as the tag text that commands take and that their output lines carry.
    static std::string Tag(const KUID& id) { return id.ToTagString().c_str(); }

    std::string Status(const KUID& id) const { return installation.Run({"status", Tag(id)}).out; }

    // The private request once, over a fresh connection.
    Asked Ask(KADCommandHostCommand command, std::uint32_t tag, const std::string& path, const std::vector<KUID>& ids)
    {
        // If the link cannot be opened, this default Asked comes back with called false.
        Asked asked;
        // A command first, so that a daemon is running to take the connection.
        installation.Run({"status", Tag(Lamp)});
        Link link;
        if (!link.Open(installation.Root()))
            return asked;
        // The payload is, in order: int32 command, uint32 tag, Pascal-style path, then the id
        // list. The daemon's handler reads the same order.
        TBuffer payload;
        payload.WriteInt32(static_cast<std::int32_t>(command));
        payload.WriteUInt32(tag);
        payload.WritePString(Zel::PString(path.c_str()));
        WriteIds(payload, ids);
        TBuffer reply;
        ResultsLog lines;
        asked.called = link.Call(KADRequestCode::TestHostQuestion, payload, reply, lines);
        for (const ResultsLogEntry& line : lines.Lines())
            asked.lines.emplace_back(line.kind, line.text.c_str());
        // The reply is read in this order: answered, tag, result, then the ids not installed. A
        // short reply gives defaults and sets HasError, which then clears called.
        asked.answered = reply.ReadBool(false);
        asked.tag = reply.ReadUInt32(0);
        asked.result = reply.ReadUInt32(0);
        asked.notInstalled = ReadIds(reply);
        asked.called = asked.called && !reply.HasError();
        return asked;
    }

    E2E::Installation installation;
};

TEST_F(HostArchiveQuestions, AHostSavesAssetsIntoAnArchiveThatAHostInstallsBack)
{
    // Lamp's file is 3 MiB plus 17 bytes of 'L', compared byte for byte after the round trip.
    const std::string lampPayload(3 * 1024 * 1024 + 17, 'L');
    Install(Lamp, "Lamp", lampPayload);
    Install(Bench, "Bench", "bench mesh");
    const std::string archive = installation.PathOf("Transfer/two assets.kat");
    // Writing a file in Transfer creates that folder, so the host has a place to write the
    // archive.
    installation.WriteFile("Transfer/.keep", "");

    Asked saved = Ask(KADCommandHostCommand::ArchiveSaveToDisk, 0, archive, {Lamp, Bench});
    ASSERT_TRUE(saved.called);
    ASSERT_TRUE(saved.answered);
    EXPECT_EQ(saved.result, 1u);
    EXPECT_NE(saved.tag, 0u);
    EXPECT_EQ(saved.ErrorCount(), 0);
    // The header as the host wrote it: magic, version, build, length, the tag the daemon chose.
    const std::string bytes = installation.ReadFile("Transfer/two assets.kat");
    ASSERT_GT(bytes.size(), 20u);
    // The first five uint32s are taken in host byte order. Index 2 (build) is not checked; index 3
    // must equal the whole file's size.
    std::uint32_t header[5];
    std::memcpy(header, bytes.data(), sizeof header);
    EXPECT_EQ(header[0], 0x6b617263u);
    EXPECT_EQ(header[1], 1u);
    EXPECT_EQ(header[3], bytes.size());
    EXPECT_EQ(header[4], saved.tag);

    // The lamp is gone; the bench is still installed and is overwritten.
    ASSERT_EQ(installation.Run({"delete", Tag(Lamp)}).exitStatus, 0);
    Asked installed = Ask(KADCommandHostCommand::ArchiveInstall, saved.tag, archive, {Lamp, Bench});
    ASSERT_TRUE(installed.called);
    EXPECT_TRUE(installed.answered);
    // A result of 2 means both assets in the archive were installed.
    EXPECT_EQ(installed.result, 2u);
    EXPECT_TRUE(installed.notInstalled.empty());
    EXPECT_EQ(installed.ErrorCount(), 0);
    for (const KUID& id : {Lamp, Bench}) {
        // Installed and committed: neither is left open for edit.
        const std::string status = Status(id);
        EXPECT_NE(status.find("+ " + Tag(id) + " : "), std::string::npos) << status;
        EXPECT_EQ(status.find(Tag(id) + " : E"), std::string::npos) << status;
    }
    E2E::RunResult edit = installation.Run({"edit", Tag(Lamp)});
    ASSERT_EQ(edit.exitStatus, 0) << edit.out;
    // The edit output gives the open folder after " : "; at + 3 starts at its "/" and stops before
    // the newline. Cutting the root and one more character leaves a path relative to the
    // installation.
    const std::size_t at = edit.out.find(" : /");
    ASSERT_NE(at, std::string::npos) << edit.out;
    const std::string folder = edit.out.substr(at + 3, edit.out.find('\n', at) - at - 3);
    const std::string relative = folder.substr(installation.Root().size() + 1);
    EXPECT_TRUE(installation.ReadFile(relative + "/Lamp.im") == lampPayload) << edit.out;
    // The lamp was new to the daemon: the stub config it was opened with
    // is not committed beside the archive's config.
    EXPECT_TRUE(installation.Exists(relative + "/config.chump"));
    EXPECT_FALSE(installation.Exists(relative + "/config.txt"));
}

TEST_F(HostArchiveQuestions, FailuresComeBackAsLinesAndNothingPassesForInstalled)
{
    Install(Lamp, "Lamp", "lamp mesh");
    const std::string archive = installation.PathOf("lamp.kat");
    const KUID unknown(424242, 3299, 0);

    // An asset the daemon does not have: the rest is saved, the result says not all.
    Asked partly = Ask(KADCommandHostCommand::ArchiveSaveToDisk, 0, archive, {Lamp, unknown});
    ASSERT_TRUE(partly.called);
    EXPECT_TRUE(partly.answered);
    // A result of 0 here means the archive was not called saved, because one of the two ids is
    // unknown.
    EXPECT_EQ(partly.result, 0u);
    EXPECT_GT(partly.ErrorCount(), 0);

    Asked saved = Ask(KADCommandHostCommand::ArchiveSaveToDisk, 0, archive, {Lamp});
    ASSERT_TRUE(saved.answered);
    ASSERT_EQ(saved.result, 1u);

    // answered is what each case expects in the reply's flag: true for the first two cases, false
    // for the relative path and the non-archive command.
    struct Case {
        const char* what;
        KADCommandHostCommand command;
        std::uint32_t tag;
        std::string path;
        bool answered;
    };
    const Case cases[] = {
        {"another archive's tag", KADCommandHostCommand::ArchiveInstall, saved.tag + 1, archive, true},
        {"no such file", KADCommandHostCommand::ArchiveInstall, saved.tag, archive + ".gone", true},
        {"a relative path", KADCommandHostCommand::ArchiveInstall, saved.tag, "lamp.kat", false},
        {"not an archive question", KADCommandHostCommand::Validate, saved.tag, archive, false},
    };
    // Lamp is deleted before the cases. A status exit of 255 after each case then shows that the
    // failed install left nothing behind.
    ASSERT_EQ(installation.Run({"delete", Tag(Lamp)}).exitStatus, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Asked asked = Ask(c.command, c.tag, c.path, {Lamp});
        ASSERT_TRUE(asked.called);
        EXPECT_EQ(asked.answered, c.answered);
        EXPECT_EQ(asked.result, 0u);
        // When nothing installs, every id asked for comes back in the not-installed list.
        EXPECT_EQ(asked.notInstalled, std::vector<KUID>{Lamp});
        EXPECT_GT(asked.ErrorCount(), 0);
        EXPECT_EQ(installation.Run({"status", Tag(Lamp)}).exitStatus, 255);
    }
}

// A host receives each asset it saves into a file of its temporary folder
// (the daemon's, which it inherits): one without room for the asset names
// that folder, and the archive is not called saved.
TEST_F(HostArchiveQuestions, ATemporaryFolderWithoutRoomForAnAssetIsNamed)
{
    KorvelTest::ScratchTmpfs disk;
    const std::string temporary = installation.PathOf("Temporary");
    // The folder gets a 1 MiB tmpfs, too small for the 3 MiB asset installed next.
    if (!disk.Mount(temporary, 1 << 20))
        GTEST_SKIP() << disk.Reason() << "; a full disk needs mount privilege";
    Install(Lamp, "Lamp", LZSSTest::NoiseString(3 << 20));
    // Stops the running daemon so that the status run with TMPDIR starts a new one that inherits
    // it. Ask's own status call then finds this daemon already running.
    installation.StopDaemons();
    E2E::RunOptions tiny;
    tiny.environment = {"TMPDIR=" + temporary};
    ASSERT_EQ(installation.Run({"status", Tag(Lamp)}, tiny).exitStatus, 0);

    const std::string archive = installation.PathOf("lamp.kat");
    Asked saved = Ask(KADCommandHostCommand::ArchiveSaveToDisk, 0, archive, {Lamp});
    ASSERT_TRUE(saved.called);
    EXPECT_TRUE(saved.answered);
    EXPECT_EQ(saved.result, 0u);
    const std::string named =
        "Unable to receive the asset's files into a temporary file in " + temporary + ": the folder may be full.";
    EXPECT_TRUE(std::any_of(saved.lines.begin(), saved.lines.end(), [&](const auto& line) {
        return line.second.find(named) != std::string::npos;
    })) << ::testing::PrintToString(saved.lines);
    // Stops the daemon whose TMPDIR is the mounted folder before disk leaves scope at the end of
    // this test.
    installation.StopDaemons();
}

}  // namespace

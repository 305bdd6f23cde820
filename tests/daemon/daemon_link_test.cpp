// The real daemon over a real socket: discovery, handshake, framing, replies, closing.
#include <gtest/gtest.h>

#include <chrono>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_requests.h"
#include "daemon_test_support.h"
#include "support/test_hooks_needed.h"

namespace {

constexpr std::int32_t UnknownCode = UnknownRequestCode;
constexpr std::int32_t EchoCode = KADRequestNumber(KADRequestCode::TestEcho);
constexpr std::int32_t SleepCode = KADRequestNumber(KADRequestCode::TestSleep);
constexpr std::int32_t FailCode = KADRequestNumber(KADRequestCode::TestFail);
constexpr std::int32_t ResultLinesCode = KADRequestNumber(KADRequestCode::TestResultLines);

class DaemonLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        daemon = installation.StartDaemon();
        ASSERT_GT(daemon, 0);
        port = installation.WaitForPort(daemon);
        ASSERT_NE(port, 0) << "the daemon never published its port";
    }

    // A connected client past its handshake.
    void Join(KADTestClient& client, std::int32_t clientFlag = 1)
    {
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.Handshake(installation.ClientDatabasePath(), clientFlag));
    }

    void ExpectServing()
    {
        KADTestClient probe;
        Join(probe);
        KADBytes reply;
        ASSERT_TRUE(probe.Call(UnknownCode, {}, reply));
        EXPECT_TRUE(reply.empty());
        EXPECT_TRUE(installation.IsRunning(daemon));
    }

    KADTestInstallation installation;
    pid_t daemon = 0;
    int port = 0;
};

}  // namespace

TEST_F(DaemonLinkTest, BlockNamesTheOwnerAndItsPort)
{
    KADTestInstallation::BlockState state;
    ASSERT_TRUE(installation.ReadBlock(state));
    EXPECT_EQ(state.owner, daemon);
    EXPECT_EQ(state.version, 3);
    EXPECT_EQ(state.closing, 0);
    EXPECT_EQ(state.port, port);
}

TEST_F(DaemonLinkTest, HandshakeIsAnsweredWithKADDAndTwoValues)
{
    KADTestClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Handshake(installation.ClientDatabasePath()));
    EXPECT_EQ(client.daemonValue1, 330);
    EXPECT_EQ(client.daemonValue2, 44088);
}

TEST_F(DaemonLinkTest, UnknownRequestsGetOneEmptyReplyEach)
{
    KADTestClient client;
    Join(client);
    // Sent back to back before any reply is read: each id is answered once.
    std::int32_t first = client.SendRequest(UnknownCode, Int32Payload({1, 2, 3}));
    std::int32_t second = client.SendRequest(-5);
    std::int32_t third = client.SendRequest(123456);
    for (std::int32_t id : {first, second, third}) {
        KADTestMessage message;
        ASSERT_TRUE(client.ReadMessage(message));
        EXPECT_EQ(message.tag, KADProtocol::ReplyTag);
        EXPECT_EQ(message.word, id);
        EXPECT_TRUE(message.body.empty());
    }
}

// Requests in the greeting's own write are answered after the greeting, each
// once, whether the reader answers them itself (an unknown code, a setting)
// or a worker does (the echo); a closing word there still gets the greeting
// answered before the link ends.
TEST_F(DaemonLinkTest, RequestsSentWithTheGreetingAreAnsweredAfterIt)
{
    KADBytes settingKey;
    KorvelTest::AppendPStr(settingKey, "internet");
    KorvelTest::AppendPStr(settingKey, "language");
    struct Case {
        const char* name;
        std::vector<std::pair<std::int32_t, KADBytes>> requests;
        bool closes;
    };
    std::vector<Case> cases = {
        {"unknown code", {{UnknownCode, Int32Payload({7})}}, false},
        {"setting", {{KADRequestNumber(KADRequestCode::GetSetting), settingKey}}, false},
        {"setting then unknown",
         {{KADRequestNumber(KADRequestCode::GetSetting), settingKey}, {UnknownCode, {}}},
         false},
        {"closing word", {}, true},
    };
    if (KorvelTest::TestHooksBuilt)
        cases.push_back({"echo", {{EchoCode, Int32Payload({1, 2})}}, false});
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        KADTestClient client;
        ASSERT_TRUE(client.Connect(port));
        KADBytes bytes = KADEncodeHandshake(1, installation.ClientDatabasePath());
        std::int32_t id = 1;
        for (const auto& [code, payload] : test.requests) {
            KADBytes frame = KADEncodeRequest(code, id++, payload.data(), payload.size());
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        if (test.closes) {
            KADBytes closing = KADEncodeClosingWord();
            bytes.insert(bytes.end(), closing.begin(), closing.end());
        }
        ASSERT_TRUE(client.SendRaw(bytes));
        ASSERT_TRUE(client.ReadHandshakeAnswer());
        for (std::int32_t expected = 1; expected < id; ++expected) {
            KADTestMessage message;
            ASSERT_TRUE(client.ReadMessage(message));
            EXPECT_EQ(message.tag, KADProtocol::ReplyTag);
            EXPECT_EQ(message.word, expected);
        }
        if (test.closes) {
            EXPECT_TRUE(client.WaitForClose());
        }
    }
    ExpectServing();
}

TEST_F(DaemonLinkTest, MalformedHandshakesAreRefusedWithoutAnAnswer)
{
    struct Case {
        const char* name;
        KADBytes bytes;
    };
    KADBytes wrongVersion = Int32Payload({KADProtocol::ClientCode, 329, 44088, 1});
    std::string path = installation.ClientDatabasePath();
    KADAppendInt32(wrongVersion, static_cast<std::int32_t>(path.size()));
    KADAppendBytes(wrongVersion, path.data(), path.size());
    const std::string http = "GET / HTTP/1.1\r\n\r\n";
    const Case cases[] = {
        {"not a client", KADBytes(http.begin(), http.end())},
        {"wrong version", wrongVersion},
        {"another database", KADEncodeHandshake(1, "/elsewhere/UserData/assets.tdx")},
        {"negative path length", Int32Payload({KADProtocol::ClientCode, 330, 44088, 1, -1})},
        {"path length above 4096", Int32Payload({KADProtocol::ClientCode, 330, 44088, 1, 5000})},
    };
    for (const Case& c : cases) {
        KADTestClient client;
        ASSERT_TRUE(client.Connect(port)) << c.name;
        ASSERT_TRUE(client.SendRaw(c.bytes)) << c.name;
        EXPECT_TRUE(client.WaitForClose()) << c.name;
    }
    ExpectServing();
}

TEST_F(DaemonLinkTest, HostileLengthsDisconnectTheClientOnly)
{
    const std::int32_t lengths[] = {-1, INT32_MIN, (1 << 30) + 1, INT32_MAX};
    for (std::int32_t length : lengths) {
        KADTestClient client;
        Join(client);
        ASSERT_TRUE(client.SendRaw(Int32Payload({UnknownCode, 1, length})));
        EXPECT_TRUE(client.WaitForClose()) << length;
    }
    ExpectServing();
}

TEST_F(DaemonLinkTest, ClosingWordEndsOnlyThatConnection)
{
    KADTestClient client;
    Join(client);
    ASSERT_TRUE(client.SendRaw(KADEncodeClosingWord()));
    EXPECT_TRUE(client.WaitForClose());
    ExpectServing();
}

TEST_F(DaemonLinkTest, TwoClientsAreServedAtOnce)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    KADTestClient slow;
    KADTestClient quick;
    Join(slow);
    Join(quick);
    std::int32_t slowId = slow.SendRequest(SleepCode, Int32Payload({400}));
    ASSERT_NE(slowId, 0);
    // The second client's request is answered while the first one's runs.
    KADBytes reply;
    ASSERT_TRUE(quick.Call(EchoCode, Int32Payload({42}), reply));
    EXPECT_EQ(reply, Int32Payload({42}));
    KADTestMessage message;
    ASSERT_TRUE(slow.ReadMessage(message));
    EXPECT_EQ(message.tag, KADProtocol::ReplyTag);
    EXPECT_EQ(message.word, slowId);
    EXPECT_EQ(message.body, Int32Payload({400}));
}

// The threads waiting in accept are few and taken back when a connection
// ends: connections one after another, and many at once, are each greeted.
TEST_F(DaemonLinkTest, ConnectionsOneAfterAnotherAndManyAtOnceAreEachGreeted)
{
    for (int round = 0; round < 100; ++round) {
        KADTestClient client;
        Join(client);
        KADBytes reply;
        ASSERT_TRUE(client.Call(UnknownCode, {}, reply)) << round;
        // Half leave with the closing word, half just go.
        if (round % 2 == 0) {
            ASSERT_TRUE(client.SendRaw(KADEncodeClosingWord()));
        }
    }
    constexpr int AtOnce = 16;
    KADTestClient clients[AtOnce];
    for (KADTestClient& client : clients)
        ASSERT_TRUE(client.Connect(port));
    for (KADTestClient& client : clients) {
        ASSERT_TRUE(client.Handshake(installation.ClientDatabasePath()));
        KADBytes reply;
        ASSERT_TRUE(client.Call(UnknownCode, {}, reply));
    }
    ExpectServing();
}

// A thread that took a connection starts another to wait in accept before
// it waits for its peer: peers silent in their greeting keep nobody out.
TEST_F(DaemonLinkTest, PeersSilentInTheirGreetingKeepNobodyWaiting)
{
    constexpr int Silent = 6;
    KADTestClient silent[Silent];
    for (KADTestClient& peer : silent)
        ASSERT_TRUE(peer.Connect(port));
    const auto start = std::chrono::steady_clock::now();
    ExpectServing();
    // Well within the handshake time-out that would free the silent peers' threads.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(DaemonLinkTest, ClientLeavingMidRequestDoesNotStopTheDaemon)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    {
        KADTestClient leaving;
        Join(leaving);
        ASSERT_NE(leaving.SendRequest(SleepCode, Int32Payload({200})), 0);
        // Half a request as well: its length promises bytes that never come.
        ASSERT_TRUE(leaving.SendRaw(Int32Payload({EchoCode, 9, 100, 7})));
    }
    KADTestClient staying;
    Join(staying);
    KADBytes reply;
    // Outlasts the abandoned request, whose reply then finds its client gone.
    ASSERT_TRUE(staying.Call(SleepCode, Int32Payload({400}), reply));
    ASSERT_TRUE(staying.Call(EchoCode, Int32Payload({5}), reply));
    EXPECT_EQ(reply, Int32Payload({5}));
    ExpectServing();
}

TEST_F(DaemonLinkTest, FailingRequestStillGetsOneEmptyReply)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    KADTestClient client;
    Join(client);
    KADBytes reply = Int32Payload({1});
    ASSERT_TRUE(client.Call(FailCode, Int32Payload({1, 2}), reply));
    EXPECT_TRUE(reply.empty());
    ASSERT_TRUE(client.Call(EchoCode, Int32Payload({8}), reply));
    EXPECT_EQ(reply, Int32Payload({8}));
}

TEST_F(DaemonLinkTest, ResultLinesArriveAsType3NotesBeforeTheReply)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    KADTestClient client;
    Join(client);
    KADBytes payload = Int32Payload({1, 3});
    KADAppendInt32(payload, 5);
    KADAppendBytes(payload, "oops!", 5);
    KADBytes reply;
    std::vector<KADTestMessage> notes;
    ASSERT_TRUE(client.Call(ResultLinesCode, payload, reply, &notes));
    EXPECT_EQ(reply, Int32Payload({2}));
    ASSERT_EQ(notes.size(), 2u);
    // uint32 id; format 0; one line: kind 3, "oops!", no property.
    KADBytes first = Int32Payload({1, 0, 1, 3, 5});
    KADAppendBytes(first, "oops!", 5);
    KADAppendInt32(first, 0);
    EXPECT_EQ(notes[0].tag, KADProtocol::NoteTag);
    EXPECT_EQ(notes[0].word, 3);
    EXPECT_EQ(notes[0].body, first);
    // The second note carries only the line added after the first was sent.
    KADBytes second = Int32Payload({1, 0, 1, 4, 4});
    KADAppendBytes(second, "done", 4);
    KADAppendInt32(second, 0);
    EXPECT_EQ(notes[1].body, second);
}

TEST_F(DaemonLinkTest, CloseDaemonAnswersClosesAndEndsTheDaemon)
{
    KADTestClient client;
    Join(client);
    KADBytes reply = Int32Payload({1});
    ASSERT_TRUE(client.Call(KADRequestNumber(KADRequestCode::CloseDaemon), {}, reply));
    EXPECT_TRUE(reply.empty());
    EXPECT_TRUE(client.WaitForClose());
    EXPECT_EQ(installation.WaitForExit(daemon), std::optional<int>(0));
    EXPECT_TRUE(installation.IsBlockReleased());
}

TEST_F(DaemonLinkTest, RequestsTakenBeforeTheCloseAreAnsweredBeforeTheLinkCloses)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    KADTestClient busy;
    Join(busy);
    std::int32_t slowId = busy.SendRequest(SleepCode, Int32Payload({1500}));
    ASSERT_NE(slowId, 0);
    // Answered after the slow request was read: the daemon has taken it.
    KADBytes reply;
    ASSERT_TRUE(busy.Call(EchoCode, Int32Payload({3}), reply));
    KADTestClient closer;
    Join(closer);
    ASSERT_TRUE(closer.Call(KADRequestNumber(KADRequestCode::CloseDaemon), {}, reply));
    // It ran, so its client must hear so, not find the link cut and count it lost.
    KADTestMessage message;
    ASSERT_TRUE(busy.ReadMessage(message)) << "the link closed before the reply of a request the daemon ran";
    EXPECT_EQ(message.tag, KADProtocol::ReplyTag);
    EXPECT_EQ(message.word, slowId);
    EXPECT_TRUE(busy.WaitForClose());
    EXPECT_EQ(installation.WaitForExit(daemon), std::optional<int>(0));
}

TEST_F(DaemonLinkTest, CloseWithAHostQuestionOutstandingFailsItInsteadOfWaitingForIt)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    KADTestClient host;
    Join(host, 0);
    KADBytes reply;
    ASSERT_TRUE(host.Call(KADRequestNumber(KADRequestCode::RegisterCommandHost), {}, reply));
    // Alive, as a host shows it: only then does it get questions.
    ASSERT_TRUE(host.Call(KADRequestNumber(KADRequestCode::HostKeepAlive), {}, reply));
    KADTestClient requester;
    Join(requester);
    // An archive save of no asset to an absolute path: question 2 to the host.
    const std::string archive = "/nonexistent/saved.cdp";
    KADBytes question = Int32Payload({2, 0, static_cast<std::int32_t>(archive.size() + 1)});
    KADAppendBytes(question, archive.data(), archive.size());
    question.push_back(0);
    KADAppendInt32(question, 0);
    std::int32_t askingId = requester.SendRequest(KADRequestNumber(KADRequestCode::TestHostQuestion), question);
    ASSERT_NE(askingId, 0);
    KADTestMessage message;
    ASSERT_TRUE(host.ReadMessage(message));
    ASSERT_EQ(message.tag, KADProtocol::NoteTag);
    ASSERT_EQ(message.word, 1);
    // The host never answers: the close must not wait out the question's time.
    KADTestClient closer;
    Join(closer);
    ASSERT_TRUE(closer.Call(KADRequestNumber(KADRequestCode::CloseDaemon), {}, reply));
    bool replied = false;
    while (!replied && requester.ReadMessage(message))
        replied = message.tag == KADProtocol::ReplyTag && message.word == askingId;
    EXPECT_TRUE(replied) << "the request waiting for the host got no reply";
    EXPECT_EQ(installation.WaitForExit(daemon), std::optional<int>(0));
}

TEST_F(DaemonLinkTest, TerminationSignalClosesInOrder)
{
    ASSERT_EQ(kill(daemon, SIGTERM), 0);
    EXPECT_EQ(installation.WaitForExit(daemon), std::optional<int>(0));
    EXPECT_TRUE(installation.IsBlockReleased());
}

TEST_F(DaemonLinkTest, SecondDaemonOnTheSameDatabaseLeaves)
{
    pid_t second = installation.StartDaemon();
    ASSERT_GT(second, 0);
    EXPECT_EQ(installation.WaitForExit(second), std::optional<int>(0));
    KADTestInstallation::BlockState state;
    ASSERT_TRUE(installation.ReadBlock(state));
    EXPECT_EQ(state.owner, daemon);
    EXPECT_EQ(state.port, port);
    ExpectServing();
}

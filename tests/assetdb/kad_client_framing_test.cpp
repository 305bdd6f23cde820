// The daemon link against a scripted peer: faults a real daemon never commits.
#include "assetdb/client_test_environment.h"
#include "assetdb/kad_client.h"
#include "assetdb/kad_client_transaction.h"

#include "foundation/streams/t_buffer.h"
#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_requests.h"
#include "kuid/kuid.h"
#include "zel/dynamic_buffer.h"
#include "zel/pstring.h"
#include "zel/string.h"
#include "support/eventually.h"
#include "support/fake_daemon.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <future>
#include <memory>
#include <thread>

namespace {

// The scripted daemons answer every code alike; the echo request stands for
// any of them.
constexpr int32_t AnyRequest = KADRequestNumber(KADRequestCode::TestEcho);

// Each request gets fresh, empty buffers, so a reply's size shows exactly what the client wrote
// into it.
struct Buffers {
    TBuffer request{new Zel::DynamicBuffer(0, 512), true};
    TBuffer reply{new Zel::DynamicBuffer(0, 512), true};
};

// A reply frame header is three int32s: the reply tag, the transaction id it answers and the body
// length in bytes; the body is sent separately.
KADBytes ReplyHeader(int32_t id, int32_t length)
{
    KADBytes bytes;
    KADAppendInt32(bytes, KADProtocol::ReplyTag);
    KADAppendInt32(bytes, id);
    KADAppendInt32(bytes, length);
    return bytes;
}

// A note header has the same three-int shape, with the note type where a reply has its id.
KADBytes NoteHeader(int32_t type, int32_t length)
{
    KADBytes bytes;
    KADAppendInt32(bytes, KADProtocol::NoteTag);
    KADAppendInt32(bytes, type);
    KADAppendInt32(bytes, length);
    return bytes;
}

class KADClientFramingTest : public FakeDaemonTest {
protected:
    void StartWith(std::vector<FakeDaemonScript> scripts)
    {
        // Every scripted daemon serves the shared test database path; in these tests each script
        // takes one connection in turn, and the last takes any later ones.
        FakeDaemonTest::StartWith(ClientTestDatabasePath(), std::move(scripts));
    }
    FakeDaemonScript EmptyReplies()
    {
        // This script answers each request on its connection with an empty reply.
        return [this](FakeDaemonConnection& connection) { ServeEmptyReplies(*daemon, connection); };
    }
    // The handshake and the first request, noted; its id (0 when the client went away).
    int32_t TakeFirstRequest(FakeDaemonConnection& connection)
    {
        int32_t code = 0;
        int32_t id = 0;
        KADBytes payload;
        // Both steps sit in one EXPECT so that a client that went away fails the check without
        // aborting the script; id then stays 0.
        EXPECT_TRUE(connection.AcceptHandshake() && connection.ReadRequest(code, id, payload));
        // The request is recorded even when the id is 0.
        daemon->RecordRequest(code, id);
        return id;
    }
    // Sends the first request the start of a longer reply, then closes.
    FakeDaemonScript DropMidReply()
    {
        return [this](FakeDaemonConnection& connection) {
            // The header claims 100 body bytes, but only 10 follow before the close, so the client
            // sees the connection end in the middle of the body.
            KADBytes partial = ReplyHeader(TakeFirstRequest(connection), 100);
            KADAppendBytes(partial, "0123456789", 10);
            connection.Send(partial);
            connection.Close();
        };
    }
};

}  // namespace

TEST_F(KADClientFramingTest, WrongHandshakeCodeDropsTheConnectionAtOnce)
{
    daemon = std::make_unique<FakeDaemon>(ClientTestDatabasePath(),
                                          std::vector<FakeDaemonScript>{[](FakeDaemonConnection& connection) {
                                              int32_t flag;
                                              std::string path;
                                              ASSERT_TRUE(connection.ReadHandshake(flag, path));
                                              // The handshake reply carries a code the client does
                                              // not accept, so Connect fails and leaves the client
                                              // neither connected nor started.
                                              connection.SendHandshakeReply(0x4B414445);
                                              connection.WaitForClose();
                                          }});
    EXPECT_FALSE(KADClient::Connect());
    EXPECT_FALSE(KADClient::IsConnected());
    EXPECT_FALSE(KADClient::IsStarted());
}

TEST_F(KADClientFramingTest, HandshakeCarriesTheClientFlagAndDatabasePath)
{
    int32_t seenFlag = -1;
    std::string seenPath;
    StartWith({[&](FakeDaemonConnection& connection) {
        ASSERT_TRUE(connection.ReadHandshake(seenFlag, seenPath));
        connection.SendHandshakeReply();
        connection.WaitForClose();
    }});
    // The client's handshake carries flag 1 and the full database path.
    EXPECT_EQ(seenFlag, 1);
    EXPECT_EQ(seenPath, ClientTestDatabasePath());
}

TEST_F(KADClientFramingTest, ReplyForAnUnknownIdIsSkippedAndTheSocketStaysWithTheReader)
{
    StartWith({[this](FakeDaemonConnection& connection) {
        ASSERT_TRUE(connection.AcceptHandshake());
        int32_t code, id;
        KADBytes payload;
        while (connection.ReadRequest(code, id, payload)) {
            daemon->RecordRequest(code, id);
            // Each real reply is preceded by one for an id 1000 higher, which no request owns; the
            // client must skip its 5 bytes and still read the echo behind it.
            KADBytes stray = ReplyHeader(id + 1000, 5);
            KADAppendBytes(stray, "stray", 5);
            connection.Send(stray);
            connection.Send(KADEncodeReply(id, payload.data(), payload.size()));
        }
    }});
    // Two rounds show that the link survives the stray reply and keeps working.
    for (int32_t value : {42, 43}) {
        Buffers buffers;
        buffers.request.WriteInt32(value);
        buffers.request.Rewind();
        ASSERT_TRUE(KADClient::Request(AnyRequest, buffers.request, buffers.reply));
        buffers.reply.Rewind();
        EXPECT_EQ(buffers.reply.ReadInt32(-1), value);
        // A size of 4 shows that the stray body never reached the requester's reply buffer.
        EXPECT_EQ(buffers.reply.Size(), 4);
    }
}

TEST_F(KADClientFramingTest, EmptyReplySucceedsAndLeavesTheReplyBufferAlone)
{
    StartWith({EmptyReplies()});
    Buffers buffers;
    // This pre-written int is kept through an empty reply: the client neither writes to the reply
    // buffer nor clears it.
    buffers.reply.WriteInt32(9);
    ASSERT_TRUE(KADClient::Request(AnyRequest, buffers.request, buffers.reply));
    EXPECT_EQ(buffers.reply.Size(), 4);
}

// One bad length case, placed either in a reply header or in a note header.
struct BadLength {
    const char* where;
    int32_t length;
};

class KADClientBadLengthTest : public KADClientFramingTest, public ::testing::WithParamInterface<BadLength> {};

TEST_P(KADClientBadLengthTest, DisconnectsFailsTheRequestAndTheNextOneReconnects)
{
    const BadLength bad = GetParam();
    StartWith({[this, bad](FakeDaemonConnection& connection) {
                   ASSERT_TRUE(connection.AcceptHandshake());
                   int32_t code, id;
                   KADBytes payload;
                   ASSERT_TRUE(connection.ReadRequest(code, id, payload));
                   daemon->RecordRequest(code, id);
                   // "reply" puts the bad length in a reply header for the request's own id; any
                   // other value puts it in a type-0 note header.
                   bool inReply = std::string(bad.where) == "reply";
                   connection.Send(inReply ? ReplyHeader(id, bad.length) : NoteHeader(0, bad.length));
                   connection.WaitForClose();
               },
               EmptyReplies()});
    Buffers first;
    EXPECT_FALSE(KADClient::Request(AnyRequest, first.request, first.reply));
    // The failed request leaves its reply buffer empty.
    EXPECT_EQ(first.reply.Size(), 0);
    // The link is polled because it is dropped on the reader's thread; the next request then
    // connects again.
    EXPECT_TRUE(KorvelTest::Eventually([] { return !KADClient::IsConnected(); }));
    Buffers second;
    EXPECT_TRUE(KADClient::Request(AnyRequest, second.request, second.reply));
    EXPECT_EQ(daemon->GetConnectionCount(), 2);
    // A disconnect after a failure sends no closing word.
    EXPECT_FALSE(daemon->SawClosingWord());
}

// Every case is negative or above 1 << 30; these values do not pin down the exact limit.
INSTANTIATE_TEST_SUITE_P(Lengths, KADClientBadLengthTest,
                         ::testing::Values(BadLength{"reply", -1}, BadLength{"reply", (1 << 30) + 1},
                                           BadLength{"reply", 0x7FFFFFFF}, BadLength{"note", -5},
                                           BadLength{"note", (1 << 30) + 1}));

TEST_F(KADClientFramingTest, ConnectionDroppedMidReplyFailsAndTheNextRequestReconnects)
{
    StartWith({DropMidReply(), EmptyReplies()});
    Buffers first;
    // The first request fails on the connection that drops mid-reply; the second one gets the
    // EmptyReplies connection.
    EXPECT_FALSE(KADClient::Request(AnyRequest, first.request, first.reply));
    Buffers second;
    EXPECT_TRUE(KADClient::Request(AnyRequest, second.request, second.reply));
    EXPECT_EQ(daemon->GetConnectionCount(), 2);
}

// A daemon stopped partway through a reply, before its length or after it,
// says nothing more: the request is lost once the link's silence limit has
// passed, the link is dropped, and the next request goes out on a new one.
TEST_F(KADClientFramingTest, ReplyThatStopsPartwayIsLostAfterTheSilenceLimit)
{
    std::atomic<int> dropped{0};
    // This builds a script that sends only the first headerBytes of a header for an 8-byte body,
    // then waits until the client closes; dropped counts those closes.
    auto stallAfter = [this, &dropped](size_t headerBytes) -> FakeDaemonScript {
        return [this, &dropped, headerBytes](FakeDaemonConnection& connection) {
            KADBytes header = ReplyHeader(TakeFirstRequest(connection), 8);
            // The header is three int32s, so 8 bytes cover the tag and id, and 12 cover the length
            // as well.
            connection.Send(KADBytes(header.begin(), header.begin() + headerBytes));
            connection.WaitForClose();
            ++dropped;
        };
    };
    // The tag and id only; then the length as well.
    StartWith({stallAfter(8), stallAfter(12), EmptyReplies()});
    uint64_t lostBefore = KADClient::LostRequestCount();
    for (int stalled = 1; stalled <= 2; ++stalled) {
        Buffers buffers;
        // Request returns false only once the silence limit has passed, and the lost count grows
        // by one for each stall.
        EXPECT_FALSE(KADClient::Request(AnyRequest, buffers.request, buffers.reply));
        EXPECT_EQ(KADClient::LostRequestCount() - lostBefore, static_cast<uint64_t>(stalled));
        // The stalled link is closed by the client afterwards, which is seen when the script's
        // WaitForClose returns.
        EXPECT_TRUE(KorvelTest::Eventually([&] { return dropped.load() == stalled; }));
    }
    Buffers last;
    EXPECT_TRUE(KADClient::Request(AnyRequest, last.request, last.reply));
    // Three connections in all: the two that stalled and the one that answers.
    EXPECT_EQ(daemon->GetConnectionCount(), 3);
}

TEST_F(KADClientFramingTest, DroppedConnectionFailsEveryWaitingRequest)
{
    StartWith({[this](FakeDaemonConnection& connection) {
                   ASSERT_TRUE(connection.AcceptHandshake());
                   int32_t code, id;
                   KADBytes payload;
                   // All three requests are read before the close, so all three are waiting when
                   // the link ends.
                   for (int i = 0; i < 3; ++i) {
                       ASSERT_TRUE(connection.ReadRequest(code, id, payload));
                       daemon->RecordRequest(code, id);
                   }
                   connection.Close();
               },
               EmptyReplies()});
    std::vector<std::thread> requesters;
    std::atomic<int> failures{0};
    // Three threads make three requests wait at once on the one link.
    for (int i = 0; i < 3; ++i) {
        requesters.emplace_back([&failures] {
            Buffers buffers;
            if (!KADClient::Request(AnyRequest, buffers.request, buffers.reply))
                ++failures;
        });
    }
    for (std::thread& requester : requesters)
        requester.join();
    EXPECT_EQ(failures.load(), 3);
    // No transaction stays registered after all three failures.
    EXPECT_EQ(GetWaitingTransactionCountForTesting(), 0u);
}

// A daemon closing in order answers what it took, says of one request that
// it was not taken, and ends the link with its closing note: the answered
// request succeeds, and every other one waiting there fails at once as
// closed, not lost. A request after it finds no daemon and is closed too.
TEST_F(KADClientFramingTest, ALinkClosedInOrderFailsItsWaitingRequestsAsClosed)
{
    StartWith({[this](FakeDaemonConnection& connection) {
                   ASSERT_TRUE(connection.AcceptHandshake());
                   int32_t code = 0;
                   int32_t ids[3] = {};
                   KADBytes payload;
                   for (int32_t& id : ids) {
                       ASSERT_TRUE(connection.ReadRequest(code, id, payload));
                       daemon->RecordRequest(code, id);
                   }
                   // An empty reply for the first id, so that requester succeeds.
                   connection.Send(ReplyHeader(ids[0], 0));
                   // The NotTaken note's body is the id of the request that was not taken, as one
                   // int32.
                   KADBytes notTaken = NoteHeader(static_cast<int32_t>(KADNoteType::NotTaken), 4);
                   KADAppendInt32(notTaken, ids[1]);
                   connection.Send(notTaken);
                   // A Closing note with no body, then the end of the stream; the third request
                   // was neither answered nor named.
                   connection.Send(NoteHeader(static_cast<int32_t>(KADNoteType::Closing), 0));
                   connection.Close();
               },
               // No daemon takes a later connection.
               [](FakeDaemonConnection& connection) { connection.Close(); }});
    const uint64_t failedBefore = KADClient::LostRequestCount();
    const uint64_t closedBefore = KADClient::ClosedRequestCount();
    std::vector<std::thread> requesters;
    std::atomic<int> answered{0};
    std::atomic<int> closed{0};
    for (int i = 0; i < 3; ++i) {
        requesters.emplace_back([&answered, &closed] {
            Buffers buffers;
            if (KADClient::Request(AnyRequest, buffers.request, buffers.reply))
                ++answered;
            else if (KADClient::LastRequestClosedUnrun())
                ++closed;
        });
    }
    for (std::thread& requester : requesters)
        requester.join();
    EXPECT_EQ(answered.load(), 1);
    EXPECT_EQ(closed.load(), 2);
    EXPECT_EQ(KADClient::ClosedRequestCount() - closedBefore, 2u);
    // Closed requests count among the lost too, so both counters move by 2.
    EXPECT_EQ(KADClient::LostRequestCount() - failedBefore, 2u);

    Buffers after;
    // The next connection closes before its handshake, so this request also fails as closed, and
    // both counters reach 3.
    EXPECT_FALSE(KADClient::Request(AnyRequest, after.request, after.reply));
    EXPECT_TRUE(KADClient::LastRequestClosedUnrun());
    EXPECT_EQ(KADClient::ClosedRequestCount() - closedBefore, 3u);
    EXPECT_EQ(KADClient::LostRequestCount() - failedBefore, 3u);
    EXPECT_EQ(GetWaitingTransactionCountForTesting(), 0u);
}

// A command tells a daemon that said no from one that stopped answering by
// this count: an empty reply is an answer, a dropped one is not.
TEST_F(KADClientFramingTest, OnlyRequestsLeftWithoutAReplyCountAsLost)
{
    // The first connection answers the first request empty, then reads the second and closes
    // without answering it.
    StartWith({[](FakeDaemonConnection& connection) {
                   ASSERT_TRUE(connection.AcceptHandshake());
                   int32_t code, id;
                   KADBytes payload;
                   ASSERT_TRUE(connection.ReadRequest(code, id, payload));
                   connection.Send(ReplyHeader(id, 0));
                   ASSERT_TRUE(connection.ReadRequest(code, id, payload));
                   connection.Close();
               },
               DropMidReply(), EmptyReplies()});
    struct Step {
        bool answered;
        uint64_t lostAfter;
    };
    // Answered empty; dropped before the reply; dropped mid-reply; answered
    // on the new connection.
    const Step steps[] = {{true, 0}, {false, 1}, {false, 2}, {true, 2}};
    uint64_t lostBefore = KADClient::LostRequestCount();
    for (const Step& step : steps) {
        Buffers buffers;
        EXPECT_EQ(KADClient::Request(AnyRequest, buffers.request, buffers.reply), step.answered);
        EXPECT_EQ(KADClient::LostRequestCount() - lostBefore, step.lostAfter);
    }
}

TEST_F(KADClientFramingTest, RequestThatCannotReachTheDaemonIsLost)
{
    std::promise<void> closed;
    // The first connection closes right after its handshake; every later one closes before it.
    StartWith({[&closed](FakeDaemonConnection& connection) {
                   ASSERT_TRUE(connection.AcceptHandshake());
                   connection.Close();
                   closed.set_value();
               },
               // Every later connection ends before its handshake.
               [](FakeDaemonConnection& connection) { connection.Close(); }});
    // The test waits for the close so that the request is made on a link the daemon has already
    // shut.
    closed.get_future().wait();
    uint64_t lostBefore = KADClient::LostRequestCount();
    Buffers buffers;
    EXPECT_FALSE(KADClient::Request(AnyRequest, buffers.request, buffers.reply));
    // The request that could not be delivered counts once as lost.
    EXPECT_EQ(KADClient::LostRequestCount() - lostBefore, 1u);
}

TEST_F(KADClientFramingTest, EnsureConnectedKeepsALiveLinkAndRemakesOneTheDaemonClosed)
{
    std::promise<void> closed;
    StartWith({[&closed](FakeDaemonConnection& connection) {
                   ASSERT_TRUE(connection.AcceptHandshake());
                   connection.Close();
                   closed.set_value();
               },
               EmptyReplies()});
    closed.get_future().wait();
    // The reader may not have seen the close yet: the link is checked, not trusted.
    EXPECT_TRUE(KADClient::EnsureConnected());
    // The first EnsureConnected finds the closed link and makes a second connection; the second
    // call keeps that link, so the count stays at 2.
    EXPECT_EQ(daemon->GetConnectionCount(), 2);
    EXPECT_TRUE(KADClient::EnsureConnected());
    EXPECT_EQ(daemon->GetConnectionCount(), 2);
    uint64_t lostBefore = KADClient::LostRequestCount();
    Buffers buffers;
    EXPECT_TRUE(KADClient::Request(AnyRequest, buffers.request, buffers.reply));
    // The request on the remade link succeeds and adds no loss.
    EXPECT_EQ(KADClient::LostRequestCount(), lostBefore);
}

TEST(KADClientEnsureConnectedTest, DoesNothingBeforeStart)
{
    // Before any start there is no link to check, so nothing connects.
    EXPECT_FALSE(KADClient::EnsureConnected());
    EXPECT_FALSE(KADClient::IsConnected());
}

TEST_F(KADClientFramingTest, ShutdownSendsTheClosingWord)
{
    StartWith({EmptyReplies()});
    Buffers buffers;
    ASSERT_TRUE(KADClient::Request(AnyRequest, buffers.request, buffers.reply));
    // After a successful request, Shutdown sends the closing word, which the daemon sees
    // eventually, and leaves the client not started.
    KADClient::Shutdown();
    EXPECT_TRUE(KorvelTest::Eventually([this] { return daemon->SawClosingWord(); }));
    EXPECT_FALSE(KADClient::IsStarted());
}

// The link ends with the closing word: the daemon reads it and then the end
// of the stream, with nothing left for the client to hand over or wait for.
TEST_F(KADClientFramingTest, ShutdownEndsTheLinkRightAfterTheClosingWord)
{
    std::promise<bool> ended;
    StartWith({[this, &ended](FakeDaemonConnection& connection) {
        ServeEmptyReplies(*daemon, connection);
        // This is read once ServeEmptyReplies returns, so it is true only if the closing word came
        // before the end of the stream.
        bool sawClosingWord = connection.SawClosingWord();
        connection.WaitForClose();
        ended.set_value(sawClosingWord);
    }});
    Buffers buffers;
    ASSERT_TRUE(KADClient::Request(AnyRequest, buffers.request, buffers.reply));
    KADClient::Shutdown();
    // get blocks until the script has seen the close.
    EXPECT_TRUE(ended.get_future().get());
}

// Whoever reads the socket hands each reply to its own requester, in
// whatever order the daemon answers; the first to ask is answered last.
TEST_F(KADClientFramingTest, RepliesInAnyOrderReachTheirOwnRequesters)
{
    constexpr int Requesters = 3;
    StartWith({[](FakeDaemonConnection& connection) {
        ASSERT_TRUE(connection.AcceptHandshake());
        std::vector<std::pair<int32_t, KADBytes>> asked;
        int32_t code, id;
        KADBytes payload;
        for (int i = 0; i < Requesters; ++i) {
            ASSERT_TRUE(connection.ReadRequest(code, id, payload));
            asked.emplace_back(id, payload);
        }
        // Replies go out in reverse order of arrival, so only their ids can route them to the
        // right requesters.
        for (auto it = asked.rbegin(); it != asked.rend(); ++it)
            connection.Send(KADEncodeReply(it->first, it->second.data(), it->second.size()));
        connection.WaitForClose();
    }});
    std::vector<std::future<int32_t>> answers;
    for (int32_t value = 0; value < Requesters; ++value) {
        answers.push_back(std::async(std::launch::async, [value] {
            Buffers buffers;
            // Each requester sends 1000 plus its index and must get the same value echoed back.
            buffers.request.WriteInt32(1000 + value);
            buffers.request.Rewind();
            if (!KADClient::Request(AnyRequest, buffers.request, buffers.reply))
                return -1;
            buffers.reply.Rewind();
            return buffers.reply.ReadInt32(-1);
        }));
    }
    for (int32_t value = 0; value < Requesters; ++value)
        EXPECT_EQ(answers[value].get(), 1000 + value);
}

// Nothing reads while no request waits: a notification sent then is read by
// the next request, ahead of its reply, and queued as if a reader had read it.
TEST_F(KADClientFramingTest, NotificationSentWhileNothingWaitsIsReadBeforeTheNextReply)
{
    StartWith({[](FakeDaemonConnection& connection) {
        ASSERT_TRUE(connection.AcceptHandshake());
        KADBytes progress;
        // A Progress note with the value 50 is sent right after the handshake, before any request
        // exists.
        KADAppendInt32(progress, 50);
        connection.Send(KADEncodeNote(static_cast<int32_t>(KADNoteType::Progress), progress.data(), progress.size()));
        int32_t code, id;
        KADBytes payload;
        while (connection.ReadRequest(code, id, payload))
            connection.Send(KADEncodeReply(id, nullptr, 0));
    }});
    size_t queuedBefore = KADClient::GetQueuedNotificationCount();
    Buffers buffers;
    ASSERT_TRUE(KADClient::Request(AnyRequest, buffers.request, buffers.reply));
    // The note is read during the next Request, which adds exactly one queued notification.
    EXPECT_EQ(KADClient::GetQueuedNotificationCount(), queuedBefore + 1);
}

namespace {

// This prompt handler records the question and whether a log came with it, and always answers 7;
// sawLog starts true so a false value shows it was set.
class FixedAnswer : public KADPromptHandler {
public:
    int32_t Ask(const Zel::String& text, const Zel::String&, const KUID&, ResultsLog* log) override
    {
        question = text.c_str();
        sawLog = log != nullptr;
        return 7;
    }
    std::string question;
    bool sawLog = true;
};

// An AsyncCall note body is the asked id as a uint32, the question as a PString and a null KUID,
// copied out of the buffer into plain bytes.
KADBytes AsyncCallNote(int32_t id, const char* question)
{
    TBuffer payload(new Zel::DynamicBuffer(0, 512), true);
    payload.WriteUInt32(static_cast<uint32_t>(id));
    payload.WritePString(Zel::PString(question));
    payload.WriteKUID(KUID());
    // The size is taken before Rewind, so the whole written payload is read back out.
    int64_t size = payload.Size();
    KADBytes body(static_cast<size_t>(size));
    payload.Rewind();
    payload.ReadBytes(body.data(), size);
    return KADEncodeNote(static_cast<int32_t>(KADNoteType::AsyncCall), body.data(), body.size());
}

}  // namespace

// The real daemon never sends asynchronous calls; the client must still
// answer them from a thread of its own while the request waits.
TEST_F(KADClientFramingTest, AsynchronousCallsAreAnsweredWhileTheRequestWaits)
{
    std::vector<std::pair<int32_t, int32_t>> answers;
    StartWith({[&answers, this](FakeDaemonConnection& connection) {
        ASSERT_TRUE(connection.AcceptHandshake());
        int32_t code, id;
        KADBytes payload;
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(connection.ReadRequest(code, id, payload));
            int32_t waiting = id;
            // Each request gets two asynchronous calls: first one for an id 500 above the waiting
            // request, then one for the waiting id itself; each answer comes back as an
            // AsyncCallAnswer request of two int32s.
            for (int32_t asked : {waiting + 500, waiting}) {
                connection.Send(AsyncCallNote(asked, "Overwrite?"));
                ASSERT_TRUE(connection.ReadRequest(code, id, payload));
                ASSERT_EQ(code, KADRequestNumber(KADRequestCode::AsyncCallAnswer));
                ASSERT_EQ(payload.size(), 8u);
                answers.emplace_back(KADLoadInt32(payload.data()), KADLoadInt32(payload.data() + 4));
                // Each answer is a request of its own, so it gets its own empty reply.
                connection.Send(KADEncodeReply(id, nullptr, 0));
            }
            // Only after both answers is the waiting request itself answered.
            connection.Send(KADEncodeReply(waiting, nullptr, 0));
        }
        connection.WaitForClose();
    }});
    // This fixes the ids, so the first request is 100 and the call not tied to it is for 600.
    SetNextTransactionIDForTesting(100);
    Buffers plain;
    // This request has no handler.
    ASSERT_TRUE(KADClient::Request(KADRequestNumber(KADRequestCode::InstallArchive), plain.request, plain.reply));
    FixedAnswer handler;
    Buffers asked;
    ASSERT_TRUE(
        KADClient::Request(KADRequestNumber(KADRequestCode::InstallArchive), asked.request, asked.reply, &handler));
    ASSERT_EQ(answers.size(), 4u);
    // Without a handler, the id that belongs to no waiting request is answered 4, and the waiting
    // request's own question is answered 2.
    EXPECT_EQ(answers[0], std::make_pair(600, 4));
    EXPECT_EQ(answers[1], std::make_pair(100, 2));
    // With the handler, the unrelated id is still answered 4, and only the waiting request's own
    // question reaches the handler, which answers 7.
    EXPECT_EQ(answers[2].second, 4);
    EXPECT_EQ(answers[3].second, 7);
    EXPECT_EQ(handler.question, "Overwrite?");
    // The handler is given no log.
    EXPECT_FALSE(handler.sawLog);
}

namespace {

// Answers once the link that asked is gone.
class AnswerAfterTheLinkEnds : public KADPromptHandler {
public:
    int32_t Ask(const Zel::String&, const Zel::String&, const KUID&, ResultsLog*) override
    {
        asked = true;
        // The answer is held back until the client sees the link gone, so it arrives while no link
        // carries the request.
        linkGone = KorvelTest::Eventually([] { return !KADClient::IsConnected(); });
        return 7;
    }
    // These flags are atomic because they are written on the answering thread and read by the
    // daemon script and the test.
    std::atomic<bool> asked{false};
    std::atomic<bool> linkGone{false};
};

}  // namespace

// The answer to a question asked on a link that has ended belongs to no
// other link: it is dropped, not sent on the next link, which never carried
// the request it is about.
TEST_F(KADClientFramingTest, AnAnswerForALinkThatEndedIsDroppedNotSentOnTheNext)
{
    AnswerAfterTheLinkEnds handler;
    StartWith({[&handler](FakeDaemonConnection& connection) {
                   ASSERT_TRUE(connection.AcceptHandshake());
                   int32_t code, id;
                   KADBytes payload;
                   ASSERT_TRUE(connection.ReadRequest(code, id, payload));
                   connection.Send(AsyncCallNote(id, "Overwrite?"));
                   // The link ends while the question is being answered.
                   EXPECT_TRUE(KorvelTest::Eventually([&handler] { return handler.asked.load(); }));
                   connection.Close();
               },
               EmptyReplies()});
    uint64_t lostBefore = KADClient::LostRequestCount();
    Buffers asked;
    EXPECT_FALSE(
        KADClient::Request(KADRequestNumber(KADRequestCode::InstallArchive), asked.request, asked.reply, &handler));
    // The test waits for the answering thread to finish before checking the handler and using the
    // next link.
    KADClient::WaitForAsyncCalls();
    EXPECT_TRUE(handler.asked);
    EXPECT_TRUE(handler.linkGone);
    Buffers plain;
    ASSERT_TRUE(KADClient::Request(AnyRequest, plain.request, plain.reply));
    std::vector<int32_t> codes;
    for (const auto& [code, id] : daemon->Requests())
        codes.push_back(code);
    // Only the plain request reached the second connection: no AsyncCallAnswer was sent on it.
    EXPECT_EQ(codes, std::vector<int32_t>{AnyRequest});
    // The asked request counts once as lost.
    EXPECT_EQ(KADClient::LostRequestCount() - lostBefore, 1u);
}

TEST(KADClientTransactionTest, IdsSkipZeroAfterMinusOne)
{
    // Starting at -1, the next id would be 0; it is skipped, so the second transaction gets 1.
    SetNextTransactionIDForTesting(-1);
    KADClientTransaction first(nullptr, nullptr, false);
    KADClientTransaction second(nullptr, nullptr, false);
    BeginTransaction(first);
    BeginTransaction(second);
    EXPECT_EQ(first.clientTransactionID, -1);
    EXPECT_EQ(second.clientTransactionID, 1);
    EndTransaction(first);
    EndTransaction(second);
    // Ending both transactions leaves none waiting.
    EXPECT_EQ(GetWaitingTransactionCountForTesting(), 0u);
}

TEST(KADClientTransactionTest, RequestBeforeStartFailsWithoutSending)
{
    Buffers buffers;
    // Without a start, Request fails and leaves no transaction waiting.
    EXPECT_FALSE(KADClient::Request(AnyRequest, buffers.request, buffers.reply));
    EXPECT_EQ(GetWaitingTransactionCountForTesting(), 0u);
}

// The utility's client on one link to the real daemon: requests in parallel, who reads the socket, and the end of the link.
#include <gtest/gtest.h>
#include <csignal>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assetdb/kad_client.h"
#include "assetdb/kad_client_reader.h"
#include "assetdb/kad_client_state.h"
#include "assetdb/protocol/kad_protocol.h"
#include "foundation/streams/t_buffer.h"
#include "kuid/kuid.h"
#include "online_client_test_support.h"
#include "results/results_log.h"
#include "support/test_hooks_needed.h"
#include "support/thread_count.h"
#include "zel/dynamic_buffer.h"
#include "zel/string.h"

namespace {

constexpr int32_t EchoCode = KADRequestNumber(KADRequestCode::TestEcho);
constexpr int32_t SleepCode = KADRequestNumber(KADRequestCode::TestSleep);
constexpr int32_t ResultLinesCode = KADRequestNumber(KADRequestCode::TestResultLines);

struct Buffers {
    TBuffer request{new Zel::DynamicBuffer(0, 512), true};
    TBuffer reply{new Zel::DynamicBuffer(0, 512), true};
};

// The bytes the echo of `size` bytes must bring back, different per sender.
std::string PatternOf(int sender, int size)
{
    std::string bytes(static_cast<size_t>(size), '\0');
    for (int i = 0; i < size; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>('a' + (sender * 7 + i) % 26);
    return bytes;
}

bool EchoesBack(const std::string& bytes)
{
    Buffers buffers;
    buffers.request.WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
    buffers.request.Rewind();
    if (!KADClient::Request(EchoCode, buffers.request, buffers.reply))
        return false;
    const auto* reply = reinterpret_cast<const char*>(buffers.reply.Data());
    return std::string(reply, static_cast<size_t>(buffers.reply.DataLength())) == bytes;
}

void AnswerNothing(TBuffer&, TBuffer&) {}

// The start-up's question: the interface language, and the options of a
// start that uses only the running daemon.
struct LanguageQuestion {
    Zel::PString section{"internet"};
    Zel::PString key{"language"};
    KADClientOptions options;
};

// The interface language stored as `value` and the client shut down, so the
// next start asks for it.
bool StoreLanguageAndShutDown(const char* value, LanguageQuestion& question)
{
    if (!KADClient::SetSetting(question.section, question.key, Zel::PString(value)))
        return false;
    KADClient::Shutdown();
    question.options.mayStartDaemon = 0;
    return true;
}

// The tests that ask with the echo, sleep and result-line requests, which
// only a test build's daemon answers, skip without it; the others end with
// requests any daemon answers, so that a release build checks them too.
class ClientLinkRequestsTest : public ConnectedClientTest {};

// The daemon closes a link that holds nothing after a second of silence,
// and numbers fresh ids from its configured user, which shows how often a
// request ran.
class IdleLinkTest : public ConnectedClientTest {
protected:
    std::string ExtraConfig() const override { return "connection-idle-timeout 1\nkuid-user-id 4321\n"; }

    static bool WaitForTheDaemonToCloseTheLink()
    {
        for (int wait = 0; wait < 3000; ++wait) {
            if (DaemonHasClosedLink(ClientState()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// The daemon serves at most its fewest connections, and the test fills them
// with links that each hold a web query open, which no limit closes: a
// greeting then finds no room and its link is closed unanswered, until the
// test lets one of them go.
class FullDaemonTest : public ConnectedClientTest {
protected:
    static constexpr int Room = 8;
    std::string ExtraConfig() const override { return "max-connections 8\n"; }

    bool FillWithBusyLinks()
    {
        KADTestInstallation::BlockState block;
        if (!installation.ReadBlock(block) || block.port == 0)
            return false;
        const KADBytes payload = UnfetchableWebQueryPayload();
        for (int i = 0; i < Room; ++i) {
            busy.push_back(std::make_unique<KADTestClient>());
            KADBytes handle;
            if (!busy.back()->Connect(block.port) || !busy.back()->Handshake(installation.ClientDatabasePath()) ||
                !busy.back()->Call(KADRequestNumber(KADRequestCode::StartWebQuery), payload, handle) ||
                handle.size() != 8)
                return false;
        }
        return true;
    }

    // How many connections the daemon has refused for want of room.
    int Refusals() const
    {
        std::ifstream log(installation.DatabasePath() + "/kaddaemon.log");
        std::string line;
        int count = 0;
        while (std::getline(log, line))
            count += line.find("one refused") != std::string::npos;
        return count;
    }

    // Once the daemon has refused one more connection, lets a busy link go.
    std::thread MakeRoomAfterARefusal()
    {
        return std::thread([this, before = Refusals()] {
            for (int wait = 0; wait < 3000 && Refusals() == before; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            busy.front()->Close();
        });
    }

    std::vector<std::unique_ptr<KADTestClient>> busy;
};

}  // namespace

// A request the daemon takes its time over holds nobody up: the others on
// the same link are sent, answered and read meanwhile, each its own reply,
// with its result lines, whichever thread happens to read the socket.
TEST_F(ClientLinkRequestsTest, RequestsOnOneLinkAreAnsweredWhileALongOneWaits)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    uint64_t lostBefore = KADClient::LostRequestCount();
    auto longOne = std::async(std::launch::async, [] {
        Buffers buffers;
        buffers.request.WriteInt32(60000);
        buffers.request.Rewind();
        return KADClient::Request(SleepCode, buffers.request, buffers.reply);
    });
    // Sizes around the client's 64 KiB reading piece, and an empty one.
    const int sizes[] = {0, 1, 65535, 65536, 65537, 1 << 20};
    std::vector<std::future<int>> senders;
    for (int sender = 0; sender < 4; ++sender) {
        senders.push_back(std::async(std::launch::async, [sender, &sizes] {
            int answered = 0;
            for (int round = 0; round < 5; ++round)
                for (int size : sizes)
                    answered += EchoesBack(PatternOf(sender, size)) ? 1 : 0;
            return answered;
        }));
    }
    for (auto& sender : senders)
        EXPECT_EQ(sender.get(), 5 * static_cast<int>(std::size(sizes)));

    ResultsLog log;
    Buffers lines;
    lines.request.WriteInt32(2);
    for (const char* text : {"first line", "second line"}) {
        lines.request.WriteInt32(static_cast<int32_t>(ResultsLog::MessageKind::Warning));
        lines.request.WriteString(Zel::String(text));
    }
    lines.request.Rewind();
    ASSERT_TRUE(KADClient::Request(ResultLinesCode, lines.request, lines.reply, nullptr, &log));
    lines.reply.Rewind();
    EXPECT_EQ(lines.reply.ReadInt32(-1), 3);
    EXPECT_EQ(log.LineCount(), 3);

    EXPECT_NE(longOne.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // The end of the client fails the request still waiting, as lost.
    KADClient::Shutdown();
    EXPECT_FALSE(longOne.get());
    EXPECT_EQ(KADClient::LostRequestCount() - lostBefore, 1u);
}

// A command's requests read their own replies: no thread is made for them.
// The command host, which must hear questions while it asks nothing, gets
// one reader thread, gone again with the link.
TEST_F(ClientLinkRequestsTest, OnlyTheCommandHostGetsAReaderThread)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    KADClient::Shutdown();
    int before = KorvelTest::ThreadCount();
    KADClientOptions options;
    options.mayStartDaemon = 0;
    ASSERT_TRUE(KADClient::Start(options));
    for (int round = 0; round < 3; ++round)
        ASSERT_TRUE(EchoesBack(PatternOf(round, 100)));
    EXPECT_EQ(KorvelTest::ThreadCount(), before);

    KADClient::SetCommandHostHook(AnswerNothing);
    EXPECT_EQ(KorvelTest::ThreadCount(), before + 1);
    ASSERT_TRUE(EchoesBack(PatternOf(9, 100)));
    KADClient::SetCommandHostHook(nullptr);
    KADClient::Shutdown();
    EXPECT_EQ(KorvelTest::ThreadCount(), before);
}

// Many requesters share the one link: a reply wakes its own requester and a
// free socket one of the others, so none is left waiting for a turn that
// went by, and every reply reaches the thread that asked.
TEST_F(ClientLinkRequestsTest, ManyThreadsSharingTheLinkEachGetTheirOwnReplies)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    constexpr int Threads = 16;
    constexpr int Requests = 150;
    uint64_t lostBefore = KADClient::LostRequestCount();
    std::vector<std::future<int>> answered;
    for (int thread = 0; thread < Threads; ++thread)
        answered.push_back(std::async(std::launch::async, [thread] {
            int good = 0;
            for (int i = 0; i < Requests; ++i)
                good += EchoesBack(PatternOf(thread * Requests + i, 1 + (i * 37) % 300)) ? 1 : 0;
            return good;
        }));
    for (auto& count : answered)
        EXPECT_EQ(count.get(), Requests);
    EXPECT_EQ(KADClient::LostRequestCount(), lostBefore);
}

// A request after the daemon closed the quiet link goes out on a new link,
// once: the closed link would take the write and lose the request, and the
// end of the old link does not fail a request it never carried.
TEST_F(IdleLinkTest, ARequestAfterTheDaemonClosedTheLinkGoesOutOnceOnANewLink)
{
    uint64_t lostBefore = KADClient::LostRequestCount();
    uint64_t linkBefore = KADClient::ConnectionCount();
    EXPECT_EQ(KADClient::GenerateKUID(), KUID(4321, 0, 0));
    for (int content = 1; content <= 2; ++content) {
        ASSERT_TRUE(WaitForTheDaemonToCloseTheLink());
        EXPECT_EQ(KADClient::GenerateKUID(), KUID(4321, content, 0)) << content;
        EXPECT_EQ(KADClient::ConnectionCount() - linkBefore, static_cast<uint64_t>(content));
    }
    EXPECT_EQ(KADClient::LostRequestCount(), lostBefore);
    // The link goes on serving: the next id is the next number.
    EXPECT_EQ(KADClient::GenerateKUID(), KUID(4321, 3, 0));
}

// A request that takes longer than the client's silence limit is not cut
// short: the daemon says it is alive meanwhile. Once the daemon is stopped,
// a request waiting for its reply fails within that limit, as lost.
TEST_F(ClientLinkRequestsTest, AWaitingRequestOutlivesTheSilenceLimitButNotAStoppedDaemon)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    Buffers slow;
    slow.request.WriteInt32(KADSilenceLimitMs + 2000);
    slow.request.Rewind();
    ASSERT_TRUE(KADClient::Request(SleepCode, slow.request, slow.reply));
    slow.reply.Rewind();
    EXPECT_EQ(slow.reply.ReadInt32(-1), KADSilenceLimitMs + 2000);

    KADTestInstallation::BlockState block;
    ASSERT_TRUE(installation.ReadBlock(block));
    const uint64_t lostBefore = KADClient::LostRequestCount();
    auto waiting = std::async(std::launch::async, [] {
        Buffers buffers;
        buffers.request.WriteInt32(60000);
        buffers.request.Rewind();
        return KADClient::Request(SleepCode, buffers.request, buffers.reply);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(kill(block.owner, SIGSTOP), 0);
    const auto bound = std::chrono::milliseconds(KADSilenceLimitMs + 5000);
    const bool ended = waiting.wait_for(bound) == std::future_status::ready;
    kill(block.owner, SIGCONT);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(waiting.get());
    EXPECT_EQ(KADClient::LostRequestCount(), lostBefore + 1);
}

// The start-up's setting goes out with the greeting and comes back on the
// link Start makes, asked once; once started, it goes as any request does.
TEST_F(ClientLinkRequestsTest, StartWithSettingCarriesTheQuestionOnTheFirstLink)
{
    LanguageQuestion language;
    ASSERT_TRUE(StoreLanguageAndShutDown("DE", language));
    uint64_t linkBefore = KADClient::ConnectionCount();
    uint64_t lostBefore = KADClient::LostRequestCount();
    EXPECT_STREQ(KADClient::StartWithSetting(language.options, language.section, language.key).c_str(), "DE");
    EXPECT_TRUE(KADClient::IsStarted());
    EXPECT_STREQ(KADClient::StartWithSetting(language.options, language.section, language.key).c_str(), "DE");
    EXPECT_EQ(KADClient::ConnectionCount() - linkBefore, 1u);
    EXPECT_EQ(KADClient::LostRequestCount(), lostBefore);
    EXPECT_STREQ(KADClient::GetSetting(language.section, language.key).c_str(), "DE");
}

// Start-up asks in two halves and does its own work in between: the answer
// read at the end is the daemon's, on the one link the question went out on.
TEST_F(ClientLinkRequestsTest, TheStartUpQuestionAskedBeforeOtherWorkIsAnsweredWhenFinished)
{
    LanguageQuestion language;
    ASSERT_TRUE(StoreLanguageAndShutDown("NL", language));
    uint64_t linkBefore = KADClient::ConnectionCount();
    uint64_t lostBefore = KADClient::LostRequestCount();
    KADClient::SettingAtStart question(language.options, language.section, language.key);
    EXPECT_FALSE(KADClient::IsStarted());
    // The daemon has answered long before the start-up comes back for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_STREQ(question.Finish().c_str(), "NL");
    EXPECT_TRUE(KADClient::IsStarted());
    EXPECT_EQ(KADClient::ConnectionCount() - linkBefore, 1u);
    EXPECT_EQ(KADClient::LostRequestCount(), lostBefore);
    EXPECT_STREQ(KADClient::GetSetting(language.section, language.key).c_str(), "NL");
}

// A daemon with no room closes the link that carried the start-up question
// unanswered; the client gets in on a later attempt and asks again there,
// instead of starting in the default language.
TEST_F(FullDaemonTest, TheStartUpQuestionIsAskedAgainWhenItsGreetingWentUnanswered)
{
    LanguageQuestion language;
    ASSERT_TRUE(StoreLanguageAndShutDown("FR", language));
    ASSERT_TRUE(FillWithBusyLinks());
    uint64_t lostBefore = KADClient::LostRequestCount();
    std::thread roomMaker = MakeRoomAfterARefusal();
    KADClient::SettingAtStart question(language.options, language.section, language.key);
    EXPECT_STREQ(question.Finish().c_str(), "FR");
    roomMaker.join();
    EXPECT_TRUE(KADClient::IsStarted());
    // The question went out with the greeting and was lost with its link, or
    // (when the refusal came before the greeting went out) never went out:
    // either way it was asked once more, never counted twice.
    EXPECT_LE(KADClient::LostRequestCount() - lostBefore, 1u);
    EXPECT_STREQ(KADClient::GetSetting(language.section, language.key).c_str(), "FR");
}

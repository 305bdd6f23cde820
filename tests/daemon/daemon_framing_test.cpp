// Framing under load on the real daemon: split writes, large payloads, many pipelined requests.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_requests.h"
#include "daemon_test_support.h"
#include "support/test_hooks_needed.h"

namespace {

// Each test gets its own installation and daemon, and waits for that daemon's port; Join connects
// and completes the handshake for the tests that do not send it byte by byte.
class DaemonFramingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        daemon = installation.StartDaemon();
        port = installation.WaitForPort(daemon);
        ASSERT_NE(port, 0);
    }

    void Join(KADTestClient& client)
    {
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.Handshake(installation.ClientDatabasePath()));
    }

    KADTestInstallation installation;
    pid_t daemon = 0;
    int port = 0;
};

}  // namespace

// The handshake and one TestEcho request are joined and sent one byte per write, so the daemon
// must keep partial frames across reads and still answer request id 1.
TEST_F(DaemonFramingTest, HandshakeAndRequestSentOneByteAtATime)
{
    KADTestClient client;
    ASSERT_TRUE(client.Connect(port));
    KADBytes bytes = KADEncodeHandshake(1, installation.ClientDatabasePath());
    KADBytes request = KADEncodeRequest(KADRequestNumber(KADRequestCode::TestEcho), 1, "split", 5);
    bytes.insert(bytes.end(), request.begin(), request.end());
    for (std::uint8_t byte : bytes)
        ASSERT_TRUE(client.SendRaw(KADBytes{byte}));
    ASSERT_TRUE(client.ReadHandshakeAnswer());
    KADTestMessage reply;
    ASSERT_TRUE(client.ReadMessage(reply));
    EXPECT_EQ(reply.tag, KADProtocol::ReplyTag);
    EXPECT_EQ(reply.word, 1);
#ifdef KORVEL_TEST_HOOKS
    // A build with test hooks echoes the five bytes; without hooks the request is still answered,
    // with an empty body.
    EXPECT_EQ(reply.body, KADBytes({'s', 'p', 'l', 'i', 't'}));
#else
    EXPECT_TRUE(reply.body.empty());
#endif
}

TEST_F(DaemonFramingTest, LargePayloadTravelsWhole)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    KADTestClient client;
    Join(client);
    // The payload is 8388611 bytes. The pattern adds i >> 12 to i * 7, so each 4096-byte block
    // differs from the others, and a repeated or shifted block would fail the comparison.
    KADBytes payload(8 * 1024 * 1024 + 3);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    KADBytes reply;
    ASSERT_TRUE(client.Call(KADRequestCode::TestEcho, payload, reply));
    EXPECT_TRUE(reply == payload);
}

TEST_F(DaemonFramingTest, EveryPipelinedRequestOfManyClientsIsAnsweredOnce)
{
    // Six clients sending 150 requests each make 900 requests, each of which must get exactly one
    // reply.
    constexpr int Clients = 6;
    constexpr int RequestsEach = 150;
    // Reader-lane, unknown, worker-pool and (with hooks) long-lane codes, so
    // replies come back out of order.
    const std::int32_t codes[] = {KADRequestNumber(KADRequestCode::HostKeepAlive), UnknownRequestCode,
                                  KADRequestNumber(KADRequestCode::GetSetting),
                                  KADRequestNumber(KADRequestCode::TestEcho),
                                  KADRequestNumber(KADRequestCode::TestSleep)};
    auto run = [&](int seed) {
        KADTestClient client;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.Handshake(installation.ClientDatabasePath()));
        std::map<std::int32_t, int> answers;
        for (int i = 0; i < RequestsEach; ++i) {
            // The seed shifts which code each client starts with, so the clients send different
            // codes at the same moment.
            std::int32_t code = codes[(i + seed) % std::size(codes)];
            KADBytes payload = code == KADRequestNumber(KADRequestCode::TestSleep) ? Int32Payload({1}) : KADBytes{};
            std::int32_t id = client.SendRequest(code, payload);
            ASSERT_NE(id, 0);
            answers[id] = 0;
        }
        for (int i = 0; i < RequestsEach; ++i) {
            KADTestMessage message;
            ASSERT_TRUE(client.ReadMessage(message));
            ASSERT_EQ(message.tag, KADProtocol::ReplyTag);
            // Each reply's word must be an id this client sent; the counts then catch any id that
            // was answered twice.
            ASSERT_EQ(answers.count(message.word), 1u) << message.word;
            ++answers[message.word];
        }
        for (const auto& [id, count] : answers)
            EXPECT_EQ(count, 1) << id;
    };
    std::vector<std::thread> threads;
    for (int seed = 0; seed < Clients; ++seed)
        threads.emplace_back(run, seed);
    for (std::thread& thread : threads)
        thread.join();
    // The daemon must still be running after all clients have finished.
    EXPECT_TRUE(installation.IsRunning(daemon));
}

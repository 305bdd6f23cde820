// ReceiveExact / SendExact: whole transfers, piece limits and kept failures.
#include "assetdb/net/net_transport.h"
#include "assetdb/net/net_test_support.h"

#include <gtest/gtest.h>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// Connected pair of Unix stream sockets; both descriptors stay -1 if the call fails, and the
// struct closes nothing itself, so each end is either given to an AdoptedTransport or closed by
// hand.
struct SocketPair {
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds); }
    int fds[2] = {-1, -1};
};

}  // namespace

TEST(ExactTransferTest, ZeroBytesSucceedWithoutTouchingTheSocket)
{
    // With no valid descriptor behind the transport, true from both calls and an unchanged usable
    // state show that a zero-length transfer returns before any read or write.
    AdoptedTransport transport(-1);
    char byte = 0;
    EXPECT_TRUE(ReceiveExact(transport, &byte, 0));
    EXPECT_TRUE(SendExact(transport, &byte, 0));
    EXPECT_EQ(transport.GetState(), NetTransportUsable);
}

TEST(ExactTransferTest, LargeTransferArrivesWhole)
{
    SocketPair pair;
    AdoptedTransport sender(pair.fds[0]);
    AdoptedTransport receiver(pair.fds[1]);
    // std::iota on uint8_t wraps every 256 values, so 0..255 repeats through all 70000 bytes and a
    // piece out of order breaks the final comparison.
    std::vector<uint8_t> out(70000);
    std::iota(out.begin(), out.end(), 0);
    std::vector<uint8_t> in(out.size());
    // The send runs on its own thread so both sides keep moving if the socket buffer fills before
    // all 70000 bytes are written.
    std::thread writer([&] { EXPECT_TRUE(SendExact(sender, out.data(), static_cast<int32_t>(out.size()))); });
    EXPECT_TRUE(ReceiveExact(receiver, in.data(), static_cast<int32_t>(in.size())));
    writer.join();
    EXPECT_EQ(in, out);
}

TEST(ExactTransferTest, PeerCloseFailsTheReceiveAndKeepsStateSeven)
{
    SocketPair pair;
    AdoptedTransport receiver(pair.fds[1]);
    const char partial[3] = {1, 2, 3};
    ASSERT_EQ(::send(pair.fds[0], partial, 3, 0), 3);
    ::close(pair.fds[0]);
    char buffer[8];
    // Only 3 of the 8 bytes ever come before end of stream, so the receive cannot finish whole and
    // must fail.
    EXPECT_FALSE(ReceiveExact(receiver, buffer, 8));
    EXPECT_EQ(receiver.GetState(), NetTransportTransferFailed);
    // Later transfers fail at once, without touching the socket.
    EXPECT_FALSE(SendExact(receiver, buffer, 1));
    EXPECT_FALSE(ReceiveExact(receiver, buffer, 1));
    EXPECT_EQ(receiver.GetState(), NetTransportTransferFailed);
}

TEST(ExactTransferTest, SendToAClosedPeerFailsWithoutSignal)
{
    SocketPair pair;
    AdoptedTransport sender(pair.fds[0]);
    ::close(pair.fds[1]);
    // The checks below are reached only if the send does not end the process by SIGPIPE, the
    // default for writing to a stream socket whose peer has closed.
    std::vector<char> data(100000, 'x');
    EXPECT_FALSE(SendExact(sender, data.data(), static_cast<int32_t>(data.size())));
    EXPECT_EQ(sender.GetState(), NetTransportTransferFailed);
}

// A message that stops coming for the silence limit fails the transport; one
// that keeps coming, in pieces spaced well within the limit, arrives whole
// however long it takes in all (here four times the limit).
TEST(ExactTransferTest, ReceiveWithinFailsOnAStalledMessageAndWaitsOutASteadyOne)
{
    // Worked numbers: the steady writer sends 16 single bytes, one every 100 ms, about 1600 ms in
    // all; no gap comes near 400 ms.
    constexpr int SilenceMs = 400;
    {
        SocketPair pair;
        AdoptedTransport receiver(pair.fds[1]);
        const char half[4] = {1, 2, 3, 4};
        // Half of an 8-byte message arrives and nothing more; the writing end stays open until
        // after the check, so the failure comes from the silence limit and not from end of stream.
        ASSERT_EQ(::send(pair.fds[0], half, sizeof half, 0), 4);
        char buffer[8];
        EXPECT_FALSE(ReceiveExactWithin(receiver, buffer, 8, SilenceMs));
        EXPECT_EQ(receiver.GetState(), NetTransportTransferFailed);
        ::close(pair.fds[0]);
    }
    {
        SocketPair pair;
        AdoptedTransport sender(pair.fds[0]);
        AdoptedTransport receiver(pair.fds[1]);
        std::vector<uint8_t> out(16);
        std::iota(out.begin(), out.end(), 0);
        std::thread writer([&] {
            for (size_t at = 0; at < out.size(); ++at) {
                std::this_thread::sleep_for(std::chrono::milliseconds(SilenceMs / 4));
                EXPECT_TRUE(SendExact(sender, &out[at], 1));
            }
        });
        std::vector<uint8_t> in(out.size());
        EXPECT_TRUE(ReceiveExactWithin(receiver, in.data(), static_cast<int32_t>(in.size()), SilenceMs));
        writer.join();
        EXPECT_EQ(in, out);
        EXPECT_EQ(receiver.GetState(), NetTransportUsable);
    }
}

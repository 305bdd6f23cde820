// The test client's wait for the daemon to hang up: a close ends it, an endless run of signs of life does not hold it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_wire.h"
#include "support/kad_test_client.h"
#include "support/tcp_loopback.h"

namespace {

// A peer that sends signs of life until the client goes, then closes (or
// hangs up after the first when asked to).
class AlivePeer {
public:
    explicit AlivePeer(bool closeAfterOne)
        : thread_([this, closeAfterOne] {
              const int connection = listener_.Accept();
              if (connection < 0)
                  return;
              const KADBytes note = KADEncodeNote(static_cast<std::int32_t>(KADNoteType::Alive), nullptr, 0);
              do {
                  if (send(connection, note.data(), note.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(note.size()))
                      break;
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              } while (!closeAfterOne && !stop_.load());
              close(connection);
          })
    {}
    ~AlivePeer()
    {
        stop_.store(true);
        thread_.join();
    }
    int Port() const { return listener_.port; }

private:
    LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(KADTestClientTest, WaitForCloseEndsAtTheCloseOrAtItsBoundThoughSignsOfLifeNeverStop)
{
    const struct {
        const char* what;
        bool closeAfterOne;
        std::chrono::milliseconds bound;
        bool closed;
    } cases[] = {
        {"a sign of life, then the close", true, std::chrono::minutes(3), true},
        {"signs of life for ever", false, std::chrono::milliseconds(300), false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        AlivePeer peer(test.closeAfterOne);
        KADTestClient client;
        ASSERT_TRUE(client.Connect(peer.Port()));
        EXPECT_EQ(client.WaitForClose(test.bound), test.closed);
    }
}

}  // namespace

// The real utility keeps working while other clients of the same user hold hundreds of quiet connections.
#include "e2e/harness/e2e_harness.h"

#include "assetdb/protocol/kad_ipc_block_view.h"
#include "assetdb/protocol/kad_ipc_names.h"
#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_wire.h"
#include "support/discovery_block.h"
#include "zel/ascii.h"

#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Builds the database path by lowercasing the whole installation root with ASCII rules and then
// appending the fixed tail.
std::string ClientDatabasePath(const std::string& root)
{
    return Zel::AsciiLowerCopy(root) + "/UserData/assets.tdx";
}

int DaemonPort(const std::string& databasePath)
{
    KADTestBlockBytes block;
    // Port 0 means no discovery block could be read, which the test then rejects.
    return ReadDiscoveryBlock(databasePath, block) ? block.View().Port() : 0;
}

// A connection through the handshake that then says nothing; -1 on failure.
int QuietClient(int port, const std::string& databasePath)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The greeting is built before the failure check so that one condition covers every step from
    // socket to answer.
    KADBytes hello = KADEncodeHandshake(1, databasePath);
    // The reply is read as exactly 12 bytes with MSG_WAITALL, and only its first four bytes, as an
    // int32, are compared with the daemon code.
    std::uint8_t answer[12];
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()) ||
        ::recv(fd, answer, sizeof answer, MSG_WAITALL) != static_cast<ssize_t>(sizeof answer) ||
        KADLoadInt32(answer) != KADProtocol::DaemonCode) {
        // Any failing step closes the socket, so a half-made connection holds no descriptor.
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST(DaemonLimitsE2E, ACommandRunsWhileSixHundredQuietConnectionsAreOpen)
{
    constexpr int Quiet = 600;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Each quiet socket takes one descriptor, and 64 more are left for the test's own files and
    // pipes; for example, a soft limit of 256 is raised to min(hard, 664).
    if (limit.rlim_cur < Quiet + 64) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, Quiet + 64);
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    // When the hard limit keeps the soft limit below 664, the test is skipped instead of failing.
    if (limit.rlim_cur < Quiet + 64)
        GTEST_SKIP() << "this process may not open " << Quiet << " sockets";

    E2E::Installation installation;
    // The first command starts the daemon, which writes the discovery block that the port is read
    // from.
    E2E::RunResult first = installation.Run({"setlanguage", "fr"});
    ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
    std::string databasePath = ClientDatabasePath(installation.Root());
    int port = DaemonPort(databasePath);
    ASSERT_NE(port, 0);
    std::vector<int> quiet;
    for (int i = 0; i < Quiet; ++i) {
        int fd = QuietClient(port, databasePath);
        // The loop stops at the first refused connection, and the check below then shows how many
        // got through.
        if (fd < 0)
            break;
        quiet.push_back(fd);
    }
    EXPECT_EQ(quiet.size(), static_cast<std::size_t>(Quiet));

    E2E::RunResult second = installation.Run({"setlanguage", "de"});
    EXPECT_EQ(second.exitStatus, 0) << second.out << second.err;
    E2E::RunResult third = installation.Run({"listbuilds", "builds.txt"});
    EXPECT_EQ(third.exitStatus, 0) << third.out << third.err;
    // The quiet sockets are closed only after both later commands have run against the full load.
    for (int fd : quiet)
        ::close(fd);
}

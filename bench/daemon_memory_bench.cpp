// Forty clients each sending a 60 MiB search to the real daemon at once: its peak and idle memory against its memory before and its 256 MiB request budget.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "assetdb/protocol/kad_protocol.h"
#include "daemon/daemon_test_support.h"  // tests/daemon: the installation and the protocol client
#include "foundation/streams/t_buffer.h"
#include "kuid/kuid.h"

namespace {

constexpr int Clients = 40;
constexpr std::size_t SearchBytes = 60u << 20;
// The daemon's default request budget.
constexpr std::size_t Budget = 256u << 20;
constexpr double MiB = 1024.0 * 1024.0;

// A /proc/<pid>/status figure in bytes ("VmRSS", "VmHWM"); 0 when unknown.
std::size_t StatusBytes(pid_t pid, const char* key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string wanted = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(wanted, 0) == 0)
            return static_cast<std::size_t>(std::strtoull(line.c_str() + wanted.size(), nullptr, 10)) * 1024;
    return 0;
}

// A search request of about SearchBytes: one id list, none of its ids installed.
KADBytes SearchFrame()
{
    const std::int32_t ids = static_cast<std::int32_t>((SearchBytes - 12) / 8);
    TBuffer payload;
    payload.WriteInt32(0x61737374);  // "asst"
    payload.WriteInt32(0);
    payload.WriteInt32(ids);
    for (std::int32_t i = 0; i < ids; ++i)
        payload.WriteKUID(KUID(424243 + (i & 7), i, 0));
    return KADEncodeRequest(KADRequestNumber(KADRequestCode::SearchAssets), 1, payload.Data(),
                            static_cast<std::size_t>(payload.DataLength()));
}

enum class Outcome { Answered, Refused, Failed };

Outcome Search(int port, const std::string& databasePath, const KADBytes& frame)
{
    KADTestClient client;
    if (!client.Connect(port) || !client.Handshake(databasePath))
        return Outcome::Failed;
    // A refused request closes the connection while it is still being sent.
    client.SendRaw(frame);
    KADTestMessage reply;
    if (client.ReadMessage(reply))
        return reply.tag == KADProtocol::ReplyTag ? Outcome::Answered : Outcome::Failed;
    return Outcome::Refused;
}

}  // namespace

int main()
{
    KADTestInstallation installation;
    const pid_t daemon = installation.StartDaemon();
    const int port = installation.WaitForPort(daemon);
    if (port == 0) {
        std::printf("daemon_memory_bench: the daemon did not start\n");
        return 1;
    }
    const KADBytes frame = SearchFrame();
    // One ordinary request first, so that "before" is a daemon that has served one.
    {
        KADTestClient client;
        KADBytes reply;
        TBuffer none;
        none.WriteInt32(0);
        if (!client.Connect(port) || !client.Handshake(installation.ClientDatabasePath()) ||
            !client.Call(KADRequestCode::SearchAssets, KADBytes(none.Data(), none.Data() + none.DataLength()), reply)) {
            std::printf("daemon_memory_bench: the daemon does not answer\n");
            return 1;
        }
    }
    const std::size_t before = StatusBytes(daemon, "VmRSS");
    // Resets the peak to the present size (Linux 4.0 and later).
    std::ofstream(std::string("/proc/") + std::to_string(daemon) + "/clear_refs") << "5";

    std::vector<Outcome> outcomes(Clients, Outcome::Failed);
    std::vector<std::thread> clients;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Clients; ++i)
        clients.emplace_back([&, i] { outcomes[i] = Search(port, installation.ClientDatabasePath(), frame); });
    for (std::thread& client : clients)
        client.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t peak = StatusBytes(daemon, "VmHWM");
    // Idle: what the daemon still holds once its workers have let go.
    std::size_t idle = StatusBytes(daemon, "VmRSS");
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        idle = StatusBytes(daemon, "VmRSS");
    }
    int answered = 0;
    int refused = 0;
    for (Outcome outcome : outcomes) {
        answered += outcome == Outcome::Answered;
        refused += outcome == Outcome::Refused;
    }
    std::printf("%d connections x %.0f MiB search, all at once: %d answered, %d refused by the budget, %d failed "
                "(%.1f s)\n",
                Clients, static_cast<double>(SearchBytes) / MiB, answered, refused, Clients - answered - refused,
                seconds);
    std::printf("daemon RSS before: %.1f MiB; peak: %.1f MiB; after, idle: %.1f MiB\n", before / MiB, peak / MiB,
                idle / MiB);
    std::printf("peak above before: %.1f MiB against the %.0f MiB request budget (ratio %.2f; goal at most the budget "
                "and a modest margin)\n",
                (static_cast<double>(peak) - static_cast<double>(before)) / MiB, Budget / MiB,
                (static_cast<double>(peak) - static_cast<double>(before)) / static_cast<double>(Budget));
    std::printf("idle above before: %.1f MiB (goal near 0)\n",
                (static_cast<double>(idle) - static_cast<double>(before)) / MiB);
    if (answered == 0) {
        std::printf("daemon_memory_bench: no search was answered\n");
        return 1;
    }
    return 0;
}

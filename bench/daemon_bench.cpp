// 10,000 sequential empty requests to the real daemon against a raw loopback TCP ping-pong of the same sizes.
#include <arpa/inet.h>
#include <sched.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "assetdb/protocol/kad_protocol.h"
#include "daemon/daemon_test_support.h"  // tests/daemon: the installation and the protocol client

namespace {

constexpr int RoundTrips = 10000;
constexpr int Passes = 3;
// A request with an empty payload and its empty reply are both 12 bytes.
constexpr std::size_t MessageSize = 12;
using Clock = std::chrono::steady_clock;

struct Figures {
    double totalMs = 0;
    double medianUs = 0;
    double worstUs = 0;
};

Figures Summarise(std::vector<double>& micros, Clock::duration total)
{
    std::sort(micros.begin(), micros.end());
    Figures figures;
    figures.totalMs = std::chrono::duration<double, std::milli>(total).count();
    figures.medianUs = micros[micros.size() / 2];
    figures.worstUs = micros.back();
    return figures;
}

Figures Faster(const Figures& a, const Figures& b)
{
    return b.totalMs < a.totalMs ? b : a;
}

void NoDelay(int socket)
{
    int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool SendAll(int socket, const void* bytes, std::size_t count)
{
    return send(socket, bytes, count, MSG_NOSIGNAL) == static_cast<ssize_t>(count);
}

bool ReceiveAll(int socket, void* bytes, std::size_t count)
{
    auto* at = static_cast<std::uint8_t*>(bytes);
    std::size_t got = 0;
    while (got < count) {
        ssize_t received = recv(socket, at + got, count - got, 0);
        if (received <= 0)
            return false;
        got += static_cast<std::size_t>(received);
    }
    return true;
}

// The peer: a loopback echo of fixed-size messages, Nagle off on both ends.
Figures RawPingPong()
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::thread server([listener] {
        int peer = accept(listener, nullptr, nullptr);
        NoDelay(peer);
        std::uint8_t message[MessageSize];
        while (ReceiveAll(peer, message, sizeof message) && SendAll(peer, message, sizeof message)) {}
        close(peer);
    });
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    NoDelay(client);
    connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::vector<double> micros;
    micros.reserve(RoundTrips);
    std::uint8_t message[MessageSize] = {};
    auto start = Clock::now();
    for (int i = 0; i < RoundTrips; ++i) {
        auto before = Clock::now();
        SendAll(client, message, sizeof message);
        ReceiveAll(client, message, sizeof message);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
    }
    auto total = Clock::now() - start;
    close(client);
    server.join();
    close(listener);
    return Summarise(micros, total);
}

Figures DaemonRequests(KADTestClient& client, std::int32_t code)
{
    std::vector<double> micros;
    micros.reserve(RoundTrips);
    KADBytes reply;
    auto start = Clock::now();
    for (int i = 0; i < RoundTrips; ++i) {
        auto before = Clock::now();
        if (!client.Call(code, {}, reply)) {
            std::fprintf(stderr, "request %d failed\n", code);
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
    }
    auto total = Clock::now() - start;
    if (micros.empty())
        micros.push_back(0);
    return Summarise(micros, total);
}

void Print(const char* name, const Figures& figures)
{
    std::printf("%-34s total %8.1f ms   median %7.1f us   worst %8.1f us\n", name, figures.totalMs, figures.medianUs,
                figures.worstUs);
}

// Pins the calling thread, and so the threads and the daemon it starts
// afterwards, to the first processor it may run on.
bool PinToOneProcessor()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0;
    }
    return false;
}

// One daemon of its own, the peer and three reader-lane requests; false when
// the daemon does not start.
bool Measure(const char* placement)
{
    KADTestInstallation installation;
    pid_t daemon = installation.StartDaemon();
    int port = installation.WaitForPort(daemon);
    KADTestClient client;
    if (port == 0 || !client.Connect(port) || !client.Handshake(installation.ClientDatabasePath())) {
        std::fprintf(stderr, "daemon_bench: the daemon did not start\n");
        return false;
    }
    // Warm both paths before measuring.
    RawPingPong();
    DaemonRequests(client, 0);

    // The peer and the three requests in turns, each keeping its fastest
    // pass: a busy spell on a shared machine then slows one pass of each
    // instead of deciding a ratio by landing on the peer or on the daemon.
    Figures peer = RawPingPong();
    Figures keepAlive = DaemonRequests(client, KADRequestNumber(KADRequestCode::HostKeepAlive));
    Figures unknown = DaemonRequests(client, 77);
    Figures getSetting = DaemonRequests(client, KADRequestNumber(KADRequestCode::GetSetting));
    for (int pass = 1; pass < Passes; ++pass) {
        peer = Faster(peer, RawPingPong());
        keepAlive = Faster(keepAlive, DaemonRequests(client, KADRequestNumber(KADRequestCode::HostKeepAlive)));
        unknown = Faster(unknown, DaemonRequests(client, 77));
        getSetting = Faster(getSetting, DaemonRequests(client, KADRequestNumber(KADRequestCode::GetSetting)));
    }
    std::printf("%s: %d sequential round trips of 12-byte messages, fastest of %d passes in turns\n", placement,
                RoundTrips, Passes);
    Print("raw loopback TCP ping-pong", peer);
    Print("daemon HostKeepAlive (reader lane)", keepAlive);
    Print("daemon unknown code 77", unknown);
    Print("daemon GetSetting (reader thread)", getSetting);
    std::printf("ratio daemon/raw, %s: HostKeepAlive %.2f, unknown %.2f, GetSetting %.2f", placement,
                keepAlive.totalMs / peer.totalMs, unknown.totalMs / peer.totalMs, getSetting.totalMs / peer.totalMs);
    return true;
}

}  // namespace

// Twice: with the processors the scheduler picks, then with both ends on one.
// Where idle processors halt, as on a virtual machine, a wake-up that lands on
// another processor waits for it to wake (60-80 us on a VM), and whether
// the kernel wakes a peer on its waker's processor or on another changes from
// run to run and between the peer and the daemon. The first figures then show
// which way the run fell; the second compare the two paths' own cost, which
// is what the goal measures.
int main()
{
    if (!Measure("any processors"))
        return 1;
    std::printf(" (as the scheduler places them)\n");
    if (!PinToOneProcessor()) {
        std::fprintf(stderr, "daemon_bench: cannot pin to one processor\n");
        return 1;
    }
    if (!Measure("one processor"))
        return 1;
    std::printf(" (goal <= 2; a ~40000 us worst case means Nagle)\n");
    return 0;
}

// What one user's clients may hold of the real daemon: connections, idle time, payload memory, the peer check.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/streams/t_buffer.h"
#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_requests.h"
#include "asset_test_support.h"
#include "daemon_test_support.h"
#include "support/hold_gate.h"
#include "support/scoped_variable.h"
#include "support/test_hooks_needed.h"

namespace {

constexpr std::int32_t SearchAssets = KADRequestNumber(KADRequestCode::SearchAssets);
constexpr std::int32_t StartWebQuery = KADRequestNumber(KADRequestCode::StartWebQuery);
constexpr std::int32_t CloseWebQuery = KADRequestNumber(KADRequestCode::CloseWebQuery);
constexpr std::int32_t MiB = 1024 * 1024;

// A frame header alone: the code, an id and the announced payload length.
KADBytes FrameHeader(std::int32_t code, std::int32_t id, std::int32_t length)
{
    return Int32Payload({code, id, length});
}

// A memory figure of a process ("VmRSS:", "VmHWM:"), in bytes; 0 when unknown.
std::size_t MemoryBytes(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return static_cast<std::size_t>(std::strtoull(line.c_str() + field.size(), nullptr, 10)) * 1024;
    return 0;
}

// The resident memory of a process, in bytes; 0 when unknown.
std::size_t ResidentBytes(pid_t pid)
{
    return MemoryBytes(pid, "VmRSS:");
}

// The threads of a process; 0 when it is gone.
std::size_t ThreadCount(pid_t pid)
{
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error), end;
         !error && task != end; task.increment(error))
        ++count;
    return count;
}

std::size_t LineCount(const std::string& path)
{
    std::ifstream file(path);
    std::size_t lines = 0;
    std::string line;
    while (std::getline(file, line))
        ++lines;
    return lines;
}

// Room for hundreds of sockets in this process too.
bool RaiseOwnDescriptorLimit(rlim_t wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= wanted)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted)
        return false;
    limit.rlim_cur = wanted;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// True once the daemon has read every byte the client sent: none waits in
// the client's send queue nor in the receive queue of the daemon's socket.
bool DaemonHasRead(int socket)
{
    int unsent = 0;
    if (ioctl(socket, SIOCOUTQ, &unsent) != 0 || unsent != 0)
        return false;
    sockaddr_in ours{};
    sockaddr_in theirs{};
    socklen_t length = sizeof ours;
    getsockname(socket, reinterpret_cast<sockaddr*>(&ours), &length);
    length = sizeof theirs;
    getpeername(socket, reinterpret_cast<sockaddr*>(&theirs), &length);
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%08X:%04X %08X:%04X", theirs.sin_addr.s_addr, ntohs(theirs.sin_port),
                  ours.sin_addr.s_addr, ntohs(ours.sin_port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        std::string::size_type at = line.find(wanted);
        if (at == std::string::npos)
            continue;
        // "... st tx_queue:rx_queue ..."
        std::istringstream fields(line.substr(at + std::strlen(wanted)));
        std::string state;
        std::string queues;
        fields >> state >> queues;
        std::string::size_type colon = queues.find(':');
        return colon != std::string::npos && std::strtoul(queues.c_str() + colon + 1, nullptr, 16) == 0;
    }
    return false;
}

bool WaitUntilDaemonHasRead(KADTestClient& client)
{
    for (int i = 0; i < 1500; ++i) {
        if (DaemonHasRead(client.Socket()))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The uid that plays another user of the machine; the tests run as root.
constexpr uid_t OtherUser = 65534;

// Another user's process that connects to the port and closes at once, in
// a loop, until it is told to stop; then it says how often it connected.
class Churner {
public:
    // Ready once the process runs as the other user; false when it cannot.
    bool Start(int port)
    {
        int ready[2];
        int stop[2];
        int result[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0 || pipe2(result, O_CLOEXEC) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            // Only system calls from here: the parent may have threads.
            close(ready[0]);
            close(stop[1]);
            close(result[0]);
            if (setgid(OtherUser) != 0 || setuid(OtherUser) != 0)
                _exit(2);
            // Set after the change of user, which clears it: a churner
            // never outlives the test.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const char yes = 1;
            if (write(ready[1], &yes, 1) != 1)
                _exit(3);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            std::uint64_t connected = 0;
            // Told by a byte: a churner forked later holds the pipe open too.
            for (pollfd told{stop[0], POLLIN, 0}; poll(&told, 1, 0) == 0;) {
                int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                    ++connected;
                if (fd >= 0)
                    close(fd);
            }
            _exit(write(result[1], &connected, sizeof connected) == sizeof connected ? 0 : 3);
        }
        close(ready[1]);
        close(stop[0]);
        close(result[1]);
        stopWriter = stop[1];
        resultReader = result[0];
        char yes = 0;
        pollfd readable{ready[0], POLLIN, 0};
        const bool started = pid > 0 && poll(&readable, 1, 30000) == 1 && read(ready[0], &yes, 1) == 1;
        close(ready[0]);
        return started;
    }
    // Stops it; how often it connected (0 when it did not run or say).
    std::uint64_t Stop()
    {
        if (pid <= 0)
            return 0;
        const char stop = 1;
        if (write(stopWriter, &stop, 1) != 1)
            kill(pid, SIGKILL);
        close(stopWriter);
        std::uint64_t connected = 0;
        pollfd readable{resultReader, POLLIN, 0};
        if (poll(&readable, 1, 30000) != 1 || read(resultReader, &connected, sizeof connected) != sizeof connected)
            kill(pid, SIGKILL);
        close(resultReader);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return connected;
    }
    ~Churner() { Stop(); }

private:
    pid_t pid = -1;
    int stopWriter = -1;
    int resultReader = -1;
};

// How long the other user churns: 30 s unless KAD_TEST_CHURN_SECONDS says otherwise.
std::chrono::seconds ChurnTime()
{
    const char* seconds = std::getenv("KAD_TEST_CHURN_SECONDS");
    const int value = seconds != nullptr ? std::atoi(seconds) : 0;
    return std::chrono::seconds(value > 0 ? value : 30);
}

class DaemonLimitsTest : public ::testing::Test {
protected:
    void Start(const std::string& config = std::string())
    {
        if (!config.empty()) {
            std::filesystem::create_directories(installation.DatabasePath());
            std::ofstream(installation.DatabasePath() + "/kaddaemon.cfg") << config;
        }
        daemon = installation.StartDaemon();
        port = installation.WaitForPort(daemon);
        ASSERT_NE(port, 0);
    }

    std::unique_ptr<KADTestClient> Join()
    {
        auto client = std::make_unique<KADTestClient>();
        if (!client->Connect(port) || !client->Handshake(installation.ClientDatabasePath()))
            return nullptr;
        return client;
    }

    void QuietestGoesAndBusyOnesStay(bool lateWorker);

    // One ordinary request, as every utility command starts with.
    static bool Answers(KADTestClient& client)
    {
        TBuffer payload;
        payload.WritePString(Zel::PString("internet"));
        payload.WritePString(Zel::PString("language"));
        KADBytes reply;
        return client.Call(KADRequestNumber(KADRequestCode::GetSetting), KorvelTest::BytesOfBuffer(payload), reply);
    }

    KADTestInstallation installation;
    pid_t daemon = 0;
    int port = 0;
};

}  // namespace

TEST_F(DaemonLimitsTest, SixHundredIdleConnectionsDoNotKeepOutARealClient)
{
    constexpr int Idle = 600;
    if (!RaiseOwnDescriptorLimit(Idle + 64))
        GTEST_SKIP() << "this process may not open " << Idle << " sockets";
    Start();
    std::vector<std::unique_ptr<KADTestClient>> idle;
    for (int i = 0; i < Idle; ++i) {
        idle.push_back(std::make_unique<KADTestClient>());
        ASSERT_TRUE(idle.back()->Connect(port)) << i;
        ASSERT_TRUE(idle.back()->Handshake(installation.ClientDatabasePath())) << i;
    }
    auto real = Join();
    ASSERT_NE(real, nullptr);
    EXPECT_TRUE(Answers(*real));
    // The idle ones were not thrown out to make room either.
    EXPECT_TRUE(Answers(*idle.front()));
    EXPECT_TRUE(Answers(*idle.back()));
}

// With `lateWorker`, the worker that answered the first quiet connection
// stands after its reply went out until the second one was answered too, as
// a loaded machine may leave it: the first is still the quieter of the two.
void DaemonLimitsTest::QuietestGoesAndBusyOnesStay(bool lateWorker)
{
    KorvelTest::HoldGate gate(installation.Root() + "/reply-gate");
    std::optional<KorvelTest::ScopedVariable> holdAt, holdGate;
    if (lateWorker) {
        holdAt.emplace("KAD_TEST_HOLD_AT", "reply.sent.1");
        holdGate.emplace("KAD_TEST_HOLD_GATE", gate.Path().c_str());
    } else {
        gate.Open();
    }
    Start("max-connections 16\n");
    // Connected first, so the one heard from longest ago, but waiting for a
    // reply: never the one to go.
    auto busy = Join();
    ASSERT_NE(busy, nullptr);
    std::int32_t sleepId = busy->SendRequest(KADRequestCode::TestSleep, Int32Payload({8000}));
    std::vector<std::unique_ptr<KADTestClient>> quiet;
    for (int i = 0; i < 9; ++i) {
        quiet.push_back(Join());
        ASSERT_NE(quiet.back(), nullptr);
        ASSERT_TRUE(Answers(*quiet.back()));
        if (lateWorker && i == 0) {
            ASSERT_TRUE(gate.WaitForArrival([] { return false; }, std::chrono::seconds(30)));
        }
        if (lateWorker && i == 1) {
            ASSERT_TRUE(gate.OpenAndWaitForLeaving(std::chrono::seconds(30)));
        }
    }
    // Connected but not yet through the handshake: these go first.
    std::vector<std::unique_ptr<KADTestClient>> unknown;
    for (int i = 0; i < 6; ++i) {
        unknown.push_back(std::make_unique<KADTestClient>());
        ASSERT_TRUE(unknown.back()->Connect(port));
    }
    std::vector<std::unique_ptr<KADTestClient>> newcomers;
    for (int i = 0; i < 7; ++i) {
        newcomers.push_back(Join());
        ASSERT_NE(newcomers.back(), nullptr) << i;
        EXPECT_TRUE(Answers(*newcomers.back())) << i;
    }
    for (auto& client : unknown)
        EXPECT_TRUE(client->WaitForClose());
    EXPECT_TRUE(quiet.front()->WaitForClose());
    for (std::size_t i = 1; i < quiet.size(); ++i)
        EXPECT_TRUE(Answers(*quiet[i])) << i;
    KADTestMessage reply;
    ASSERT_TRUE(busy->ReadMessage(reply));
    EXPECT_EQ(reply.tag, KADProtocol::ReplyTag);
    EXPECT_EQ(reply.word, sleepId);
}

TEST_F(DaemonLimitsTest, AtTheLimitTheQuietestConnectionGoesAndBusyOnesStay)
{
    // The busy connection waits on a request only a test build's daemon answers.
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    QuietestGoesAndBusyOnesStay(false);
}

TEST_F(DaemonLimitsTest, AConnectionIsQuietFromTheMomentItsReplyWentOut)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    QuietestGoesAndBusyOnesStay(true);
}

TEST_F(DaemonLimitsTest, APayloadTooLongForItsKindClosesTheConnectionBeforeItIsKept)
{
    Start();
    std::size_t before = ResidentBytes(daemon);
    // Four announced 256 MiB payloads, each followed by 16 MiB of it: none of
    // these kinds carries anything near that.
    const std::int32_t codes[] = {KADRequestNumber(KADRequestCode::GetSetting), SearchAssets,
                                  KADRequestNumber(KADRequestCode::CommandHostAnswer), UnknownRequestCode};
    std::vector<std::unique_ptr<KADTestClient>> senders;
    for (std::int32_t code : codes) {
        senders.push_back(Join());
        ASSERT_NE(senders.back(), nullptr);
        ASSERT_TRUE(senders.back()->SendRaw(FrameHeader(code, 1, 256 * MiB)));
        // The daemon may close while this is on its way; that is the point.
        senders.back()->SendRaw(KADBytes(16 * MiB, 'x'));
    }
    for (auto& sender : senders)
        EXPECT_TRUE(sender->WaitForClose());
    // A fixed-layout request announcing a few kilobytes is refused too.
    auto small = Join();
    ASSERT_NE(small, nullptr);
    ASSERT_TRUE(small->SendRaw(FrameHeader(KADRequestNumber(KADRequestCode::HostKeepAlive), 1, 4096)));
    EXPECT_TRUE(small->WaitForClose());

    auto real = Join();
    ASSERT_NE(real, nullptr);
    EXPECT_TRUE(Answers(*real));
    std::size_t after = ResidentBytes(daemon);
    if (before != 0 && after != 0) {
        EXPECT_LT(after, before + 64u * MiB) << "the refused payloads were kept";
    }
    EXPECT_TRUE(installation.IsRunning(daemon));
}

TEST_F(DaemonLimitsTest, PartialPayloadsShareOneBudgetAndGiveItBack)
{
    Start("request-memory-budget 20971520\n");
    // Each holder announces a 10 MiB search (a size a search may have) and
    // sends 6 MiB of it, which the daemon keeps in an 8 MiB buffer: the
    // 20 MiB budget holds two such, not three.
    auto hold = [&](KADTestClient& client) {
        EXPECT_TRUE(client.SendRaw(FrameHeader(SearchAssets, 1, 10 * MiB)));
        client.SendRaw(KADBytes(6 * MiB, 0));
    };
    auto first = Join();
    auto second = Join();
    auto third = Join();
    ASSERT_TRUE(first && second && third);
    hold(*first);
    ASSERT_TRUE(WaitUntilDaemonHasRead(*first));
    hold(*second);
    ASSERT_TRUE(WaitUntilDaemonHasRead(*second));
    hold(*third);
    EXPECT_TRUE(third->WaitForClose());

    // Small requests of a real client are never refused for the budget.
    auto real = Join();
    ASSERT_NE(real, nullptr);
    EXPECT_TRUE(Answers(*real));

    // The two held payloads are still being read: finished, they are answered.
    for (KADTestClient* holder : {first.get(), second.get()}) {
        ASSERT_TRUE(holder->SendRaw(KADBytes(4 * MiB, 0)));
        KADTestMessage reply;
        ASSERT_TRUE(holder->ReadMessage(reply));
        EXPECT_EQ(reply.tag, KADProtocol::ReplyTag);
        EXPECT_EQ(reply.word, 1);
    }
    // Answered requests gave their share back: a request larger than what
    // was left before fits again.
    KADBytes large(12 * MiB, 'y');
    KADBytes echoed;
    ASSERT_TRUE(real->Call(KADRequestCode::TestEcho, large, echoed));
#ifdef KORVEL_TEST_HOOKS
    EXPECT_TRUE(echoed == large);
#endif
}

// What a handler makes of a payload is counted with it: a search for a
// million ids holds its 8 MB payload and then 12 MB of ids, which a 20 MiB
// budget has room for alone but not beside a 2 MiB payload still arriving.
// The search is then refused as a payload is, by closing its connection
// with the same line in the daemon's log; once the budget is free again
// the same search is answered.
TEST_F(DaemonLimitsTest, ASearchWhoseIdListTheBudgetCannotHoldIsRefusedAsAPayloadIs)
{
    Start("request-memory-budget 20971520\n");
    const KUID wanted(424242, 5, 0);
    const std::string folder = installation.Root() + "/scratch/asset";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/config.txt") << "kuid <kuid:424242:5>\nkind \"scenery\"\nusername \"Wanted\"\n";
    {
        auto installer = Join();
        ASSERT_NE(installer, nullptr);
        KADBytes installed;
        ASSERT_TRUE(installer->Call(KADRequestCode::InstallFolder, TextAndWord(folder, 0), installed));
    }

    TBuffer filter;
    filter.WriteInt32(0x61737374);  // "asst"
    filter.WriteInt32(0);
    constexpr std::int32_t Ids = 1000000;
    filter.WriteInt32(Ids);
    for (std::int32_t i = 0; i < Ids; ++i)
        filter.WriteKUID(i == Ids / 2 ? wanted : KUID(424243, i, 0));
    const KADBytes search = KorvelTest::BytesOfBuffer(filter);

    auto holder = Join();
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(holder->SendRaw(FrameHeader(SearchAssets, 1, 4 * MiB)));
    ASSERT_TRUE(holder->SendRaw(KADBytes(2 * MiB, 0)));
    ASSERT_TRUE(WaitUntilDaemonHasRead(*holder));

    auto refused = Join();
    ASSERT_NE(refused, nullptr);
    refused->SendRequest(SearchAssets, search);
    // Signs of life may come while it is read; no reply does.
    KADTestMessage message;
    bool replied = false;
    while (refused->ReadMessage(message))
        replied = replied || message.tag == KADProtocol::ReplyTag;
    EXPECT_FALSE(replied);
    std::ifstream logFile(installation.DatabasePath() + "/kaddaemon.log");
    std::stringstream logText;
    logText << logFile.rdbuf();
    EXPECT_NE(logText.str().find("request 2: no memory left for the request"), std::string::npos) << logText.str();

    // The held payload was not disturbed: finished, it is answered.
    ASSERT_TRUE(holder->SendRaw(KADBytes(2 * MiB, 0)));
    KADTestMessage reply;
    ASSERT_TRUE(holder->ReadMessage(reply));
    EXPECT_EQ(reply.tag, KADProtocol::ReplyTag);
    EXPECT_EQ(reply.word, 1);

    auto answered = Join();
    ASSERT_NE(answered, nullptr);
    KADBytes found;
    ASSERT_TRUE(answered->Call(SearchAssets, search, found));
    ReplyBuffer list(found);
    EXPECT_EQ(list.ReadUInt32(0), 1u);
    EXPECT_EQ(list.ReadKUID(), wanted);
    EXPECT_TRUE(installation.IsRunning(daemon));
}

TEST_F(DaemonLimitsTest, AnIdleConnectionIsClosedAndABusyOneIsNot)
{
    Start("connection-idle-timeout 1\n");
    auto busy = Join();
    ASSERT_NE(busy, nullptr);
    auto quiet = Join();
    ASSERT_NE(quiet, nullptr);
    // Waits three times the idle time for its reply, silent all along.
    std::int32_t sleepId = busy->SendRequest(KADRequestCode::TestSleep, Int32Payload({3000}));
    EXPECT_TRUE(quiet->WaitForClose());
    KADTestMessage reply;
    ASSERT_TRUE(busy->ReadMessage(reply));
    EXPECT_EQ(reply.tag, KADProtocol::ReplyTag);
    EXPECT_EQ(reply.word, sleepId);
    // Answered, it holds nothing more and goes quiet: now it is closed too.
    EXPECT_TRUE(busy->WaitForClose());
    EXPECT_TRUE(installation.IsRunning(daemon));
}

TEST_F(DaemonLimitsTest, AConnectionHoldingAnOpenWebQueryIsNotIdle)
{
    Start("connection-idle-timeout 1\n");
    auto holder = Join();
    ASSERT_NE(holder, nullptr);
    KADBytes handle;
    ASSERT_TRUE(holder->Call(StartWebQuery, UnfetchableWebQueryPayload(), handle));
    ASSERT_EQ(handle.size(), 8u);
    // Each witness goes quiet after the holder did; once three of them have
    // been closed one after another, the holder has been silent for three
    // idle times, more than the daemon takes to notice.
    for (int i = 0; i < 3; ++i) {
        auto witness = Join();
        ASSERT_NE(witness, nullptr);
        EXPECT_TRUE(witness->WaitForClose());
    }
    KADBytes reply;
    ASSERT_TRUE(holder->Call(CloseWebQuery, handle, reply));
    EXPECT_TRUE(holder->WaitForClose());
}

class IdleAssetHandleTest : public AssetStoreTest {};

TEST_F(IdleAssetHandleTest, AConnectionHoldingAnOpenAssetHandleIsNotIdle)
{
    Start("connection-idle-timeout 1\n");
    WriteAssetFolder(Scratch() + "/house", "kuid <kuid:1234:200>\nkind \"buildable\"\nusername \"House\"\n", {});
    KUID house = InstallFolder(Scratch() + "/house");
    Opened opened = Open(house, false);
    ASSERT_NE(opened.slot, -1);
    // As with the web query: three witnesses closed one after another.
    int port = installation.WaitForPort(daemon);
    for (int i = 0; i < 3; ++i) {
        KADTestClient witness;
        ASSERT_TRUE(witness.Connect(port));
        ASSERT_TRUE(witness.Handshake(installation.ClientDatabasePath()));
        EXPECT_TRUE(witness.WaitForClose());
    }
    Call(KADRequestCode::CloseAssetHandle, HandlePayload(opened));
    // With the handle closed it holds nothing.
    EXPECT_TRUE(client.WaitForClose());
}

TEST_F(DaemonLimitsTest, APeerWhoseOwnerCannotBeFoundIsRefused)
{
    KORVEL_SKIP_WITHOUT_TEST_HOOKS();
    // The daemon looks its peers up in an empty table instead of the kernel's.
    std::string table = installation.Root() + "/no-sockets";
    std::ofstream(table) << "  sl  local_address rem_address   st\n";
    setenv("KAD_TEST_PEER_TABLE", table.c_str(), 1);
    Start();
    unsetenv("KAD_TEST_PEER_TABLE");
    KADTestClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.SendRaw(KADEncodeHandshake(1, installation.ClientDatabasePath())));
    EXPECT_TRUE(client.WaitForClose());
}

TEST_F(DaemonLimitsTest, AnotherUsersClientIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    Start();
    std::string path = installation.ClientDatabasePath();
    pid_t child = fork();
    if (child == 0) {
        // Exit codes: 0 refused, 1 served, 2 could not become another user.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        KADTestClient client;
        if (!client.Connect(port))
            _exit(3);
        client.SendRaw(KADEncodeHandshake(1, path));
        _exit(client.WaitForClose() ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot switch to user 65534 here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Our own client is still served.
    auto own = Join();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(Answers(*own));
    // A lone refusal is told as it always was; the line goes out a moment
    // after it, from the daemon's own watch.
    const std::string refusal = "connection refused: its owner is another user or cannot be found\n";
    std::string logText;
    for (int look = 0; look < 100 && logText.find(refusal) == std::string::npos; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream logFile(installation.DatabasePath() + "/kaddaemon.log");
        std::stringstream read;
        read << logFile.rdbuf();
        logText = read.str();
    }
    EXPECT_NE(logText.find(refusal), std::string::npos) << logText;
}

// Another user connecting and closing in a loop reaches only the accepting
// threads: the owner's requests are answered at once all along (the utility
// would give up after 10 s; an answer takes milliseconds, so a second is a
// bound of behaviour, not of speed), the daemon makes no thread and keeps
// no memory for it, and its log tells the refusals in a line now and then.
TEST_F(DaemonLimitsTest, AnotherUserConnectingAndClosingInALoopCostsTheOwnerNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run connections as another user";
    Start();
    const std::string folder = installation.Root() + "/scratch/asset";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/config.txt") << "kuid <kuid:424242:5>\nkind \"scenery\"\nusername \"Owned\"\n";
    const KADBytes status = KuidPayload(KUID(424242, 5, 0), {-1});
    // One status as the utility runs it: a connection of its own, the
    // greeting, the request; its time from the connect to the reply. The
    // utility gives up on a daemon silent for 10 s, and so does this.
    auto runStatus = [&](std::chrono::milliseconds& took) {
        const auto started = std::chrono::steady_clock::now();
        KADTestClient owner;
        bool answered = owner.Connect(port);
        timeval utilityPatience{10, 0};
        setsockopt(owner.Socket(), SOL_SOCKET, SO_RCVTIMEO, &utilityPatience, sizeof utilityPatience);
        KADBytes info;
        answered = answered && owner.Handshake(installation.ClientDatabasePath()) &&
                   owner.Call(KADRequestCode::GetAssetInfo, status, info) && !info.empty() && info.back() == 1;
        took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        return answered;
    };
    {
        auto installer = Join();
        ASSERT_NE(installer, nullptr);
        KADBytes installed;
        ASSERT_TRUE(installer->Call(KADRequestCode::InstallFolder, TextAndWord(folder, 0), installed));
    }
    std::chrono::milliseconds took{};
    ASSERT_TRUE(runStatus(took));
    const std::size_t threadsBefore = ThreadCount(daemon);
    const std::size_t residentBefore = ResidentBytes(daemon);
    const std::string logPath = installation.DatabasePath() + "/kaddaemon.log";
    const std::size_t linesBefore = LineCount(logPath);
    ASSERT_NE(threadsBefore, 0u);
    ASSERT_NE(residentBefore, 0u);

    Churner churners[2];
    for (Churner& churner : churners)
        if (!churner.Start(port))
            GTEST_SKIP() << "this process cannot run as uid " << OtherUser << " to play another user";

    const auto churnTime = ChurnTime();
    const auto end = std::chrono::steady_clock::now() + churnTime;
    std::size_t mostThreads = 0;
    int asked = 0;
    for (auto next = std::chrono::steady_clock::now(); next < end; ++asked) {
        std::this_thread::sleep_until(next);
        EXPECT_TRUE(runStatus(took)) << "status " << asked << " not answered after " << took.count() << " ms";
        EXPECT_LT(took, std::chrono::seconds(1)) << "status " << asked << " answered after " << took.count() << " ms";
        // A status that took long leaves fewer rounds, never more time.
        next = std::max(next + std::chrono::seconds(1), std::chrono::steady_clock::now());
        // The threads are looked at through the rest of the second.
        do {
            mostThreads = std::max(mostThreads, ThreadCount(daemon));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < next);
    }
    std::uint64_t connected = 0;
    for (Churner& churner : churners)
        connected += churner.Stop();
    EXPECT_TRUE(runStatus(took)) << "status after the churn not answered";
    // The churn was real: thousands of connections a second, refused.
    EXPECT_GT(connected, static_cast<std::uint64_t>(churnTime.count()) * 100) << "the other user hardly connected";

    // The owner's status runs on a thread that ends with it, besides the
    // threads the daemon had before; what the other user does adds none.
    // The slack covers the fast workers the daemon may start on demand.
    EXPECT_LE(mostThreads, threadsBefore + 6) << "threads before the churn: " << threadsBefore;
    // No memory is kept for a refused connection: what the daemon ever held
    // stays near what it held before.
    const std::size_t mostResident = MemoryBytes(daemon, "VmHWM:");
    EXPECT_LT(mostResident, residentBefore + 64u * MiB)
        << "resident before " << residentBefore << " bytes, at most " << mostResident;
    // A line for each refusal would be tens of thousands; at most one every
    // few seconds is a handful.
    const std::size_t linesAfter = LineCount(logPath);
    EXPECT_LE(linesAfter, linesBefore + static_cast<std::size_t>(churnTime.count()) / 5 + 10)
        << linesAfter - linesBefore << " lines added to the log";
    std::ifstream logFile(logPath);
    std::stringstream logText;
    logText << logFile.rdbuf();
    EXPECT_NE(logText.str().find("connection refused: its owner is another user or cannot be found ("),
              std::string::npos)
        << "no refusal told with its count";
    EXPECT_TRUE(installation.IsRunning(daemon));
}

// Whose process is at the other end of a loopback connection.
#include "platform/socket_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/proc_files.h"
#include "platform/file_io.h"

namespace Platform {

namespace {

constexpr const char* EstablishedState = "01";
constexpr int NetlinkAnswerBound = 8192;
constexpr int NetlinkTimeoutSeconds = 2;

// "0100007F:1F90" → the address before the colon and the port after it, in hex.
bool EndpointOf(std::string_view text, TcpEndpoint& endpoint)
{
    std::string_view::size_type colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view address = text.substr(0, colon);
    std::string_view port = text.substr(colon + 1);
    std::uint32_t addressValue = 0;
    unsigned portValue = 0;
    auto [addressEnd, addressError] =
        std::from_chars(address.data(), address.data() + address.size(), addressValue, 16);
    auto [portEnd, portError] = std::from_chars(port.data(), port.data() + port.size(), portValue, 16);
    if (address.size() != 8 || addressError != std::errc() || addressEnd != address.data() + address.size() ||
        portError != std::errc() || portEnd != port.data() + port.size() || portValue > 0xFFFF)
        return false;
    // The kernel prints the address word as it lies in memory, so it reads
    // back as the s_addr value itself.
    endpoint.address = addressValue;
    endpoint.port = static_cast<std::uint16_t>(portValue);
    return true;
}

bool SameEndpoint(const TcpEndpoint& a, const TcpEndpoint& b)
{
    return a.address == b.address && a.port == b.port;
}

bool EndpointsOf(int socket, TcpEndpoint& ours, TcpEndpoint& theirs)
{
    sockaddr_in local{};
    sockaddr_in remote{};
    socklen_t length = sizeof local;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
        return false;
    length = sizeof remote;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&remote), &length) != 0 || remote.sin_family != AF_INET)
        return false;
    ours = {local.sin_addr.s_addr, ntohs(local.sin_port)};
    theirs = {remote.sin_addr.s_addr, ntohs(remote.sin_port)};
    return true;
}

// What the kernel says of one socket.
struct DiagnosedSocket {
    int state = 0;
    uid_t owner = 0;
};

// A netlink socket that asks the kernel's socket diagnostics. One is kept
// open for every connection's question: making one for each connection cost
// as much as the rest of the greeting. An answer is taken only for the
// question of its sequence number, and a link that failed or timed out is
// replaced, so no late answer is ever read for another connection.
class DiagnosticsLink {
public:
    DiagnosticsLink() = default;
    DiagnosticsLink(const DiagnosticsLink&) = delete;
    DiagnosticsLink& operator=(const DiagnosticsLink&) = delete;
    ~DiagnosticsLink()
    {
        if (link >= 0)
            Close();
    }

    // Held by the one question asked on the link at a time.
    std::mutex& Turn() { return lock; }

    // Asks for the one socket whose own end is `self` and whose remote end
    // is `remote`: exact, and as cheap with ten thousand connections as with
    // one. True when the kernel told of that very socket; its state and
    // owner are then in `found`. The caller holds Turn() for a shared link.
    bool Ask(const TcpEndpoint& self, const TcpEndpoint& remote, DiagnosedSocket& found)
    {
        if (link < 0 && !Open())
            return false;
        ++sequence;
        if (!Send(self, remote)) {
            Close();
            return false;
        }
        for (;;) {
            alignas(nlmsghdr) char answer[NetlinkAnswerBound];
            ssize_t received = ReadSome(link, answer, sizeof answer);
            if (received <= 0) {
                Close();
                return false;
            }
            int left = static_cast<int>(received);
            for (auto* message = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(message, left);
                 message = NLMSG_NEXT(message, left)) {
                if (message->nlmsg_seq == sequence)
                    return SocketOf(*message, self, remote, found);
            }
        }
    }

private:
    bool Open()
    {
        link = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (link < 0)
            return false;
        timeval limit{};
        limit.tv_sec = NetlinkTimeoutSeconds;
        setsockopt(link, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return true;
    }

    void Close()
    {
        close(link);
        link = -1;
    }

    bool Send(const TcpEndpoint& self, const TcpEndpoint& remote)
    {
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } question{};
        question.header.nlmsg_len = sizeof question;
        question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        question.header.nlmsg_flags = NLM_F_REQUEST;
        question.header.nlmsg_seq = sequence;
        question.request.sdiag_family = AF_INET;
        question.request.sdiag_protocol = IPPROTO_TCP;
        question.request.idiag_states = ~0u;
        question.request.id.idiag_src[0] = self.address;
        question.request.id.idiag_sport = htons(self.port);
        question.request.id.idiag_dst[0] = remote.address;
        question.request.id.idiag_dport = htons(remote.port);
        question.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        return sendto(link, &question, sizeof question, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
               static_cast<ssize_t>(sizeof question);
    }

    static bool SocketOf(const nlmsghdr& message, const TcpEndpoint& self, const TcpEndpoint& remote,
                         DiagnosedSocket& found)
    {
        if (message.nlmsg_type != SOCK_DIAG_BY_FAMILY || message.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return false;
        const auto* socketInfo = static_cast<const inet_diag_msg*>(NLMSG_DATA(&message));
        // The kernel falls back to a listening socket on the port when
        // no connection matches; only the exact connection counts.
        if (socketInfo->id.idiag_src[0] != self.address || socketInfo->id.idiag_sport != htons(self.port) ||
            socketInfo->id.idiag_dst[0] != remote.address || socketInfo->id.idiag_dport != htons(remote.port))
            return false;
        found.state = socketInfo->idiag_state;
        found.owner = static_cast<uid_t>(socketInfo->idiag_uid);
        return true;
    }

    std::mutex lock;
    int link = -1;
    std::uint32_t sequence = 0;
};

bool AskSocketDiagnostics(const TcpEndpoint& self, const TcpEndpoint& remote, DiagnosedSocket& found)
{
    // Never destroyed: a connection may still be checked while the process exits.
    static DiagnosticsLink* shared = new DiagnosticsLink();
    // A question still waiting on the kept link (where the kernel is slow to
    // answer, seconds) holds up no other connection: that one asks on a link
    // of its own.
    std::unique_lock<std::mutex> turn(shared->Turn(), std::try_to_lock);
    if (turn.owns_lock())
        return shared->Ask(self, remote, found);
    DiagnosticsLink own;
    return own.Ask(self, remote, found);
}

// Set once the kernel has told of one socket: from then on its silence about
// a peer means the peer is gone, not that it cannot be asked.
std::atomic<bool> diagnosticsWork{false};

// Whether the kernel's socket diagnostics can be asked here at all: asked
// about our own end of the connection, which we hold, a working kernel
// always answers. A kernel without them (no inet_diag) answers no question,
// and gives the same "no such socket" as for a peer that has gone.
bool DiagnosticsWorkHere(const TcpEndpoint& ours, const TcpEndpoint& theirs)
{
    if (diagnosticsWork.load(std::memory_order_relaxed))
        return true;
    DiagnosedSocket own;
    if (!AskSocketDiagnostics(ours, theirs, own))
        return false;
    diagnosticsWork.store(true, std::memory_order_relaxed);
    return true;
}

// Our own end shows the peer gone (it closed before we looked) without
// asking anyone: nothing is left at the far end whose owner could be found.
bool OwnEndEstablished(int socket)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    return getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_ESTABLISHED;
}

bool LookUpInTable(const char* path, const TcpEndpoint& peer, const TcpEndpoint& ours, uid_t& owner)
{
    std::string table;
    if (!ReadProcFile(path, table))
        return false;
    return FindTcpSocketOwner(table, peer, ours, owner);
}

}  // namespace

bool FindTcpSocketOwner(std::string_view table, const TcpEndpoint& local, const TcpEndpoint& remote, uid_t& owner)
{
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, localText, remoteText, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> localText >> remoteText >> state >> queues >> timer >> retransmits >> uid))
            continue;
        TcpEndpoint entryLocal;
        TcpEndpoint entryRemote;
        if (state != EstablishedState || !EndpointOf(localText, entryLocal) || !EndpointOf(remoteText, entryRemote))
            continue;
        if (!SameEndpoint(entryLocal, local) || !SameEndpoint(entryRemote, remote))
            continue;
        unsigned long value = 0;
        auto [end, error] = std::from_chars(uid.data(), uid.data() + uid.size(), value);
        if (error != std::errc() || end != uid.data() + uid.size())
            return false;
        owner = static_cast<uid_t>(value);
        return true;
    }
    return false;
}

bool FindPeerOwner(int socket, uid_t& owner)
{
    TcpEndpoint ours;
    TcpEndpoint theirs;
    if (!EndpointsOf(socket, ours, theirs))
        return false;
    return FindPeerOwner(socket, ours, theirs, owner);
}

bool FindPeerOwner(int socket, const TcpEndpoint& ours, const TcpEndpoint& theirs, uid_t& owner)
{
    if (!OwnEndEstablished(socket))
        return false;
#ifdef KORVEL_TEST_HOOKS
    // Tests put a table of their own in place of the kernel's, to see a peer
    // that cannot be found.
    if (const char* table = std::getenv("KAD_TEST_PEER_TABLE"); table != nullptr)
        return LookUpInTable(table, theirs, ours, owner);
#endif
    // The peer's own socket has its end as the local end and ours as the
    // remote end. Only a connection still up has an owner to trust: one the
    // peer closed may be a leftover whose owner the kernel no longer keeps.
    DiagnosedSocket peer;
    if (AskSocketDiagnostics(theirs, ours, peer)) {
        diagnosticsWork.store(true, std::memory_order_relaxed);
        if (peer.state != TCP_ESTABLISHED)
            return false;
        owner = peer.owner;
        return true;
    }
    // Where the kernel answers, a peer it does not know is gone, and is not
    // searched for: reading the whole table for each connection is what let
    // anyone who connects and leaves in a loop keep the daemon from its
    // owner. Only a kernel that answers nothing has its table read.
    if (DiagnosticsWorkHere(ours, theirs))
        return false;
    return LookUpInTable("/proc/net/tcp", theirs, ours, owner);
}

bool PeerIsOurUser(int socket)
{
    uid_t owner = 0;
    return FindPeerOwner(socket, owner) && owner == geteuid();
}

bool PeerIsOurUser(int socket, const TcpEndpoint& ours, const TcpEndpoint& theirs)
{
    uid_t owner = 0;
    return FindPeerOwner(socket, ours, theirs, owner) && owner == geteuid();
}

}  // namespace Platform

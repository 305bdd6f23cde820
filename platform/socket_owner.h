// Whose process is at the other end of a loopback connection.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace Platform {

// One end of a TCP connection: the IPv4 address as sin_addr.s_addr holds it
// (network order) and the port in host order.
struct TcpEndpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// Finds, in the text of /proc/net/tcp, the established socket whose own end
// is `local` and whose peer is `remote`, and gives its owner. Addresses are
// compared too: another user may bind 127.0.0.2 to the same port number.
bool FindTcpSocketOwner(std::string_view table, const TcpEndpoint& local, const TcpEndpoint& remote, uid_t& owner);

// The owner of the socket at the far end of a loopback connection: the
// client's, for one we accepted; the listener's, for one we made (the kernel
// gives a connection a listener has not accepted yet the listener's owner).
// Decided once, from our own end and one question to the kernel about
// exactly that socket; false at once when the far end has closed or the
// kernel does not know it. Only where the kernel's socket diagnostics
// answer nothing at all is /proc/net/tcp read instead.
bool FindPeerOwner(int socket, uid_t& owner);
// The same for the connection `socket` between our end `ours` and the peer's
// end `theirs`, as accept gave them.
bool FindPeerOwner(int socket, const TcpEndpoint& ours, const TcpEndpoint& theirs, uid_t& owner);

// The database belongs to one user: a loopback connection with another
// user's process at its far end is refused, and so is one whose owner cannot
// be found (an answer we cannot check is no answer). Our user is the
// effective one, the owner of the sockets we make.
bool PeerIsOurUser(int socket);
bool PeerIsOurUser(int socket, const TcpEndpoint& ours, const TcpEndpoint& theirs);

}  // namespace Platform

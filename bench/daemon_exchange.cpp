// daemon_exchange: the least a process can do to talk to a running daemon,
// as the floor under `KorvelUtil version` in client_version.sh.
//   daemon_exchange                       does nothing (the empty process)
//   daemon_exchange port ROOT             prints the port the daemon of the
//                                         installation ROOT publishes
//   daemon_exchange exchange PORT ROOT    connects, greets, reads the
//                                         daemon's answer, says goodbye
// The greeting, answer and goodbye are the client's own, so the exchange
// costs what a command's link costs before any of the utility's start-up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assetdb/protocol/kad_ipc_block_view.h"
#include "assetdb/protocol/kad_ipc_names.h"
#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_wire.h"
#include "zel/ascii.h"

namespace {

// The database path the utility sends: the installation root lower-cased,
// as start-up makes it, then its user-data folder.
std::string DatabasePath(const char* root)
{
    std::string path;
    for (const char* c = root; *c; ++c)
        path.push_back(Zel::AsciiToLower(*c));
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path + "/UserData/" + KADProtocol::DatabaseFolderName;
}

int PrintPort(const char* root)
{
    KADIpcNameSet names;
    if (!KADIpcNames(DatabasePath(root), names)) {
        std::fprintf(stderr, "daemon_exchange: no database path for %s\n", root);
        return 1;
    }
    // Where the utility looks: the block, trusted while its daemon holds its lock.
    uint8_t bytes[KADIpcBlockView::Size] = {};
    const int32_t port = KADReadIpcBlock(names, bytes) && KADDaemonHoldsLock(names) ? KADIpcBlockView(bytes).Port() : 0;
    if (port <= 0) {
        std::fprintf(stderr, "daemon_exchange: no daemon port in %s\n", names.blockPath.c_str());
        return 1;
    }
    std::printf("%d\n", port);
    return 0;
}

bool SendAll(int socket, const KADBytes& bytes)
{
    return send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

int Exchange(int port, const char* root)
{
    const int link = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    const int noDelay = 1;
    setsockopt(link, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (link < 0 || connect(link, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "daemon_exchange: cannot connect to port %d\n", port);
        return 1;
    }
    // The answer is the daemon's code and its two values.
    uint8_t answer[12];
    size_t got = 0;
    bool answered = SendAll(link, KADEncodeHandshake(1, DatabasePath(root)));
    while (answered && got < sizeof answer) {
        const ssize_t now = recv(link, answer + got, sizeof answer - got, 0);
        answered = now > 0;
        got += answered ? size_t(now) : 0;
    }
    if (!answered || KADLoadInt32(answer) != KADProtocol::DaemonCode) {
        std::fprintf(stderr, "daemon_exchange: the daemon did not answer the greeting\n");
        close(link);
        return 1;
    }
    SendAll(link, KADEncodeClosingWord());
    shutdown(link, SHUT_RDWR);
    close(link);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "port") == 0)
        return PrintPort(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "exchange") == 0)
        return Exchange(std::atoi(argv[2]), argv[3]);
    return 0;
}

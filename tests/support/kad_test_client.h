// A small blocking client of the daemon link, written from the protocol: for tests that speak to a real daemon.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "assetdb/protocol/kad_protocol.h"
#include "assetdb/protocol/kad_requests.h"
#include "assetdb/protocol/kad_wire.h"

struct KADTestMessage {
    std::int32_t tag = 0;
    std::int32_t word = 0;  // the transaction id of a reply, the type of a note
    KADBytes body;
};

// Reads give up after a generous bound so that a broken daemon fails a test
// instead of hanging it.
class KADTestClient {
public:
    KADTestClient() = default;
    ~KADTestClient() { Close(); }
    KADTestClient(const KADTestClient&) = delete;
    KADTestClient& operator=(const KADTestClient&) = delete;

    bool Connect(int port)
    {
        Close();
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket_ < 0)
            return false;
        int on = 1;
        setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        timeval limit{};
        limit.tv_sec = ReadBoundSeconds;
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Sends the handshake and reads the answer; true on "KADD" + two values.
    bool Handshake(const std::string& databasePath, std::int32_t clientFlag = 1)
    {
        return SendRaw(KADEncodeHandshake(clientFlag, databasePath)) && ReadHandshakeAnswer();
    }
    // Reads the daemon's answer to a handshake sent by other means.
    bool ReadHandshakeAnswer()
    {
        std::uint8_t answer[12];
        if (!ReadExactly(answer, sizeof answer) || KADLoadInt32(answer) != KADProtocol::DaemonCode)
            return false;
        daemonValue1 = KADLoadInt32(answer + 4);
        daemonValue2 = KADLoadInt32(answer + 8);
        return true;
    }
    bool SendRaw(const KADBytes& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t count = send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            sent += static_cast<std::size_t>(count);
        }
        return true;
    }
    // Sends one request under a fresh transaction id; 0 when it could not.
    std::int32_t SendRequest(std::int32_t code, const KADBytes& payload = {})
    {
        std::int32_t id = nextTransactionId_++;
        if (!SendRaw(KADEncodeRequest(code, id, payload.data(), payload.size())))
            return 0;
        return id;
    }
    std::int32_t SendRequest(KADRequestCode code, const KADBytes& payload = {})
    {
        return SendRequest(KADRequestNumber(code), payload);
    }
    // The next message, leaving out the daemon's signs of life, which a
    // client drops as it reads them.
    bool ReadMessage(KADTestMessage& message)
    {
        do {
            if (!ReadAnyMessage(message))
                return false;
        } while (message.tag == KADProtocol::NoteTag && message.word == static_cast<std::int32_t>(KADNoteType::Alive));
        return true;
    }
    bool ReadAnyMessage(KADTestMessage& message)
    {
        std::uint8_t header[12];
        if (!ReadExactly(header, sizeof header))
            return false;
        message.tag = KADLoadInt32(header);
        message.word = KADLoadInt32(header + 4);
        std::int32_t length = KADLoadInt32(header + 8);
        if ((message.tag != KADProtocol::ReplyTag && message.tag != KADProtocol::NoteTag) ||
            !KADIsValidFrameLength(length))
            return false;
        message.body.assign(static_cast<std::size_t>(length), 0);
        return length == 0 || ReadExactly(message.body.data(), message.body.size());
    }
    // Sends a request and reads up to its reply; notes that come before it
    // are kept in order.
    bool Call(std::int32_t code, const KADBytes& payload, KADBytes& reply, std::vector<KADTestMessage>* notes = nullptr)
    {
        std::int32_t id = SendRequest(code, payload);
        if (id == 0)
            return false;
        KADTestMessage message;
        while (ReadMessage(message)) {
            if (message.tag == KADProtocol::ReplyTag) {
                if (message.word != id)
                    return false;
                reply = message.body;
                return true;
            }
            if (notes != nullptr)
                notes->push_back(message);
        }
        return false;
    }
    bool Call(KADRequestCode code, const KADBytes& payload, KADBytes& reply,
              std::vector<KADTestMessage>* notes = nullptr)
    {
        return Call(KADRequestNumber(code), payload, reply, notes);
    }
    // A setting's value as text: "" when absent, "<failed>" when no reply came.
    std::string GetSetting(const std::string& section, const std::string& key)
    {
        KADBytes payload;
        for (const std::string* text : {&section, &key}) {
            // PStr: the length with its terminator, the bytes, the terminator.
            KADAppendInt32(payload, static_cast<std::int32_t>(text->size() + 1));
            KADAppendBytes(payload, text->c_str(), text->size() + 1);
        }
        KADBytes body;
        if (!Call(KADRequestCode::GetSetting, payload, body) || body.size() < 4)
            return "<failed>";
        const std::int32_t count = KADLoadInt32(body.data());
        if (count <= 1 || static_cast<std::size_t>(count) + 4 > body.size())
            return "";
        return std::string(reinterpret_cast<char*>(body.data()) + 4, static_cast<std::size_t>(count - 1));
    }

    // True when the daemon closed the connection (or reset it) within the
    // bound without sending anything more than its signs of life, which it
    // sends while a request takes more than a moment (a flush waiting for a
    // busy disk), and the note of a link closed in order. A daemon that goes
    // on sending them for ever fails it too.
    bool WaitForClose(std::chrono::milliseconds bound = std::chrono::seconds(ReadBoundSeconds))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::uint8_t byte = 0;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd readable{socket_, POLLIN, 0};
            const int polled = poll(&readable, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                return false;
            ssize_t received = recv(socket_, &byte, 1, MSG_PEEK);
            if (received < 0 && errno == EINTR)
                continue;
            if (received == 0)
                return true;
            // A reset also means the daemon dropped us.
            if (received < 0)
                return errno == ECONNRESET || errno == EPIPE;
            KADTestMessage message;
            if (!ReadAnyMessage(message) || message.tag != KADProtocol::NoteTag ||
                (message.word != static_cast<std::int32_t>(KADNoteType::Alive) &&
                 message.word != static_cast<std::int32_t>(KADNoteType::Closing)))
                return false;
        }
    }
    void Close()
    {
        if (socket_ >= 0)
            close(socket_);
        socket_ = -1;
    }
    // The socket, for tests that wait on several clients at once.
    int Socket() const { return socket_; }

    std::int32_t daemonValue1 = 0;
    std::int32_t daemonValue2 = 0;

private:
    // A bound against a hung daemon, not a timing: a sanitizer build on a busy
    // machine can take well over half a minute for a thousand-asset batch.
    static constexpr int ReadBoundSeconds = 180;

    bool ReadExactly(void* bytes, std::size_t count)
    {
        auto* at = static_cast<std::uint8_t*>(bytes);
        std::size_t got = 0;
        while (got < count) {
            ssize_t received = recv(socket_, at + got, count - got, 0);
            if (received < 0 && errno == EINTR)
                continue;
            if (received <= 0)
                return false;
            got += static_cast<std::size_t>(received);
        }
        return true;
    }

    int socket_ = -1;
    std::int32_t nextTransactionId_ = 1;
};

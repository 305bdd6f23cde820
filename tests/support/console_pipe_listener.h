// The parent's end of the console pipe: listens on the name of a child's pid and gathers what the child sends.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "foundation/base/console_pipe.h"

namespace KorvelTest {

// Bind before the child execs: its writer looks for the pipe at load.
class ConsolePipeListener {
public:
    explicit ConsolePipeListener(long processId)
    {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0)
            return;
        std::string name = ConsolePipeName(processId);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 1) != 0) {
            close(listener_);
            listener_ = -1;
        }
    }
    ~ConsolePipeListener()
    {
        if (connection_ >= 0)
            close(connection_);
        if (listener_ >= 0)
            close(listener_);
    }
    ConsolePipeListener(const ConsolePipeListener&) = delete;
    ConsolePipeListener& operator=(const ConsolePipeListener&) = delete;

    bool Listening() const { return listener_ >= 0; }

    // Takes the child's connection, or reads what it sent, waiting up to the
    // time given for either: false when nothing happened in that time.
    bool Poll(int milliseconds)
    {
        pollfd watched{connection_ >= 0 ? connection_ : listener_, POLLIN, 0};
        if (ended_ || watched.fd < 0 || poll(&watched, 1, milliseconds) <= 0)
            return false;
        if (connection_ < 0) {
            connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            return true;
        }
        char buffer[4096];
        ssize_t got = read(connection_, buffer, sizeof buffer);
        if (got <= 0)
            ended_ = true;
        else
            bytes_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    // Reads until the child closes its end (by ending, say).
    void ReadToEnd()
    {
        while (!ended_ && Listening())
            Poll(-1);
    }

    bool Ended() const { return ended_; }
    // What arrived, UTF-16LE as the child sent it.
    const std::string& Bytes() const { return bytes_; }

private:
    int listener_ = -1;
    int connection_ = -1;
    bool ended_ = false;
    std::string bytes_;
};

}  // namespace KorvelTest

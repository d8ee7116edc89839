/*
 * Implements the event socket client over a Unix stream socket. The constructor connects and may
 * send an authentication frame; after that, all reading goes through `fill`, which appends raw
 * bytes to `buf_`. `next` cuts `buf_` into length-prefixed frames and joins them into one event.
 * `waitFor` and `closedByServer` build on `next` and `fill`. Once a read sees end of stream,
 * `eof_` stays set and every later read returns at once.
 */
#include "event_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace corvane::core::testing {

EventClient::EventClient(const std::string& address, const std::optional<std::string>& token) {
    // SOCK_CLOEXEC closes this descriptor in any program the test process execs.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most size-1 bytes, so the zeroed last byte of `addr` always ends the path.
    std::strncpy(addr.sun_path, address.c_str(), sizeof addr.sun_path - 1);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        throw std::runtime_error("cannot connect to the event socket");
    }
    if (token) {
        sendFrame(1, *token);
    }
}

EventClient::~EventClient() {
    ::close(fd_);
}

void EventClient::sendFrame(uint8_t kind, const std::string& body) {
    // Header layout: byte 0 is the kind, byte 1 stays zero, and bytes 2-3 hold the body length
    // high byte first. A 300-byte body gives 0x01, 0x2C.
    std::string frame(4, '\0');
    frame[0] = static_cast<char>(kind);
    frame[2] = static_cast<char>((body.size() >> 8) & 0xff);
    frame[3] = static_cast<char>(body.size() & 0xff);
    frame += body;
    ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
}

// Makes one wait bounded by the time left, then one recv. It returns false on timeout, on a past
// deadline, or at end of stream.
bool EventClient::fill(std::chrono::steady_clock::time_point deadline) {
    if (eof_) {
        return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        return false;
    }
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    // Both an error and an orderly close count as end of stream.
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
}

// Frames of kind 2 continue the body and any other kind ends it. For example, kind 2 "msg:ab" then
// kind 0 "cd" gives name "msg", payload "abcd", frames 2.
std::optional<EventClient::Event> EventClient::next(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string body;
    int frames = 0;
    for (;;) {
        while (buf_.size() >= 4) {
            const size_t len = (static_cast<uint8_t>(buf_[2]) << 8) | static_cast<uint8_t>(buf_[3]);
            // An incomplete frame stays in `buf_` until `fill` brings the rest.
            if (buf_.size() < 4 + len) {
                break;
            }
            const auto kind = static_cast<uint8_t>(buf_[0]);
            body.append(buf_, 4, len);
            buf_.erase(0, 4 + len);
            ++frames;
            if (kind != 2) {
                // The name is split off at the first colon; a body with no colon becomes the name
                // with an empty payload.
                const auto colon = body.find(':');
                if (colon == std::string::npos) {
                    return Event{body, "", frames};
                }
                return Event{body.substr(0, colon), body.substr(colon + 1), frames};
            }
        }
        if (!fill(deadline)) {
            return std::nullopt;
        }
    }
}

std::optional<EventClient::Event> EventClient::waitFor(const std::function<bool(const Event&)>& match,
                                                       std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The time left is recomputed on each pass, so all the reads share one deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto e = next(left);
        if (!e) {
            return std::nullopt;
        }
        if (match(*e)) {
            return e;
        }
        skipped.push_back(std::move(*e));
    }
}

bool EventClient::closedByServer(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Received data is thrown away; only the end of stream matters here.
    while (!eof_ && fill(deadline)) {
        buf_.clear();
    }
    return eof_;
}

}  // namespace corvane::core::testing

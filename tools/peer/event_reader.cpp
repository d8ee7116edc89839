/*
 * Connects to the core library's event socket over a Unix stream socket, authenticates by sending
 * the token as a kind-1 frame, then reads on a background thread until the destructor signals the
 * stop pipe or the library closes the socket. Each frame has a kind byte, a zero byte and a
 * two-byte big-endian length, then the body. Kind-2 frames are continued, so their bodies are
 * joined with the frames that follow. Each complete text is split at its first colon into an event
 * name and payload. The event is handed to the listener and queued for waitFor and drain, all
 * under one mutex.
 */
#include "event_reader.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace corvane::peer {

namespace {

// Builds the frame as kind, zero, length high byte, length low byte, then the body; a 300-byte
// body gets the length bytes 0x01 0x2C. The send result is not checked.
void sendFrame(int fd, uint8_t kind, const std::string& body) {
    std::string frame;
    frame += static_cast<char>(kind);
    frame += '\0';
    frame += static_cast<char>((body.size() >> 8) & 0xFF);
    frame += static_cast<char>(body.size() & 0xFF);
    frame += body;
    (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
}

}  // namespace

EventReader::EventReader(const std::string& address, const std::string& token) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Rejects paths that leave no room for the terminating null, which the memcpy below copies
    // along with the path.
    if (fd_ < 0 || address.size() >= sizeof(addr.sun_path)) {
        throw std::runtime_error("cannot open the event socket");
    }
    std::memcpy(addr.sun_path, address.c_str(), address.size() + 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::pipe(stopPipe_) != 0) {
        ::close(fd_);
        throw std::runtime_error("cannot connect to the event socket");
    }
    sendFrame(fd_, 1, token);
    thread_ = std::thread([this] { run(); });
}

EventReader::~EventReader() {
    (void)!::write(stopPipe_[1], "x", 1);
    if (thread_.joinable()) {
        thread_.join();
    }
    ::close(fd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

void EventReader::setListener(std::function<void(const Event&)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void EventReader::run() {
    std::vector<uint8_t> buffer;
    std::string joined;
    auto lastBeat = std::chrono::steady_clock::now();
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // The one-second poll timeout lets the heartbeat check below run even when no events
        // arrive; a heartbeat goes out once more than four seconds have passed since the last one.
        const int ready = ::poll(fds, 2, 1000);
        if (ready < 0 || (fds[1].revents & POLLIN)) {
            return;
        }
        if (std::chrono::steady_clock::now() - lastBeat > std::chrono::seconds(4)) {
            sendFrame(fd_, 3, "");
            lastBeat = std::chrono::steady_clock::now();
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP))) {
            continue;
        }
        uint8_t chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return;  // the library closed the socket
        }
        buffer.insert(buffer.end(), chunk, chunk + n);
        while (buffer.size() >= 4) {
            // A frame is consumed only once its whole body is buffered; otherwise the partial
            // bytes wait for the next recv.
            const size_t length = (static_cast<size_t>(buffer[2]) << 8) | buffer[3];
            if (buffer.size() < length + 4) {
                break;
            }
            const bool more = buffer[0] == 2;
            joined.append(buffer.begin() + 4, buffer.begin() + 4 + static_cast<std::ptrdiff_t>(length));
            buffer.erase(buffer.begin(), buffer.begin() + 4 + static_cast<std::ptrdiff_t>(length));
            if (more) {
                continue;
            }
            // Text without a colon is dropped. Otherwise the name ends at the first colon, so any
            // colons inside the payload are kept.
            const auto colon = joined.find(':');
            if (colon != std::string::npos) {
                Event e{joined.substr(0, colon), joined.substr(colon + 1)};
                // The listener runs on this thread with mutex_ held, so it must not call waitFor,
                // drain or setListener.
                std::lock_guard lock(mutex_);
                if (listener_) {
                    listener_(e);
                }
                events_.push_back(std::move(e));
                arrived_.notify_all();
            }
            joined.clear();
        }
    }
}

std::optional<EventReader::Event> EventReader::waitFor(const std::function<bool(const Event&)>& match,
                                                       std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Events that do not match stay queued, in order, for later calls.
        for (auto it = events_.begin(); it != events_.end(); ++it) {
            if (match(*it)) {
                Event e = std::move(*it);
                events_.erase(it);
                return e;
            }
        }
        // Each wake-up rescans the whole queue; when the deadline passes, the function returns
        // empty without a final scan.
        if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout) {
            return std::nullopt;
        }
    }
}

std::deque<EventReader::Event> EventReader::drain() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

}  // namespace corvane::peer

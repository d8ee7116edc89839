/*
 * Serves events to one local client over a Unix socket. start() makes a private directory, the
 * listening socket, a wake pipe and a random token, then starts a reader and a writer thread. The
 * reader holds new connections as pending until the first frame proves the token, then promotes
 * the connection to active_ and discards whatever that client sends later. The writer takes items
 * from the backlog and sends them framed to active_, putting an item back when its send fails.
 * mutex_ guards active_, the backlog, the counts and stopping_, and stop() wakes both threads
 * before it joins them.
 */
#include "system/event_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/log.h"
#include "crypto/random_text.h"
#include "system/after_commit.h"
#include "system/frames.h"
#include "system/thread_name.h"

namespace corvane::core {

namespace {

constexpr auto kAuthDeadline = std::chrono::seconds(5);
constexpr size_t kMaxPending = 16;
constexpr int kSendTimeoutSec = 5;

std::string socketBaseDir() {
    // A short private directory: sun_path holds only 108 bytes.
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR");
        xdg != nullptr && *xdg == '/' && std::strlen(xdg) < 64) {
        struct stat st {};
        if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && ::access(xdg, W_OK) == 0) {
            return xdg;
        }
    }
    return "/tmp";
}

bool tokenMatches(std::string_view expected, std::string_view given) {
    // Unequal lengths fail at once. Otherwise sodium_memcmp compares the bytes in time that does
    // not depend on where they differ.
    return expected.size() == given.size() &&
           sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

// Writes everything, never raising SIGPIPE; false when the connection is gone or stalled.
bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // This also covers a send that hits the SO_SNDTIMEO limit set in promote() (-1 with
            // EAGAIN), so a stalled client returns false and does not block forever.
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Removes whole frames from the front of `buf`; returns the kind and body of the first one, if any.
struct Frame {
    uint8_t kind;
    std::string body;
};
bool takeFrame(std::string& buf, Frame& out) {
    if (buf.size() < kFrameHeaderSize) {
        return false;
    }
    // The body length is a big-endian 16-bit value in bytes 2 and 3: for example 0x01 0x2C gives
    // 300. A frame whose body has not fully arrived stays in buf untouched.
    const size_t len = (static_cast<uint8_t>(buf[2]) << 8) | static_cast<uint8_t>(buf[3]);
    if (buf.size() < kFrameHeaderSize + len) {
        return false;
    }
    out.kind = static_cast<uint8_t>(buf[0]);
    out.body = buf.substr(kFrameHeaderSize, len);
    buf.erase(0, kFrameHeaderSize + len);
    return true;
}

// Reads what is available; false on end of stream or error.
bool readSome(int fd, std::string& buf) {
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            buf.append(chunk, static_cast<size_t>(n));
            // A short read means the socket is drained, so no extra recv is needed just to get
            // EAGAIN.
            if (static_cast<size_t>(n) < sizeof chunk) {
                return true;
            }
            continue;
        }
        // Zero means the peer closed; the EAGAIN family below only means nothing more is available
        // yet.
        if (n == 0) {
            return false;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

}  // namespace

struct EventServer::Connection {
    // Owns the descriptor, which closes when the last shared_ptr goes. Other code therefore only
    // calls shutdown on it, which wakes a thread still using the fd without closing it under that
    // thread.
    explicit Connection(int f) : fd(f) {}
    ~Connection() { ::close(fd); }
    int fd;
};

EventServer::EventServer(size_t backlogCapacity) : backlog_(backlogCapacity) {}

EventServer::~EventServer() {
    stop();
}

void EventServer::start() {
    std::lock_guard lock(mutex_);
    // Repeated calls do nothing. The whole start runs under mutex_, so both threads block at their
    // first lock until the fields below are set.
    if (started_) {
        return;
    }
    // sodium_init must succeed before the token is made and before tokenMatches compares with
    // sodium_memcmp.
    if (sodium_init() < 0) {
        throw std::runtime_error("crypto library unavailable");
    }
    std::string tmpl = socketBaseDir() + "/corvane-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error(std::string("cannot create socket directory: ") + std::strerror(errno));
    }
    ::chmod(tmpl.c_str(), 0700);
    const std::string address = tmpl + "/ev.sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    int fd = -1;
    int pipeFds[2] = {-1, -1};
    // errno is captured before close, unlink and rmdir can change it. Every descriptor already
    // opened is closed, and the socket file and directory are removed, before the throw.
    auto fail = [&](const std::string& what) {
        const std::string err = std::strerror(errno);
        for (int f : {fd, pipeFds[0], pipeFds[1]}) {
            if (f >= 0) {
                ::close(f);
            }
        }
        ::unlink(address.c_str());
        ::rmdir(tmpl.c_str());
        throw std::runtime_error(what + ": " + err);
    };
    // Uses >= because the copy below also needs room for the terminating NUL.
    if (address.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        fail("socket path too long");
    }
    std::memcpy(addr.sun_path, address.c_str(), address.size() + 1);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The chain stops at the first failing call, so the errno that fail() reports belongs to that
    // call.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        fail("cannot serve event socket");
    }
    dir_ = tmpl;
    address_ = address;
    listenFd_ = fd;
    wakePipe_[0] = pipeFds[0];
    wakePipe_[1] = pipeFds[1];
    // Handed to the client through socketInfo(); a pending connection is promoted only when its
    // first frame carries it.
    token_ = randomHex(32);
    started_ = true;
    reader_ = std::thread([this] {
        nameThisThread("cv-event-read");
        readLoop();
    });
    writer_ = std::thread([this] {
        nameThisThread("cv-event-write");
        writeLoop();
    });
}

nlohmann::json EventServer::socketInfo() const {
    std::lock_guard lock(mutex_);
    return {{"type", "unix"}, {"address", address_}, {"token", token_}};
}

nlohmann::json EventServer::eventCounts() const {
    std::lock_guard lock(mutex_);
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, count] : counts_) {
        out[name] = count;
    }
    return out;
}

bool EventServer::hasClient() const {
    std::lock_guard lock(mutex_);
    return active_ != nullptr;
}

void EventServer::push(std::string_view name, std::string payload) {
    // Inside the handling of an envelope an event waits for the commit: a change rolled back is never
    // announced.
    if (AfterCommit::active()) {
        // The name is copied because the string_view would not outlive the deferred call. When the
        // work runs, AfterCommit::run has restored the outer scope, so push either sends the event
        // or queues it on that outer scope.
        AfterCommit::later([this, name = std::string(name), payload = std::move(payload)]() mutable {
            push(name, std::move(payload));
        });
        return;
    }
    std::string body;
    body.reserve(name.size() + 1 + payload.size());
    body.append(name).append(1, ':').append(payload);
    {
        std::lock_guard lock(mutex_);
        // Only apiResponse events count as replies, so only they survive trimming ahead of
        // ordinary events.
        backlog_.push({std::move(body), name == "apiResponse"});
        // Counted when the event is queued, even if trimming drops it before it is sent.
        if (auto it = counts_.find(name); it != counts_.end()) {
            ++it->second;
        } else {
            counts_.emplace(std::string(name), 1);
        }
    }
    wake_.notify_all();
}

void EventServer::promote(std::shared_ptr<Connection> conn) {
    // The send timeout makes a client that stops reading fail the writer's send after 5 seconds,
    // so a stalled client cannot block the writer.
    timeval tv{kSendTimeoutSec, 0};
    ::setsockopt(conn->fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::shared_ptr<Connection> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(active_, std::move(conn));
        // The new client receives the replies already waiting before any other event.
        backlog_.repliesFirst();
    }
    if (old) {
        ::shutdown(old->fd, SHUT_RDWR);
    }
    logDebug("socket", "client authenticated");
    wake_.notify_all();
}

void EventServer::dropIfActive(const std::shared_ptr<Connection>& conn) {
    {
        std::lock_guard lock(mutex_);
        // Cleared only if conn is still the active one, so a client promoted in the meantime stays
        // connected.
        if (active_ == conn) {
            active_.reset();
        }
    }
    ::shutdown(conn->fd, SHUT_RDWR);
}

void EventServer::readLoop() {
    struct Pending {
        std::shared_ptr<Connection> conn;
        std::string buf;
        std::chrono::steady_clock::time_point deadline;
    };
    std::vector<Pending> pending;
    std::shared_ptr<Connection> client;  // the reader's reference to the active connection
    std::string clientBuf;

    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            // The writer may have cleared active_, or promote may have replaced it. A partial
            // frame from the old connection must not be mixed into the new one, hence the clear.
            if (client != active_) {
                client = active_;
                clientBuf.clear();
            }
        }
        std::vector<pollfd> fds;
        // Index order: 0 is the wake pipe, 1 the listener, 2 the client when there is one, then
        // the pending connections in order. The indexing below depends on this.
        fds.push_back({wakePipe_[0], POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        if (client) {
            fds.push_back({client->fd, POLLIN, 0});
        }
        for (const auto& p : pending) {
            fds.push_back({p.conn->fd, POLLIN, 0});
        }
        // Asleep until something arrives: stopping writes to the wake pipe, a dropped client's
        // socket hangs up, and only an unauthenticated connection's deadline needs the clock.
        int timeoutMs = -1;
        if (!pending.empty()) {
            auto first = pending.front().deadline;
            for (const auto& p : pending) {
                first = std::min(first, p.deadline);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                first - std::chrono::steady_clock::now());
            // duration_cast truncates, so 1 ms is added to wake just after the deadline, not just
            // before it. Example: 1.4 ms left gives 1, then 2. The clamp keeps the value between 0
            // and 60 s.
            timeoutMs = static_cast<int>(std::clamp<int64_t>(left.count() + 1, 0, 60'000));
        }
        // On EINTR every revents is still 0 from its initialisation, so the round only checks
        // deadlines and loops.
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
            logDebug("socket", "poll failed");
            return;
        }
        if (fds[0].revents != 0) {
            char drain[64];
            // The pipe is non-blocking, so the loop ends once it is empty.
            while (::read(wakePipe_[0], drain, sizeof drain) > 0) {
            }
        }
        size_t next = 2;
        if (client) {
            if (fds[next].revents != 0) {
                // Only heartbeats are expected from an authenticated client; every frame is consumed.
                const bool alive = readSome(client->fd, clientBuf);
                Frame f;
                // Frames are removed and discarded, so clientBuf does not grow.
                while (takeFrame(clientBuf, f)) {
                }
                if (!alive) {
                    dropIfActive(client);
                    client.reset();
                }
            }
            ++next;
        }
        const auto now = std::chrono::steady_clock::now();
        std::vector<Pending> still;
        for (auto& p : pending) {
            const short ev = fds[next++].revents;
            // An expired connection is dropped whether or not data arrived; when its last
            // reference goes, the fd closes.
            bool keep = now < p.deadline;
            if (keep && ev != 0) {
                keep = readSome(p.conn->fd, p.buf);
                Frame f;
                // The first complete frame decides the connection's fate. Whether it is promoted
                // or refused, the connection leaves pending.
                if (keep && takeFrame(p.buf, f)) {
                    if (f.kind == kFrameAuth && tokenMatches(token_, f.body)) {
                        promote(p.conn);
                    } else {
                        logDebug("socket", "connection refused: bad authentication");
                    }
                    keep = false;
                }
            }
            if (keep) {
                still.push_back(std::move(p));
            }
        }
        pending = std::move(still);
        // Accepted only after the pending list has been processed, so the new fd is not indexed
        // against this round's fds.
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // When 16 connections are pending, the oldest one is dropped to make room for the
                // new one.
                if (pending.size() >= kMaxPending) {
                    pending.erase(pending.begin());
                }
                pending.push_back({std::make_shared<Connection>(fd), {}, now + kAuthDeadline});
            }
        }
    }
}

void EventServer::writeLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Sleeps until stop() is called, or until there is both a client and something to send;
        // push and promote notify it.
        wake_.wait(lock, [&] { return stopping_ || (active_ && !backlog_.empty()); });
        if (stopping_) {
            return;
        }
        // The local copy keeps the connection open during the send, which runs without the lock so
        // that push and the reader are not blocked.
        auto conn = active_;
        auto item = backlog_.pop();
        lock.unlock();
        const bool sent = sendAll(conn->fd, encodeFrames(item->body));
        lock.lock();
        if (!sent) {
            // Kept for the next client: the connection is gone, the event is not.
            backlog_.pushFront(std::move(*item));
            // Cleared only if no newer client was promoted during the send.
            if (active_ == conn) {
                active_.reset();
            }
            ::shutdown(conn->fd, SHUT_RDWR);
            logDebug("socket", "client write failed; waiting for a new connection");
        }
    }
}

void EventServer::stop() {
    {
        std::lock_guard lock(mutex_);
        // A second call, or a call before start, does nothing.
        if (!started_ || stopping_) {
            return;
        }
        stopping_ = true;
    }
    wake_.notify_all();
    const char one = 1;
    // The byte wakes the reader out of poll; notify_all has already woken the writer. A writer
    // inside a send returns within the 5-second send timeout.
    [[maybe_unused]] auto ignored = ::write(wakePipe_[1], &one, 1);
    reader_.join();
    writer_.join();
    active_.reset();
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    ::unlink(address_.c_str());
    ::rmdir(dir_.c_str());
}

}  // namespace corvane::core

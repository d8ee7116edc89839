#include "debug/debug_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "crypto/base64.h"
#include "crypto/random_text.h"
#include "system/json_text.h"
#include "system/thread_name.h"

namespace corvane::core {

// One accepted socket and its thread. The thread sets done under mutex_ after closing fd, and
// reapFinished or stop then joins it. Because connections live in a std::list, the thread's
// pointer to its Connection stays valid while others are added or spliced out.
struct DebugServer::Connection {
    int fd = -1;
    std::thread thread;
    bool done = false;
};

namespace {

// The names start lists; respond matches the same paths by literal text, so a new route needs both
// places.
constexpr const char* kRouteNames[] = {"status", "events", "log"};

// ASCII-only folding: adding 32 maps 'A' to 'Z' onto 'a' to 'z', and every other byte is compared
// as it is.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Every answer closes the connection and carries an exact Content-Length; challenge adds the
// header that makes a browser ask for the password on a 401.
std::string response(int code, std::string_view reason, const std::string& body, bool challenge = false) {
    std::string out = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) + "\r\n";
    out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n";
    if (challenge) {
        out += "WWW-Authenticate: Basic realm=\"corvane debug\", charset=\"UTF-8\"\r\n";
    }
    out += "\r\n";
    out += body;
    return out;
}

std::string errorBody(std::string_view text) {
    return jsonText(nlohmann::json{{"error", text}});
}

// Continues after partial sends and retries on EINTR; on an error or a zero-byte send it gives up
// quietly. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}

// Sets the descriptor to -1, so a second call does nothing.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

// The request line must have exactly three space-separated parts, as in "GET /status HTTP/1.1".
// Only the Authorization header is kept, but every header line must have a non-empty name before a
// colon. Reading stops at the first empty line.
std::optional<DebugRequestHead> parseDebugRequestHead(std::string_view head) {
    const size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const size_t sp1 = requestLine.find(' ');
    // Without a first space, sp2 stays npos and the line is refused below.
    const size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    // sp1 == 0 means an empty method; a third space means extra parts.
    if (sp1 == 0 || sp2 == std::string_view::npos ||
        requestLine.find(' ', sp2 + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view version = requestLine.substr(sp2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        return std::nullopt;
    }
    DebugRequestHead out;
    out.method = std::string(requestLine.substr(0, sp1));
    out.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
    // A double space gives an empty target, which is refused here.
    if (out.target.empty() || out.target.front() != '/') {
        return std::nullopt;
    }
    // A head without CRLF is only a request line, with no headers.
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        const size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        if (line.empty()) {
            break;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            return std::nullopt;
        }
        if (equalsIgnoringCase(line.substr(0, colon), "authorization")) {
            if (out.authorization) {  // two of them: which one would a proxy have checked?
                return std::nullopt;
            }
            out.authorization = std::string(trim(line.substr(colon + 1)));
        }
    }
    return out;
}

// Expects "Basic " in any case, followed by base64 of "user:password". The user name is ignored,
// and the password is everything after the first colon: "u:a:b" gives "a:b".
bool debugAuthorizationMatches(std::string_view authorization, std::string_view password) {
    if (authorization.size() < 6 || !equalsIgnoringCase(authorization.substr(0, 6), "basic ")) {
        return false;
    }
    const auto decoded = base64Decode(trim(authorization.substr(6)));
    if (!decoded) {
        return false;
    }
    const std::string_view pair(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    const size_t colon = pair.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    // Digests of both sides have one length, so the comparison's time tells nothing about the password.
    const std::string_view given = pair.substr(colon + 1);
    unsigned char a[32];
    unsigned char b[32];
    // Unkeyed 32-byte BLAKE2b digests of the given and the expected password.
    crypto_generichash(a, sizeof a, reinterpret_cast<const unsigned char*>(given.data()), given.size(),
                       nullptr, 0);
    crypto_generichash(b, sizeof b, reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                       nullptr, 0);
    return sodium_memcmp(a, b, sizeof a) == 0;
}

DebugServer::DebugServer(Sources sources) : sources_(std::move(sources)) {}

DebugServer::~DebugServer() {
    stop();
}

uint16_t DebugServer::port() const {
    std::lock_guard lock(mutex_);
    // 0 whenever the server is not running.
    return running_ ? port_ : 0;
}

// The whole call holds mutex_; only a call made while the server is stopped binds a socket and
// makes a new password.
nlohmann::json DebugServer::start() {
    std::lock_guard lock(mutex_);
    if (!running_) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            throw std::runtime_error("debug server: no socket");
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // getsockname below reads the chosen port back into addr.
        addr.sin_port = 0;  // the system chooses
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // Backlog 8. On failure the socket is closed before throwing, so nothing is left half
        // started.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ::close(fd);
            throw std::runtime_error("debug server: cannot listen");
        }
        // stop writes a byte here to wake the accept thread's poll at once instead of after its
        // one-second timeout.
        if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
            ::close(fd);
            throw std::runtime_error("debug server: no wake pipe");
        }
        listenFd_ = fd;
        port_ = ntohs(addr.sin_port);
        password_ = randomHex(16);  // 128 bits, new for every start
        stopping_ = false;
        // Every field is set before the thread starts, and the thread cannot take mutex_ until
        // this call returns.
        running_ = true;
        acceptor_ = std::thread([this] {
            nameThisThread("cv-debug");
            acceptLoop();
        });
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port_) + "/";
    nlohmann::json routes = nlohmann::json::array();
    for (const char* name : kRouteNames) {
        routes.push_back({{"name", name}, {"url", base + name}});
    }
    return {{"address", "127.0.0.1:" + std::to_string(port_)}, {"password", password_}, {"routes", routes}};
}

// The lock is released to join the acceptor, because acceptLoop takes mutex_ to reap and to
// register connections. It is then retaken to wait until every connection is done, and the threads
// are joined only after the final unlock.
void DebugServer::stop() {
    std::unique_lock lock(mutex_);
    if (!running_) {
        return;
    }
    stopping_ = true;
    const char wake = 1;
    [[maybe_unused]] const ssize_t w = ::write(wakePipe_[1], &wake, 1);
    // Done connections already have fd -1; the live ones are shut down so that a blocked poll or
    // recv returns.
    for (auto& c : connections_) {
        if (!c.done) {
            ::shutdown(c.fd, SHUT_RDWR);  // a connection waiting for bytes wakes up and ends
        }
    }
    // Moved out so the thread object can be joined while mutex_ is released.
    std::thread acceptor = std::move(acceptor_);
    lock.unlock();
    acceptor.join();
    lock.lock();
    // No new connection starts now; wait for the running ones.
    idle_.wait(lock, [this] {
        for (const auto& c : connections_) {
            if (!c.done) {
                return false;
            }
        }
        return true;
    });
    // Taken out under the lock so the joins below run without mutex_.
    std::list<Connection> finished = std::move(connections_);
    connections_.clear();
    closeFd(listenFd_);
    closeFd(wakePipe_[0]);
    closeFd(wakePipe_[1]);
    sodium_memzero(password_.data(), password_.size());
    password_.clear();
    port_ = 0;
    running_ = false;
    lock.unlock();
    for (auto& c : finished) {
        c.thread.join();
    }
}

// splice moves done entries into the local list without copying them, then they are joined outside
// the lock. This runs on every acceptLoop round.
void DebugServer::reapFinished() {
    std::list<Connection> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->done) {
                auto next = std::next(it);
                finished.splice(finished.end(), connections_, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished) {
        c.thread.join();
    }
}

void DebugServer::acceptLoop() {
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        // The one-second timeout means stopping_ and reaping are checked at least once a second,
        // even without a wake byte.
        const int n = ::poll(fds, 2, 1000);
        reapFinished();
        if (n < 0 && errno != EINTR) {
            return;
        }
        // A readable wake pipe means stop was called; the byte is never read, because the loop
        // ends here.
        if (stopping_ || (fds[1].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A failed accept, for example a client already gone, just goes round again.
            continue;
        }
        std::lock_guard lock(mutex_);
        // Finished connections that are not yet reaped count as zero.
        int active = 0;
        for (const auto& c : connections_) {
            active += c.done ? 0 : 1;
        }
        if (active >= kMaxConnections || stopping_) {
            ::close(fd);  // the browser may try again; nothing here queues
            continue;
        }
        auto& c = connections_.emplace_back();
        c.fd = fd;
        Connection* self = &c;
        c.thread = std::thread([this, self] {
            nameThisThread("cv-debug-conn");
            serve(self->fd);
            // fd is closed and done is set under the same lock, so stop's shutdown never reaches a
            // number that was closed and possibly reused.
            std::lock_guard doneLock(mutex_);
            closeFd(self->fd);
            self->done = true;
            idle_.notify_all();
        });
    }
}

void DebugServer::serve(int fd) {
    // The send timeout is kRequestTimeoutMs in whole seconds; reading uses one deadline for the
    // whole head, not one per recv.
    timeval tv{kRequestTimeoutMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
    std::string head;
    char buf[4096];
    for (;;) {
        const size_t end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
            // Keeps the last header's CRLF and drops the blank line and anything after it, so a
            // request body is ignored.
            head.resize(end + 2);
            break;
        }
        // Checked before waiting, so a client that never sends the blank line gets 431 once the
        // limit is passed.
        if (head.size() > kMaxHeadBytes) {
            sendAll(fd, response(431, "Request Header Fields Too Large", errorBody("request too large")));
            return;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0 || stopping_) {
            return;  // too slow: closed without an answer
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return;
        }
        // head never exceeds kMaxHeadBytes + 4 bytes, enough for a head of exactly the limit plus
        // its terminator; room is at least 4 here.
        const size_t room = kMaxHeadBytes + 4 - head.size();
        const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, room), 0);
        if (n <= 0) {
            return;
        }
        head.append(buf, static_cast<size_t>(n));
    }
    // The terminator was found, but the head without the blank line is still longer than the
    // limit.
    if (head.size() > kMaxHeadBytes) {
        sendAll(fd, response(431, "Request Header Fields Too Large", errorBody("request too large")));
        return;
    }
    sendAll(fd, respond(head));
    ::shutdown(fd, SHUT_WR);
}

// Parsing comes first (400), then authentication (401), then the method and the route, so a client
// without the password learns nothing about the routes.
std::string DebugServer::respond(std::string_view head) const {
    const auto request = parseDebugRequestHead(head);
    if (!request) {
        return response(400, "Bad Request", errorBody("unreadable request"));
    }
    std::string password;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock, since stop may wipe the password at the same time.
        password = password_;
    }
    if (!request->authorization || !debugAuthorizationMatches(*request->authorization, password)) {
        return response(401, "Unauthorized", errorBody("authentication required"), /*challenge=*/true);
    }
    if (request->method != "GET") {
        return response(405, "Method Not Allowed", errorBody("read-only"));
    }
    // A query string is ignored: "/log?x=1" serves /log.
    const std::string path = request->target.substr(0, request->target.find('?'));
    const std::function<nlohmann::json()>* source = nullptr;
    if (path == "/status") {
        source = &sources_.status;
    } else if (path == "/events") {
        source = &sources_.events;
    } else if (path == "/log") {
        source = &sources_.log;
    }
    if (source == nullptr) {
        return response(404, "Not Found", errorBody("no such route"));
    }
    try {
        // An empty source function answers "{}"; an exception from a source becomes a 500 without
        // its message.
        return response(200, "OK", *source ? jsonText((*source)()) : "{}");
    } catch (const std::exception&) {
        return response(500, "Internal Server Error", errorBody("the route failed"));
    }
}

}  // namespace corvane::core

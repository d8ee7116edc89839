#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace corvane::core {

// A small read-only HTTP server for looking at a running library from a browser on this machine. It
// listens on 127.0.0.1 only, on a port the system chooses, and asks for HTTP Basic authentication
// with a random password made for each start (any user name). Each connection carries one request
// (its head at most 16 KiB, read within 5 s); at most four are served at once, further ones are
// closed. It serves JSON only, and only what the sources give it: the sources must never hand it a
// message, an identity, a phrase or a token.
class DebugServer {
public:
    struct Sources {
        std::function<nlohmann::json()> status;  // "/status"
        std::function<nlohmann::json()> events;  // "/events"
        std::function<nlohmann::json()> log;     // "/log"
    };

    static constexpr size_t kMaxHeadBytes = 16 * 1024;
    static constexpr int kMaxConnections = 4;
    static constexpr int kRequestTimeoutMs = 5000;

    explicit DebugServer(Sources sources);
    ~DebugServer();
    DebugServer(const DebugServer&) = delete;
    DebugServer& operator=(const DebugServer&) = delete;

    // Starts the server when it is not running; returns {"address","password","routes"}, each route
    // {"name","url"}. Throws std::runtime_error when no socket can be opened.
    nlohmann::json start();
    // Closes the socket and every open connection; waits for them. Safe when not running.
    void stop();
    // 0 while stopped.
    uint16_t port() const;

private:
    struct Connection;

    void acceptLoop();
    void serve(int fd);
    std::string respond(std::string_view head) const;
    void reapFinished();

    Sources sources_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    bool running_ = false;
    std::atomic<bool> stopping_{false};
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::string password_;
    std::thread acceptor_;
    std::list<Connection> connections_;
};

// What the server reads of a request's head; exposed for tests.
struct DebugRequestHead {
    std::string method;
    std::string target;
    std::optional<std::string> authorization;  // the Authorization header's value
};
// Absent when the head is not a readable HTTP/1.x request.
std::optional<DebugRequestHead> parseDebugRequestHead(std::string_view head);
// True when `authorization` is "Basic " with a base64 "user:password" whose password is `password`;
// compared without revealing where it differs.
bool debugAuthorizationMatches(std::string_view authorization, std::string_view password);

}  // namespace corvane::core

#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "system/event_backlog.h"
#include "system/event_sink.h"

namespace corvane::core {

// Serves the event socket: a Unix-domain socket in a private directory (mode 0700). A connection
// must send the authentication frame with the token first or it is closed; a new authenticated
// connection replaces the old one. Events pushed while no client is connected wait in a bounded
// backlog and go out when one connects.
class EventServer final : public EventSink {
public:
    explicit EventServer(size_t backlogCapacity = 20000);
    ~EventServer() override;
    EventServer(const EventServer&) = delete;
    EventServer& operator=(const EventServer&) = delete;

    // Creates the socket and starts serving; a second call does nothing. Throws std::runtime_error.
    void start();
    // {"type":"unix","address","token"}.
    nlohmann::json socketInfo() const;
    void push(std::string_view name, std::string payload) override;
    bool hasClient() const;
    // How many events of each name were pushed since the start: names only, never payloads.
    nlohmann::json eventCounts() const;

private:
    struct Connection;

    void readLoop();
    void writeLoop();
    void promote(std::shared_ptr<Connection> conn);
    void dropIfActive(const std::shared_ptr<Connection>& conn);
    void stop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    EventBacklog backlog_;
    std::shared_ptr<Connection> active_;
    bool started_ = false;
    std::map<std::string, uint64_t, std::less<>> counts_;
    bool stopping_ = false;

    std::string dir_;
    std::string address_;
    std::string token_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::thread reader_;
    std::thread writer_;
};

}  // namespace corvane::core

#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::core::testing {

// A client of the event socket as the application is one: it authenticates with a token, sends
// heartbeats when told, reads frames and joins continued bodies (byte 0 = 2) into whole events.
class EventClient {
public:
    struct Event {
        std::string name;
        std::string payload;
        int frames = 1;  // how many frames carried it
    };

    // Connects; sends the authentication frame with `token` unless it is nothing.
    EventClient(const std::string& address, const std::optional<std::string>& token);
    ~EventClient();
    EventClient(const EventClient&) = delete;
    EventClient& operator=(const EventClient&) = delete;

    void sendFrame(uint8_t kind, const std::string& body);
    // The next whole event, or nothing when the server closed the connection or `limit` passed.
    // The limit only guards against a hang; tests never assert on timing.
    std::optional<Event> next(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Reads events until one satisfies `match`; the events passed over are kept in `skipped`.
    std::optional<Event> waitFor(const std::function<bool(const Event&)>& match,
                                 std::chrono::milliseconds limit = std::chrono::seconds(20));
    // True when the server has closed the connection (reads end of stream).
    bool closedByServer(std::chrono::milliseconds limit = std::chrono::seconds(20));

    std::vector<Event> skipped;

private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::string buf_;
    bool eof_ = false;
};

}  // namespace corvane::core::testing

#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace corvane::peer {

// Reads the core library's event socket on a thread of its own: authenticates with the token, sends
// a heartbeat every few seconds, joins continued frames and queues every event.
class EventReader {
public:
    struct Event {
        std::string name;
        std::string payload;
    };

    EventReader(const std::string& address, const std::string& token);
    ~EventReader();
    EventReader(const EventReader&) = delete;
    EventReader& operator=(const EventReader&) = delete;

    // The first queued event that `match` accepts (taken out of the queue), waiting up to `limit`.
    std::optional<Event> waitFor(const std::function<bool(const Event&)>& match,
                                 std::chrono::milliseconds limit);
    // Every queued event, in order.
    std::deque<Event> drain();
    // Called for each event as it arrives, besides queueing it.
    void setListener(std::function<void(const Event&)> listener);

private:
    void run();

    int fd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Event> events_;
    std::function<void(const Event&)> listener_;
    std::thread thread_;
};

}  // namespace corvane::peer

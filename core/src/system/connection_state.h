#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvane::core {

// The state of the connection to the servers (here: the relay), as the client shows it.
class ConnectionState {
public:
    enum Status : int { kReady = 0, kConnecting = 1, kConnected = 2, kFailed = 3, kClosed = 4 };

    struct Snapshot {
        int status = kReady;
        std::string errMsg;
        std::string node;
    };

    // Returns true when something changed.
    bool update(int status, std::string errMsg, std::string node);
    Snapshot snapshot() const;
    // The wsConnectStatus payload {"status","errMsg","node"}.
    nlohmann::json toEvent() const;

    // When the mailbox poller last finished a round (clock milliseconds), whatever its outcome; absent
    // before the first one.
    void notePollRound(int64_t atMs);
    std::optional<int64_t> lastPollRoundMs() const;

private:
    mutable std::mutex mutex_;
    Snapshot state_;
    std::optional<int64_t> lastPollRound_;
};

}  // namespace corvane::core

#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "social/relationships.h"

namespace corvane::core {

class Relay;

// Friend requests as the relay keeps them, one per direction between two users, and the rules of
// each step. A refused step throws MethodError with a message the user can be shown; nothing changes
// then. A request is named by the other party's user id: `me` answers the request `peer` sent, or
// withdraws the one `me` sent to `peer`.
class FriendRequests {
public:
    FriendRequests(Relay& relay, int64_t nowMs);

    struct Sent {
        bool renewed = false;    // a pending request got the new message instead of a new request
        bool peerHears = false;  // the receiver is to be told (not when they had ignored it)
    };
    // Refused for oneself, an unknown user, an existing friend and a block either way.
    Sent send(const std::string& me, const std::string& peer, const std::string& message);
    // Both become friends; a request the other way is settled too.
    void accept(const std::string& me, const std::string& peer);
    // The sender sees "rejected" on its request (the receiver's screen shows it as declined).
    void reject(const std::string& me, const std::string& peer);
    // Hidden from the receiver only; the sender still sees it waiting.
    void ignore(const std::string& me, const std::string& peer);
    // `sender`'s request to `receiver` waits again, unseen, with the text it had (none for a row
    // that is missing); one that waits already is left as it is.
    void reopen(const std::string& sender, const std::string& receiver);
    // Withdraws a request `me` sent, on both sides.
    void withdraw(const std::string& me, const std::string& peer);

    // Whether a request row may be shown: the account's own records decide (for an incoming one the
    // sender's verified consent and no block, for its own one that it still stands by), whatever the
    // relay's rows say.
    using Shown = std::function<bool(const std::string& sender, const std::string& receiver,
                                     const std::string& status)>;
    // The requests `me` sent and those sent to `me` that it has not ignored and `shown` lets
    // through (all of them without `shown`: the relay's own view), newest first, as `FriendRequest`
    // objects; afterwards the incoming ones count as seen. A row with a text over its limit is left
    // out unread.
    nlohmann::json listFor(const std::string& me, const Shown& shown = {});
    bool hasUnseen(const std::string& me, const Shown& shown = {});
    // True while `sender`'s request to `receiver` waits and the receiver has not ignored it.
    bool isPendingFor(const std::string& sender, const std::string& receiver);

    Relationships& relationships() { return relationships_; }

private:
    struct Row {
        std::string status;
        bool hidden = false;
    };
    std::optional<Row> find(const std::string& sender, const std::string& receiver);
    // One request row, every text sized before it was read.
    struct Listed {
        int64_t id;
        std::string sender, receiver, status, message;
        int64_t created, updated;
    };
    // The rows `me` sent or received (not ignored), newest first; or only the unseen waiting ones
    // sent to `me`.
    std::vector<Listed> rowsOf(const std::string& me, bool unseenOnly);
    // The pending request from `peer` to `me`, or a refusal.
    void requirePendingFrom(const std::string& peer, const std::string& me);

    Relay& relay_;
    Relationships relationships_;
    int64_t now_;
};

}  // namespace corvane::core

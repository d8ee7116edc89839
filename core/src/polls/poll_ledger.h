#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane::core {

class Database;
class Identity;

// Polls as this account counts them, every member for itself, from the group log: the rules are the
// ones the creator signed into the poll message (mode, options, close time), each vote is an entry of
// the log, and no row of the relay takes part. A public vote is signed by its voter; an anonymous one
// carries a ring signature over the members' keys (see poll_ring.h), counted under its key image.
class PollLedger {
public:
    struct Rules {
        std::string senderId;
        std::string pollId;
        std::string serverGroupId;
        std::string title;
        std::string description;
        std::vector<std::string> options;
        std::string mode;  // "public" or "anonymous"
        bool multiSelect = false;
        int64_t closeTime = 0;  // 0: none
        int64_t sentAt = 0;     // the poll message's signed time
        bool closed = false;
        bool anonymous() const { return mode == "anonymous"; }
        bool openAt(int64_t timeMs) const { return !closed && (closeTime == 0 || timeMs < closeTime); }
    };

    explicit PollLedger(Database& accountDb);

    // The rules of a poll message's "poll" object; nothing when it is not well formed.
    static std::optional<Rules> rulesOf(const nlohmann::json& poll, const std::string& senderId,
                                        const std::string& pollId, const std::string& serverGroupId,
                                        int64_t sentAt);
    // Keeps the rules of a poll message as first read: a later copy changes nothing.
    void keep(const Rules& rules);
    std::optional<Rules> find(const std::string& senderId, const std::string& pollId);
    // "Poll not found" unless kept.
    Rules require(const std::string& senderId, const std::string& pollId);
    // Counts one vote under the poll's rules; the refusal a voter is shown, or "" when counted.
    std::string count(const Rules& rules, const std::string& voterKey, int64_t option, int64_t sentAt);
    void close(const Rules& rules);
    // Whether the group has an anonymous poll still open at `nowMs`.
    bool anyOpenAnonymous(const std::string& serverGroupId, int64_t nowMs);

    // The `PollContent` object with the counts and `myKey`'s own votes.
    nlohmann::json content(const Rules& rules, const std::string& myKey, int64_t nowMs);
    // Who chose an option of a public poll, oldest vote first: {"voter_id", "vote_time"}.
    nlohmann::json voters(const Rules& rules, int64_t option, int64_t offset, int64_t limit);

private:
    Database& db_;
};

// Where a poll's anonymous votes are linked: one key image per member and poll.
std::string pollScope(const PollLedger::Rules& rules);
// The key a voter's votes are counted under: its id in a public poll, its key image in an anonymous one.
std::string voterKeyOf(const Identity& voter, const PollLedger::Rules& rules);
std::string anonymousVoterKey(const std::array<uint8_t, 32>& image);

}  // namespace corvane::core

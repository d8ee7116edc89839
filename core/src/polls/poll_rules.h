#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::core {

class Identity;
class Relay;

// Polls in groups as the relay keeps and counts them: what a poll must be (checked()) for every
// sender; the members themselves count by the signed log (PollLedger). A poll is named by its
// message: the sender and the client message id. Single choice takes one vote per voter, never
// changed; multi-select takes each option once per voter; nothing after the poll was closed or its
// close time passed. An anonymous poll's votes are stored under a token only the voter can make, so
// nothing names a voter; a public poll's under the voter's id. Refusals throw MethodError and change
// nothing.
class PollRules {
public:
    static constexpr size_t kMinOptions = 2;
    static constexpr size_t kMaxOptions = 32;
    static constexpr size_t kMaxTitleBytes = 1024;
    static constexpr size_t kMaxOptionBytes = 512;

    struct Poll {
        std::string senderId;
        std::string pollId;
        std::string serverGroupId;
        std::string title;
        std::string description;
        std::vector<std::string> options;
        std::string mode;  // "public" or "anonymous"
        bool multiSelect = false;
        int64_t closeTime = 0;  // 0: no close time
        bool closed = false;
        bool anonymous() const { return mode == "anonymous"; }
    };

    PollRules(Relay& relay, int64_t nowMs);

    // The poll of a "net.sendPollChat" body, checked: a title, 2 to 32 distinct options, a known mode
    // and a close time of 0 or in the future.
    Poll checked(const nlohmann::json& body) const;
    void create(const Poll& poll);
    // "Poll not found" when there is none.
    Poll find(const std::string& senderId, const std::string& pollId);
    bool isOpen(const Poll& poll) const;

    void vote(const Poll& poll, const std::string& voterKey, int64_t optionIndex);
    void close(const Poll& poll, const std::string& me);

    // The `PollContent` object with the counts and `myKey`'s own votes.
    nlohmann::json content(const Poll& poll, const std::string& myKey);
    // Who chose an option of a public poll, oldest vote first: {"voter_id", "vote_time"}.
    nlohmann::json voters(const Poll& poll, int64_t optionIndex, int64_t offset, int64_t limit);

private:
    Relay& relay_;
    int64_t now_;
};

// The key a voter's votes are stored under: its user id in a public poll; in an anonymous one a token
// derived from its identity secret and the poll, which only the voter can compute.
std::string voterKeyFor(const Identity& voter, const PollRules::Poll& poll);

}  // namespace corvane::core

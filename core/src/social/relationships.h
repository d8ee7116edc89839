#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/database.h"

namespace corvane::core {

// How one account stands to another, as the relay keeps it. Friendship is kept per side, so a block
// can end it on the blocker's side alone while the blocked user is not told. These are the relay's
// rows and its rules read them; any account can write them, so what an account itself counts as a
// friend or a block comes from its own records (OwnRelationships), never from here.
class Relationships {
public:
    enum Status : int { kNone = 0, kFriend = 1, kBlocked = 2 };

    // `relayDb` is the relay's database; the tables are created when missing.
    explicit Relationships(Database& relayDb);

    // `owner`'s view of `peer`: blocked before friend.
    Status status(const std::string& owner, const std::string& peer);
    bool isFriend(const std::string& owner, const std::string& peer);
    bool blocks(const std::string& blocker, const std::string& blocked);
    bool blockedEitherWay(const std::string& a, const std::string& b);

    // Both sides become friends (kept when they already are).
    void befriend(const std::string& a, const std::string& b, int64_t nowMs);
    // Ends the friendship on both sides; true when `peer` still counted `owner` as a friend.
    bool unfriend(const std::string& owner, const std::string& peer);
    // `blocker` stops counting `blocked` as a friend; the other side stays as it is.
    void block(const std::string& blocker, const std::string& blocked);
    // Back to no relationship (never back to friends); false when there was no block.
    bool unblock(const std::string& blocker, const std::string& blocked);

    // `owner`'s friends as `UserSimpleInfo` objects, oldest friendship first. `query` (matched without
    // regard to ASCII case) filters on remark, nickname and id; empty matches all.
    nlohmann::json friendsPage(const std::string& owner, int64_t offset, int64_t limit,
                               const std::string& query);
    // The users `ids` in the order given, as `owner` sees them (`UserSimpleInfo` with its remarks),
    // filtered by `query` as friendsPage does. The lists the account keeps itself are shown so.
    nlohmann::json listOf(const std::string& owner, const std::vector<std::string>& ids, int64_t offset,
                          int64_t limit, const std::string& query = {});

    std::string remark(const std::string& owner, const std::string& target);
    // An empty remark removes it.
    void setRemark(const std::string& owner, const std::string& target, const std::string& remark);

private:
    Database& db_;
};

}  // namespace corvane::core

#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "relay/envelope.h"
#include "store/database.h"

namespace corvane::core {

// The simulated servers: one SQLite database shared by every account on the machine (and by several
// processes, hence WAL and a busy time-out). It holds the directory of users with their public keys
// and the mailboxes of envelopes. Areas that need more server state add their own tables through
// database().
class Relay {
public:
    Relay(const std::string& dir, std::shared_ptr<const Clock> clock);

    // Adds or replaces the public profile of a user (a `User` record with its public keys).
    void publishUser(const nlohmann::json& profile);
    // Nothing when there is no row, or one over relay_limits::kProfile (left unread) or unreadable.
    std::optional<nlohmann::json> findUser(const std::string& userId) const;

    // Posts an envelope; returns its id.
    int64_t post(const std::string& sender, const std::string& recipient, const std::string& kind,
                 const std::vector<uint8_t>& body);
    // The oldest envelopes addressed to `recipient`, oldest first, among the `limit` oldest. One with a
    // cell over its limit (relay_limits) or of the wrong type is left unread and its id put in
    // `skipped`: it can never be read, and its place in the mailbox is for the next.
    std::vector<Envelope> fetch(const std::string& recipient, int limit,
                                std::vector<int64_t>* skipped = nullptr) const;
    void remove(const std::vector<int64_t>& ids);

    // Throws when the database cannot be read; else its change count (Database::changeCount).
    uint64_t ping() const;
    Database& database() { return *db_; }
    const std::string& directory() const { return dir_; }

private:
    std::string dir_;
    std::shared_ptr<const Clock> clock_;
    std::unique_ptr<Database> db_;
};

}  // namespace corvane::core

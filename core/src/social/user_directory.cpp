/*
 * Reads other users' profiles from the relay's users table and shapes them for the open account.
 * Each lookup passes the published profile through shownProfile, then builds either a full User
 * record or a simple info carrying this account's remark from Relationships. A seen_profiles table
 * in the account's own database records the update_time last shown for each user, and
 * changedSinceSeen compares published versions against it.
 */
#include "social/user_directory.h"

#include "crypto/peer_json.h"
#include "relay/published_prekey.h"
#include "relay/relay.h"
#include "relay/relay_limits.h"
#include "social/profile_signature.h"
#include "social/relationships.h"
#include "social/user_records.h"
#include "store/bounded_cells.h"
#include "system/account.h"

namespace corvane::core {

// The table lives in the account's database, not the relay's, so each account tracks what it has
// seen on its own. Creating it here lets every method assume it exists.
UserDirectory::UserDirectory(Relay& relay, Account& account) : relay_(relay), account_(account) {
    account_.database().exec(
        "CREATE TABLE IF NOT EXISTS seen_profiles ("
        " user_id TEXT PRIMARY KEY NOT NULL,"
        " update_time INTEGER NOT NULL)");
}

std::optional<nlohmann::json> UserDirectory::user(const std::string& userId) {
    const auto profile = relay_.findUser(userId);
    if (!profile) {
        return std::nullopt;
    }
    // user_id is set after the record is built, so the id that was asked for is what comes back.
    auto record = userRecord(shownProfile(userId, *profile));
    record["user_id"] = userId;
    return record;
}

std::optional<nlohmann::json> UserDirectory::simpleInfo(const std::string& userId) {
    const auto profile = relay_.findUser(userId);
    if (!profile) {
        return std::nullopt;
    }
    return corvane::core::simpleInfo(userId, shownProfile(userId, *profile),
                                     Relationships(relay_.database()).remark(account_.userId(), userId));
}

std::string UserDirectory::displayName(const std::string& userId) {
    const auto record = user(userId);
    const auto remark = Relationships(relay_.database()).remark(account_.userId(), userId);
    // An unpublished user yields an empty nickname, so the name falls back on the remark or the
    // id.
    return corvane::core::displayName(userId, record ? (*record)["nickname"].get<std::string>() : "", remark);
}

nlohmann::json UserDirectory::search(const std::string& text, int limit) {
    auto out = nlohmann::json::array();
    if (text.empty()) {
        return out;
    }
    // ?1 is the exact id, ?2 the lowercased text tested against the nickname, ?3 excludes the
    // account itself, and ?4 is the row cap. "user_id = ?1 DESC" puts an exact match first, then
    // the most recently updated profiles, then ids for a stable order.
    Statement st(relay_.database(),
                 "SELECT user_id, rowid FROM users WHERE user_id != ?3 AND (user_id = ?1 OR"
                 " instr(coalesce(nickname, ''), ?2) > 0)"
                 " ORDER BY user_id = ?1 DESC, update_time DESC, user_id LIMIT ?4");
    st.bind(1, text)
        .bind(2, asciiLower(text))
        .bind(3, account_.userId())
        .bind(4, static_cast<int64_t>(limit));
    // Only ids and rowids are collected here; profiles are read afterwards through BoundedCells,
    // so an oversized one is skipped rather than loaded. With limit 50 and two oversized rows, 48
    // results return.
    std::vector<std::pair<std::string, int64_t>> found;
    while (st.step()) {
        found.emplace_back(st.text(0), st.integer(1));
    }
    // Each profile is taken only within its size; one too large is not shown.
    BoundedCells cells(relay_.database(), "users", {{"profile", relay_limits::kProfile}});
    for (const auto& [id, rowid] : found) {
        const auto row = cells.read(rowid);
        // Any outcome other than kRead drops the row silently.
        if (row.outcome != BoundedCells::Outcome::kRead) {
            continue;
        }
        auto record = userRecord(shownProfile(id, parsePeerJson(row.cells[0])));
        record["user_id"] = id;
        out.push_back(std::move(record));
    }
    return out;
}

bool UserDirectory::prekeyVerified(const nlohmann::json& user) {
    return publishedPrekeyVerified(user);
}

VerifiedPrekey UserDirectory::verifiedPrekey(const Relay& relay, const std::string& userId) {
    return verifiedPublishedPrekey(relay, userId);
}

void UserDirectory::markSeen(const std::string& userId, int64_t updateTime) {
    Statement st(account_.database(),
                 "INSERT INTO seen_profiles (user_id, update_time) VALUES (?1, ?2)"
                 " ON CONFLICT(user_id) DO UPDATE SET update_time = excluded.update_time");
    st.bind(1, userId).bind(2, updateTime).run();
}

std::vector<std::string> UserDirectory::changedSinceSeen(const std::vector<std::string>& userIds) {
    std::vector<std::string> changed;
    for (const auto& id : userIds) {
        const auto record = user(id);
        // A user missing from the relay is neither reported nor marked.
        if (!record) {
            continue;
        }
        const int64_t published = (*record)["update_time"].get<int64_t>();
        std::optional<int64_t> seen;
        {
            // The block ends this read before markSeen writes to the same table.
            Statement st(account_.database(), "SELECT update_time FROM seen_profiles WHERE user_id = ?1");
            st.bind(1, id);
            if (st.step()) {
                seen = st.integer(0);
            }
        }
        // A user never marked before is not reported, because the first call only records the
        // version. Example: seen 100 and published 120 reports the user and stores 120; the next
        // call with 120 reports nothing.
        if (seen && *seen != published) {
            changed.push_back(id);
        }
        markSeen(id, published);
    }
    return changed;
}

}  // namespace corvane::core

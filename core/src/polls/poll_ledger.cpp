/*
 * Keeps polls' rules and votes in two tables of the account database and answers the counts from
 * them. rulesOf checks a peer's poll object, keep stores it once, and find or require read it
 * back. count checks a vote against freshly read rules and inserts it inside a transaction, close
 * marks a poll closed, content builds the displayed poll object and voters pages a public poll's
 * voters. Votes are keyed by the voter's user id in a public poll and by "anon:" plus the hex key
 * image in an anonymous one, whose image is scoped by pollScope.
 */
#include "polls/poll_ledger.h"

#include <set>

#include "crypto/identity.h"
#include "polls/poll_ring.h"
#include "polls/poll_rules.h"
#include "store/database.h"
#include "store/joined_transaction.h"
#include "system/reply.h"

namespace corvane::core {

namespace {

// Two lowercase hex digits per byte, high nibble first: 0xA7 gives "a7", so 32 bytes give 64
// characters.
std::string hexOf(const std::array<uint8_t, 32>& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

// keep binds and find reads these columns by position, 0 to 10, so their order must stay in step
// with both.
constexpr const char* kPollColumns =
    "sender_id, poll_id, server_group_id, title, description, options, mode, multi_select, close_time,"
    " sent_at, closed";

}  // namespace

PollLedger::PollLedger(Database& db) : db_(db) {
    // Held from the check to the tables, so another thread never finds them marked and missing.
    const auto pollledgerHeld = db_.lock();
    // The tables are created only when firstUse reports this key's first use; IF NOT EXISTS keeps
    // a repeat harmless.
    if (!db_.firstUse("poll_ledger")) {
        return;
    }
    // One rules row per sender and poll id; a vote row per voter and option, so a multi-select
    // voter holds one row for each chosen option.
    db_.exec(
        "CREATE TABLE IF NOT EXISTS local_polls ("
        " sender_id TEXT NOT NULL, poll_id TEXT NOT NULL, server_group_id TEXT NOT NULL, title TEXT NOT NULL,"
        " description TEXT NOT NULL, options TEXT NOT NULL, mode TEXT NOT NULL, multi_select INTEGER NOT "
        "NULL,"
        " close_time INTEGER NOT NULL, sent_at INTEGER NOT NULL, closed INTEGER NOT NULL DEFAULT 0,"
        " PRIMARY KEY (sender_id, poll_id));"
        "CREATE TABLE IF NOT EXISTS local_poll_votes ("
        " sender_id TEXT NOT NULL, poll_id TEXT NOT NULL, voter_key TEXT NOT NULL, option_index INTEGER NOT "
        "NULL,"
        " vote_time INTEGER NOT NULL, PRIMARY KEY (sender_id, poll_id, voter_key, option_index));");
}

std::optional<PollLedger::Rules> PollLedger::rulesOf(const nlohmann::json& poll, const std::string& senderId,
                                                     const std::string& pollId, const std::string& sgid,
                                                     int64_t sentAt) {
    if (!poll.is_object()) {
        return std::nullopt;
    }
    // Missing, non-string or over-length values give nothing; title must be present, while a
    // missing description becomes "".
    const auto text = [&](const char* key, size_t max) -> std::optional<std::string> {
        const auto it = poll.find(key);
        if (it == poll.end() || !it->is_string() || it->get_ref<const std::string&>().size() > max) {
            return std::nullopt;
        }
        return it->get<std::string>();
    };
    Rules r;
    r.senderId = senderId;
    r.pollId = pollId;
    r.serverGroupId = sgid;
    r.sentAt = sentAt;
    const auto title = text("title", PollRules::kMaxTitleBytes);
    const auto description = text("description", 4 * PollRules::kMaxTitleBytes);
    const auto mode = text("mode", 16);
    const auto options = poll.find("options");
    const auto multi = poll.find("multi_select");
    const auto close = poll.find("close_time");
    if (!title || !mode || (*mode != "public" && *mode != "anonymous") || options == poll.end() ||
        !options->is_array() || options->size() < PollRules::kMinOptions ||
        options->size() > PollRules::kMaxOptions || multi == poll.end() || !multi->is_number_integer() ||
        close == poll.end() || !close->is_number_integer() || close->get<int64_t>() < 0) {
        return std::nullopt;
    }
    // Duplicate option texts reject the whole poll: ["Yes", "Yes"] gives nothing.
    std::set<std::string> seen;
    for (const auto& o : *options) {
        if (!o.is_string() || o.get_ref<const std::string&>().size() > PollRules::kMaxOptionBytes ||
            !seen.insert(o.get<std::string>()).second) {
            return std::nullopt;
        }
        r.options.push_back(o.get<std::string>());
    }
    r.title = *title;
    r.description = description.value_or("");
    r.mode = *mode;
    // Only exactly 1 means multi-select: 0 or 2 both give a single-choice poll.
    r.multiSelect = multi->get<int64_t>() == 1;
    r.closeTime = close->get<int64_t>();
    return r;
}

void PollLedger::keep(const Rules& r) {
    // INSERT OR IGNORE lets the first-read rules win: a later copy neither replaces them nor
    // clears a closed flag.
    Statement st(db_, std::string("INSERT OR IGNORE INTO local_polls (") + kPollColumns +
                          ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0)");
    st.bind(1, r.senderId)
        .bind(2, r.pollId)
        .bind(3, r.serverGroupId)
        .bind(4, r.title)
        .bind(5, r.description)
        .bind(6, nlohmann::json(r.options).dump())
        .bind(7, r.mode)
        .bind(8, static_cast<int64_t>(r.multiSelect ? 1 : 0))
        .bind(9, r.closeTime)
        .bind(10, r.sentAt)
        .run();
}

std::optional<PollLedger::Rules> PollLedger::find(const std::string& senderId, const std::string& pollId) {
    Statement st(db_, std::string("SELECT ") + kPollColumns +
                          " FROM local_polls WHERE sender_id = ?1 AND poll_id = ?2");
    st.bind(1, senderId).bind(2, pollId);
    if (!st.step()) {
        return std::nullopt;
    }
    Rules r;
    r.senderId = st.text(0);
    r.pollId = st.text(1);
    r.serverGroupId = st.text(2);
    r.title = st.text(3);
    r.description = st.text(4);
    // Written by this account from checked rules, yet read without trusting it.
    const auto options = nlohmann::json::parse(st.text(5), nullptr, false);
    for (const auto& o : options.is_array() ? options : nlohmann::json::array()) {
        if (o.is_string()) {
            r.options.push_back(o.get<std::string>());
        }
    }
    r.mode = st.text(6);
    r.multiSelect = st.integer(7) != 0;
    r.closeTime = st.integer(8);
    r.sentAt = st.integer(9);
    r.closed = st.integer(10) != 0;
    return r;
}

PollLedger::Rules PollLedger::require(const std::string& senderId, const std::string& pollId) {
    auto r = find(senderId, pollId);
    if (!r) {
        throw MethodError(kCodeFailed, "Poll not found");
    }
    return *r;
}

std::string PollLedger::count(const Rules& r, const std::string& voterKey, int64_t option, int64_t sentAt) {
    // The option is checked against the caller's copy of the rules before any database read.
    if (option < 0 || option >= static_cast<int64_t>(r.options.size())) {
        return "No such option";
    }
    // The rules are read again inside the transaction, so a close recorded since the caller's copy
    // refuses the vote.
    JoinedTransaction tx(db_);
    const auto fresh = find(r.senderId, r.pollId);
    // By the voter's signed time, never before the poll itself nor after its signed close time.
    if (!fresh || !fresh->openAt(sentAt) || sentAt < fresh->sentAt) {
        return "This poll is closed";
    }
    Statement mine(
        db_,
        "SELECT option_index FROM local_poll_votes WHERE sender_id = ?1 AND poll_id = ?2 AND voter_key = ?3");
    mine.bind(1, r.senderId).bind(2, r.pollId).bind(3, voterKey);
    bool any = false;
    // For example, a multi-select voter holding options 0 and 2 may add 1, but repeating 2 is
    // refused; a single-choice voter holding any row is refused.
    while (mine.step()) {
        any = true;
        if (mine.integer(0) == option) {
            return "You already chose this option";
        }
    }
    // The first statement is reset before the insert runs on the same database.
    mine.reset();
    if (any && !fresh->multiSelect) {
        return "You have already voted";
    }
    Statement st(db_,
                 "INSERT INTO local_poll_votes (sender_id, poll_id, voter_key, option_index, vote_time)"
                 " VALUES (?1, ?2, ?3, ?4, ?5)");
    // An anonymous vote keeps no time, so it cannot be matched with other records.
    st.bind(1, r.senderId)
        .bind(2, r.pollId)
        .bind(3, voterKey)
        .bind(4, option)
        .bind(5, r.anonymous() ? 0 : sentAt)
        .run();
    tx.commit();
    return "";
}

bool PollLedger::anyOpenAnonymous(const std::string& serverGroupId, int64_t nowMs) {
    Statement st(db_,
                 "SELECT 1 FROM local_polls WHERE server_group_id = ?1 AND mode = 'anonymous' AND closed = 0"
                 " AND (close_time = 0 OR close_time > ?2) LIMIT 1");
    st.bind(1, serverGroupId).bind(2, nowMs);
    return st.step();
}

void PollLedger::close(const Rules& r) {
    Statement st(db_, "UPDATE local_polls SET closed = 1 WHERE sender_id = ?1 AND poll_id = ?2");
    st.bind(1, r.senderId).bind(2, r.pollId).run();
}

nlohmann::json PollLedger::content(const Rules& poll, const std::string& myKey, int64_t nowMs) {
    // Fresh rules give the current closed flag; the caller's copy stands in when no row is found.
    const auto p = find(poll.senderId, poll.pollId).value_or(poll);
    auto counts = nlohmann::json::object();
    Statement st(db_,
                 "SELECT option_index, count(*) FROM local_poll_votes WHERE sender_id = ?1 AND poll_id = ?2"
                 " GROUP BY option_index");
    st.bind(1, p.senderId).bind(2, p.pollId);
    int64_t total = 0;
    // Counts are keyed by the option index as text: two votes on 0 and one on 2 give {"0": 2, "2":
    // 1} and a total of 3; in a multi-select poll one voter's two options add 2.
    while (st.step()) {
        counts[std::to_string(st.integer(0))] = st.integer(1);
        total += st.integer(1);
    }
    st.reset();
    auto mine = nlohmann::json::array();
    Statement own(
        db_,
        "SELECT option_index FROM local_poll_votes WHERE sender_id = ?1 AND poll_id = ?2 AND voter_key = ?3"
        " ORDER BY option_index");
    own.bind(1, p.senderId).bind(2, p.pollId).bind(3, myKey);
    while (own.step()) {
        mine.push_back(own.integer(0));
    }
    // status is "" while the poll is open at nowMs and "closed" otherwise.
    return {{"title", p.title},
            {"description", p.description},
            {"options", p.options},
            {"mode", p.mode},
            {"multi_select", p.multiSelect ? 1 : 0},
            {"close_time", p.closeTime},
            {"vote_counts", counts},
            {"my_votes", mine},
            {"total_votes", total},
            {"status", p.openAt(nowMs) ? "" : "closed"},
            {"creator_id", p.senderId}};
}

nlohmann::json PollLedger::voters(const Rules& p, int64_t option, int64_t offset, int64_t limit) {
    if (p.anonymous()) {
        throw MethodError(kCodeFailed, "The voters of an anonymous poll are not shown");
    }
    // Ordering by vote time, then voter key, keeps pages stable when several votes share a time.
    Statement st(db_,
                 "SELECT voter_key, vote_time FROM local_poll_votes WHERE sender_id = ?1 AND poll_id = ?2"
                 " AND option_index = ?3 ORDER BY vote_time, voter_key LIMIT ?4 OFFSET ?5");
    st.bind(1, p.senderId).bind(2, p.pollId).bind(3, option).bind(4, limit).bind(5, offset);
    auto out = nlohmann::json::array();
    while (st.step()) {
        out.push_back({{"voter_id", st.text(0)}, {"vote_time", st.integer(1)}});
    }
    return out;
}

std::string pollScope(const PollLedger::Rules& r) {
    // Joining group, sender and poll id ties a key image to one poll in one group.
    return r.serverGroupId + "\n" + r.senderId + "\n" + r.pollId;
}

std::string voterKeyOf(const Identity& voter, const PollLedger::Rules& r) {
    if (!r.anonymous()) {
        return voter.userId();
    }
    const auto image = ringImage(voter, pollScope(r));
    // An empty string is returned when no key image could be made for this voter.
    return image ? "anon:" + hexOf(*image) : std::string();
}

std::string anonymousVoterKey(const std::array<uint8_t, 32>& image) {
    // Uses the same format as voterKeyOf, so a received anonymous vote and this account's own
    // look-up meet on one key for the same image.
    return "anon:" + hexOf(image);
}

}  // namespace corvane::core

/*
 * Checks, stores and counts polls and their votes in the relay's database, in two tables that
 * ensureSchema sets up when the rules are built. checked turns a request body into a poll of
 * trimmed, bounded texts; create writes it; find reads one back, sizing its texts and refusing any
 * row whose options are not a short list of strings. vote and close read the poll again inside a
 * JoinedTransaction, so their open, closed and multi-select decisions rest on the stored row
 * rather than the caller's copy. content reports counts and the caller's own choices, voters names
 * who chose an option in public polls only, and voterKeyFor gives the key a vote is stored under.
 */
#include "polls/poll_rules.h"

#include <sodium.h>

#include <set>

#include "crypto/identity.h"
#include "crypto/peer_json.h"
#include "relay/relay.h"
#include "relay/relay_limits.h"
#include "store/bounded_cells.h"
#include "store/joined_transaction.h"
#include "store/sized_columns.h"
#include "system/reply.h"
#include "system/request.h"

namespace corvane::core {

// Each relay column limit must hold the largest value checked admits; for options that is a JSON
// array whose every byte may be escaped to up to six characters, plus two quotes and a comma per
// option and the two brackets.
static_assert(relay_limits::kPollTitle >= PollRules::kMaxTitleBytes &&
                  relay_limits::kPollDescription >= 4 * PollRules::kMaxTitleBytes &&
                  relay_limits::kPollOptions >=
                      PollRules::kMaxOptions * (6 * PollRules::kMaxOptionBytes + 3) + 2,
              "the relay stores every poll the rules let through");

namespace {

// Strips spaces, tabs, CR and LF at both ends only: "  Yes \n" becomes "Yes", and an
// all-whitespace text becomes empty.
std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return {};
    }
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

void ensureSchema(Database& db) {
    // Held from the check to the tables, so another thread never finds them marked and missing.
    const auto pollsHeld = db.lock();
    // Returns at once unless firstUse reports a first use of "polls"; the IF NOT EXISTS clauses
    // also keep a second run harmless.
    if (!db.firstUse("polls")) {
        return;
    }
    // The vote key (sender, poll, voter, option) lets one voter hold several options in a
    // multi-select poll but only one row per option.
    db.exec(
        "CREATE TABLE IF NOT EXISTS polls ("
        " sender_id TEXT NOT NULL, poll_id TEXT NOT NULL, server_group_id TEXT NOT NULL,"
        " title TEXT NOT NULL, description TEXT NOT NULL, options TEXT NOT NULL, mode TEXT NOT NULL,"
        " multi_select INTEGER NOT NULL, close_time INTEGER NOT NULL, closed INTEGER NOT NULL DEFAULT 0,"
        " create_time INTEGER NOT NULL, PRIMARY KEY (sender_id, poll_id));"
        "CREATE TABLE IF NOT EXISTS poll_votes ("
        " sender_id TEXT NOT NULL, poll_id TEXT NOT NULL, voter_key TEXT NOT NULL, option_index INTEGER NOT "
        "NULL,"
        " vote_time INTEGER NOT NULL, PRIMARY KEY (sender_id, poll_id, voter_key, option_index));");
    // What the keys hold and the queries filter or order by, from rows anyone can write.
    using namespace relay_limits;
    sizeColumns(db, "polls",
                {{"sender_id", kRowName},
                 {"poll_id", kRowName},
                 {"server_group_id", kRowName},
                 {"title", kPollTitle},
                 {"description", kPollDescription},
                 {"options", kPollOptions},
                 {"mode", kRowName},
                 {"multi_select", kRowNumber},
                 {"close_time", kRowNumber},
                 {"closed", kRowNumber},
                 {"create_time", kRowNumber}});
    sizeColumns(db, "poll_votes",
                {{"sender_id", kRowName},
                 {"poll_id", kRowName},
                 {"voter_key", kRowName},
                 {"option_index", kRowNumber},
                 {"vote_time", kRowNumber}});
}

}  // namespace

// A public poll stores the voter's user id itself; an anonymous one stores a BLAKE2b of
// "sender\npoll" keyed by a secret the voter's identity derives, so one voter gets the same key
// throughout a poll and different polls' keys cannot be matched without that secret. The result is
// "anon:" plus 64 lowercase hex digits, 69 characters.
std::string voterKeyFor(const Identity& voter, const PollRules::Poll& poll) {
    if (!poll.anonymous()) {
        return voter.userId();
    }
    const auto secret = voter.deriveKey(7, "pollvote");
    const std::string what = poll.senderId + "\n" + poll.pollId;
    std::array<uint8_t, 32> token{};
    crypto_generichash(token.data(), token.size(), reinterpret_cast<const unsigned char*>(what.data()),
                       what.size(), secret.data(), secret.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "anon:";
    for (const auto b : token) {
        // High nibble first: the byte 0xA3 gives "a3".
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

PollRules::PollRules(Relay& relay, int64_t nowMs) : relay_(relay), now_(nowMs) {
    // Every construction ensures the tables, so any method of the rules may be the first one
    // called.
    ensureSchema(relay.database());
}

PollRules::Poll PollRules::checked(const nlohmann::json& body) const {
    Poll p;
    // Trimmed before checking, and the limit counts bytes, not characters.
    p.title = trimmed(requireString(body, "title"));
    if (p.title.empty()) {
        badInput("A poll needs a title");
    }
    if (p.title.size() > kMaxTitleBytes) {
        badInput("The poll title is too long");
    }
    // The description is not trimmed; an absent one is empty, and one longer than four title
    // limits is refused.
    p.description = body.contains("description") ? requireString(body, "description") : "";
    if (p.description.size() > 4 * kMaxTitleBytes) {
        badInput("The poll description is too long");
    }
    std::set<std::string> seen;
    for (const auto& option : requireStringArray(body, "options")) {
        const auto t = trimmed(option);
        if (t.empty() || t.size() > kMaxOptionBytes) {
            badInput("Every option needs a text");
        }
        // Options are compared after trimming, so "Yes" and " Yes " count as the same option.
        if (!seen.insert(t).second) {
            badInput("The options must differ");
        }
        p.options.push_back(t);
    }
    // The count is checked only after every option has passed its own checks.
    if (p.options.size() < kMinOptions || p.options.size() > kMaxOptions) {
        badInput("A poll takes 2 to 32 options");
    }
    p.mode = body.contains("mode") ? requireString(body, "mode") : "public";
    if (p.mode != "public" && p.mode != "anonymous") {
        badInput("\"mode\" must be \"public\" or \"anonymous\"");
    }
    const auto multi = optionalInt(body, "multi_select", 0);
    if (multi != 0 && multi != 1) {
        badInput("\"multi_select\" must be 0 or 1");
    }
    p.multiSelect = multi == 1;
    p.closeTime = optionalInt(body, "close_time", 0);
    // Zero means no close time; any other value must be later than now_, and negatives are
    // refused.
    if (p.closeTime < 0 || (p.closeTime != 0 && p.closeTime <= now_)) {
        badInput("The close time must be in the future");
    }
    return p;
}

void PollRules::create(const Poll& p) {
    Statement st(relay_.database(),
                 "INSERT INTO polls (sender_id, poll_id, server_group_id, title, description, options, mode,"
                 " multi_select, close_time, closed, create_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                 "?9, 0, ?10)");
    // Options are stored as their JSON array text, closed starts at 0, and create_time comes from
    // the rules' clock, not the body.
    st.bind(1, p.senderId)
        .bind(2, p.pollId)
        .bind(3, p.serverGroupId)
        .bind(4, p.title)
        .bind(5, p.description)
        .bind(6, nlohmann::json(p.options).dump())
        .bind(7, p.mode)
        .bind(8, static_cast<int64_t>(p.multiSelect ? 1 : 0))
        .bind(9, p.closeTime)
        .bind(10, now_)
        .write();
}

PollRules::Poll PollRules::find(const std::string& senderId, const std::string& pollId) {
    Poll p;
    p.senderId = senderId;
    p.pollId = pollId;
    int64_t rowid = 0;
    {
        // Reads the small columns and the rowid first; the block ends this statement before
        // BoundedCells reads the long texts of that rowid.
        Statement st(relay_.database(),
                     "SELECT rowid, server_group_id, mode, multi_select, close_time, closed"
                     " FROM polls WHERE sender_id = ?1 AND poll_id = ?2");
        st.bind(1, senderId).bind(2, pollId);
        if (!st.step()) {
            refuse("Poll not found");
        }
        rowid = st.integer(0);
        p.serverGroupId = st.text(1);
        p.mode = st.text(2);
        p.multiSelect = st.integer(3) != 0;
        p.closeTime = st.integer(4);
        p.closed = st.integer(5) != 0;
    }
    // A row anyone can write: its texts are sized before they are read, whatever checks the relay
    // holds, and options that are not a short list of texts make no poll to count.
    using namespace relay_limits;
    auto row =
        BoundedCells(relay_.database(), "polls",
                     {{"title", kPollTitle}, {"description", kPollDescription}, {"options", kPollOptions}})
            .read(rowid);
    // A missing row, texts over their limits or malformed options all give the same "Poll not
    // found", so a caller cannot tell a bad row from an absent one.
    if (row.outcome != BoundedCells::Outcome::kRead) {
        refuse("Poll not found");
    }
    p.title = std::move(row.cells[0]);
    p.description = std::move(row.cells[1]);
    const auto options = parsePeerJson(row.cells[2]);
    if (!options.is_array() || options.size() > kMaxOptions) {
        refuse("Poll not found");
    }
    for (const auto& option : options) {
        if (!option.is_string()) {
            refuse("Poll not found");
        }
        p.options.push_back(option.get<std::string>());
    }
    return p;
}

bool PollRules::isOpen(const Poll& p) const {
    // The close time is exclusive: with close time 1000 the poll is closed at now 1000; zero never
    // closes by time.
    return !p.closed && (p.closeTime == 0 || now_ < p.closeTime);
}

void PollRules::vote(const Poll& poll, const std::string& voterKey, int64_t optionIndex) {
    // The range is checked against the caller's copy, before the transaction starts.
    if (optionIndex < 0 || optionIndex >= static_cast<int64_t>(poll.options.size())) {
        badInput("No such option");
    }
    auto& db = relay_.database();
    JoinedTransaction tx(db);
    // Read again inside the transaction, so whether the poll is open and takes several options
    // comes from the stored row.
    const auto fresh = find(poll.senderId, poll.pollId);
    if (!isOpen(fresh)) {
        refuse("This poll is closed");
    }
    Statement mine(
        db, "SELECT option_index FROM poll_votes WHERE sender_id = ?1 AND poll_id = ?2 AND voter_key = ?3");
    mine.bind(1, poll.senderId).bind(2, poll.pollId).bind(3, voterKey);
    bool any = false;
    // The same option again is refused; any earlier vote in a single-select poll is refused. A
    // multi-select voter holding option 0 may add option 2, but not 0 again.
    while (mine.step()) {
        any = true;
        if (mine.integer(0) == optionIndex) {
            refuse("You already chose this option");
        }
    }
    // The read is reset before the insert in the same transaction.
    mine.reset();
    if (any && !fresh.multiSelect) {
        refuse("You have already voted");
    }
    Statement st(db,
                 "INSERT INTO poll_votes (sender_id, poll_id, voter_key, option_index, vote_time)"
                 " VALUES (?1, ?2, ?3, ?4, ?5)");
    // An anonymous vote keeps no time either, so it cannot be matched with other records.
    st.bind(1, poll.senderId)
        .bind(2, poll.pollId)
        .bind(3, voterKey)
        .bind(4, optionIndex)
        .bind(5, fresh.anonymous() ? 0 : now_)
        .write();
    tx.commit();
}

void PollRules::close(const Poll& poll, const std::string& me) {
    // The creator check needs no read; the closed flag is then read again inside the transaction,
    // so of two closes the later one is refused.
    if (poll.senderId != me) {
        refuse("Only the poll's creator can close it");
    }
    JoinedTransaction tx(relay_.database());
    if (find(poll.senderId, poll.pollId).closed) {
        refuse("This poll is closed");
    }
    Statement st(relay_.database(), "UPDATE polls SET closed = 1 WHERE sender_id = ?1 AND poll_id = ?2");
    st.bind(1, poll.senderId).bind(2, poll.pollId).run();
    tx.commit();
}

nlohmann::json PollRules::content(const Poll& poll, const std::string& myKey) {
    // Reads the stored row again, so texts and status reflect the database rather than the
    // caller's copy.
    const auto p = find(poll.senderId, poll.pollId);
    auto counts = nlohmann::json::object();
    Statement st(relay_.database(),
                 "SELECT option_index, count(*) FROM poll_votes WHERE sender_id = ?1 AND poll_id = ?2"
                 " GROUP BY option_index");
    st.bind(1, p.senderId).bind(2, p.pollId);
    int64_t total = 0;
    while (st.step()) {
        // Counts are keyed by option index as text, and options nobody chose are absent: votes on
        // 0, 0 and 2 give {"0":2,"2":1} with total 3. In a multi-select poll the total counts
        // choices, not voters.
        counts[std::to_string(st.integer(0))] = st.integer(1);
        total += st.integer(1);
    }
    st.reset();
    auto mine = nlohmann::json::array();
    Statement own(
        relay_.database(),
        "SELECT option_index FROM poll_votes WHERE sender_id = ?1 AND poll_id = ?2 AND voter_key = ?3"
        " ORDER BY option_index");
    // my_votes lists the key's options in ascending order, and is empty for a key with no votes.
    own.bind(1, p.senderId).bind(2, p.pollId).bind(3, myKey);
    while (own.step()) {
        mine.push_back(own.integer(0));
    }
    // status is an empty string while the poll is open and "closed" once it is closed or past its
    // close time.
    return {{"title", p.title},
            {"description", p.description},
            {"options", p.options},
            {"mode", p.mode},
            {"multi_select", p.multiSelect ? 1 : 0},
            {"close_time", p.closeTime},
            {"vote_counts", counts},
            {"my_votes", mine},
            {"total_votes", total},
            {"status", isOpen(p) ? "" : "closed"},
            {"creator_id", p.senderId}};
}

nlohmann::json PollRules::voters(const Poll& p, int64_t optionIndex, int64_t offset, int64_t limit) {
    // Decided from the caller's copy of the poll; for an anonymous one no voter key is returned.
    if (p.anonymous()) {
        refuse("The voters of an anonymous poll are not shown");
    }
    Statement st(relay_.database(),
                 "SELECT voter_key, vote_time FROM poll_votes WHERE sender_id = ?1 AND poll_id = ?2"
                 " AND option_index = ?3 ORDER BY vote_time, voter_key LIMIT ?4 OFFSET ?5");
    st.bind(1, p.senderId).bind(2, p.pollId).bind(3, optionIndex).bind(4, limit).bind(5, offset);
    auto out = nlohmann::json::array();
    while (st.step()) {
        out.push_back({{"voter_id", st.text(0)}, {"vote_time", st.integer(1)}});
    }
    return out;
}

}  // namespace corvane::core

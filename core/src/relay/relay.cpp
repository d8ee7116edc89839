#include "relay/relay.h"

#include "base/log.h"
#include "crypto/peer_json.h"
#include "relay/relay_limits.h"
#include "store/bounded_cells.h"
#include "store/joined_transaction.h"
#include "store/paths.h"
#include "store/schema_guard.h"
#include "store/sized_columns.h"

namespace corvane::core {

// A mailbox is found by a bounded prefix of the recipient (one character past a name's limit, so a
// longer text never equals a name): neither the index nor a seek holds a whole text a writer chose,
// even one the size check never met. A prefix ends at a NUL, so a recipient with one lands in the
// mailbox of what comes before it: no more than anyone can post there.
#define CORVANE_MAILBOX_KEY "substr(recipient, 1, 257)"
static_assert(relay_limits::kIndexedNameChars == 257, "the mailbox's prefix is one past a name's limit");

namespace {

// The directory and the mailboxes, with their checks: made when the relay is opened, and again when
// another writer took one of them away.
void makeTables(Database& db) {
    db.exec(
        "CREATE TABLE IF NOT EXISTS users ("
        " user_id TEXT PRIMARY KEY NOT NULL,"
        " profile TEXT NOT NULL,"
        " update_time INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS envelopes ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " recipient TEXT NOT NULL,"
        " sender TEXT NOT NULL,"
        " kind TEXT NOT NULL,"
        " body BLOB NOT NULL,"
        " created_at INTEGER NOT NULL);"
        "DROP INDEX IF EXISTS envelopes_by_recipient;");
    makeOwnIndex(db, "envelopes_by_mailbox", "envelopes", CORVANE_MAILBOX_KEY ", id");
    // The directory is searched by nickname, kept beside the profile in a column of its own and of a
    // checked size: a search never parses anyone's profile. A relay of the earlier format gets the
    // column, filled once from the profiles within their size; checked inside the write
    // transaction, so two processes opening it at once add it once.
    JoinedTransaction tx(db);
    bool has = false;
    {
        Statement st(db, "SELECT 1 FROM pragma_table_info('users') WHERE name = 'nickname'");
        has = st.step();
    }
    if (!has) {
        db.exec("ALTER TABLE users ADD COLUMN nickname TEXT");
        Statement fill(
            db,
            "UPDATE users SET nickname = CASE WHEN length(CAST(profile AS BLOB)) <= ?1"
            " AND json_valid(profile) AND length(CAST(json_extract(profile, '$.nickname') AS BLOB)) <= ?2"
            " THEN lower(coalesce(json_extract(profile, '$.nickname'), '')) ELSE '' END");
        fill.bind(1, relay_limits::kProfile).bind(2, relay_limits::kNickname).run();
    }
    using namespace relay_limits;
    sizeColumns(db, "users", {{"user_id", kRowName}, {"update_time", kRowNumber}, {"nickname", kNickname}});
    sizeColumns(db, "envelopes", {{"recipient", kRowName}, {"created_at", kRowNumber}});
    tx.commit();
}

}  // namespace

Relay::Relay(const std::string& dir, std::shared_ptr<const Clock> clock)
    : dir_(dir), clock_(std::move(clock)) {
    ensureDirectory(dir_);
    db_ = std::make_unique<Database>(dir_ + "/relay.db", Database::Options{.rank = ConnectionRank::Relay});
    // A view in a table's name would stand in for the table, and keep it from being made.
    db_->schemaGuard().dropViews();
    makeTables(*db_);
    db_->schemaGuard().remakeTablesWith([db = db_.get()] { makeTables(*db); });
}

void Relay::publishUser(const nlohmann::json& profile) {
    Statement st(*db_,
                 "INSERT INTO users (user_id, profile, update_time, nickname) VALUES (?1, ?2, ?3, lower(?4))"
                 " ON CONFLICT(user_id) DO UPDATE SET profile = excluded.profile,"
                 " update_time = excluded.update_time, nickname = excluded.nickname");
    const auto nickname = profile.find("nickname");
    std::string searched =
        nickname != profile.end() && nickname->is_string() ? nickname->get<std::string>() : "";
    // Cut within the column's size in bytes, never inside a character (lower() keeps the length).
    if (searched.size() > static_cast<size_t>(relay_limits::kNickname)) {
        size_t end = static_cast<size_t>(relay_limits::kNickname);
        while (end > 0 && (static_cast<unsigned char>(searched[end]) & 0xC0) == 0x80) {
            --end;
        }
        searched.resize(end);
    }
    st.bind(1, profile.at("user_id").get<std::string>()).bind(2, profile.dump()).bind(3, clock_->nowMs());
    st.bind(4, searched).write();
}

std::optional<nlohmann::json> Relay::findUser(const std::string& userId) const {
    int64_t rowid = 0;
    {
        Statement st(*db_, "SELECT rowid FROM users WHERE user_id = ?1");
        st.bind(1, userId);
        if (!st.step()) {
            return std::nullopt;
        }
        rowid = st.integer(0);
    }
    // Any account can write its row: one that is too large or too deeply nested counts as no profile,
    // and one too large is not even read.
    const auto row = BoundedCells(*db_, "users", {{"profile", relay_limits::kProfile}}).read(rowid);
    auto j = row.outcome == BoundedCells::Outcome::kRead
                 ? parsePeerObject(row.cells[0], static_cast<size_t>(relay_limits::kProfile))
                 : std::nullopt;
    if (!j) {
        logDebug("relay", "skipped an unreadable profile row");
    }
    return j;
}

int64_t Relay::post(const std::string& sender, const std::string& recipient, const std::string& kind,
                    const std::vector<uint8_t>& body) {
    Statement st(
        *db_,
        "INSERT INTO envelopes (recipient, sender, kind, body, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    st.bind(1, recipient).bind(2, sender).bind(3, kind).bindBlob(4, body).bind(5, clock_->nowMs());
    st.write();
    return db_->lastInsertId();
}

std::vector<Envelope> Relay::fetch(const std::string& recipient, int limit,
                                   std::vector<int64_t>* skipped) const {
    // Sizes first: the ids and times come from the index and the row headers, the cells only once
    // each is known to be within its limit.
    std::vector<Envelope> rows;
    {
        Statement st(*db_,
                     "SELECT id, CASE WHEN typeof(created_at) = 'integer' THEN created_at ELSE 0 END"
                     " FROM envelopes WHERE " CORVANE_MAILBOX_KEY " = ?1 ORDER BY id LIMIT ?2");
        st.bind(1, recipient).bind(2, static_cast<int64_t>(limit));
        while (st.step()) {
            rows.push_back({st.integer(0), {}, recipient, {}, {}, st.integer(1)});
        }
    }
    BoundedCells cells(*db_, "envelopes",
                       {{"sender", relay_limits::kRowName},
                        {"kind", relay_limits::kRowName},
                        {"body", relay_limits::kEnvelopeBody}});
    std::vector<Envelope> out;
    out.reserve(rows.size());
    for (auto& e : rows) {
        auto row = cells.read(e.id);
        if (row.outcome == BoundedCells::Outcome::kGone) {
            continue;
        }
        if (row.outcome != BoundedCells::Outcome::kRead) {
            logDebug("relay", "skipped an envelope over its size or of the wrong shape, unread");
            if (skipped) {
                skipped->push_back(e.id);
            }
            continue;
        }
        e.sender = std::move(row.cells[0]);
        e.kind = std::move(row.cells[1]);
        e.body.assign(row.cells[2].begin(), row.cells[2].end());
        out.push_back(std::move(e));
    }
    return out;
}

void Relay::remove(const std::vector<int64_t>& ids) {
    if (ids.empty()) {
        return;
    }
    Transaction tx(*db_);
    Statement st(*db_, "DELETE FROM envelopes WHERE id = ?1");
    for (const auto id : ids) {
        st.bind(1, id);
        st.run();
        st.reset();
    }
    tx.commit();
}

uint64_t Relay::ping() const {
    return db_->changeCount();
}

}  // namespace corvane::core

/*
 * Keeps JSON values in the single table `kv` of a shared database, under readable keys, each with
 * an optional expiry in clock milliseconds. Writers serialise the value, seal it with the cipher
 * when one is set (passing the key to it), and upsert the row. Readers compare `expires_at` with
 * the clock inside the query, so an expired row is never returned even before compact() deletes
 * it. Every read goes through decode(), which turns a value that will not open or parse into an
 * absent one.
 */
#include "store/kv_store.h"

#include <limits>

#include "base/log.h"

namespace corvane::core {

KvStore::KvStore(std::shared_ptr<Database> db, std::shared_ptr<const Clock> clock,
                 std::unique_ptr<ValueCipher> cipher)
    : db_(std::move(db)), clock_(std::move(clock)), cipher_(std::move(cipher)) {
    db_->exec(
        "CREATE TABLE IF NOT EXISTS kv ("
        " key TEXT PRIMARY KEY NOT NULL,"
        " value BLOB NOT NULL,"
        " expires_at INTEGER NOT NULL DEFAULT 0)");  // milliseconds since the epoch, 0 = never
}

// Passes the key to the cipher here as set() does when sealing; without a cipher the bytes are the
// JSON text itself.
std::optional<nlohmann::json> KvStore::decode(const std::string& key,
                                              const std::vector<uint8_t>& stored) const {
    std::string text;
    if (cipher_) {
        auto plain = cipher_->open(stored, key);
        if (!plain) {
            logDebug("kv", "a stored value does not open; treated as absent");
            return std::nullopt;
        }
        text = std::move(*plain);
    } else {
        text.assign(stored.begin(), stored.end());
    }
    // With exceptions off, text that is not JSON yields a discarded value instead of throwing, so
    // a damaged row reads as missing.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        return std::nullopt;
    }
    return j;
}

std::optional<nlohmann::json> KvStore::get(const std::string& key) const {
    Statement st(*db_, "SELECT value FROM kv WHERE key = ?1 AND (expires_at = 0 OR expires_at > ?2)");
    st.bind(1, key).bind(2, clock_->nowMs());
    if (!st.step()) {
        return std::nullopt;
    }
    return decode(key, st.blob(0));
}

nlohmann::json KvStore::getBatch(const std::vector<std::string>& keys) const {
    nlohmann::json out = nlohmann::json::object();
    // Read once, so every key in the batch is judged against the same moment.
    const int64_t now = clock_->nowMs();
    Statement st(*db_, "SELECT value FROM kv WHERE key = ?1 AND (expires_at = 0 OR expires_at > ?2)");
    for (const auto& key : keys) {
        st.bind(1, key).bind(2, now);
        if (st.step()) {
            if (auto v = decode(key, st.blob(0))) {
                out[key] = std::move(*v);
            }
        }
        // Resets the statement so the next key can be bound and stepped. A key listed twice just
        // writes the same entry again.
        st.reset();
    }
    return out;
}

nlohmann::json KvStore::getByPrefix(const std::string& prefix) const {
    // A range over the primary key, not LIKE: the prefix may hold '%' or '_', and the range uses the
    // index. Its end is the prefix with its last byte raised by one (bytes of 0xFF dropped first).
    std::string end = prefix;
    // Example: "ab" gives the end "ac", and "a\xFF" gives "b". A prefix of nothing but 0xFF bytes,
    // or an empty one, leaves no end.
    while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) {
        end.pop_back();
    }
    if (!end.empty()) {
        end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
    }
    nlohmann::json out = nlohmann::json::object();
    Statement st(*db_,
                 "SELECT key, value FROM kv WHERE key >= ?1 AND (?2 IS NULL OR key < ?2)"
                 " AND (expires_at = 0 OR expires_at > ?3)");
    st.bind(1, prefix);
    // With no end, ?2 stays unbound and so is NULL, and the range has no upper bound.
    if (!end.empty()) {
        st.bind(2, end);
    }
    st.bind(3, clock_->nowMs());
    while (st.step()) {
        std::string key = st.text(0);
        if (auto v = decode(key, st.blob(1))) {
            out[std::move(key)] = std::move(*v);
        }
    }
    return out;
}

void KvStore::set(const std::string& key, const nlohmann::json& value, int64_t ttlSeconds) {
    const std::string text = value.dump();
    std::vector<uint8_t> stored =
        cipher_ ? cipher_->seal(text, key) : std::vector<uint8_t>(text.begin(), text.end());
    int64_t expiresAt = 0;
    // A zero or negative ttl keeps `expires_at` at 0, which means never.
    if (ttlSeconds > 0) {
        const int64_t now = clock_->nowMs();
        constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
        // Example: now 1000 and ttl 60 give 61000. Any ttl above (max - now) / 1000 saturates at
        // the maximum, so ttl * 1000 cannot overflow.
        expiresAt = ttlSeconds > (kMax - now) / 1000 ? kMax : now + ttlSeconds * 1000;
    }
    Statement st(*db_,
                 "INSERT INTO kv (key, value, expires_at) VALUES (?1, ?2, ?3)"
                 " ON CONFLICT(key) DO UPDATE SET value = excluded.value, expires_at = excluded.expires_at");
    st.bind(1, key).bindBlob(2, stored).bind(3, expiresAt);
    st.run();
}

void KvStore::del(const std::string& key) {
    Statement st(*db_, "DELETE FROM kv WHERE key = ?1");
    st.bind(1, key);
    st.run();
}

void KvStore::compact() {
    {
        Statement st(*db_, "DELETE FROM kv WHERE expires_at <> 0 AND expires_at <= ?1");
        st.bind(1, clock_->nowMs());
        st.run();
    }
    db_->exec("PRAGMA wal_checkpoint(TRUNCATE); VACUUM;");
}

void KvStore::clearAll() {
    db_->exec("DELETE FROM kv");
    db_->exec("VACUUM; PRAGMA wal_checkpoint(TRUNCATE);");
}

}  // namespace corvane::core

/*
 * Opens one account's files and reads and writes its single profile row. open() makes the account
 * directory, opens account.db in it, creates the one-row profile table and builds a KvStore whose
 * values pass through a ValueCipher keyed from the identity. The private constructor only moves
 * these parts in, and the profile is stored as JSON text that is parsed again on each read.
 */
#include "system/account.h"

#include <sodium.h>

#include "store/paths.h"

namespace corvane::core {

namespace {
constexpr char kKvKeyContext[9] = "CvKvStor";
}

Account::Account(Identity identity, std::string dataDir, std::string cacheDir, std::shared_ptr<Database> db,
                 std::unique_ptr<KvStore> kv)
    : identity_(std::move(identity)),
      dataDir_(std::move(dataDir)),
      cacheDir_(std::move(cacheDir)),
      db_(std::move(db)),
      kv_(std::move(kv)) {}

std::string Account::directoryOf(const std::string& supportDir, const std::string& userId) {
    // The user id is Base58, so it is a safe single path component.
    return supportDir + "/corvane/accounts/" + userId;
}

std::shared_ptr<Account> Account::open(const std::string& supportDir, const std::string& cacheDir,
                                       const Identity& identity, std::shared_ptr<const Clock> clock) {
    // ensureDirectory runs first because account.db is opened inside this directory.
    const std::string dir = directoryOf(supportDir, identity.userId());
    ensureDirectory(dir);
    auto db =
        std::make_shared<Database>(dir + "/account.db", Database::Options{.rank = ConnectionRank::Account});
    // The CHECK pins the table to the single row with id 1, the row that profile() and
    // saveProfile() both address.
    db->exec(
        "CREATE TABLE IF NOT EXISTS profile (id INTEGER PRIMARY KEY CHECK (id = 1), user TEXT NOT NULL)");
    auto key = identity.deriveKey(1, kKvKeyContext);
    auto cipher = std::make_unique<ValueCipher>(key);
    // The local copy of the derived key is zeroed as soon as the cipher has been built from it.
    sodium_memzero(key.data(), key.size());
    auto kv = std::make_unique<KvStore>(db, std::move(clock), std::move(cipher));
    return std::shared_ptr<Account>(new Account(identity, dir, cacheDir, std::move(db), std::move(kv)));
}

nlohmann::json Account::profile() const {
    Statement st(*db_, "SELECT user FROM profile WHERE id = 1");
    if (!st.step()) {
        return nlohmann::json::object();
    }
    // Parsed without exceptions: text that is not JSON, or JSON that is not an object, reads as an
    // empty object, the same as when no row exists.
    auto j = nlohmann::json::parse(st.text(0), nullptr, false);
    return j.is_object() ? j : nlohmann::json::object();
}

void Account::saveProfile(const nlohmann::json& profile) {
    // OR REPLACE overwrites row 1 on every save after the first, so the stored record is replaced
    // whole and never merged.
    Statement st(*db_, "INSERT OR REPLACE INTO profile (id, user) VALUES (1, ?1)");
    st.bind(1, profile.dump());
    st.run();
}

nlohmann::json Account::newProfile(const std::string& nickname, int64_t nowMs) const {
    return newUserProfile(identity_, nickname, nowMs);
}

nlohmann::json newUserProfile(const Identity& identity, const std::string& nickname, int64_t nowMs) {
    return {{"user_id", identity.userId()},
            {"nickname", nickname},
            {"avatar_url", ""},
            {"address", ""},
            {"info", ""},
            {"short_link", ""},
            {"identity_public_key", identity.identityPublicKeyBase64()},
            {"prekey_public_key", identity.prekeyPublicKeyBase64()},
            {"prekey_signature", identity.prekeySignatureBase64()},
            {"create_time", nowMs},
            {"update_time", nowMs}};
}

}  // namespace corvane::core

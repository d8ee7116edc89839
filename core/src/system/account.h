#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "base/clock.h"
#include "crypto/identity.h"
#include "store/database.h"
#include "store/kv_store.h"

namespace corvane::core {

// One open account: its identity, its database in <support>/corvane/accounts/<user id>/, the account
// key-value store (values sealed with a key derived from the identity) and its own profile.
class Account {
public:
    static std::shared_ptr<Account> open(const std::string& supportDir, const std::string& cacheDir,
                                         const Identity& identity, std::shared_ptr<const Clock> clock);
    // Where the account `userId` keeps its database under `supportDir`.
    static std::string directoryOf(const std::string& supportDir, const std::string& userId);

    const Identity& identity() const { return identity_; }
    const std::string& userId() const { return identity_.userId(); }
    const std::string& dataDir() const { return dataDir_; }
    const std::string& cacheDir() const { return cacheDir_; }
    // The recovery phrase kept on this device; empty once the user removed it.
    std::string mnemonic() const { return mnemonicCleared_ ? std::string() : identity_.mnemonic(); }
    // From now on the open account holds no phrase; the caller stores the phrase-less identity.
    void forgetMnemonic() { mnemonicCleared_ = true; }
    Database& database() { return *db_; }
    KvStore& kv() { return *kv_; }

    // The user's own `User` record; empty (no "user_id") before the first save.
    nlohmann::json profile() const;
    void saveProfile(const nlohmann::json& profile);
    // A `User` record with this identity's public keys, the given nickname and the time `nowMs`.
    nlohmann::json newProfile(const std::string& nickname, int64_t nowMs) const;

private:
    Account(Identity identity, std::string dataDir, std::string cacheDir, std::shared_ptr<Database> db,
            std::unique_ptr<KvStore> kv);

    Identity identity_;
    std::string dataDir_;
    std::string cacheDir_;
    std::shared_ptr<Database> db_;
    std::unique_ptr<KvStore> kv_;
    std::atomic<bool> mnemonicCleared_{false};
};

// The `User` record a new account publishes: the identity's public keys, the nickname, both times
// `nowMs`; what every account signs and publishes on its registration.
nlohmann::json newUserProfile(const Identity& identity, const std::string& nickname, int64_t nowMs);

}  // namespace corvane::core

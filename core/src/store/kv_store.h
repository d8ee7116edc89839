#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "crypto/value_cipher.h"
#include "store/database.h"

namespace corvane::core {

// A key-value store in one table of a database: JSON values, each with an optional time-to-live.
// An expired entry is never returned; compact() removes expired entries for good. With a cipher,
// values are sealed at rest (keys stay readable, so entries can be found).
class KvStore {
public:
    KvStore(std::shared_ptr<Database> db, std::shared_ptr<const Clock> clock,
            std::unique_ptr<ValueCipher> cipher);

    std::optional<nlohmann::json> get(const std::string& key) const;
    // An object holding only the keys that exist.
    nlohmann::json getBatch(const std::vector<std::string>& keys) const;
    // An object of every live entry whose key starts with `prefix` (not empty).
    nlohmann::json getByPrefix(const std::string& prefix) const;
    // `ttlSeconds` 0 keeps the entry for ever.
    void set(const std::string& key, const nlohmann::json& value, int64_t ttlSeconds);
    void del(const std::string& key);
    void compact();
    // Removes every entry and compacts the file, so nothing of them stays on disk.
    void clearAll();

private:
    std::optional<nlohmann::json> decode(const std::string& key, const std::vector<uint8_t>& stored) const;

    std::shared_ptr<Database> db_;
    std::shared_ptr<const Clock> clock_;
    std::unique_ptr<ValueCipher> cipher_;
};

}  // namespace corvane::core

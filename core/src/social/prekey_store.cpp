/*
 * Keeps the account's rotated X25519 prekeys in its database, each secret sealed under a key
 * derived from the identity and bound to its own public key. `current` reads the newest row or,
 * with none, falls back to the phrase's prekey; `rotate` refuses until that one is a day old, then
 * adds a row inside a transaction. `secretFor` opens a stored secret, and `resealToPhrasePrekey`
 * uses those secrets to move a box sealed to a rotated prekey onto the phrase's prekey.
 */
#include "social/prekey_store.h"

#include <sodium.h>

#include "crypto/base64.h"
#include "crypto/content_seal.h"
#include "crypto/value_cipher.h"
#include "relay/published_prekey.h"
#include "system/account.h"
#include "system/reply.h"

namespace corvane::core {

namespace {

// Eight characters plus the terminating null, passed to `deriveKey` as the context of the prekey
// cipher's key.
constexpr char kPrekeyKeyContext[9] = "CvPrekey";

void ensureTable(Database& db) {
    db.exec(
        "CREATE TABLE IF NOT EXISTS prekeys ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " public_key TEXT NOT NULL UNIQUE,"
        " signature TEXT NOT NULL,"
        " secret BLOB NOT NULL,"
        " create_time INTEGER NOT NULL)");
}

std::unique_ptr<ValueCipher> cipherOf(const Account& account) {
    // The derived key is wiped once the cipher holds it, so no second copy stays in memory.
    auto key = account.identity().deriveKey(1, kPrekeyKeyContext);
    auto cipher = std::make_unique<ValueCipher>(key);
    sodium_memzero(key.data(), key.size());
    return cipher;
}

// Used as associated data, this binds each sealed secret to its public key: a secret copied under
// another key's row does not open.
std::string associatedData(const std::string& publicKeyBase64) {
    return "prekey:" + publicKeyBase64;
}

}  // namespace

void putPrekey(nlohmann::json& profile, const PrekeyStore::Info& info) {
    profile["prekey_public_key"] = info.publicKeyBase64;
    profile["prekey_signature"] = info.signatureBase64;
    // The phrase's prekey has no order signature, so a previously published order is erased and
    // never left beside a key it does not cover.
    if (info.orderSignatureBase64.empty()) {
        profile.erase("prekey_signed_at");
        profile.erase("prekey_order_signature");
    } else {
        profile["prekey_signed_at"] = info.createTime;
        profile["prekey_order_signature"] = info.orderSignatureBase64;
    }
}

std::string formatWait(int64_t remainingMs) {
    // Both parts truncate: 18,180,000 ms is 303 minutes, giving "5h 3m".
    const int64_t minutes = remainingMs / 60000;
    return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
}

PrekeyStore::PrekeyStore(Account& account) : account_(account) {
    ensureTable(account_.database());
}

PrekeyStore::Info PrekeyStore::current() {
    // The highest id is the newest rotation. Its order signature is not stored but signed again on
    // each call over the key and its creation time.
    Statement st(account_.database(),
                 "SELECT public_key, signature, create_time FROM prekeys ORDER BY id DESC LIMIT 1");
    if (st.step()) {
        Info info{st.text(0), st.text(1), st.integer(2), {}};
        info.orderSignatureBase64 = ContentSeal::signatureOf(
            prekeyOrderStatement(info.publicKeyBase64, info.createTime), account_.identity());
        return info;
    }
    const auto profile = account_.profile();
    // A missing or non-integer creation time reads as 0, so a rotation is then allowed at once.
    const auto created = profile.value("create_time", nlohmann::json(0));
    return {account_.identity().prekeyPublicKeyBase64(),
            account_.identity().prekeySignatureBase64(),
            created.is_number_integer() ? created.get<int64_t>() : 0,
            {}};
}

PrekeyStore::Info PrekeyStore::rotate(int64_t nowMs) {
    auto& db = account_.database();
    // The age check and the insert run in one transaction, so the row read by `current` cannot
    // change between them.
    Transaction tx(db);
    const auto previous = current();
    const int64_t age = nowMs - previous.createTime;
    if (age < kMinRotationIntervalMs) {
        throw MethodError(kCodeFailed,
                          "too_soon:" + formatWait(kMinRotationIntervalMs - std::max<int64_t>(age, 0)));
    }
    std::array<uint8_t, crypto_box_PUBLICKEYBYTES> pk{};
    std::array<uint8_t, crypto_box_SECRETKEYBYTES> sk{};
    crypto_box_keypair(pk.data(), sk.data());
    Info info{base64Encode(pk), base64Encode(account_.identity().sign(pk)), nowMs, {}};
    info.orderSignatureBase64 =
        ContentSeal::signatureOf(prekeyOrderStatement(info.publicKeyBase64, nowMs), account_.identity());
    const auto sealed =
        cipherOf(account_)->seal(std::string_view(reinterpret_cast<const char*>(sk.data()), sk.size()),
                                 associatedData(info.publicKeyBase64));
    // The secret is wiped as soon as it is sealed; only the sealed form reaches the database.
    sodium_memzero(sk.data(), sk.size());
    Statement st(db,
                 "INSERT INTO prekeys (public_key, signature, secret, create_time) VALUES (?1, ?2, ?3, ?4)");
    st.bind(1, info.publicKeyBase64).bind(2, info.signatureBase64).bindBlob(3, sealed).bind(4, nowMs).run();
    tx.commit();
    return info;
}

std::optional<std::array<uint8_t, 32>> PrekeyStore::secretFor(const std::string& publicKeyBase64) {
    Statement st(account_.database(), "SELECT secret FROM prekeys WHERE public_key = ?1");
    st.bind(1, publicKeyBase64);
    if (!st.step()) {
        return std::nullopt;
    }
    auto plain = cipherOf(account_)->open(st.blob(0), associatedData(publicKeyBase64));
    // Anything but 32 bytes, or a secret that fails to open, yields nothing rather than a partial
    // key.
    if (!plain || plain->size() != 32) {
        return std::nullopt;
    }
    std::array<uint8_t, 32> out{};
    std::copy(plain->begin(), plain->end(), out.begin());
    sodium_memzero(plain->data(), plain->size());
    return out;
}

std::vector<uint8_t> PrekeyStore::resealToPhrasePrekey(const std::vector<uint8_t>& box) {
    // A box shorter than the seal overhead, or one `openSealed` already opens, is returned
    // unchanged.
    if (box.size() < crypto_box_SEALBYTES || account_.identity().openSealed(box)) {
        return box;
    }
    std::vector<std::string> keys;
    {
        Statement st(account_.database(), "SELECT public_key FROM prekeys ORDER BY id DESC");
        while (st.step()) {
            keys.push_back(st.text(0));
        }
    }
    const auto phrasePrekey = base64Decode(account_.identity().prekeyPublicKeyBase64());
    if (!phrasePrekey || phrasePrekey->size() != crypto_box_PUBLICKEYBYTES) {
        return box;
    }
    // Newest first; each secret is wiped after its attempt whether or not the box opened.
    for (const auto& key : keys) {
        const auto pk = base64Decode(key);
        auto sk = secretFor(key);
        if (!pk || pk->size() != crypto_box_PUBLICKEYBYTES || !sk) {
            continue;
        }
        std::vector<uint8_t> plain(box.size() - crypto_box_SEALBYTES);
        const bool opened =
            crypto_box_seal_open(plain.data(), box.data(), box.size(), pk->data(), sk->data()) == 0;
        sodium_memzero(sk->data(), sk->size());
        if (!opened) {
            continue;
        }
        std::vector<uint8_t> resealed(plain.size() + crypto_box_SEALBYTES);
        crypto_box_seal(resealed.data(), plain.data(), plain.size(), phrasePrekey->data());
        sodium_memzero(plain.data(), plain.size());
        return resealed;
    }
    // No rotated prekey opened it: the box comes back as given.
    return box;
}

}  // namespace corvane::core

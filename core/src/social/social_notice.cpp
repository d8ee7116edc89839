/*
 * Signs and opens notices between accounts. postNotice stamps sender, recipient and time into the
 * JSON, signs the exact dumped text with the account's identity key, and posts that text with its
 * base64 signature as the envelope body. openNotice reverses this: it checks the signature against
 * the key decoded from the sender's id, and only then parses the signed text and matches its
 * stated sender and recipient against the envelope.
 */
#include "social/social_notice.h"

#include <sodium.h>

#include "crypto/base58.h"
#include "crypto/base64.h"
#include "crypto/peer_json.h"
#include "relay/relay.h"
#include "system/account.h"
#include "system/context.h"

namespace corvane::core {

namespace {
std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
}  // namespace

void postNotice(Context& context, const Account& from, const std::string& recipient, nlohmann::json notice,
                const char* kind) {
    // These fields overwrite any the caller set, so the signature covers the real sender,
    // recipient and time.
    notice["from"] = from.userId();
    notice["to"] = recipient;
    notice["ts"] = context.clock().nowMs();
    // The signature covers exactly this text, and the text travels as a string, so the receiver
    // verifies the same bytes rather than a re-serialized object.
    const std::string text = notice.dump();
    const auto sig = from.identity().sign(bytesOf(text));
    const std::string body = nlohmann::json{{"notice", text}, {"sig", base64Encode(sig)}}.dump();
    context.relay()->post(from.userId(), recipient, kind, std::vector<uint8_t>(body.begin(), body.end()));
}

std::optional<nlohmann::json> openNotice(const Envelope& envelope, const std::string& recipient) {
    const auto outer = parsePeerJson(
        std::string_view(reinterpret_cast<const char*>(envelope.body.data()), envelope.body.size()));
    if (!outer.is_object() || !outer.contains("notice") || !outer["notice"].is_string() ||
        !outer.contains("sig") || !outer["sig"].is_string()) {
        return std::nullopt;
    }
    const auto text = outer["notice"].get<std::string>();
    const auto sig = base64Decode(outer["sig"].get<std::string>());
    // The user id is the sender's public identity key.
    const auto key = base58Decode(envelope.sender);
    // A signature or key that fails to decode or has the wrong length is rejected before libsodium
    // reads its fixed-size buffers.
    if (!sig || sig->size() != crypto_sign_BYTES || !key || key->size() != crypto_sign_PUBLICKEYBYTES) {
        return std::nullopt;
    }
    if (crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(text.data()),
                                    text.size(), key->data()) != 0) {
        return std::nullopt;
    }
    auto notice = parsePeerJson(text);
    const auto textOf = [&notice](const char* key) {
        const auto it = notice.find(key);
        return it != notice.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // A missing or non-string field reads as empty, so a notice lacking "type" is refused; the
    // envelope's own recipient must match as well.
    if (!notice.is_object() || textOf("from") != envelope.sender || textOf("to") != recipient ||
        envelope.recipient != recipient || textOf("type").empty()) {
        return std::nullopt;
    }
    return notice;
}

}  // namespace corvane::core
